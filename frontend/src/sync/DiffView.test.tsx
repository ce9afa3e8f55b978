// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "../test/render";
import { DiffView } from "./DiffView";

afterEach(cleanup);

const rows = (container: HTMLElement) => [...container.querySelectorAll(".sv-diff-row")].map((row) => row.textContent);

describe("DiffView", () => {
  it("shows the empty label for equal texts, and one folded row when only line endings differ", () => {
    const equal = render(<DiffView beforeText="a" afterText="a" emptyLabel="Same." />);
    expect(equal.container.textContent).toBe("Same.");
    expect(equal.container.querySelector("[role=region]")).toBeNull();

    const endings = render(<DiffView beforeText={"a\r\nb"} afterText={"a\nb"} />);
    expect(rows(endings.container)).toEqual(["2 unchanged lines"]);
    expect(endings.container.querySelector("[aria-label='Text differences']")).not.toBeNull();
  });

  it("shows signs, line numbers hidden from assistive technology, and the header", () => {
    const { container } = render(
      <DiffView beforeText={"a\nb\nc"} afterText={"a\n\nc"} showLineNumbers headerLeft="SKILL.md" headerRight="+1  −1" />,
    );
    expect(container.querySelector(".sv-diff-head")?.textContent).toBe("SKILL.md+1  −1");
    expect(rows(container)).toEqual(["11 a", "2\u2212b", "2+ ", "33 c"]);
    const hidden = [...container.querySelectorAll("[aria-hidden=true]")].map((node) => node.textContent);
    expect(hidden.slice(0, 3)).toEqual(["1", "1", " "]);
  });
});

describe("DiffView on a long text", () => {
  it("draws a screenful of rows and keeps the rest's height in a spacer", () => {
    const before = Array.from({ length: 20_000 }, (_, k) => `line ${k}`);
    const after = [...before];
    after[10] = "an edit near the top";
    after[19_990] = "an edit near the end";
    const { container } = render(<DiffView beforeText={before.join("\n")} afterText={after.join("\n")} showLineNumbers />);
    const drawn = rows(container);
    expect(drawn.length).toBeGreaterThan(20);
    expect(drawn.length).toBeLessThan(200);
    expect(drawn.slice(0, 3)).toEqual(["7 unchanged lines", "88 line 7", "99 line 8"]);
    const spacers = [...container.querySelectorAll<HTMLElement>(".sv-diff-gap")];
    expect(spacers).toHaveLength(1);
    expect(spacers[0].getAttribute("aria-hidden")).toBe("true");
    // The whole diff is the folded top, 19,981 removed and 19,981 added lines, and the folded end,
    // a line 18.6 pixels high and a fold 4 more.
    const total = 1 + 3 + 19_981 * 2 + 3 + 1;
    expect(parseFloat(spacers[0].style.height)).toBeCloseTo((total - drawn.length) * 18.6 + 4, 0);
  });
});

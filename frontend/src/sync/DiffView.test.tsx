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

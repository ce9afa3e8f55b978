// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render } from "../test/render";
import { LivePresence } from "./LivePresence";
import { NewerVersionBanner } from "./NewerVersionBanner";
import { LiveDocumentNotice } from "./LiveDocumentNotice";
import { joinNames, personInitials } from "./presenceText";
import { person } from "./scriptedRoom";

afterEach(() => cleanup());

describe("personInitials", () => {
  it.each([
    ["a", "A"],
    ["ann", "AN"],
    ["  ann   lee  ", "AL"],
    ["Mary Ann Lee", "ML"],
    ["   ", "?"],
    ["", "?"],
    ["émile zola", "ÉZ"],
    ["𝒜lice", "𝒜L"],
    ["𝒜lice 𝒵oe", "𝒜𝒵"],
    ["李", "李"],
    ["Bo <b>", "BB"],
    ["<b>Bo</b>", "BB"],
    ["Ann (admin) <x>", "AX"],
    ["<> Ann", "AN"],
    ["<>", "?"],
  ])("%j gives %j", (name, initials) => {
    expect(personInitials(name)).toBe(initials);
  });
});

describe("joinNames", () => {
  it.each([
    [[], ""],
    [["Ann"], "Ann"],
    [["Ann", "Bo"], "Ann and Bo"],
    [["Ann", "Bo", "Cy"], "Ann, Bo and Cy"],
    [["Ann", "Bo", "Cy", "Di"], "Ann, Bo, Cy and Di"],
  ])("%j gives %j", (names, text) => {
    expect(joinNames(names)).toBe(text);
  });
});

const people = (names: string[]) => names.map((name, index) => person(`c-${index}`, `p-${index}`, { name, colour: index % 6 }));

describe("LivePresence", () => {
  it("shows nothing when idle", () => {
    const { container } = render(<LivePresence connectionState="idle" people={[]} />);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    ["connected", [], "Live group editing connected", "Live"],
    ["connected", ["Ann", "Bo"], "Live · Ann and Bo also editing", "Live"],
    ["connecting", [], "Connecting to live editing…", "Connecting"],
    ["reconnecting", [], "Connecting to live editing…", "Connecting"],
    ["offline", [], "Live editing paused", "Offline"],
  ] as const)("%s with %j is titled %j and shows %j", (state, names, title, word) => {
    const { container } = render(<LivePresence connectionState={state} people={people([...names])} />);
    expect(container.querySelector(".live-presence")!.getAttribute("title")).toBe(title);
    expect(container.querySelector(".live-pill")!.textContent).toBe(word);
  });

  it("shows three avatars and folds the fourth into +1 whose tooltip names it; announces who is editing", () => {
    const { container } = render(<LivePresence connectionState="connected" people={people(["Ann Lee", "Bo", "Cy", "Di Ray"])} />);
    const avatars = [...container.querySelectorAll(".live-avatar")];
    expect(avatars.map((avatar) => avatar.textContent)).toEqual(["AL", "BO", "CY", "+1"]);
    expect(avatars[0].getAttribute("title")).toBe("Ann Lee is also editing this file");
    expect(avatars[3].getAttribute("title")).toBe("Di Ray");
    expect(container.querySelector("[role=status]")!.textContent).toBe("Ann Lee, Bo, Cy and Di Ray are also editing this file.");
  });

  it("says is for one person", () => {
    const { container } = render(<LivePresence connectionState="connected" people={people(["Ann"])} />);
    expect(container.querySelector("[role=status]")!.textContent).toBe("Ann is also editing this file.");
  });
});

describe("NewerVersionBanner", () => {
  it.each([
    ["Ann", "Ann saved a newer version. Your text is still here."],
    [null, "A newer version was saved. Your text is still here."],
  ])("with %j reads %j and offers both choices", (name, text) => {
    const onKeep = vi.fn();
    const onTake = vi.fn();
    const { container } = render(<NewerVersionBanner name={name} onKeep={onKeep} onTake={onTake} />);
    expect(container.querySelector(".ws-notice-text")!.textContent).toBe(text);
    const [keep, take] = [...container.querySelectorAll("button")];
    expect([keep.textContent, take.textContent]).toEqual(["Keep my text", "Use newest version"]);
    keep.click();
    take.click();
    expect(onKeep).toHaveBeenCalledTimes(1);
    expect(onTake).toHaveBeenCalledTimes(1);
  });

  it("gives way to the removal notice", () => {
    const { container } = render(<LiveDocumentNotice notice={{ kind: "gone" }} />);
    expect(container.textContent).toBe("This file was removed from the group skill. Copy your text if you want to keep it.");
  });
});

// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { bubbleActions, placeBubble, runBubbleAction } from "./selectionBubble";
import { testEditor } from "./testEditor";
import type { TestEditor } from "./testEditor";
import { directions } from "./testSupport";

let editor: TestEditor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

describe("placeBubble", () => {
  const at = (top: number, left: number, right = left) => ({ top, left, right });
  it.each([
    ["centred over the selection, 40 px above", at(300, 200), at(300, 300, 310), 1000, { top: 260, left: 255 }],
    ["above the higher of two lines", at(300, 200), at(330, 100, 110), 1000, { top: 260, left: 155 }],
    ["96 px from the window's left edge", at(300, 0), at(300, 10, 20), 1000, { top: 260, left: 96 }],
    ["96 px from the right edge", at(300, 980), at(300, 990, 1000), 1000, { top: 260, left: 904 }],
    ["48 px below the window's top", at(20, 200), at(20, 300), 1000, { top: 48, left: 250 }],
  ])("%s", (_name, start, end, width, expected) => {
    expect(placeBubble(start, end, width)).toEqual(expected);
  });

  it.each([
    [null, at(1, 1)],
    [at(1, 1), null],
  ])("hides without coordinates", (start, end) => {
    expect(placeBubble(start, end, 1000)).toBeNull();
  });
});

describe("the bubble's buttons", () => {
  const expected: Record<string, string> = {
    B: "a **‹word›** b",
    I: "a *‹word›* b",
    "</>": "a `‹word›` b",
    Link: "a [‹word›](https://) b",
  };
  for (const direction of directions) {
    it.each(bubbleActions)(`$label wraps the selection (${direction})`, (action) => {
      editor = testEditor("a ‹word› b", {}, direction);
      expect(runBubbleAction(editor.view, action)).toBe(true);
      expect(editor.marked()).toBe(expected[action.label]);
    });

    it.each(bubbleActions)(`$label wraps even inside marks (${direction})`, (action) => {
      editor = testEditor(`a ${action.marks.before}‹word›${action.marks.after} b`, {}, direction);
      runBubbleAction(editor.view, action);
      expect(editor.view.state.doc.toString()).toBe(`a ${action.marks.before.repeat(2)}word${action.marks.after.repeat(2)} b`);
    });

    it.each(bubbleActions)(`$label is refused when read-only (${direction})`, (action) => {
      editor = testEditor("a ‹word› b", { readOnly: true }, direction);
      expect(runBubbleAction(editor.view, action)).toBe(false);
      expect(editor.marked()).toBe("a ‹word› b");
    });
  }

  it.each(bubbleActions)("$label does nothing without a selection", (action) => {
    editor = testEditor("a ‸word b");
    expect(runBubbleAction(editor.view, action)).toBe(false);
    expect(editor.marked()).toBe("a ‸word b");
  });
});

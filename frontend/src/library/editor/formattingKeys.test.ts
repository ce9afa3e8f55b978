// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { testEditor } from "./testEditor";
import type { TestEditor } from "./testEditor";
import { directions } from "./testSupport";

let editor: TestEditor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

type Case = { name: string; before: string; key: string; shift?: boolean; after: string };

const cases: Case[] = [
  { name: "bold wraps a word", before: "a ‹word› b", key: "b", after: "a **‹word›** b" },
  { name: "bold unwraps marks outside", before: "a **‹word›** b", key: "b", after: "a ‹word› b" },
  { name: "bold unwraps marks inside", before: "a ‹**word**› b", key: "b", after: "a ‹word› b" },
  { name: "bold on a caret leaves it between empty marks", before: "a ‸b", key: "b", after: "a **‸**b" },
  { name: "italic wraps", before: "‹x›", key: "i", after: "*‹x›*" },
  { name: "italic inside bold adds a star", before: "**‹x›**", key: "i", after: "***‹x›***" },
  { name: "italic comes off bold italic", before: "***‹x›***", key: "i", after: "**‹x›**" },
  { name: "bold comes off bold italic", before: "***‹x›***", key: "b", after: "*‹x›*" },
  { name: "inline code", before: "run ‹npm test›", key: "`", after: "run `‹npm test›`" },
  { name: "inline code unwraps", before: "run `‹npm test›`", key: "`", after: "run ‹npm test›" },
  { name: "strikethrough", before: "‹old›", key: "x", shift: true, after: "~~‹old›~~" },
  { name: "link", before: "see ‹docs›", key: "k", shift: true, after: "see [‹docs›](https://)" },
  { name: "link unwraps", before: "see [‹docs›](https://)", key: "k", shift: true, after: "see ‹docs›" },
];

describe("formatting keys", () => {
  for (const direction of directions) {
    it.each(cases)(`$name (${direction})`, ({ before, key, shift, after }) => {
      editor = testEditor(before, {}, direction);
      expect(editor.press(key, { mod: true, shift })).toBe(true);
      expect(editor.marked()).toBe(after);
      const { anchor, head } = editor.view.state.selection.main;
      // The selection keeps its direction.
      if (anchor !== head) expect(head > anchor).toBe(direction === "forward");
    });

    it.each(cases)(`refuses $name when read-only (${direction})`, ({ before, key, shift }) => {
      editor = testEditor(before, { readOnly: true }, direction);
      editor.press(key, { mod: true, shift });
      expect(editor.view.state.doc.toString()).toBe(before.replace(/[‹›‸]/g, ""));
    });
  }

  it("leaves Mod-k to others in the live mode", () => {
    editor = testEditor("see ‹docs›");
    expect(editor.press("k", { mod: true })).toBe(false);
    expect(editor.marked()).toBe("see ‹docs›");
  });

  it.each(["raw", "code"] as const)("has no formatting keys in %s mode", (mode) => {
    editor = testEditor("a ‹word›", { mode, filePath: "notes.md" });
    editor.press("b", { mod: true });
    expect(editor.marked()).toBe("a ‹word›");
  });
});

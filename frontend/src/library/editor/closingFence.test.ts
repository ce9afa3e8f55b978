// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { forceParsing, syntaxTree } from "@codemirror/language";
import { testEditor } from "./testEditor";
import type { TestEditor } from "./testEditor";
import type { EditorMode } from "./editorExtensions";
import { fencedCodeLanguages } from "./languages";

let editor: TestEditor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

// The block's language indents the lines typed in it; loaded ahead, as an open document would have it by then.
beforeAll(async () => {
  await Promise.all(fencedCodeLanguages().filter((language) => language.name === "Python").map((language) => language.load()));
});

/** Types `lines` as a person does: each line's characters one by one, Enter after each but the last. */
function typeLines(on: TestEditor, lines: readonly string[]) {
  lines.forEach((line, index) => {
    for (const character of line) on.type(character);
    // A person's editor has parsed the line by the next key; a loaded test machine may be slower than the parse's slice.
    forceParsing(on.view, on.view.state.doc.length, 5_000);
    if (index < lines.length - 1) on.press("Enter");
  });
}

/** The text of each fenced code block the document parses into, in order. */
const fencedBlocks = (on: TestEditor) => {
  const found: string[] = [];
  syntaxTree(on.view.state).iterate({
    enter: (node) => {
      if (node.name === "FencedCode") found.push(on.view.state.doc.sliceString(node.from, node.to));
    },
  });
  return found;
};

describe("a closing fence typed in a fenced block", () => {
  it.each<[EditorMode, string]>([
    ["live", ""],
    ["raw", "---\nname: fences\ndescription: Code\n---\n\n"],
  ])("in %s mode stands under its opening fence, and the text after it stays out of the block", (mode, lead) => {
    editor = testEditor(`${lead}‸`, { mode });
    typeLines(editor, ["```python", "def answer():", "if ready:", "return 42", "```", "After the block."]);
    // Python indents the line after each block opener and keeps the indent on the next; the fence loses it.
    const code = "```python\ndef answer():\n  if ready:\n    return 42\n```";
    expect(editor.view.state.doc.toString()).toBe(`${lead}${code}\nAfter the block.`);
    expect(fencedBlocks(editor)).toEqual([code]);
  });

  it.each([
    ["under a list item, at the item's text", "- step\n\n  ```python\n  if ready:\n      ``‸", "- step\n\n  ```python\n  if ready:\n  ```"],
    ["on a list item's own line", "- ```python\n  if ready:\n      ``‸", "- ```python\n  if ready:\n  ```"],
    ["with tildes", "~~~python\nif ready:\n    ~~‸", "~~~python\nif ready:\n~~~"],
    // A shorter fence, or the other character, does not close the block: it is a line of its code.
    ["shorter than a longer opening", "````markdown\nif ready:\n    ``‸", "````markdown\nif ready:\n    ```"],
    ["of backticks in a tilde block", "~~~python\nif ready:\n    ``‸", "~~~python\nif ready:\n    ```"],
    // Outside any fenced block an indented line of backticks is a code line of an indented block.
    ["outside a fenced block", "Text.\n\n    ``‸", "Text.\n\n    ```"],
  ])("%s", (_case, before, after) => {
    editor = testEditor(before, { mode: "live" });
    editor.type(before.includes("~~‸") ? "~" : "`");
    expect(editor.view.state.doc.toString()).toBe(after);
  });

  it("moves only the typed fence, and undo brings the typed text back as it was", () => {
    editor = testEditor("```python\nif ready:\n    ``‸", { mode: "raw" });
    editor.type("`");
    expect(editor.marked()).toBe("```python\nif ready:\n```‸");
    editor.press("z", { mod: true });
    expect(editor.view.state.doc.toString()).toBe("```python\nif ready:\n    ``");
  });
});

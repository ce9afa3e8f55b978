// @vitest-environment jsdom
// What the editor loads on demand: the HTML language for HTML inside Markdown,
// and the search package. The order of the tests matters: each file runs in
// a fresh module world, so the first ones meet the packages not yet loaded.
import { afterEach, describe, expect, it } from "vitest";
import { forceParsing, syntaxTree } from "@codemirror/language";
import { EditorView } from "@codemirror/view";
import { testEditor } from "./testEditor";
import type { TestEditor } from "./testEditor";
import { markdownHtmlArrival, markdownHtmlLoaded } from "./markdownHtml";
import { searchArrival } from "./searchOnDemand";

let editors: TestEditor[] = [];
const open = (...args: Parameters<typeof testEditor>) => {
  const editor = testEditor(...args);
  editors.push(editor);
  return editor;
};
afterEach(() => {
  for (const editor of editors) editor.destroy();
  editors = [];
});

/** The name of the innermost syntax node (nested languages included) just after each of `texts` in the document. */
function nodesAfter(editor: TestEditor, ...texts: string[]) {
  const { view } = editor;
  forceParsing(view, view.state.doc.length, 1_000);
  const doc = view.state.doc.toString();
  return texts.map((text) => syntaxTree(view.state).resolveInner(doc.indexOf(text) + text.length, 1).name);
}

describe("HTML inside Markdown", () => {
  it("is not loaded for a document without HTML", () => {
    for (const mode of ["live", "raw"] as const) {
      const editor = open("# Title\n\nSome *text* and `code`.\n\n```json\n{}\n```\n‸", { mode });
      nodesAfter(editor, "Title");
    }
    expect(markdownHtmlLoaded()).toBe(false);
  });

  const withHtml = 'Intro\n\n<details class="note">\n<summary>More</summary>\n</details>\n\nText with <kbd>Ctrl</kbd>.\n‸';
  const probes = ["<", "<details ", '<details class="', "<summary>M", "<kb"];
  const asHtml = ["TagName", "AttributeName", "AttributeValue", "Text", "TagName"];

  it("loads when a document first has HTML, which then reads as HTML", async () => {
    const editor = open(withHtml);
    // Until the language is there, the HTML is a stretch the parse skipped.
    expect(nodesAfter(editor, ...probes)).toEqual(["", "", "", "", ""]);
    await markdownHtmlArrival();
    expect(markdownHtmlLoaded()).toBe(true);
    expect(nodesAfter(editor, ...probes)).toEqual(asHtml);
  });

  it.each(["live", "raw"] as const)("is read at once by an editor made after it loaded (%s mode)", (mode) => {
    const editor = open(withHtml, { mode });
    expect(nodesAfter(editor, ...probes)).toEqual(asHtml);
  });
});

/** Types `text` a character at a time through the editor's input handlers, as keys typed in the page are. */
function typeKeys(editor: TestEditor, text: string) {
  const { view } = editor;
  for (const char of text) {
    forceParsing(view, view.state.doc.length, 1_000);
    const { from, to } = view.state.selection.main;
    const plain = () => view.state.update({ changes: { from, to, insert: char }, selection: { anchor: from + char.length }, userEvent: "input.type" });
    if (!view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, char, plain))) view.dispatch(plain());
  }
}

describe("HTML typed inside Markdown", () => {
  it.each(["live", "raw"] as const)("stays as it was typed, no closing tag added (%s mode)", async (mode) => {
    const editor = open("Intro\n\n‸", { mode });
    typeKeys(editor, "<p>First</p>");
    await markdownHtmlArrival();
    typeKeys(editor, '\n\n<div class="x">Hello</div>\n\nText with <kbd>Ctrl</kbd>.');
    expect(editor.marked()).toBe('Intro\n\n<p>First</p>\n\n<div class="x">Hello</div>\n\nText with <kbd>Ctrl</kbd>.‸');
  });
});

describe("search", () => {
  it("opens the search panel at the first Ctrl+F, once its package has loaded", async () => {
    const editor = open("alpha beta alpha‸");
    expect(editor.press("f", { mod: true })).toBe(true);
    await searchArrival();
    expect(editor.view.dom.querySelector(".cm-search")).not.toBeNull();
    expect(editor.press("Escape")).toBe(true);
    expect(editor.view.dom.querySelector(".cm-search")).toBeNull();
  });

  it("lets Escape through while no search panel is open", () => {
    const editor = open("alpha‸");
    expect(editor.press("Escape")).toBe(false);
  });

  it("selects the word at the caret at once in an editor made after the package loaded", async () => {
    await searchArrival();
    const editor = open("al‸pha beta");
    expect(editor.press("d", { mod: true })).toBe(true);
    expect(editor.marked()).toBe("‹alpha› beta");
  });
});

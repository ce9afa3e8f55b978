// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { EditorView } from "@codemirror/view";
import { EditorState } from "@codemirror/state";
import { ensureSyntaxTree } from "@codemirror/language";
import { livePreviewDecorations } from "./livePreview";
import { liveMarkdown } from "./editorExtensions";
import { testEditor } from "./testEditor";
import type { TestEditor } from "./testEditor";

let editor: TestEditor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

const live = (marked: string) => {
  editor = testEditor(marked);
  ensureSyntaxTree(editor.view.state, editor.view.state.doc.length, 5000);
  editor.view.dispatch({});
  return editor.view.contentDOM;
};
const hiddenText = (dom: HTMLElement) => [...dom.querySelectorAll(".cm-hidden-token")].map((node) => node.textContent);

describe("the live preview", () => {
  it.each([
    ["heading marks", "# Title\n\n‸", ["# "]],
    ["emphasis marks", "a **b** *c*\n\n‸", ["**", "**", "*", "*"]],
    ["a link's marks and address", "[docs](https://x.dev)\n\n‸", ["[", "]", "(", "https://x.dev", ")"]],
    ["inline code marks", "`x`\n\n‸", ["`", "`"]],
    ["strikethrough marks", "~~x~~\n\n‸", ["~~", "~~"]],
    ["fence marks and info", "```ts\nx\n```\n\n‸", ["```", "ts", "```"]],
    ["an escape's backslash", "a \\* b\n\n‸", ["\\"]],
  ])("hides %s away from the caret", (_name, marked, hidden) => {
    expect(hiddenText(live(marked))).toEqual(hidden);
  });

  it("shows the marks of the part the caret is in", () => {
    expect(hiddenText(live("a **b‸** *c*"))).toEqual(["*", "*"]);
  });

  it("fades quote marks, keeping their space", () => {
    const dom = live("> quoted\n\n‸");
    expect([...dom.querySelectorAll(".cm-transparent-token")].map((node) => node.textContent)).toEqual([">"]);
    expect(dom.querySelector(".cm-blockquote-line")?.textContent).toContain("quoted");
  });

  it("draws bullets, task boxes, emoji, rules and dashes", () => {
    const dom = live("- item\n- [x] done\n\n:rocket: a -- b --- c\n\n---\n\n‸");
    expect(dom.querySelector(".cm-rendered-list-mark")?.textContent).toBe("•");
    expect((dom.querySelector(".cm-checkbox") as HTMLInputElement).checked).toBe(true);
    expect(dom.querySelector(".cm-emoji")?.textContent).toBe("🚀");
    expect([...dom.querySelectorAll(".cm-dash")].map((node) => node.textContent)).toEqual(["–", "—"]);
    expect(dom.querySelector(".cm-horizontal-rule-container hr")).not.toBeNull();
  });

  it("toggles a task from its box", () => {
    const dom = live("- [ ] todo\n\n‸");
    const box = dom.querySelector(".cm-checkbox") as HTMLInputElement;
    box.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(editor!.view.state.doc.toString()).toBe("- [x] todo\n\n");
  });

  it("steps onto a rule with the arrow keys", () => {
    live("above\n\n---\n\nbelow");
    editor!.view.dispatch({ selection: { anchor: 6 } });
    expect(editor!.press("ArrowDown")).toBe(true);
    expect(editor!.view.state.selection.main.head).toBe(7);
  });

  it("computes only over the viewport", () => {
    const doc = Array.from({ length: 20_000 }, (_, i) => `**line ${i}**`).join("\n\n");
    const parent = document.createElement("div");
    document.body.append(parent);
    const view = new EditorView({ parent, state: EditorState.create({ doc, extensions: [liveMarkdown(), livePreviewDecorations()] }) });
    ensureSyntaxTree(view.state, doc.length, 10_000);
    view.dispatch({ selection: { anchor: 0 } });
    // The tree covers the whole document; the hidden marks stay near the start.
    const hidden = [...view.contentDOM.querySelectorAll(".cm-hidden-token")];
    expect(hidden.length).toBeGreaterThan(0);
    expect(hidden.length).toBeLessThan(2_000);
    view.destroy();
    parent.remove();
  });
});

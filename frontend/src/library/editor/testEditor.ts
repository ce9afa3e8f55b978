// Editors for tests: a view with a mode's extension set, a selection in
// either direction, and key presses through the editor's own key handling.
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import type { ViewUpdate } from "@codemirror/view";
import { buildEditorExtensions } from "./editorExtensions";
import type { EditorExtensionOptions } from "./editorExtensions";
import type { Direction } from "./testSupport";
import { installLayoutShims, parseMarked, showMarked } from "./testSupport";

export interface TestEditor {
  view: EditorView;
  updates: ViewUpdate[];
  /** The document with its selection marked. */
  marked(): string;
  press(key: string, modifiers?: { mod?: boolean; shift?: boolean; alt?: boolean }): boolean;
  type(text: string): void;
  destroy(): void;
}

export function testEditor(
  marked: string,
  options: Partial<EditorExtensionOptions> = {},
  direction: Direction = "forward",
): TestEditor {
  installLayoutShims();
  const { doc, from, to } = parseMarked(marked);
  const updates: ViewUpdate[] = [];
  const parent = document.createElement("div");
  document.body.append(parent);
  const extensions = buildEditorExtensions({
    mode: "live",
    filePath: "SKILL.md",
    readOnly: false,
    hideFrontmatter: false,
    focusMode: false,
    placeholder: "Start writing…",
    collaboration: null,
    onSave: () => {},
    onOpenLink: () => {},
    resolveImageSrc: null,
    ...options,
    onUpdate: (update) => {
      updates.push(update);
      options.onUpdate?.(update);
    },
  });
  const selection = direction === "forward" ? EditorSelection.single(from, to) : EditorSelection.single(to, from);
  const view = new EditorView({ parent, state: EditorState.create({ doc, selection, extensions }) });
  return {
    view,
    updates,
    marked: () => showMarked(view.state.doc.toString(), view.state.selection.main.from, view.state.selection.main.to),
    press(key, modifiers = {}) {
      const event = new KeyboardEvent("keydown", {
        key,
        ctrlKey: modifiers.mod ?? false,
        shiftKey: modifiers.shift ?? false,
        altKey: modifiers.alt ?? false,
        bubbles: true,
        cancelable: true,
      });
      return runScopeHandlers(view, event, "editor");
    },
    type(text) {
      const { from: start, to: end } = view.state.selection.main;
      view.dispatch({ changes: { from: start, to: end, insert: text }, selection: { anchor: start + text.length }, userEvent: "input.type" });
    },
    destroy() {
      view.destroy();
      parent.remove();
    },
  };
}

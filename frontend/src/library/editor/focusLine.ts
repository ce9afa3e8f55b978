// Focus mode: the line holding the caret carries "cm-focus-active"; the host's
// style sheet dims every other line of the focused editor.
import type { Extension } from "@codemirror/state";
import { Decoration, ViewPlugin } from "@codemirror/view";
import type { DecorationSet, EditorView, ViewUpdate } from "@codemirror/view";

const activeLine = Decoration.line({ class: "cm-focus-active" });

function focusedLine(view: EditorView): DecorationSet {
  const line = view.state.doc.lineAt(view.state.selection.main.head);
  return Decoration.set([activeLine.range(line.from)]);
}

export const focusLinePlugin = (): Extension =>
  ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = focusedLine(view);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.selectionSet) this.decorations = focusedLine(update.view);
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );

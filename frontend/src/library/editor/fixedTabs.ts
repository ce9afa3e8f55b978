// Tabs in the live mode have one fixed width. With a proportional font the
// browser's tab stops depend on the text before the tab, so indented list
// items and code lines would not line up; a fixed-width box keeps them even.
import type { Extension, Range } from "@codemirror/state";
import { Decoration, ViewPlugin, WidgetType } from "@codemirror/view";
import type { DecorationSet, EditorView, ViewUpdate } from "@codemirror/view";

class TabWidget extends WidgetType {
  override eq() {
    return true;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = "cm-fixed-tab";
    span.textContent = "\t";
    return span;
  }
  override ignoreEvent() {
    return false;
  }
}

const tabDecoration = Decoration.replace({ widget: new TabWidget() });

function tabsIn(view: EditorView): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  for (const { from, to } of view.visibleRanges) {
    const text = view.state.doc.sliceString(from, to);
    for (let at = text.indexOf("\t"); at !== -1; at = text.indexOf("\t", at + 1)) {
      ranges.push(tabDecoration.range(from + at, from + at + 1));
    }
  }
  return Decoration.set(ranges);
}

export const fixedWidthTabs = (): Extension =>
  ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = tabsIn(view);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.viewportChanged) this.decorations = tabsIn(update.view);
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );

// Wrapped lines of a list item or a quote start under the item's text, not
// under its marker: each such line gets a hanging indent as wide as the marker
// ("- ", "1. ", "> ", "- [ ] ") measured in the font it is drawn in.
//
// The widths are measured after layout, so the indents reach the view one
// measure after the text they belong to. Until then the plugin's set still
// describes the previous document: it is mapped through every change, or the
// view would compare line decorations placed past the end of a document that
// shrank (a file changed on disk while open) and lose track of its lines.
import { Annotation, RangeSet, RangeSetBuilder } from "@codemirror/state";
import { Decoration, ViewPlugin } from "@codemirror/view";
import type { DecorationSet, EditorView, PluginValue, ViewUpdate } from "@codemirror/view";

/** The marker a line's text starts after: quote marks, indentation, a list marker, a task box. */
const markerPattern = /^(> )*\s*(([-*+]?|\d+[.)])\s)?(\[.\]\s)?/;

/** How many characters of `text` the hanging indent spans (0 for none). */
export function markerLength(text: string): number {
  return markerPattern.exec(text)?.[0].length ?? 0;
}

export interface LineIndent {
  from: number;
  width: number;
}

/** The horizontal distance, in pixels, from `from` to `to` on one line. */
export type MeasureSpan = (view: EditorView, from: number, to: number) => number;

const spanOnScreen: MeasureSpan = (view, from, to) =>
  (view.coordsAtPos(to)?.left ?? 0) - (view.coordsAtPos(from)?.left ?? 0);

/** The lines in view that need a hanging indent, with its width. */
export function measureIndents(view: EditorView, measure: MeasureSpan): LineIndent[] {
  const indents: LineIndent[] = [];
  const { doc } = view.state;
  for (const { from, to } of view.visibleRanges) {
    for (let number = doc.lineAt(from).number, last = doc.lineAt(to).number; number <= last; number += 1) {
      const line = doc.line(number);
      const length = markerLength(line.text);
      if (length === 0) continue;
      const width = measure(view, line.from, line.from + length);
      if (width) indents.push({ from: line.from, width });
    }
  }
  return indents;
}

function indentDecorations(indents: readonly LineIndent[]): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, width } of indents) {
    const style = `padding-inline-start: ${width + 6}px; text-indent: -${width}px;`;
    builder.add(from, from, Decoration.line({ attributes: { style } }));
  }
  return builder.finish();
}

/** Marks the empty transaction that hands newly measured indents to the view. */
const indentsMeasured = Annotation.define<boolean>();

export interface SoftIndentValue extends PluginValue {
  readonly decorations: DecorationSet;
}

export function softIndent(measure: MeasureSpan = spanOnScreen): ViewPlugin<SoftIndentValue> {
  return ViewPlugin.fromClass(
    class implements SoftIndentValue {
      decorations: DecorationSet = Decoration.none;
      private destroyed = false;
      constructor(view: EditorView) {
        this.schedule(view);
      }
      update(update: ViewUpdate) {
        if (update.docChanged) this.decorations = this.decorations.map(update.changes);
        if (
          update.docChanged ||
          update.viewportChanged ||
          update.selectionSet ||
          update.transactions.some((tr) => tr.annotation(indentsMeasured))
        ) {
          this.schedule(update.view);
        }
      }
      private schedule(view: EditorView) {
        view.requestMeasure({
          key: this,
          read: (current) => measureIndents(current, measure),
          write: (indents, current) => {
            const next = indentDecorations(indents);
            const changed = current.visibleRanges.some(({ from, to }) => !RangeSet.eq([this.decorations], [next], from, to));
            this.decorations = next;
            // Views take a plugin's decorations when they update, and may not be updated while measuring.
            if (changed) {
              queueMicrotask(() => {
                if (!this.destroyed) current.dispatch({ annotations: indentsMeasured.of(true) });
              });
            }
          },
        });
      }
      destroy() {
        this.destroyed = true;
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}

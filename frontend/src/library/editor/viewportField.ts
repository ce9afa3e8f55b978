// Decorations that must live in a state field (block widgets, and everything
// that moves lines up and down) but only need computing where the user looks.
// A small plugin tells the state which range the view shows (its viewport,
// with the margin CodeMirror keeps around the visible part); the fields below
// walk the syntax tree over that range alone, so a keystroke in a long
// document costs about what it costs in a short one.
import { StateEffect, StateField } from "@codemirror/state";
import type { EditorState, Extension, Transaction } from "@codemirror/state";
import { EditorView, ViewPlugin } from "@codemirror/view";
import type { DecorationSet, ViewUpdate } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";

export interface Span {
  from: number;
  to: number;
}

/** Before the view has measured: the start of the document. */
const initialSpan = 20_000;

const setViewport = StateEffect.define<Span>();

const viewportState = StateField.define<Span>({
  create: (state) => ({ from: 0, to: Math.min(state.doc.length, initialSpan) }),
  update: (span, tr) => {
    for (const effect of tr.effects) if (effect.is(setViewport)) return effect.value;
    if (!tr.docChanged) return span;
    return { from: tr.changes.mapPos(span.from, -1), to: Math.min(tr.changes.mapPos(span.to, 1), tr.newDoc.length) };
  },
});

const viewportTracker = ViewPlugin.fromClass(
  class {
    private destroyed = false;
    private scheduled = false;
    constructor(readonly view: EditorView) {
      this.schedule();
    }
    update(update: ViewUpdate) {
      if (update.viewportChanged || update.docChanged) this.schedule();
    }
    /** Views may not dispatch while updating: the new range follows right after. */
    private schedule() {
      if (this.scheduled || this.matches()) return;
      this.scheduled = true;
      queueMicrotask(() => {
        this.scheduled = false;
        if (this.destroyed || this.matches()) return;
        const { from, to } = this.view.viewport;
        this.view.dispatch({ effects: setViewport.of({ from, to }) });
      });
    }
    private matches() {
      const span = this.view.state.field(viewportState);
      return span.from === this.view.viewport.from && span.to === this.view.viewport.to;
    }
    destroy() {
      this.destroyed = true;
    }
  },
);

export const trackedViewport: Extension = [viewportState, viewportTracker];

/** The range the view shows (the whole document in a state without a view). */
export function viewportOf(state: EditorState): Span {
  return state.field(viewportState, false) ?? { from: 0, to: state.doc.length };
}

/** True when a transaction may change decorations that depend on the tree, the selection or the viewport. */
export function needsRecompute(tr: Transaction): boolean {
  return (
    tr.docChanged ||
    tr.selection !== undefined ||
    tr.effects.some((effect) => effect.is(setViewport)) ||
    syntaxTree(tr.startState) !== syntaxTree(tr.state)
  );
}

/**
 * A state field of decorations computed by `build` over the viewport, again
 * whenever the document, the selection, the viewport or the syntax tree
 * changed; other transactions keep them.
 */
export function viewportDecorationField(build: (state: EditorState, span: Span) => DecorationSet): {
  extension: Extension;
  field: StateField<DecorationSet>;
} {
  const field = StateField.define<DecorationSet>({
    create: (state) => build(state, viewportOf(state)),
    update: (decorations, tr) => (needsRecompute(tr) ? build(tr.state, viewportOf(tr.state)) : decorations),
    provide: (self) => EditorView.decorations.from(self),
  });
  return { extension: [trackedViewport, field], field };
}

// The live mode's formatting keys: bold, italic, inline code, link and
// strikethrough around each selection. A selection already wrapped in the
// marks (inside or just outside it) is unwrapped instead, so a key toggles.
// Nothing happens in a read-only editor.
import { EditorSelection } from "@codemirror/state";
import type { ChangeSpec, EditorState, SelectionRange, TransactionSpec } from "@codemirror/state";
import type { Command, EditorView, KeyBinding } from "@codemirror/view";

export interface Marks {
  before: string;
  after: string;
}

export const boldMarks: Marks = { before: "**", after: "**" };
export const italicMarks: Marks = { before: "*", after: "*" };
export const codeMarks: Marks = { before: "`", after: "`" };
export const strikeMarks: Marks = { before: "~~", after: "~~" };
export const linkMarks: Marks = { before: "[", after: "](https://)" };

/**
 * The transaction that puts `marks` around every selection range (an empty
 * range gets empty marks with the caret between them), or takes them off
 * where a range is already wrapped. Each range afterwards covers the same
 * text as before, now inside (or without) the marks.
 */
export function toggleMarks(state: EditorState, marks: Marks): TransactionSpec {
  return markRanges(state, marks, true);
}

/** Puts `marks` around every selection range, whatever is around it already. */
export function wrapMarks(state: EditorState, marks: Marks): TransactionSpec {
  return markRanges(state, marks, false);
}

function markRanges(state: EditorState, marks: Marks, toggle: boolean): TransactionSpec {
  const { before, after } = marks;
  const result = state.changeByRange((range: SelectionRange) => {
    const { from, to } = range;
    const doc = state.doc;
    const inner = doc.sliceString(from, to);
    let outside = doc.sliceString(Math.max(0, from - before.length), from) === before && doc.sliceString(to, to + after.length) === after;
    let inside = to - from >= before.length + after.length && inner.startsWith(before) && inner.endsWith(after);
    if (!toggle) {
      outside = inside = false;
    } else if (before === "*" && after === "*") {
      // A single star is italic only in an odd run: "**x**" is bold, "***x***" bold and italic.
      const runBefore = doc.sliceString(Math.max(0, from - 3), from).match(/\**$/)![0].length;
      const runAfter = doc.sliceString(to, to + 3).match(/^\**/)![0].length;
      outside = runBefore % 2 === 1 && runAfter % 2 === 1;
      inside = inner.length > 2 && inner.match(/^\**/)![0].length % 2 === 1 && inner.match(/\**$/)![0].length % 2 === 1;
    }
    let changes: ChangeSpec[];
    let selection: SelectionRange;
    if (outside) {
      changes = [
        { from: from - before.length, to: from },
        { from: to, to: to + after.length },
      ];
      selection = EditorSelection.range(from - before.length, to - before.length);
    } else if (inside) {
      changes = [
        { from, to: from + before.length },
        { from: to - after.length, to },
      ];
      selection = EditorSelection.range(from, to - before.length - after.length);
    } else {
      changes = [
        { from, insert: before },
        { from: to, insert: after },
      ];
      selection = EditorSelection.range(from + before.length, to + before.length);
    }
    const forward = range.head >= range.anchor;
    return {
      changes,
      range: forward ? selection : EditorSelection.range(selection.to, selection.from),
    };
  });
  return { ...result, scrollIntoView: true, userEvent: "input.format" };
}

/** A command for the marks that refuses in a read-only editor. */
export function formatCommand(marks: Marks): Command {
  return (view: EditorView) => {
    if (view.state.readOnly) return false;
    view.dispatch(toggleMarks(view.state, marks));
    return true;
  };
}

export const formattingKeymap: readonly KeyBinding[] = [
  { key: "Mod-b", run: formatCommand(boldMarks) },
  { key: "Mod-i", run: formatCommand(italicMarks) },
  { key: "Mod-`", run: formatCommand(codeMarks) },
  { key: "Mod-Shift-k", run: formatCommand(linkMarks) },
  { key: "Mod-Shift-x", run: formatCommand(strikeMarks) },
];

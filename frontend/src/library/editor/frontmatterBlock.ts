// Hiding the leading front-matter block while the editor shows a whole
// SKILL.md in live mode (editing together, where the shared text holds the
// block too). The block and the blank lines after it are replaced by nothing
// and are atomic, so the caret never stops inside; and since the user cannot
// see it, their edits never reach it (see protectFrontmatter).
import { ChangeSet, EditorSelection, EditorState, StateField, Transaction } from "@codemirror/state";
import type { ChangeSpec, Extension, Text } from "@codemirror/state";
import { Decoration, EditorView } from "@codemirror/view";
import type { DecorationSet } from "@codemirror/view";

const leadingBlock = /^---\r?\n[^]*?\r?\n---(?:\r?\n)*/;

/** The length of the leading block and the line ends after it; 0 without one. */
export function frontmatterLength(text: string): number {
  const match = leadingBlock.exec(text);
  return match ? match[0].length : 0;
}

/**
 * `frontmatterLength` of a document, reading only as much of it as the block
 * needs: a long body is not copied out on every keystroke.
 */
export function documentFrontmatterLength(doc: Text): number {
  if (doc.length < 3 || doc.sliceString(0, 3) !== "---") return 0;
  for (let size = 1024; ; size *= 4) {
    const text = doc.sliceString(0, Math.min(doc.length, size));
    const length = frontmatterLength(text);
    // A match that stops short of the slice's end is the whole document's match.
    if ((length > 0 && length < text.length) || text.length === doc.length) return length;
  }
}

const hiddenBlock = Decoration.replace({ block: true });

/**
 * What is hidden: the block and its blank lines, drawn as nothing up to (not
 * over) the line break before the body, so the body's first line (and its
 * line classes) stays whole; and the atomic range over all of it, so the
 * caret rests before the block or after its blank lines, never inside.
 */
function hiddenRanges(doc: Text): { hidden: DecorationSet; atomic: DecorationSet } {
  const length = Math.min(documentFrontmatterLength(doc), doc.length);
  if (length === 0) return { hidden: Decoration.none, atomic: Decoration.none };
  const end = doc.sliceString(length - 1, length) === "\n" ? length - 1 : length;
  return { hidden: Decoration.set([hiddenBlock.range(0, end)]), atomic: Decoration.set([hiddenBlock.range(0, length)]) };
}

const hiddenFrontmatter = StateField.define<{ hidden: DecorationSet; atomic: DecorationSet }>({
  create: (state) => hiddenRanges(state.doc),
  update: (value, tr) => (tr.docChanged ? hiddenRanges(tr.state.doc) : value),
  provide: (field) => [
    EditorView.decorations.from(field, (value) => value.hidden),
    EditorView.atomicRanges.of((view) => view.state.field(field).atomic),
  ],
});

/**
 * Where the block ends with its own line end: changes start no earlier than
 * this. 0 without a block.
 */
export function protectedFrontmatterEnd(doc: Text): number {
  const length = documentFrontmatterLength(doc);
  if (length === 0) return 0;
  const text = doc.sliceString(0, length);
  let end = text.length;
  while (end > 0 && (text[end - 1] === "\n" || text[end - 1] === "\r")) end -= 1;
  if (text.startsWith("\r\n", end)) return end + 2;
  if (text.startsWith("\n", end)) return end + 1;
  return end;
}

/**
 * Keeps the user's changes out of the hidden block: a change that starts
 * inside it (Backspace at the top of the body deletes the atomic range whole,
 * typing with the caret before it, replacing a selection of everything) is
 * cut back to start after the block's closing line. The blank lines after the
 * block stay editable. Changes that `passes` lets through (the host's value,
 * edits received from others) are left alone.
 */
export function protectFrontmatter(passes: (tr: Transaction) => boolean): Extension {
  return EditorState.transactionFilter.of((tr) => {
    if (!tr.docChanged || passes(tr)) return tr;
    const doc = tr.startState.doc;
    const end = protectedFrontmatterEnd(doc);
    if (end === 0) return tr;
    // A block that ends the document needs a line end before anything typed after it.
    const open = !/[\r\n]$/.test(doc.sliceString(end - 1, end));
    let clamped = false;
    const changes: ChangeSpec[] = [];
    tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
      if (fromA > end || (fromA === end && !(open && inserted.length > 0))) {
        changes.push({ from: fromA, to: toA, insert: inserted });
        return;
      }
      clamped = true;
      const insert = inserted.length > 0 && open ? "\n" + inserted.toString() : inserted.toString();
      changes.push({ from: end, to: Math.max(toA, end), insert });
    });
    if (!clamped) return tr;
    const changeSet = ChangeSet.of(changes, doc.length);
    const head = changeSet.mapPos(tr.startState.selection.main.head, 1);
    return {
      changes: changeSet,
      selection: EditorSelection.cursor(Math.max(head, changeSet.mapPos(end, 1))),
      scrollIntoView: tr.scrollIntoView,
      userEvent: tr.annotation(Transaction.userEvent),
    };
  });
}

/** Hides the leading front-matter block (see above). */
export function hideFrontmatterBlock(): Extension {
  return hiddenFrontmatter;
}

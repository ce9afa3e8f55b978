// A closing code fence stands where its block's opening fence stands. Enter
// inside a fenced block indents the next line as the block's own language
// would (four spaces after a Python line that opens a block, say), and a fence
// typed there would keep that indent: indented four spaces or more it is no
// fence but a line of code, so the block never closes and the rest of the
// document falls into it. Typing the fence moves it back under the opening one.
import { EditorState } from "@codemirror/state";
import type { Extension, Transaction, TransactionSpec } from "@codemirror/state";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { SyntaxNode } from "@lezer/common";

/** A line that would close a block, but for its indent: blanks, then a run of three or more backticks or tildes. */
const indentedFence = /^([ \t]+)(`{3,}|~{3,})[ \t]*$/;

/** What may stand before an opening fence on its line and still leave a closing fence at the same column. */
const plainLead = /^[ \t]*$/;
const listLead = /^[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]+$/;

/** How long a filter may wait for the parse to reach the typed line. */
const parseBudgetMs = 200;

/** The fenced block that holds `pos` (a position of `state`), if any. */
function fencedBlockAt(state: EditorState, pos: number): SyntaxNode | null {
  const tree = ensureSyntaxTree(state, pos, parseBudgetMs) ?? syntaxTree(state);
  for (let node: SyntaxNode | null = tree.resolveInner(pos, -1); node; node = node.parent) {
    if (node.name === "FencedCode") return node;
  }
  return null;
}

/**
 * The indent a fence typed on `line` (a line of the new document) should have,
 * when it closes the block it was typed in and stands elsewhere; else null.
 */
function closingIndent(tr: Transaction, lineFrom: number, fence: string, indent: string): string | null {
  const before = tr.startState;
  const block = fencedBlockAt(before, tr.changes.invertedDesc.mapPos(lineFrom, -1));
  const opening = block?.firstChild;
  if (!block || !opening || opening.name !== "CodeMark") return null;
  const mark = before.doc.sliceString(opening.from, opening.to);
  // Only a fence of the same character and at least as long closes the block.
  if (fence[0] !== mark[0] || fence.length < mark.length) return null;
  const openingLine = before.doc.lineAt(opening.from);
  const lead = before.doc.sliceString(openingLine.from, opening.from);
  let wanted: string;
  if (plainLead.test(lead)) wanted = lead;
  else if (listLead.test(lead)) wanted = " ".repeat(lead.length);
  else return null;
  return wanted === indent ? null : wanted;
}

/** Moves a closing fence typed with an indent back under its block's opening fence. */
export function closingFenceOnInput(): Extension {
  return EditorState.transactionFilter.of((tr): Transaction | readonly (Transaction | TransactionSpec)[] => {
    if (!tr.docChanged || !tr.isUserEvent("input.type")) return tr;
    let end = -1;
    tr.changes.iterChangedRanges((_fromA, _toA, _fromB, toB) => {
      end = toB;
    });
    const line = tr.newDoc.lineAt(end);
    const found = indentedFence.exec(line.text);
    if (!found) return tr;
    const [, indent, fence] = found;
    const wanted = closingIndent(tr, line.from, fence, indent);
    if (wanted === null) return tr;
    return [tr, { changes: { from: line.from, to: line.from + indent.length, insert: wanted }, sequential: true }];
  });
}

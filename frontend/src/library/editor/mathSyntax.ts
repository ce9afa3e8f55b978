// Display math ("$$" … "$$") as a Markdown block for the live mode, so that
// the underscores and stars of a formula are not read as emphasis (and then
// hidden). The block opens on a line starting with "$$" and runs to the first
// line that ends with "$$" (the opening line itself when it does, past its
// "$$"), or to the end of its container, like a fence. Its lines are drawn as
// code.
import type { Extension } from "@codemirror/state";
import type { BlockContext, Line, MarkdownConfig } from "@lezer/markdown";
import { styleTags, tags } from "@lezer/highlight";
import { nodeLineClasses } from "./lineClasses";

/** Where "$$" closes a line (the end of its trimmed text), or -1. */
function closingAt(text: string, start: number): number {
  const trimmed = text.trimEnd();
  return trimmed.length - 2 >= start && trimmed.endsWith("$$") ? trimmed.length : -1;
}

function parseMathBlock(cx: BlockContext, line: Line): boolean {
  if (line.indent - line.baseIndent > 3 || !line.text.startsWith("$$", line.pos)) return false;
  const from = cx.lineStart + line.pos;
  const marks = [cx.elt("MathMark", from, from + 2)];
  let close = closingAt(line.text, line.pos + 2);
  // Lines stay in the block while they stay in its container (a quote, a list
  // item); the parser counts a line's containers in a field it keeps internal.
  const containers = () => (line as unknown as { depth: number }).depth;
  while (close < 0 && cx.nextLine() && containers() >= cx.depth) {
    marks.push(...line.markers);
    close = closingAt(line.text, line.pos);
  }
  if (close >= 0) {
    marks.push(cx.elt("MathMark", cx.lineStart + close - 2, cx.lineStart + close));
    cx.nextLine();
  }
  cx.addElement(cx.elt("MathBlock", from, cx.prevLineEnd(), marks));
  return true;
}

export const mathMarkdownSyntax: MarkdownConfig = {
  defineNodes: [{ name: "MathBlock", block: true }, "MathMark"],
  parseBlock: [
    {
      name: "MathBlock",
      parse: parseMathBlock,
      // Math interrupts a paragraph, like a fence does.
      endLeaf: (_cx, line) => line.indent - line.baseIndent < 4 && line.text.startsWith("$$", line.pos),
      before: "FencedCode",
    },
  ],
  props: [styleTags({ MathMark: tags.processingInstruction, MathBlock: tags.monospace })],
};

export const mathCodeLines = (): Extension => nodeLineClasses((name) => (name === "MathBlock" ? "cm-math-line" : null));

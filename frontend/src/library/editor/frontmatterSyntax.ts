// The leading front-matter block as Markdown syntax for the live mode: a
// "Frontmatter" node (its marker lines "FrontmatterMark", the lines between
// "FrontmatterContent", read as YAML), so the rest of the editor sees it as
// one block instead of a rule and a setext heading, and draws its lines as
// code. It follows parseFrontmatter: an opening line of exactly "---" at the
// very start, closed by the first later "---" line (spaces or tabs may
// follow); without a closing line there is no block.
import type { Extension } from "@codemirror/state";
import type { Input } from "@lezer/common";
import { parseMixed } from "@lezer/common";
import type { BlockContext, Line, MarkdownConfig } from "@lezer/markdown";
import { styleTags, tags } from "@lezer/highlight";
import { yamlLanguage } from "@codemirror/lang-yaml";
import { nodeLineClasses } from "./lineClasses";

const closing = /^---[ \t]*\r?$/;

/** Where the closing marker line starts, looking ahead in the raw input; -1 without one. */
function findClosingLine(input: Input, from: number): number {
  let lineStart = from;
  let chunk = 4096;
  while (lineStart <= input.length) {
    const text = input.read(lineStart, Math.min(input.length, lineStart + chunk));
    let at = 0;
    for (;;) {
      const newline = text.indexOf("\n", at);
      if (newline === -1 && lineStart + text.length < input.length) break; // line continues past the chunk
      const line = text.slice(at, newline === -1 ? text.length : newline);
      if (closing.test(line)) return lineStart + at;
      if (newline === -1) return -1;
      at = newline + 1;
    }
    if (at === 0) chunk *= 2;
    lineStart += at;
  }
  return -1;
}

function parseFrontmatterBlock(cx: BlockContext, line: Line): boolean {
  if (cx.lineStart !== 0 || cx.depth !== 1 || (line.text !== "---" && line.text !== "---\r")) return false;
  // The block context keeps its input to itself; the lookahead needs it to
  // tell a block from a rule at the top of a document that has no closing line.
  const input = (cx as unknown as { input?: Input }).input;
  if (!input) return false;
  const closeAt = findClosingLine(input, line.text.length + 1);
  if (closeAt < 0) return false;

  const children = [cx.elt("FrontmatterMark", 0, 3)];
  const contentFrom = line.text.length + 1;
  while (cx.nextLine() && cx.lineStart < closeAt);
  if (closeAt > contentFrom) children.push(cx.elt("FrontmatterContent", contentFrom, closeAt - 1));
  const end = cx.lineStart + line.text.length;
  children.push(cx.elt("FrontmatterMark", cx.lineStart, cx.lineStart + 3));
  cx.nextLine();
  cx.addElement(cx.elt("Frontmatter", 0, end, children));
  return true;
}

export const frontmatterMarkdownSyntax: MarkdownConfig = {
  defineNodes: [{ name: "Frontmatter", block: true }, "FrontmatterMark", "FrontmatterContent"],
  parseBlock: [{ name: "Frontmatter", parse: parseFrontmatterBlock, before: "LinkReference" }],
  props: [styleTags({ FrontmatterMark: tags.meta })],
  wrap: parseMixed((node) => (node.name === "FrontmatterContent" ? { parser: yamlLanguage.parser } : null)),
};

/** The block's lines drawn like a fenced code block. */
export const frontmatterCodeLines = (): Extension =>
  nodeLineClasses((name) => (name === "Frontmatter" ? "cm-frontmatter-line" : null));

// Line classes from the syntax tree, computed over the visible ranges only,
// so a long document costs no more per keystroke than a short one.
import type { Extension, Range } from "@codemirror/state";
import { Decoration, ViewPlugin } from "@codemirror/view";
import type { DecorationSet, EditorView, ViewUpdate } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";

/** Blocks that never hold another block: the walk does not enter them. */
const leafBlocks = new Set(["Paragraph", "FencedCode", "CodeBlock", "Table", "HTMLBlock", "LinkReference"]);

/**
 * Gives every line of each node that `classFor` names a class (plus
 * "-first" and "-last" variants on the first and last line).
 */
export function nodeLineClasses(classFor: (nodeName: string) => string | null): Extension {
  const build = (view: EditorView): DecorationSet => {
    const ranges: Range<Decoration>[] = [];
    const { doc } = view.state;
    let lastLine = -1;
    for (const { from, to } of view.visibleRanges) {
      syntaxTree(view.state).iterate({
        from,
        to,
        enter: (node) => {
          const name = classFor(node.name);
          if (name) {
            const first = doc.lineAt(node.from).number;
            const last = doc.lineAt(Math.max(node.from, node.to - (node.to > node.from && doc.sliceString(node.to - 1, node.to) === "\n" ? 1 : 0))).number;
            for (let n = Math.max(first, lastLine + 1); n <= last; n += 1) {
              const classes = [name];
              if (n === first) classes.push(`${name}-first`);
              if (n === last) classes.push(`${name}-last`);
              ranges.push(Decoration.line({ class: classes.join(" ") }).range(doc.line(n).from));
              lastLine = n;
            }
            return false;
          }
          return leafBlocks.has(node.name) ? false : undefined;
        },
      });
    }
    return Decoration.set(ranges, true);
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.viewportChanged || syntaxTree(update.startState) !== syntaxTree(update.state)) {
          this.decorations = build(update.view);
        }
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}

const headingClass = /^(?:ATXHeading|SetextHeading)([1-6])$/;

/** Heading lines carry "cm-heading-N", so the theme can size the whole line. */
export const headingLines = (): Extension =>
  nodeLineClasses((name) => {
    const match = headingClass.exec(name);
    return match ? `cm-heading-${match[1]}` : null;
  });

// The live preview's decorations, driven over the viewport. The Markdown
// live-preview set describes what it hides (syntax marks away from the caret)
// and what it folds into widgets (bullets, task boxes, emoji, rules, dashes)
// as rules, which its own state fields apply to the whole syntax tree on every
// keystroke; in a long document that is most of the time spent typing. Here
// the same rules are applied by one field over the viewport (see
// viewportField), with the same behaviour: a node the selection touches is
// left as source. Block quotes get their lines marked over the visible part.
import { EditorSelection, RangeSet } from "@codemirror/state";
import type { EditorState, Extension, Range } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, keymap } from "@codemirror/view";
import type { DecorationSet, ViewUpdate } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import type { SyntaxNodeRef } from "@lezer/common";
import {
  bulletListExtension,
  dashExtension,
  defaultHideExtensions,
  emojiExtension,
  horizonalRuleExtension,
  taskExtension,
} from "@prosemark/core";
import { viewportDecorationField } from "./viewportField";
import type { Span } from "./viewportField";

interface HideRule {
  nodeName: string | string[] | ((name: string) => boolean);
  onHide?: (state: EditorState, node: SyntaxNodeRef) => Range<Decoration> | Range<Decoration>[] | undefined;
  subNodeNameToHide?: string | string[];
  unhideZone?: (state: EditorState, node: SyntaxNodeRef) => Span;
  block?: boolean;
  keepSpace?: boolean;
}

interface FoldRule {
  nodePath: string | string[] | ((path: string) => boolean);
  buildDecorations?: (state: EditorState, node: SyntaxNodeRef, touched: boolean) => Range<Decoration> | Range<Decoration>[] | undefined;
  unfoldZone?: (state: EditorState, node: SyntaxNodeRef) => Span;
  keepDecorationOnUnfold?: boolean;
}

/**
 * The rule a live-preview extension registers (the value it provides to its
 * facet). Checked here so that a change in the library fails loudly.
 */
function ruleOf<T>(extension: unknown): T {
  const value = (extension as { value?: unknown }).value;
  if (typeof value !== "object" || value === null) throw new Error("live preview: extension without a rule");
  return value as T;
}

const hideRules: readonly HideRule[] = (defaultHideExtensions as unknown[]).map((extension) => ruleOf<HideRule>(extension));
const foldRules: readonly FoldRule[] = [
  bulletListExtension,
  (taskExtension as unknown[])[0],
  emojiExtension,
  (horizonalRuleExtension as unknown[])[0],
  dashExtension,
].map((extension) => ruleOf<FoldRule>(extension));

/** The task boxes' click handler and the horizontal rule's theme, as the set ships them. */
const taskClicks = (taskExtension as Extension[])[1];
const horizontalRuleTheme = (horizonalRuleExtension as Extension[])[1];

const hiddenMark = Decoration.mark({ class: "cm-hidden-token" });
const transparentMark = Decoration.mark({ class: "cm-transparent-token" });
const hiddenBlock = Decoration.replace({ block: true });

const touches = (state: EditorState, range: Span) =>
  state.selection.ranges.some((selected) => range.from <= selected.to && selected.from <= range.to);

const nameMatches = (test: HideRule["nodeName"], name: string) =>
  typeof test === "function" ? test(name) : Array.isArray(test) ? test.includes(name) : test === name;

const pathMatches = (test: FoldRule["nodePath"], path: string) =>
  typeof test === "function" ? test(path) : Array.isArray(test) ? test.some((end) => path.endsWith(end)) : path.endsWith(test);

const push = (into: Range<Decoration>[], result: Range<Decoration> | Range<Decoration>[] | undefined) => {
  if (Array.isArray(result)) into.push(...result);
  else if (result) into.push(result);
};

function hide(state: EditorState, node: SyntaxNodeRef, into: Range<Decoration>[]) {
  if (touches(state, node)) return;
  for (const rule of hideRules) {
    if (!nameMatches(rule.nodeName, node.name)) continue;
    if (rule.unhideZone && touches(state, rule.unhideZone(state, node))) return;
    if (rule.onHide) push(into, rule.onHide(state, node));
    if (rule.subNodeNameToHide) {
      const names = Array.isArray(rule.subNodeNameToHide) ? rule.subNodeNameToHide : [rule.subNodeNameToHide];
      const decoration = rule.block ? hiddenBlock : rule.keepSpace ? transparentMark : hiddenMark;
      node.node.cursor().iterate((inner) => {
        if (names.includes(inner.name)) into.push(decoration.range(inner.from, inner.to));
      });
    }
  }
}

function fold(state: EditorState, node: SyntaxNodeRef, path: string, into: Range<Decoration>[]) {
  const nodeTouched = touches(state, node);
  for (const rule of foldRules) {
    if (!pathMatches(rule.nodePath, path)) continue;
    const touched = rule.unfoldZone ? touches(state, rule.unfoldZone(state, node)) : nodeTouched;
    if (!rule.keepDecorationOnUnfold && touched) return;
    if (rule.buildDecorations) push(into, rule.buildDecorations(state, node, touched));
  }
}

function previewDecorations(state: EditorState, span: Span): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  const path: string[] = [];
  syntaxTree(state).iterate({
    from: span.from,
    to: span.to,
    enter: (node) => {
      path.push(node.name);
      hide(state, node, ranges);
      fold(state, node, path.join("/"), ranges);
    },
    leave: () => {
      path.pop();
    },
  });
  return Decoration.set(ranges, true);
}

const preview = viewportDecorationField(previewDecorations);

/**
 * Arrow keys step onto a folded or hidden block (a horizontal rule, a hidden heading
 * mark line) instead of jumping over it, so it opens for editing.
 */
const revealOnArrow = keymap.of(
  (["ArrowUp", "ArrowDown"] as const).map((key) => ({
    key,
    run: (view: EditorView) => {
      const decorations = view.state.field(preview.field);
      const head = view.state.selection.main.head;
      for (let iter = decorations.iter(); iter.value; iter.next()) {
        if (key === "ArrowDown" && head === iter.from - 1) {
          view.dispatch({ selection: EditorSelection.single(iter.from) });
          return true;
        }
        if (key === "ArrowUp" && head === iter.to + 1) {
          view.dispatch({ selection: EditorSelection.single(iter.to) });
          return true;
        }
      }
      return false;
    },
  })),
);

class NestedQuoteBorder extends WidgetType {
  constructor(readonly offset: number) {
    super();
  }
  override eq(other: NestedQuoteBorder) {
    return other.offset === this.offset;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = "cm-nested-blockquote-border";
    span.style.setProperty("--blockquote-border-offset", `${this.offset}px`);
    return span;
  }
  override ignoreEvent() {
    return false;
  }
}

const quoteLine = Decoration.line({ attributes: { class: "cm-blockquote-line" } });

/** Quote lines in the visible ranges, and where nested quotes' marks stand. */
function quoteLines(view: EditorView): { lines: Range<Decoration>[]; nested: number[] } {
  const lines: Range<Decoration>[] = [];
  const nested: number[] = [];
  const { doc } = view.state;
  let lastLine = 0;
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(view.state).iterate({
      from,
      to,
      enter: (node) => {
        if (node.name !== "Blockquote") return node.name === "Paragraph" ? false : undefined;
        const last = doc.lineAt(node.to).number;
        for (let n = Math.max(doc.lineAt(node.from).number, lastLine + 1); n <= last; n += 1) {
          lines.push(quoteLine.range(doc.line(n).from));
          lastLine = n;
        }
        node.node.cursor().iterate((inner) => {
          if (inner.name === "QuoteMark" && inner.from !== doc.lineAt(inner.from).from) nested.push(inner.from);
        });
        return false;
      },
    });
  }
  return { lines, nested };
}

/**
 * Quote lines get the quote's bar at once; a nested quote's own bar needs the
 * horizontal place of its mark, measured after layout.
 */
const blockQuotes = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet = Decoration.none;
    private lines: DecorationSet = Decoration.none;
    private borders: DecorationSet = Decoration.none;
    private destroyed = false;
    constructor(view: EditorView) {
      this.refresh(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged) this.borders = this.borders.map(update.changes);
      if (update.docChanged || update.viewportChanged || syntaxTree(update.startState) !== syntaxTree(update.state)) {
        this.refresh(update.view);
      }
    }
    private combine() {
      this.decorations = RangeSet.join([this.lines, this.borders]);
    }
    private refresh(view: EditorView) {
      const { lines, nested } = quoteLines(view);
      this.lines = Decoration.set(lines, true);
      if (nested.length === 0) this.borders = Decoration.none;
      this.combine();
      if (nested.length === 0) return;
      view.requestMeasure({
        read: (current) =>
          nested.map((pos) => {
            const lineStart = current.state.doc.lineAt(pos).from;
            const offset = (current.coordsAtPos(pos)?.left ?? 0) - (current.coordsAtPos(lineStart)?.left ?? 0);
            return Decoration.widget({ widget: new NestedQuoteBorder(offset) }).range(pos);
          }),
        write: (borders, current) => {
          const next = Decoration.set(borders, true);
          if (RangeSet.eq([this.borders], [next])) return;
          this.borders = next;
          this.combine();
          // Plugin decorations are read on updates: ask for one.
          queueMicrotask(() => {
            if (!this.destroyed) current.dispatch({});
          });
        },
      });
    }
    destroy() {
      this.destroyed = true;
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

const hiddenTheme = EditorView.theme({
  ".cm-hidden-token": { fontSize: "0px" },
  ".cm-transparent-token": { opacity: 0 },
});

/** Hidden marks, folded widgets, quote bars and the keys that step onto them. */
export function livePreviewDecorations(): Extension {
  return [preview.extension, hiddenTheme, horizontalRuleTheme, taskClicks, revealOnArrow, blockQuotes];
}

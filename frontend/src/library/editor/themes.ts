// The editor's looks: the highlight style of raw and code modes, the themes of
// the live and the source editors, and the carets of other people while
// editing together. Colours come from the design tokens, so both themes
// follow the light and dark sets.
import { EditorView } from "@codemirror/view";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { tags } from "@lezer/highlight";
import { markdownTags } from "@prosemark/core";

export const sourceHighlightStyle = syntaxHighlighting(
  HighlightStyle.define([
    { tag: tags.heading, fontWeight: "620", color: "var(--ink)" },
    { tag: tags.strong, fontWeight: "620" },
    { tag: tags.emphasis, fontStyle: "italic" },
    { tag: tags.strikethrough, textDecoration: "line-through" },
    { tag: [tags.link, tags.url], textDecoration: "underline", textUnderlineOffset: "3px" },
    { tag: [tags.processingInstruction, tags.meta, tags.contentSeparator, tags.quote], color: "var(--tertiary)" },
    { tag: [tags.tagName, tags.typeName, tags.className, tags.namespace], color: "var(--pm-syntax-keyword)" },
    {
      tag: [tags.attributeName, tags.propertyName, tags.definition(tags.propertyName)],
      color: "var(--pm-syntax-definition-property)",
    },
    { tag: [tags.attributeValue, tags.string, tags.special(tags.string)], color: "var(--pm-syntax-string)" },
    {
      tag: [tags.keyword, tags.controlKeyword, tags.operatorKeyword, tags.definitionKeyword],
      color: "var(--pm-syntax-keyword)",
    },
    {
      tag: [tags.function(tags.variableName), tags.function(tags.propertyName)],
      color: "var(--pm-syntax-local-variable)",
    },
    {
      tag: [tags.definition(tags.variableName), tags.special(tags.variableName)],
      color: "var(--pm-syntax-special-variable-macro)",
    },
    {
      tag: [tags.number, tags.bool, tags.atom, tags.null, tags.regexp, tags.color, tags.unit],
      color: "var(--pm-syntax-atom)",
    },
    { tag: [tags.angleBracket, tags.punctuation, tags.bracket], color: "var(--tertiary)" },
    { tag: tags.comment, color: "var(--pm-syntax-comment)", fontStyle: "italic" },
    { tag: tags.monospace, color: "var(--ink)" },
  ]),
);

/**
 * The live mode's Markdown styles: marks muted, inline code as a chip. Heading
 * sizes sit on the lines (see headingLines), so the heading text itself only
 * inherits them.
 */
export const liveHighlightStyle = syntaxHighlighting(
  HighlightStyle.define([
    { tag: markdownTags.headerMark, color: "var(--pm-header-mark-color)" },
    { tag: tags.strong, fontWeight: "620" },
    { tag: tags.emphasis, fontStyle: "italic" },
    { tag: tags.strikethrough, textDecoration: "line-through" },
    { tag: [tags.meta, tags.comment, markdownTags.listMark, markdownTags.escapeMark], color: "var(--pm-muted-color)" },
    { tag: markdownTags.inlineCode, class: "cm-inline-code" },
    { tag: markdownTags.linkURL, color: "var(--pm-link-color)", textDecoration: "underline", cursor: "pointer" },
  ]),
);

/** What both themes share. */
const common = {
  "&": { color: "var(--ink)", backgroundColor: "transparent" },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": { overflow: "visible", fontFamily: "inherit", lineHeight: "inherit" },
  ".cm-content": { padding: "4px 0 180px", tabSize: "2", caretColor: "var(--ink)" },
  ".cm-cursor, .cm-dropCursor": { borderLeft: "1.5px solid var(--ink)" },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection":
    { backgroundColor: "var(--editor-selection)" },
  ".cm-placeholder": { color: "var(--tertiary)" },
};

export const liveEditorTheme = EditorView.theme({
  ...common,
  "&": { ...common["&"], fontFamily: "var(--font-sans)", fontSize: "var(--ws-editor-size, 15.5px)" },
  ".cm-scroller": { ...common[".cm-scroller"], lineHeight: "1.74" },
  ".cm-content": { ...common[".cm-content"], fontFamily: "var(--font-sans)", fontSize: "inherit" },
  ".cm-line": { padding: "1px 0" },
  ".cm-line.cm-heading-4, .cm-line.cm-heading-5, .cm-line.cm-heading-6": { fontWeight: "600" },
  ".cm-line.cm-heading-1": { fontSize: "1.65em", fontWeight: "650", lineHeight: "1.28", letterSpacing: "-0.025em" },
  ".cm-line.cm-heading-2": { fontSize: "1.32em", fontWeight: "620", lineHeight: "1.34", letterSpacing: "-0.018em" },
  ".cm-line.cm-heading-3": { fontSize: "1.12em", fontWeight: "600", lineHeight: "1.4", letterSpacing: "-0.01em" },
  ".cm-fenced-code-line, .cm-frontmatter-line, .cm-math-line": {
    fontFamily: "var(--font-mono)",
    fontSize: "0.85em",
    lineHeight: "1.62",
    padding: "0 14px",
  },
  ".cm-inline-code": {
    fontFamily: "var(--font-mono)",
    fontSize: "0.88em",
    padding: "1px 5px",
    borderRadius: "4px",
    backgroundColor: "var(--pm-code-background-color)",
  },
});

export const sourceEditorTheme = EditorView.theme({
  ...common,
  "&": { ...common["&"], fontFamily: "var(--font-mono)", fontSize: "calc(var(--ws-editor-size, 15.5px) - 2px)" },
  ".cm-scroller": { ...common[".cm-scroller"], fontFamily: "var(--font-mono)", lineHeight: "1.7" },
  ".cm-line": { padding: "0 4px" },
  ".cm-activeLine": { backgroundColor: "var(--ws-hover)", borderRadius: "4px" },
  ".cm-gutters": {
    backgroundColor: "transparent",
    color: "var(--tertiary)",
    border: "none",
    paddingRight: "14px",
    fontSize: "12px",
    userSelect: "none",
  },
  ".cm-activeLineGutter": { backgroundColor: "transparent" },
});

export const remoteCaretTheme = EditorView.theme({
  ".cm-ySelectionCaret": { marginLeft: "-1px", marginRight: "-1px" },
  ".cm-ySelectionInfo": {
    top: "-1.35em",
    padding: "2px 6px",
    borderRadius: "4px 4px 4px 0",
    fontFamily: "var(--font-sans)",
    fontSize: "11px",
    fontWeight: "500",
    lineHeight: "1.4",
    letterSpacing: "normal",
    textIndent: "0",
    opacity: "1",
    transition: "none",
    whiteSpace: "nowrap",
  },
});

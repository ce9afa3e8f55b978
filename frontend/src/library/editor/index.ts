// The skill editor and the routines the workspace uses beside it.
export { SkillEditor } from "./SkillEditor";
export type { EditorHandle, SkillEditorProps, EditorMode, Collaboration } from "./SkillEditor";
export { externalValueAnnotation, accessibleLabels } from "./editorExtensions";
export { editorLanguageFor, fencedCodeLanguages } from "./languages";
export { hideFrontmatterBlock, frontmatterLength } from "./frontmatterBlock";
export { focusLinePlugin } from "./focusLine";
export { liveEditorTheme, sourceEditorTheme, sourceHighlightStyle, remoteCaretTheme } from "./themes";
export { markdownImages, parseImageParagraph, MarkdownImageWidget } from "./images";
export type { ImageParagraph, ResolveImageSrc } from "./images";
export { resolveRelativeLink } from "./relativeLink";
export {
  markdownTables,
  parseMarkdownTable,
  splitTableRow,
  columnAlignment,
  isDelimiterRow,
  parseCellInline,
  renderCellInline,
  MarkdownTableWidget,
} from "./tables";
export type { MarkdownTable, CellSegment } from "./tables";
export { builtinSlashCommands, findSlashTrigger, isSlashBlocked, rankSlashCommands } from "./slashCommands";
export type { SlashCommand, SlashMenuState } from "./slashCommands";

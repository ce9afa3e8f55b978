// What the document area shows of the open document: a pure reading of its
// state (the text, how it was loaded, the chosen modes), recomputed on each
// change. No React here; the workspace's open document feeds it.
import type { EditorMode } from "./editor";
import type { FrontmatterEntry, OutlineHeading } from "./frontmatter";
import { documentDirtyState } from "./documentDirtyState";
import { countWords, estimateTokens, isMarkdownPath, markdownOutline, parseFrontmatter, validateSkillFrontmatter } from "./frontmatter";

export const skillMdPath = "SKILL.md";

export type MarkdownMode = "live" | "raw";

export interface ImagePreview {
  dataUrl: string;
  /** In bytes. */
  size: number;
}

export interface ImageDimensions {
  w: number;
  h: number;
}

/** The open document's state, as the view reads it. */
export interface DocumentState {
  filePath: string;
  /** Where the selection points ("skill:path"), none without a selection. */
  currentKey: string | null;
  /** The document whose text is loaded, none before the first load. */
  loadedKey: string | null;
  /** Counts the loads, so the editor starts afresh on each. */
  docEpoch: number;
  savedText: string;
  draftText: string;
  /** The body the editor last reported for SKILL.md in live mode, with the draft it became. */
  reportedBody: { draft: string; body: string } | null;
  managedKind: string;
  markdownMode: MarkdownMode;
  docLoading: boolean;
  /** The latest load that failed, with the document it was for. */
  loadFailure: { key: string; message: string } | null;
  /** The loaded document holds only the first part of its file (a read that stopped short). */
  partial: boolean;
  binaryFileNotice: boolean;
  /** The file read as bytes is text, but not UTF-8 (with `binaryFileNotice`). */
  notUtf8Text: boolean;
  binaryImagePreview: ImagePreview | null;
  imageDimensions: ImageDimensions | null;
  imageCheckerboard: boolean;
  codePreviewOpen: boolean;
}

/** The document as the editor pane, the top bar and the banners show it. */
export interface DocumentView {
  selectedFilePath: string;
  /** The document whose text this view carries; none while the selected one has not arrived. */
  loadedKey: string | null;
  /** The selected document could not be read: its sentence, shown in place of any text. */
  loadError: string | null;
  /** The notice over a document that holds only the first part of its file. */
  partialNotice: string | null;
  docEpoch: number;
  draftText: string;
  /** The text the editor holds: the body alone for SKILL.md in live mode. */
  editorValue: string;
  isSkillMd: boolean;
  isMarkdown: boolean;
  editorMode: EditorMode;
  readOnly: boolean;
  dirty: boolean;
  shouldConfirmLeave: boolean;
  frontmatterEntries: readonly FrontmatterEntry[] | null;
  frontmatterWarning: string | null;
  hideFrontmatter: boolean;
  documentHeadings: OutlineHeading[];
  wordCount: number;
  tokenCount: number;
  /** The selection moved on and its document has not arrived yet. */
  switchingFile: boolean;
  awaitingDoc: boolean;
  binaryFileNotice: boolean;
  /** The file in place of which `binaryFileNotice` stands is text, but not UTF-8. */
  notUtf8Text: boolean;
  binaryImagePreview: ImagePreview | null;
  imageDimensions: ImageDimensions | null;
  imageCheckerboard: boolean;
  codePreviewOpen: boolean;
}

/** The sentence in place of a file the editor cannot show as text. */
export const binaryFileSentence = (path: string, notUtf8Text: boolean): string =>
  notUtf8Text ? `${path} is not UTF-8 text and cannot be edited here.` : `${path} is a binary file and cannot be edited as text.`;

/** The notice over a file that was read only in part. */
export const partialFileNotice = (path: string): string => `Only the first part of ${path} is shown.`;

export function documentView(state: DocumentState): DocumentView {
  const { filePath, binaryFileNotice } = state;
  // Only the selected document's own text is shown: while another one is still
  // loaded (the selection moved on, or its load failed) the view shows none of it.
  const holds = state.currentKey !== null && state.currentKey === state.loadedKey;
  const failed = !holds && state.currentKey !== null && state.loadFailure?.key === state.currentKey;
  const draftText = holds ? state.draftText : "";
  const savedText = holds ? state.savedText : "";
  const partial = holds && state.partial;
  const isSkillMd = filePath === skillMdPath;
  const isMarkdown = isMarkdownPath(filePath);
  const editorMode: EditorMode = isMarkdown ? state.markdownMode : "code";
  const readOnly = !holds || state.managedKind !== "none" || binaryFileNotice || partial;
  const { dirty, shouldConfirmLeave } = documentDirtyState({
    liveShared: null,
    draftText,
    savedText,
    hasLocalRoomEdit: false,
  });
  const parsed = isSkillMd && holds ? parseFrontmatter(draftText) : null;
  let editorValue = draftText;
  if (isSkillMd && editorMode === "live" && parsed) {
    // The body as the editor reported it, while the draft is still what it made of it: a
    // line end typed at the start of the body must not be folded into the block's separator.
    const reported = state.reportedBody;
    editorValue = reported && reported.draft === draftText ? reported.body : parsed.body;
  }
  const countedText = isSkillMd && parsed ? parsed.body : draftText;
  const waiting = state.currentKey !== state.loadedKey && !failed;
  return {
    selectedFilePath: filePath,
    loadedKey: holds ? state.loadedKey : null,
    loadError: failed ? state.loadFailure!.message : null,
    partialNotice: partial ? partialFileNotice(filePath) : null,
    docEpoch: state.docEpoch,
    draftText,
    editorValue,
    isSkillMd,
    isMarkdown,
    editorMode,
    readOnly,
    dirty,
    shouldConfirmLeave,
    frontmatterEntries: parsed?.entries ?? null,
    frontmatterWarning: isSkillMd && !readOnly && draftText !== "" ? validateSkillFrontmatter(draftText) : null,
    hideFrontmatter: false,
    documentHeadings: isMarkdown && !binaryFileNotice ? markdownOutline(editorValue) : [],
    wordCount: countWords(countedText),
    tokenCount: estimateTokens(countedText),
    switchingFile: waiting,
    awaitingDoc: (state.docLoading && !failed) || waiting,
    binaryFileNotice: holds && binaryFileNotice,
    notUtf8Text: holds && binaryFileNotice && state.notUtf8Text,
    binaryImagePreview: holds ? state.binaryImagePreview : null,
    imageDimensions: state.imageDimensions,
    imageCheckerboard: state.imageCheckerboard,
    codePreviewOpen: state.codePreviewOpen,
  };
}

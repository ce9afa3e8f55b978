// The extension set of each editor mode, in one place: live (Markdown with the
// live preview), raw (the Markdown source, front matter as YAML) and code
// (any other file, by its extension). The component adds only what needs
// React: the update listener's callbacks and the slash menu's keys.
import { Annotation, EditorState, Prec } from "@codemirror/state";
import type { Extension, Transaction } from "@codemirror/state";
import {
  EditorView,
  dropCursor,
  highlightActiveLine,
  keymap,
  lineNumbers,
  placeholder as placeholderText,
} from "@codemirror/view";
import type { KeyBinding, ViewUpdate } from "@codemirror/view";
import { bracketMatching, indentOnInput } from "@codemirror/language";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { commonmarkLanguage, markdown } from "@codemirror/lang-markdown";
import { yamlFrontmatter } from "@codemirror/lang-yaml";
import { GFM } from "@lezer/markdown";
import {
  additionalMarkdownSyntaxTags,
  baseTheme,
  clickLinkExtension,
  clickLinkHandler,
  codeBlockDecorationsExtension,
  codeFenceTheme,
  dashMarkdownSyntaxExtension,
  emojiMarkdownSyntaxExtension,
  escapeMarkdownSyntaxExtension,
  generalSyntaxHighlights,
} from "@prosemark/core";
import { livePreviewDecorations } from "./livePreview";
import { softIndent } from "./softIndent";
import { closingFenceOnInput } from "./closingFence";
import type { CollaborationSetup } from "./collaboration";
import { editorLanguageFor, fencedCodeLanguages } from "./languages";
import { markdownHtml } from "./markdownHtml";
import { searchOnDemand } from "./searchOnDemand";
import { liveEditorTheme, liveHighlightStyle, sourceEditorTheme, sourceHighlightStyle } from "./themes";
import { formattingKeymap } from "./formattingKeys";
import { focusLinePlugin } from "./focusLine";
import { fixedWidthTabs } from "./fixedTabs";
import { headingLines } from "./lineClasses";
import { frontmatterCodeLines, frontmatterMarkdownSyntax } from "./frontmatterSyntax";
import { mathCodeLines, mathMarkdownSyntax } from "./mathSyntax";
import { nestedLinksAsText } from "./nestedLinks";
import { hideFrontmatterBlock, protectFrontmatter } from "./frontmatterBlock";
import { markdownTables } from "./tables";
import { markdownImages } from "./images";
import type { ResolveImageSrc } from "./images";

export type EditorMode = "live" | "raw" | "code";

/** Marks the transaction by which the editor copies the host's `value` in. */
export const externalValueAnnotation = Annotation.define<boolean>();

/** What the editor tells a person arriving on it with the keyboard. */
export const editorKeyHint = "Tab indents. To leave the editor, press Escape, then Tab.";

export const accessibleLabels: Record<EditorMode, string> = {
  live: "Skill Markdown editor",
  raw: "Skill Markdown source editor",
  code: "Skill file editor",
};

export interface EditorExtensionOptions {
  mode: EditorMode;
  filePath: string;
  readOnly: boolean;
  hideFrontmatter: boolean;
  focusMode: boolean;
  placeholder: string;
  /** The shared text's binding while editing together, else null. */
  collaboration: CollaborationSetup | null;
  onUpdate: (update: ViewUpdate) => void;
  onSave: () => void;
  onOpenLink: (url: string) => void;
  resolveImageSrc: ResolveImageSrc | null;
  /** The slash menu's keys (live mode, not read-only); they take precedence over all others. */
  slashKeys?: readonly KeyBinding[];
}

/** Changes the editor lets through whatever protects a range: the host's value, and edits from others. */
const guardsPassedBy =
  (collaboration: CollaborationSetup | null) =>
  (tr: Transaction): boolean =>
    tr.annotation(externalValueAnnotation) === true || (collaboration !== null && collaboration.isRemote(tr));

/**
 * A read-only editor refuses every change of its own, also those made by
 * widgets (a task box clicked), not only typing; the host's value and edits
 * received from others still come in.
 */
const readOnlyGuard = (passesGuards: (tr: Transaction) => boolean): Extension => [
  EditorState.changeFilter.of((tr) => !tr.docChanged || passesGuards(tr)),
  Prec.highest(
    EditorView.domEventHandlers({
      mousedown: (event) => (event.target as Element | null)?.closest?.(".cm-checkbox") != null && (event.preventDefault(), true),
      click: (event) => (event.target as Element | null)?.closest?.(".cm-checkbox") != null && (event.preventDefault(), true),
    }),
  ),
];

/** The Markdown syntax of the live mode: GFM and the live preview's additions. */
export function liveMarkdown() {
  return markdown({
    base: commonmarkLanguage,
    codeLanguages: [...fencedCodeLanguages()],
    htmlTagLanguage: markdownHtml(),
    extensions: [
      GFM,
      additionalMarkdownSyntaxTags,
      escapeMarkdownSyntaxExtension,
      emojiMarkdownSyntaxExtension,
      dashMarkdownSyntaxExtension,
      frontmatterMarkdownSyntax,
      mathMarkdownSyntax,
      nestedLinksAsText,
    ],
  });
}

/** The raw mode's syntax: a YAML front matter around Markdown with GFM. */
export function rawMarkdown() {
  return yamlFrontmatter({
    content: markdown({
      base: commonmarkLanguage,
      codeLanguages: [...fencedCodeLanguages()],
      htmlTagLanguage: markdownHtml(),
      extensions: [GFM],
    }),
  });
}

export function buildEditorExtensions(options: EditorExtensionOptions): Extension[] {
  const { mode, readOnly, collaboration } = options;
  const live = mode === "live";
  const saveKey = keymap.of([
    {
      key: "Mod-s",
      run: () => {
        options.onSave();
        return true;
      },
      preventDefault: true,
    },
  ]);
  const undoKeys = collaboration ? collaboration.undoKeys : historyKeymap;
  const passesGuards = guardsPassedBy(collaboration);
  const search = searchOnDemand({ top: true });
  const extensions: Extension[] = [
    collaboration ? collaboration.extension : history(),
    dropCursor(),
    indentOnInput(),
    bracketMatching(),
    search.extension,
    placeholderText(options.placeholder),
    EditorView.lineWrapping,
    EditorState.readOnly.of(readOnly),
    EditorView.editable.of(!readOnly),
    EditorView.contentAttributes.of({
      "aria-label": accessibleLabels[mode],
      // Tab indents here, as in every code editor: a person on the keyboard is told, on arriving,
      // the way out that the editor keeps for Tab.
      ...(readOnly ? {} : { "aria-description": editorKeyHint }),
      spellcheck: live ? "true" : "false",
    }),
    EditorView.updateListener.of(options.onUpdate),
  ];
  if (readOnly) extensions.push(readOnlyGuard(passesGuards));
  if (options.focusMode) extensions.push(focusLinePlugin());

  if (live) {
    extensions.push(
      liveMarkdown(),
      closingFenceOnInput(),
      livePreviewDecorations(),
      softIndent(),
      fixedWidthTabs(),
      codeBlockDecorationsExtension,
      frontmatterCodeLines(),
      mathCodeLines(),
      headingLines(),
      clickLinkExtension,
      clickLinkHandler.of((url) => options.onOpenLink(url)),
      markdownTables({ readOnly, onOpenLink: (url) => options.onOpenLink(url) }),
    );
    if (options.resolveImageSrc) extensions.push(markdownImages({ readOnly, resolveImageSrc: options.resolveImageSrc }));
    if (options.hideFrontmatter) extensions.push(hideFrontmatterBlock(), protectFrontmatter(passesGuards));
    extensions.push(
      // Our theme first: earlier style modules win over the live preview's own.
      liveEditorTheme,
      liveHighlightStyle,
      generalSyntaxHighlights,
      baseTheme,
      codeFenceTheme,
    );
    if (!readOnly && options.slashKeys) extensions.push(Prec.highest(keymap.of([...options.slashKeys])));
    extensions.push(
      saveKey,
      keymap.of([...formattingKeymap, ...search.keymap, ...undoKeys, ...defaultKeymap, indentWithTab]),
    );
    return extensions;
  }

  if (mode === "raw") {
    extensions.push(rawMarkdown(), closingFenceOnInput(), sourceHighlightStyle, sourceEditorTheme);
  } else {
    extensions.push(lineNumbers(), highlightActiveLine(), editorLanguageFor(options.filePath), sourceHighlightStyle, sourceEditorTheme);
  }
  extensions.push(saveKey, keymap.of([...search.keymap, ...undoKeys, ...defaultKeymap, indentWithTab]));
  return extensions;
}

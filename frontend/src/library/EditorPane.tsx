// The document area of the workspace: the properties header over SKILL.md in
// live mode, then one of an image preview, a binary-file notice, a loading
// skeleton, a sandboxed SVG or HTML preview, or the skill editor.
import type { Ref } from "react";
import type { LibrarySkill } from "../shell/snapshot";
import type { ReadingWidth } from "../shell/preferences";
import { fileExtension, languageLabel } from "../shell/files";
import { SkillEditor } from "./editor";
import type { Collaboration, EditorHandle, ResolveImageSrc } from "./editor";
import { binaryFileSentence } from "./documentView";
import type { DocumentView, ImageDimensions } from "./documentView";
import { SkillPropertiesHeader } from "./SkillPropertiesHeader";
import type { SkillPropertiesHeaderProps } from "./SkillPropertiesHeader";
import "./library.css";

/** What the pane shows of the open document. */
export type EditorPaneView = Pick<
  DocumentView,
  | "selectedFilePath"
  | "docEpoch"
  | "editorMode"
  | "isSkillMd"
  | "frontmatterEntries"
  | "readOnly"
  | "binaryImagePreview"
  | "binaryFileNotice"
  | "notUtf8Text"
  | "imageCheckerboard"
  | "imageDimensions"
  | "awaitingDoc"
  | "switchingFile"
  | "loadError"
  | "partialNotice"
  | "draftText"
  | "editorValue"
  | "codePreviewOpen"
  | "hideFrontmatter"
>;

/** What the pane hands on to the properties header above SKILL.md. */
type HeaderProps = Pick<
  SkillPropertiesHeaderProps,
  | "liveConnecting"
  | "agents"
  | "projection"
  | "savingAgent"
  | "groupCollision"
  | "onSwitchToGroupVersion"
  | "onRenamePersonalSkill"
  | "onToggleActive"
  | "onToggleAgent"
>;

export interface EditorPaneProps extends HeaderProps {
  editorRef?: Ref<EditorHandle | null>;
  isMac: boolean;
  selectedSkill: LibrarySkill;
  view: EditorPaneView;
  readingWidth: ReadingWidth;
  collaboration: Collaboration | null;
  fontSize: number;
  focusMode: boolean;
  onUpdateFrontmatter: (key: string, value: string) => void;
  onImageDimensions: (dimensions: ImageDimensions) => void;
  onToggleCheckerboard: () => void;
  onRevealFolder: (folder: string) => void;
  onCloseCodePreview: () => void;
  onEditorChange: (text: string, fromCollaborator: boolean) => void;
  onSave: () => void;
  onOpenLink: (url: string) => void;
  resolveImageSrc: ResolveImageSrc | null;
  /** Reads the selected document again after its load failed. */
  onRetryLoad?: () => void;
}

const kilobytes = (size: number) => Math.max(1, Math.round(size / 1024));

/** The meta line under an image: type, dimensions when known, size. */
export function imageMeta(path: string, dimensions: ImageDimensions | null, size: number): string {
  const parts = [languageLabel(path)];
  if (dimensions) parts.push(`${dimensions.w} × ${dimensions.h}`);
  parts.push(`${kilobytes(size)} KB`);
  return parts.join(" · ");
}

/** An SVG as an image source: drawn as an image, its scripts never run. */
export const svgDataUrl = (text: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`;

export function EditorPane(props: EditorPaneProps) {
  const { isMac, selectedSkill, view, readingWidth, onToggleCheckerboard, onRevealFolder } = props;
  const {
    selectedFilePath: path,
    editorMode,
    isSkillMd,
    frontmatterEntries,
    binaryImagePreview,
    binaryFileNotice,
    notUtf8Text,
    imageCheckerboard,
    imageDimensions,
    awaitingDoc,
    switchingFile,
    draftText,
    codePreviewOpen,
  } = view;

  const revealLabel = isMac ? "Reveal in Finder" : "Reveal folder";
  const revealButton = (
    <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => onRevealFolder(selectedSkill.folder ?? "")}>
      {revealLabel}
    </button>
  );
  const checkerButton = (
    <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={onToggleCheckerboard}>
      {imageCheckerboard ? "Solid backdrop" : "Checkerboard"}
    </button>
  );
  const stageClass = imageCheckerboard ? "ws-asset-stage ws-asset-stage--checker" : "ws-asset-stage";
  const extension = fileExtension(path);

  let body;
  if (view.loadError !== null) {
    // Nothing of the document that was open before stands under this name.
    body = (
      <div className="ws-binary-notice" role="alert">
        <p>{view.loadError}</p>
        {props.onRetryLoad && (
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onRetryLoad}>
            Try again
          </button>
        )}
      </div>
    );
  } else if (binaryImagePreview) {
    body = (
      <div className="ws-asset-preview">
        <div className={stageClass}>
          <img
            src={binaryImagePreview.dataUrl}
            alt={path}
            onLoad={(event) =>
              props.onImageDimensions({ w: event.currentTarget.naturalWidth, h: event.currentTarget.naturalHeight })
            }
          />
        </div>
        <div className="ws-asset-bar">
          <span className="ws-asset-meta">{imageMeta(path, imageDimensions, binaryImagePreview.size)}</span>
          {checkerButton}
          {revealButton}
        </div>
      </div>
    );
  } else if (binaryFileNotice) {
    body = (
      <div className="ws-binary-notice">
        <p>{binaryFileSentence(path, notUtf8Text)}</p>
        {revealButton}
      </div>
    );
  } else if (switchingFile || (awaitingDoc && draftText === "")) {
    body = (
      <div className="ws-doc-body-skeleton" role="status" aria-label={`Opening ${path}`}>
        <span className="ws-skeleton-bar ws-skeleton-bar--heading" />
        <span className="ws-skeleton-bar" style={{ width: "90%" }} />
        <span className="ws-skeleton-bar" style={{ width: "82%" }} />
        <span className="ws-skeleton-bar" style={{ width: "64%" }} />
      </div>
    );
  } else if (codePreviewOpen && extension === "svg") {
    body = (
      <div className="ws-asset-preview">
        <div className={stageClass}>
          <img src={svgDataUrl(draftText)} alt={path} />
        </div>
        <div className="ws-asset-bar">
          <span className="ws-asset-meta">SVG preview · scripts disabled</span>
          {checkerButton}
        </div>
      </div>
    );
  } else if (codePreviewOpen && (extension === "html" || extension === "htm")) {
    body = (
      <div className="ws-html-preview">
        <div className="ws-asset-bar">
          <span className="ws-asset-meta">Sandboxed HTML preview (scripts &amp; network disabled)</span>
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onCloseCodePreview}>
            View code
          </button>
        </div>
        <iframe className="ws-html-iframe" sandbox="" srcDoc={draftText} title={`Preview of ${path}`} />
      </div>
    );
  } else {
    body = (
      <SkillEditor
        editorRef={props.editorRef}
        docKey={`${selectedSkill.id}:${path}:${view.docEpoch}`}
        filePath={path}
        value={view.editorValue}
        mode={editorMode}
        readOnly={view.readOnly}
        hideFrontmatter={view.hideFrontmatter}
        collaboration={props.collaboration}
        fontSize={props.fontSize}
        focusMode={props.focusMode}
        placeholder={isSkillMd ? "Write instructions for your agents…" : `Write ${path}…`}
        onChange={props.onEditorChange}
        onSave={props.onSave}
        onOpenLink={props.onOpenLink}
        resolveImageSrc={props.resolveImageSrc}
      />
    );
  }

  const articleClass = editorMode === "code" ? "ws-document ws-document--code" : `ws-document ws-document--${readingWidth}`;
  return (
    <article className={articleClass}>
      {isSkillMd && editorMode === "live" && frontmatterEntries && (
        <SkillPropertiesHeader
          skill={selectedSkill}
          entries={frontmatterEntries}
          readOnly={view.readOnly}
          liveConnecting={props.liveConnecting}
          agents={props.agents}
          projection={props.projection}
          savingAgent={props.savingAgent}
          groupCollision={props.groupCollision}
          onSwitchToGroupVersion={props.onSwitchToGroupVersion}
          onRenamePersonalSkill={props.onRenamePersonalSkill}
          onUpdateField={props.onUpdateFrontmatter}
          onToggleActive={props.onToggleActive}
          onToggleAgent={props.onToggleAgent}
        />
      )}
      {view.partialNotice !== null && (
        <p className="ws-doc-callout ws-doc-callout--warn ws-doc-callout--partial" role="status">
          {/* Typing there is refused: the notice is the one place that says so, and why. */}
          {`${view.partialNotice} It is read-only, so the rest of the file stays as it is.`}
        </p>
      )}
      {body}
    </article>
  );
}

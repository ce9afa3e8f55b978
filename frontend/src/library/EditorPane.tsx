// The document area of the workspace: the properties header over SKILL.md in
// live mode, then one of an image preview, a binary-file notice, a loading
// skeleton, a sandboxed SVG or HTML preview, or the skill editor.
import type { Ref } from "react";
import type { AgentCatalogEntry, LibrarySkill } from "../shell/snapshot";
import type { StatusProjection } from "../status/projection";
import type { ReadingWidth } from "../shell/preferences";
import { fileExtension, languageLabel } from "../shell/files";
import type { FolderNameCollision } from "../status/folderCollisions";
import { SkillEditor } from "./editor";
import type { Collaboration, EditorHandle, EditorMode, ResolveImageSrc } from "./editor";
import type { FrontmatterEntry } from "./frontmatter";
import { SkillPropertiesHeader } from "./SkillPropertiesHeader";
import "./library.css";

export interface ImagePreview {
  dataUrl: string;
  /** In bytes. */
  size: number;
}

export interface ImageDimensions {
  w: number;
  h: number;
}

export interface EditorPaneProps {
  editorRef?: Ref<EditorHandle | null>;
  isMac: boolean;
  selectedSkill: LibrarySkill;
  selectedFilePath: string;
  docEpoch: number;
  editorMode: EditorMode;
  readingWidth: ReadingWidth;
  isSkillMd: boolean;
  frontmatterEntries: readonly FrontmatterEntry[] | null;
  readOnly: boolean;
  liveConnecting?: boolean;
  agents: readonly AgentCatalogEntry[];
  projection: StatusProjection | null;
  savingAgent: boolean;
  groupCollision: FolderNameCollision | null;
  onSwitchToGroupVersion?: (personalSkill: LibrarySkill, groupId: string, groupSkillId: string) => Promise<void> | void;
  onRenamePersonalSkill?: (personalSkill: LibrarySkill) => void;
  binaryImagePreview: ImagePreview | null;
  binaryFileNotice: boolean;
  imageCheckerboard: boolean;
  imageDimensions: ImageDimensions | null;
  awaitingDoc: boolean;
  switchingFile?: boolean;
  draftText: string;
  editorValue: string;
  codePreviewOpen: boolean;
  hideFrontmatter: boolean;
  collaboration: Collaboration | null;
  fontSize: number;
  focusMode: boolean;
  onUpdateFrontmatter: (key: string, value: string) => void;
  onToggleActive: () => void;
  onToggleAgent: (agentId: string, on: boolean) => void;
  onImageDimensions: (dimensions: ImageDimensions) => void;
  onToggleCheckerboard: () => void;
  onRevealFolder: (folder: string) => void;
  onCloseCodePreview: () => void;
  onEditorChange: (text: string, fromCollaborator: boolean) => void;
  onSave: () => void;
  onOpenLink: (url: string) => void;
  resolveImageSrc: ResolveImageSrc | null;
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
  const {
    isMac,
    selectedSkill,
    selectedFilePath: path,
    editorMode,
    readingWidth,
    isSkillMd,
    frontmatterEntries,
    binaryImagePreview,
    binaryFileNotice,
    imageCheckerboard,
    imageDimensions,
    awaitingDoc,
    switchingFile = false,
    draftText,
    codePreviewOpen,
    onToggleCheckerboard,
    onRevealFolder,
  } = props;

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
  if (binaryImagePreview) {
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
        <p>{path} is a binary file and cannot be edited as text.</p>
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
        docKey={`${selectedSkill.id}:${path}:${props.docEpoch}`}
        filePath={path}
        value={props.editorValue}
        mode={editorMode}
        readOnly={props.readOnly}
        hideFrontmatter={props.hideFrontmatter}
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
          readOnly={props.readOnly}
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
      {body}
    </article>
  );
}

// The strip above the document: where the user is, and the document's own
// buttons (save, back to live preview, rendered preview of HTML and SVG, copy).
import type { LibrarySkill } from "../shell/snapshot";
import type { WorkspaceView } from "./workspaceView";
import type { MarkdownMode } from "../library/documentView";
import { isHtmlPath, isSvgPath } from "../shell/files";
import { keyHint } from "../shell/keyHints";

export interface TopBarProps {
  isMac: boolean;
  activeView: WorkspaceView;
  selectedSkill: LibrarySkill | null;
  selectedFilePath: string;
  /** The navigation history can go back: then its own buttons lead back, not "←". */
  hasNavBack: boolean;
  /** The label of the view "←" goes back to. */
  backLabel: string;
  currentPageLabel: string;
  readOnly: boolean;
  dirty: boolean;
  savingDoc: boolean;
  isMarkdown: boolean;
  markdownMode: MarkdownMode;
  binaryFileNotice: boolean;
  codePreviewOpen: boolean;
  onGoBack: () => void;
  onSave: () => void;
  onMarkdownModeChange: (mode: MarkdownMode) => void;
  onToggleCodePreview: () => void;
  /** Copies the open file's text. */
  onCopyFile: () => void;
}

export function TopBar(props: TopBarProps) {
  const { activeView, selectedSkill, selectedFilePath: path, isMac } = props;
  const inEditor = activeView.kind === "editor";
  const textFile = selectedSkill !== null && !props.isMarkdown && !props.binaryFileNotice;

  return (
    <header className="ws-topbar">
      <div className="ws-topbar-left">
        {!inEditor && !props.hasNavBack && selectedSkill && (
          <button
            type="button"
            className="ws-topbar-back"
            title={`Back to ${props.backLabel}`}
            onClick={props.onGoBack}
          >
            ←
          </button>
        )}
        {!inEditor ? (
          <span className="ws-topbar-tab">{props.currentPageLabel}</span>
        ) : selectedSkill ? (
          <span className="ws-topbar-title">
            {selectedSkill.name}
            {path !== "SKILL.md" && (
              <>
                <span className="ws-topbar-sep"> / </span>
                <span className="ws-topbar-path">{path}</span>
              </>
            )}
          </span>
        ) : (
          <span className="ws-topbar-title">Corvane</span>
        )}
      </div>
      {inEditor && selectedSkill && (
        <div className="ws-topbar-right">
          {!props.readOnly && props.dirty && (
            <button
              type="button"
              className="ws-btn-primary ws-btn-sm"
              title={keyHint("Save changes (⌘S)", isMac)}
              disabled={props.savingDoc}
              onClick={props.onSave}
            >
              {props.savingDoc ? "Saving…" : "Save"}
            </button>
          )}
          {props.isMarkdown && props.markdownMode === "raw" && (
            <button
              type="button"
              className="ws-topbar-pill"
              title={keyHint("Back to live preview (⌘E)", isMac)}
              onClick={() => props.onMarkdownModeChange("live")}
            >
              Raw
            </button>
          )}
          {textFile && (isHtmlPath(path) || isSvgPath(path)) && (
            <button
              type="button"
              className="ws-topbar-pill"
              title={keyHint(props.codePreviewOpen ? "View source code (⌘E)" : "Preview rendered output (⌘E)", isMac)}
              onClick={props.onToggleCodePreview}
            >
              {props.codePreviewOpen ? "Code" : "Preview"}
            </button>
          )}
          {textFile && (
            <button type="button" className="ws-topbar-pill" title={`Copy ${path}`} onClick={props.onCopyFile}>
              Copy
            </button>
          )}
        </div>
      )}
    </header>
  );
}

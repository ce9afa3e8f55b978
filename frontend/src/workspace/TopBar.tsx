// The strip above the document: where the user is, and the document's own
// buttons (save, back to live preview, rendered preview of HTML and SVG).
import type { LibrarySkill } from "../shell/snapshot";
import type { WorkspaceView } from "./workspaceView";
import type { MarkdownMode } from "../library/documentView";
import { isHtmlPath, isSvgPath } from "../shell/files";

export interface TopBarProps {
  activeView: WorkspaceView;
  selectedSkill: LibrarySkill | null;
  selectedFilePath: string;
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
}

export function TopBar(props: TopBarProps) {
  const { activeView, selectedSkill, selectedFilePath: path } = props;
  const inEditor = activeView.kind === "editor";
  const textFile = selectedSkill !== null && !props.isMarkdown && !props.binaryFileNotice;

  return (
    <header className="ws-topbar">
      <div className="ws-topbar-left">
        {!inEditor && selectedSkill && (
          <button type="button" className="ws-topbar-back" title={`Back to ${selectedSkill.name}`} onClick={props.onGoBack}>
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
              title="Save changes (⌘S)"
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
              title="Back to live preview (⌘E)"
              onClick={() => props.onMarkdownModeChange("live")}
            >
              Raw
            </button>
          )}
          {textFile && (isHtmlPath(path) || isSvgPath(path)) && (
            <button
              type="button"
              className="ws-topbar-pill"
              title={props.codePreviewOpen ? "View source code (⌘E)" : "Preview rendered output (⌘E)"}
              onClick={props.onToggleCodePreview}
            >
              {props.codePreviewOpen ? "Code" : "Preview"}
            </button>
          )}
        </div>
      )}
    </header>
  );
}

// The strip above the document: where the user is, the document's own
// buttons (save, back to live preview, rendered preview of HTML and SVG, copy)
// and the skill actions menu.
import type { ReactNode, RefObject } from "react";
import type { LibrarySkill } from "../shell/snapshot";
import { skillActionsMenuEntries } from "./commands/menuEntries";
import type { RunCommand } from "./commands/commandRegistry";
import type { WorkspaceView } from "./workspaceView";
import type { MarkdownMode } from "../library/documentView";
import { isHtmlPath, isSvgPath } from "../shell/files";
import { keyHint } from "../shell/keyHints";
import "./actions.css";
import type { NavigationDirection } from "../shell/appTypes";
import { CommandIcon, SearchIcon } from "../status/icons";
import "./navigation.css";

export interface TopBarProps {
  isMac: boolean;
  activeView: WorkspaceView;
  selectedSkill: LibrarySkill | null;
  selectedFilePath: string;
  /** The navigation history can go back: then its own buttons lead back, not "←". */
  hasNavBack: boolean;
  hasNavForward: boolean;
  /** The label of the view going back leads to (the history's previous entry, else the editor). */
  backLabel: string;
  /** The label of the history's next entry. */
  forwardLabel: string;
  /** The palette button shows while the sidebar, with its search button, is hidden. */
  sidebarOpen: boolean;
  currentPageLabel: string;
  readOnly: boolean;
  dirty: boolean;
  savingDoc: boolean;
  isMarkdown: boolean;
  markdownMode: MarkdownMode;
  binaryFileNotice: boolean;
  codePreviewOpen: boolean;
  signedIn: boolean;
  canEnrollSelected: boolean;
  canRemoveSelected: boolean;
  actionsMenuOpen: boolean;
  /** Wraps the actions button and its menu: a press outside it closes the menu. */
  actionsMenuRef: RefObject<HTMLDivElement | null>;
  onToggleActionsMenu: () => void;
  /** Runs the command a menu entry names; choosing one closes the menu first. */
  runCommand: RunCommand;
  onGoBack: () => void;
  onNavigate: (direction: NavigationDirection) => void;
  onOpenPalette: () => void;
  onSave: () => void;
  onMarkdownModeChange: (mode: MarkdownMode) => void;
  onToggleCodePreview: () => void;
  /** Copies the open file's text. */
  onCopyFile: () => void;
  /** The live editing status of the open group file, when it shows. */
  livePresence?: ReactNode;
}

export function TopBar(props: TopBarProps) {
  const { activeView, selectedSkill, selectedFilePath: path, isMac } = props;
  const inEditor = activeView.kind === "editor";
  const textFile = selectedSkill !== null && !props.isMarkdown && !props.binaryFileNotice;

  return (
    <header className="ws-topbar">
      <div className="ws-topbar-left">
        {(props.hasNavBack || props.hasNavForward) && (
          <div className="ws-nav-history" role="group" aria-label="Navigation history">
            <button
              type="button"
              className="ws-icon-btn"
              aria-label="Go back"
              title={keyHint(props.hasNavBack ? `Back to ${props.backLabel} (⌘[)` : "Back (⌘[)", isMac)}
              disabled={!props.hasNavBack}
              onClick={() => props.onNavigate("back")}
            >
              <ArrowIcon direction="back" />
            </button>
            <button
              type="button"
              className="ws-icon-btn"
              aria-label="Go forward"
              title={keyHint(props.hasNavForward ? `Forward to ${props.forwardLabel} (⌘])` : "Forward (⌘])", isMac)}
              disabled={!props.hasNavForward}
              onClick={() => props.onNavigate("forward")}
            >
              <ArrowIcon direction="forward" />
            </button>
          </div>
        )}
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
          {props.livePresence}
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
          <SkillActionsMenu {...props} skill={selectedSkill} />
        </div>
      )}
      {!props.sidebarOpen && (
        <button
          type="button"
          className="ws-icon-btn ws-topbar-palette"
          title={keyHint("Command palette (⌘K)", isMac)}
          aria-label="Open command palette"
          onClick={props.onOpenPalette}
        >
          {isMac ? <CommandIcon /> : <SearchIcon />}
          <span className="ws-kbd">{keyHint("⌘K", isMac)}</span>
        </button>
      )}
    </header>
  );
}

function SkillActionsMenu(props: TopBarProps & { skill: LibrarySkill }) {
  const entries = props.actionsMenuOpen
    ? skillActionsMenuEntries(
        props.skill,
        {
          isMac: props.isMac,
          signedIn: props.signedIn,
          filePath: props.selectedFilePath,
          isMarkdown: props.isMarkdown,
          markdownMode: props.markdownMode,
          readOnly: props.readOnly,
          canEnroll: props.canEnrollSelected,
          canRemove: props.canRemoveSelected,
        },
        props.runCommand,
      )
    : [];
  return (
    <div className="ws-topbar-menu" ref={props.actionsMenuRef}>
      <button
        type="button"
        className="ws-icon-btn"
        aria-label="Skill actions"
        title="Skill actions"
        aria-haspopup="menu"
        aria-expanded={props.actionsMenuOpen}
        onClick={props.onToggleActionsMenu}
      >
        ⋯
      </button>
      {props.actionsMenuOpen && (
        <div className="ws-dropdown" role="menu" aria-label="Skill actions">
          {entries.map((entry, index) =>
            entry.kind === "separator" ? (
              <div key={`sep-${index}`} className="ws-dropdown-sep" role="separator" />
            ) : (
              <button
                key={entry.id}
                type="button"
                role="menuitem"
                className={entry.danger ? "ws-dropdown-item ws-dropdown-item--split ws-dropdown-item--danger" : "ws-dropdown-item ws-dropdown-item--split"}
                disabled={entry.disabled}
                onClick={() => {
                  // The item goes with the menu: the focus returns to the menu's button first, so a
                  // dialog the entry opens gives it back there.
                  props.actionsMenuRef.current?.querySelector<HTMLElement>("[aria-haspopup]")?.focus();
                  props.onToggleActionsMenu();
                  entry.run();
                }}
              >
                <span>{entry.label}</span>
                {entry.shortcut && <span className="ws-kbd">{keyHint(entry.shortcut, props.isMac)}</span>}
              </button>
            ),
          )}
        </div>
      )}
    </div>
  );
}

function ArrowIcon({ direction }: { direction: NavigationDirection }) {
  return (
    <svg width={14} height={14} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth={1.5}
      strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      <path d={direction === "back" ? "M10 3.5L5.5 8l4.5 4.5" : "M6 3.5L10.5 8 6 12.5"} />
    </svg>
  );
}

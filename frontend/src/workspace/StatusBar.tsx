// The strip at the bottom of the main column: the sync status (opens the sync
// view), the toast capsule, the document's counts, and the update, focus and
// appearance buttons.
import { useEffect, useState } from "react";
import type { StatusProjection } from "../status/projection";
import type { LibrarySkill } from "../shell/snapshot";
import type { UpdateInfo } from "../shell/appTypes";
import type { ReadingWidth, Theme } from "../shell/preferences";
import { languageLabel, lineCount } from "../shell/files";
import { themeLabel } from "../status/AppearanceControls";
import { AppearancePopover } from "./lazyViews";
import type { EditorMode } from "../library/editor";
import type { Toast } from "./useToasts";
import { CloseIcon, SpinnerIcon, ToastCheckIcon } from "../status/icons";
import "./chrome.css";

export interface StatusBarProps {
  isInitialLoading: boolean;
  initialLoadError: string | null;
  isPreview: boolean;
  syncing: boolean;
  runtimeSwitching: boolean;
  projection: StatusProjection | null;
  editorActive: boolean;
  selectedSkill: LibrarySkill | null;
  selectedFilePath: string;
  binaryFileNotice: boolean;
  editorMode: EditorMode;
  draftText: string;
  wordCount: number;
  tokenCount: number;
  /** The document holds only the first part of its file: the counts are the part's. */
  partialDocument?: boolean;
  availableUpdate: UpdateInfo | null;
  /** The current toast. */
  notice: Toast | null;
  onDismissNotice: (id?: number) => void;
  onPauseNotice: () => void;
  onResumeNotice: () => void;
  focusMode: boolean;
  appearanceOpen: boolean;
  theme: Theme;
  fontSize: number;
  readingWidth: ReadingWidth;
  onToggleSyncView: () => void;
  onOpenSettings: () => void;
  onDisableFocusMode: () => void;
  onToggleAppearance: () => void;
  onCloseAppearance: () => void;
  onThemeChange: (theme: Theme) => void;
  onAdjustFontSize: (step: 1 | -1 | "reset") => void;
  onReadingWidthChange: (width: ReadingWidth) => void;
  onToggleFocusMode: () => void;
}

/** How long a capsule stays, fading, after its toast went away. */
export const capsuleExitMs = 170;

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/**
 * The document's counts: in code mode its language and lines, otherwise its words; and its tokens.
 * Of a file shown only in part they are the part's, and say so: the whole file's are not known.
 */
export function documentMetrics(
  editorMode: EditorMode,
  path: string,
  draftText: string,
  wordCount: number,
  tokenCount: number,
  partOnly = false,
): string {
  const tokens = `~${tokenCount} tokens`;
  const counts =
    editorMode === "code"
      ? `${languageLabel(path)} · ${plural(lineCount(draftText), "line", "lines")} · ${tokens}`
      : `${plural(wordCount, "word", "words")} · ${tokens}`;
  return partOnly ? `First part: ${counts}` : counts;
}

/** The toast on show: kept a moment after it went away so that it can fade out. */
function useCapsule(notice: Toast | null): { shown: Toast | null; exiting: boolean } {
  const [shown, setShown] = useState<Toast | null>(notice);
  const [exiting, setExiting] = useState(false);
  useEffect(() => {
    if (notice) {
      setShown(notice);
      setExiting(false);
      return;
    }
    setExiting(true);
    const timer = setTimeout(() => {
      setShown(null);
      setExiting(false);
    }, capsuleExitMs);
    return () => clearTimeout(timer);
  }, [notice]);
  return { shown: notice ?? shown, exiting: notice === null && shown !== null && exiting };
}

function ToastCapsule({
  toast,
  exiting,
  onDismiss,
  onPause,
  onResume,
}: {
  toast: Toast;
  exiting: boolean;
  onDismiss: (id?: number) => void;
  onPause: () => void;
  onResume: () => void;
}) {
  const warn = toast.tone === "warn";
  return (
    <div
      key={toast.id}
      className={`ws-status-capsule ws-status-capsule--${toast.tone}${exiting ? " ws-status-capsule--exiting" : ""}`}
      role={warn ? "alert" : "status"}
      aria-live={warn ? "assertive" : "polite"}
      onPointerEnter={onPause}
      onPointerLeave={onResume}
    >
      {toast.tone === "good" ? <ToastCheckIcon /> : toast.tone === "busy" ? <SpinnerIcon /> : <span className="ws-capsule-dot" />}
      <span className="ws-capsule-message">{toast.message}</span>
      {toast.action && (
        <button type="button" className="ws-capsule-action" disabled={toast.action.busy} onClick={toast.action.onClick}>
          {toast.action.label}
        </button>
      )}
      {toast.dismissible && (
        <button type="button" className="ws-capsule-dismiss" aria-label="Dismiss notification" onClick={() => onDismiss(toast.id)}>
          <CloseIcon />
        </button>
      )}
    </div>
  );
}

export function StatusBar(props: StatusBarProps) {
  const { projection, runtimeSwitching, initialLoadError, notice } = props;
  const capsule = useCapsule(notice);
  const badge = projection?.badge;
  const dotState = runtimeSwitching ? "connecting" : (badge?.state ?? (initialLoadError !== null ? "unavailable" : "connecting"));
  const statusText = runtimeSwitching
    ? "Finishing update…"
    : props.syncing
      ? "Syncing…"
      : (badge?.title ?? (initialLoadError !== null ? "Unavailable" : "Connecting…"));
  const showMetrics = props.editorActive && props.selectedSkill !== null && !props.binaryFileNotice;
  const update = props.availableUpdate;

  return (
    <footer className={capsule.shown ? "ws-statusbar ws-statusbar--notice" : "ws-statusbar"}>
      <div className="ws-statusbar-left">
        <button
          type="button"
          className="ws-status-button"
          title="Open sync & account details"
          disabled={props.isInitialLoading}
          onClick={props.onToggleSyncView}
        >
          <span className={`ws-status-dot ws-status-dot--${dotState}`} />
          <span>{statusText}</span>
          {props.isPreview && <span className="ws-preview-tag">Preview</span>}
        </button>
      </div>
      {/* A live region is heard when its contents change, not when it arrives with them: the
          capsule's place is one from the start, so each capsule put there is read out. */}
      <div className="ws-statusbar-middle" aria-live="polite">
        {capsule.shown && (
          <ToastCapsule
            toast={capsule.shown}
            exiting={capsule.exiting}
            onDismiss={props.onDismissNotice}
            onPause={props.onPauseNotice}
            onResume={props.onResumeNotice}
          />
        )}
      </div>
      <div className="ws-statusbar-right">
        {showMetrics && (
          <span className="ws-status-metrics">
            {documentMetrics(
              props.editorMode,
              props.selectedFilePath,
              props.draftText,
              props.wordCount,
              props.tokenCount,
              props.partialDocument,
            )}
          </span>
        )}
        {update && notice?.key !== "app-update" && (
          <button type="button" className="ws-status-chip" title={`Update ${update.version} ready`} onClick={props.onOpenSettings}>
            Update {update.version}
          </button>
        )}
        {props.focusMode && (
          <button type="button" className="ws-status-chip" title="Focus mode active. Click to turn off." onClick={props.onDisableFocusMode}>
            Focus
          </button>
        )}
        <button
          type="button"
          className="ws-appearance-button"
          title="Appearance, text size, reading width, and focus mode"
          aria-expanded={props.appearanceOpen}
          onMouseDown={(event) => event.stopPropagation()}
          onClick={props.onToggleAppearance}
        >
          Aa · {themeLabel(props.theme)}
        </button>
        <AppearancePopover
          open={props.appearanceOpen}
          theme={props.theme}
          fontSize={props.fontSize}
          readingWidth={props.readingWidth}
          focusMode={props.focusMode}
          onThemeChange={props.onThemeChange}
          onAdjustFontSize={props.onAdjustFontSize}
          onReadingWidthChange={props.onReadingWidthChange}
          onToggleFocusMode={props.onToggleFocusMode}
          onClose={props.onCloseAppearance}
        />
      </div>
    </footer>
  );
}

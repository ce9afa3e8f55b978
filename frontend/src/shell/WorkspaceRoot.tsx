// The workspace window's root: loads the snapshot, keeps the view
// preferences, and lays out the sidebar, the document area and the status bar.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { CSSProperties } from "react";
import type { Bridge } from "./bridgeTypes";
import type { LibrarySkill } from "./snapshot";
import { projectStatus } from "../popover/projection";
import { reloadDelayMs } from "./snapshotLoading";
import { useSnapshotLoader, useSubscription } from "./useBridge";
import {
  applyTheme,
  readFocusMode,
  readFontSize,
  readReadingWidth,
  readTheme,
  readingWidthColumns,
  stepFontSize,
  writeFocusMode,
  writeFontSize,
  writeReadingWidth,
} from "./preferences";
import type { ReadingWidth, Theme } from "./preferences";
import { AppearancePopover, themeLabel } from "./AppearancePopover";
import { AgentMark } from "../popover/AgentMark";

const byName = (a: LibrarySkill, b: LibrarySkill) =>
  a.name.localeCompare(b.name, undefined, { sensitivity: "base", numeric: true });

export function WorkspaceRoot({ bridge }: { bridge: Bridge }) {
  const [initialLoadError, setInitialLoadError] = useState<string | null>(null);
  const [runtimeSwitching, setRuntimeSwitching] = useState(false);
  const [selectedSkillId, setSelectedSkillId] = useState<string | null>(null);
  const [theme, setTheme] = useState<Theme>(() => readTheme());
  const [fontSize, setFontSize] = useState(() => readFontSize());
  const [readingWidth, setReadingWidth] = useState<ReadingWidth>(() => readReadingWidth());
  const [focusMode, setFocusMode] = useState(() => readFocusMode());
  const [appearanceOpen, setAppearanceOpen] = useState(false);

  const hasSnapshot = useRef(false);
  // Only a load that fails before any snapshot arrived is shown here.
  const { snapshot, reload } = useSnapshotLoader(bridge, reloadDelayMs.workspace, (message) => {
    if (!hasSnapshot.current) setInitialLoadError(message);
  });
  useEffect(() => {
    hasSnapshot.current = snapshot !== null;
    if (snapshot) setInitialLoadError(null);
  }, [snapshot]);
  useSubscription(() => bridge.onRuntimeSwitching(setRuntimeSwitching), [bridge]);

  useEffect(() => applyTheme(theme), [theme]);

  const projection = useMemo(() => (snapshot ? projectStatus(snapshot, false) : null), [snapshot]);
  const librarySkills = snapshot?.library?.skills ?? [];
  const skills = useMemo(() => [...(snapshot?.library?.skills ?? [])].sort(byName), [snapshot]);
  // The chosen skill while it is in the library; otherwise the first personal one, else the first.
  const selected =
    librarySkills.find((skill) => skill.id === selectedSkillId) ??
    librarySkills.find((skill) => skill.source?.kind !== "group") ??
    librarySkills[0] ??
    null;

  const adjustFontSize = useCallback((step: 1 | -1 | "reset") => {
    setFontSize((size) => {
      const next = stepFontSize(size, step);
      writeFontSize(next);
      return next;
    });
  }, []);
  const changeReadingWidth = useCallback((width: ReadingWidth) => {
    setReadingWidth(width);
    writeReadingWidth(width);
  }, []);
  const toggleFocusMode = useCallback(() => {
    setFocusMode((on) => {
      writeFocusMode(!on);
      return !on;
    });
  }, []);
  const closeAppearance = useCallback(() => setAppearanceOpen(false), []);

  const loading = !snapshot && initialLoadError === null;
  const unavailable = (snapshot && !snapshot.hostAvailable) || (!snapshot && initialLoadError !== null);
  const badge = projection?.badge;
  const statusState = runtimeSwitching ? "connecting" : (badge?.state ?? (initialLoadError ? "unavailable" : "connecting"));
  const statusText = runtimeSwitching
    ? "Finishing update…"
    : (badge?.title ?? (initialLoadError ? "Unavailable" : "Connecting…"));
  const attention = projection?.attentionItems ?? [];

  const shellStyle = {
    "--ws-editor-size": `${fontSize}px`,
    "--ws-reading-width": readingWidthColumns[readingWidth],
  } as CSSProperties;

  return (
    <div className={focusMode ? "ws-shell ws-shell--focus" : "ws-shell"} style={shellStyle}>
      <aside className="ws-sidebar" aria-label="Skills library">
        <div className="ws-sidebar-top" />
        <nav className="ws-sidebar-scroll">
          {loading && <div className="ws-skeleton" role="status" aria-label="Loading skills" />}
          {snapshot?.hostAvailable && (
            <ul className="ws-nav-list">
              {skills.map((skill) => (
                <li key={skill.id} className="ws-nav-item">
                  <button
                    type="button"
                    className={skill.id === selected?.id ? "ws-nav-btn ws-nav-btn--active" : "ws-nav-btn"}
                    onClick={() => setSelectedSkillId(skill.id)}
                  >
                    {skill.name}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </nav>
      </aside>
      <div className="ws-main">
        {attention.length > 0 && (
          <div className="ws-notice-bar" role="status">
            {attention[0].sentence}
          </div>
        )}
        <main className="ws-canvas-scroll">
          <div className="ws-document">
            {loading ? (
              <div className="ws-doc-skeleton" role="status" aria-label="Loading your skills" />
            ) : unavailable ? (
              <div className="ws-empty-state">
                <h1>Sync engine unavailable</h1>
                <p>
                  {snapshot?.hostError || initialLoadError || "Start the Corvane engine to browse and edit skills."}
                </p>
                <button
                  type="button"
                  className="ws-button ws-button--primary"
                  onClick={() => {
                    setInitialLoadError(null);
                    void reload(true);
                  }}
                >
                  Try again
                </button>
              </div>
            ) : selected ? (
              <article className="ws-skill-summary">
                <h1>{selected.name}</h1>
                {selected.summary && <p>{selected.summary}</p>}
                {projection && projection.agentsUsing(selected).length > 0 && (
                  <ul className="ws-agent-list" aria-label="Agents using this skill">
                    {projection.agentsUsing(selected).map((agent) => (
                      <li key={agent.id} className="ws-agent-chip">
                        <AgentMark agentId={agent.id} size={13} />
                        <span>{agent.name}</span>
                      </li>
                    ))}
                  </ul>
                )}
              </article>
            ) : (
              <div className="ws-empty-state">
                <h1>Your skill library is empty</h1>
                <p>Create a skill to start writing instructions for your AI agents.</p>
              </div>
            )}
          </div>
        </main>
        <footer className="ws-statusbar">
          <button type="button" className="ws-status-button" title="Open sync & account details" disabled={loading}>
            <span className={`ws-status-dot ws-status-dot--${statusState}`} />
            <span>{statusText}</span>
            {bridge.isPreview && <span className="ws-preview-tag">Preview</span>}
          </button>
          <div className="ws-statusbar-right">
            <button
              type="button"
              className="ws-appearance-button"
              title="Appearance, text size, reading width, and focus mode"
              aria-expanded={appearanceOpen}
              onMouseDown={(event) => event.stopPropagation()}
              onClick={() => setAppearanceOpen((open) => !open)}
            >
              Aa · {themeLabel(theme)}
            </button>
            <AppearancePopover
              open={appearanceOpen}
              theme={theme}
              fontSize={fontSize}
              readingWidth={readingWidth}
              focusMode={focusMode}
              onThemeChange={setTheme}
              onAdjustFontSize={adjustFontSize}
              onReadingWidthChange={changeReadingWidth}
              onToggleFocusMode={toggleFocusMode}
              onClose={closeAppearance}
            />
          </div>
        </footer>
      </div>
    </div>
  );
}

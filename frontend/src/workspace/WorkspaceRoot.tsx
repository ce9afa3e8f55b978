// The workspace window's root: loads the snapshot, keeps the selection, the
// open document and the view preferences, and lays out the sidebar, the top
// bar, the banners, the main area and the status bar.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { CSSProperties } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill } from "../shell/snapshot";
import { projectStatus } from "../status/projection";
import { reloadDelayMs } from "../shell/snapshotLoading";
import { useLatest, useSnapshotLoader, useSubscription } from "../shell/useBridge";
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
} from "../shell/preferences";
import type { ReadingWidth, Theme } from "../shell/preferences";
import { AppearancePopover, themeLabel } from "./AppearancePopover";
import { errorText } from "../shell/errors";
import { isHiddenEntry, isHtmlPath, isSvgPath } from "../shell/files";
import { sameView } from "./workspaceView";
import type { WorkspaceView } from "./workspaceView";
import { useDocumentLifecycle } from "./useDocumentLifecycle";
import { skillMdPath } from "../library/documentView";
import { useSkillSwitches } from "./useSkillSwitches";
import { useSettingsRequest } from "./useSettingsRequest";
import { TopBar } from "./TopBar";
import { DocumentBanners } from "./DocumentBanners";
import { EditorPane } from "../library/EditorPane";
import { RemovedSkillsPage } from "../library/RemovedSkillsPage";
import type { EditorHandle } from "../library/editor";
import type { SkillFileEntry } from "../shell/libraryTypes";
import { folderNameCollisions } from "../status/folderCollisions";

const byName = (a: LibrarySkill, b: LibrarySkill) =>
  a.name.localeCompare(b.name, undefined, { sensitivity: "base", numeric: true });

export const isMacPlatform = (userAgent = typeof navigator === "undefined" ? "" : navigator.userAgent) =>
  /Mac|iPhone|iPad|iPod/.test(userAgent);

/** The files of the open skill as the sidebar lists them: SKILL.md first, the rest by path. */
function visibleFiles(files: readonly SkillFileEntry[]): SkillFileEntry[] {
  const rank = (file: SkillFileEntry) => (file.path === skillMdPath ? 0 : 1);
  return files
    .filter((file) => !isHiddenEntry(file.path))
    .sort((a, b) => rank(a) - rank(b) || a.path.localeCompare(b.path, undefined, { sensitivity: "base" }));
}

const pageLabels: Partial<Record<WorkspaceView["kind"], string>> = {
  removed: "Recently removed",
  settings: "Settings",
  groups: "Groups",
  sync: "Sync & Account",
  devices: "Devices & Hub",
};

export function WorkspaceRoot({ bridge }: { bridge: Bridge }) {
  const isMac = useMemo(() => isMacPlatform(), []);
  const [initialLoadError, setInitialLoadError] = useState<string | null>(null);
  const [runtimeSwitching, setRuntimeSwitching] = useState(false);
  const [activeView, setActiveView] = useState<WorkspaceView>({ kind: "editor" });
  const [theme, setTheme] = useState<Theme>(() => readTheme());
  const [fontSize, setFontSize] = useState(() => readFontSize());
  const [readingWidth, setReadingWidth] = useState<ReadingWidth>(() => readReadingWidth());
  const [focusMode, setFocusMode] = useState(() => readFocusMode());
  const [appearanceOpen, setAppearanceOpen] = useState(false);
  const editorRef = useRef<EditorHandle | null>(null);
  const mainRef = useRef<HTMLElement>(null);

  const openPage = useCallback(
    (view: WorkspaceView) => setActiveView((current) => (sameView(current, view) ? current : view)),
    [],
  );
  const showEditor = useCallback(() => openPage({ kind: "editor" }), [openPage]);
  // The app menu's Settings… and Check for Updates…; the settings page takes the pending check.
  useSettingsRequest(bridge, openPage);
  // Success messages become toasts once the status bar has them; until then a
  // save shows itself by its Save button going away.
  const flashSaveFeedback = useCallback((_text: string) => {}, []);

  const { selection, document: doc, view } = useDocumentLifecycle({ bridge, showEditor, flashSaveFeedback });
  const { setDocError } = doc;
  const { followLibrary } = selection;

  const hasSnapshot = useRef(false);
  const { snapshot, reload } = useSnapshotLoader(
    bridge,
    reloadDelayMs.workspace,
    (message) => (hasSnapshot.current ? setDocError(message) : setInitialLoadError(message)),
    doc.rereadOpenDocument,
  );

  // A preview page may name the skill to open (`skill=`); read once, at the first usable snapshot.
  const previewQueryDone = useRef(false);
  useEffect(() => {
    hasSnapshot.current = snapshot !== null;
    if (!snapshot) return;
    setInitialLoadError(null);
    const skills = snapshot.library?.skills ?? [];
    followLibrary(skills);
    if (snapshot.hostAvailable && !previewQueryDone.current) {
      previewQueryDone.current = true;
      const query = new URLSearchParams(window.location.search);
      const wanted = bridge.isPreview && query.has("preview") ? query.get("skill") : null;
      if (wanted && skills.some((skill) => skill.id === wanted)) selection.onSelectSkill(wanted);
    }
  }, [snapshot, followLibrary, bridge, selection.onSelectSkill]);

  useSubscription(() => bridge.onRuntimeSwitching(setRuntimeSwitching), [bridge]);
  // A skill opened from the popover; unsaved edits still ask before they are left.
  useSubscription(() => bridge.onOpenSkill((skillId) => selection.onSelectSkill(skillId)), [bridge, selection.onSelectSkill]);

  useEffect(() => applyTheme(theme), [theme]);
  useEffect(() => {
    if (mainRef.current) mainRef.current.scrollTop = 0;
  }, [activeView]);

  const projection = useMemo(() => (snapshot ? projectStatus(snapshot, false) : null), [snapshot]);
  const librarySkills = useMemo(() => snapshot?.library?.skills ?? [], [snapshot]);
  const skills = useMemo(() => [...librarySkills].sort(byName), [librarySkills]);
  const selectedSkill = librarySkills.find((skill) => skill.id === selection.selectedSkillId) ?? null;
  const files = useMemo(() => visibleFiles(doc.openSkillFiles), [doc.openSkillFiles]);

  const groupCollision = useMemo(() => {
    if (selectedSkill?.source?.kind !== "group") return null;
    const groupSkillId = selectedSkill.source.skillId ?? selectedSkill.cloudSkillId;
    const group = snapshot?.follows?.groups?.find((entry) => entry.groupId === selectedSkill.source?.groupId);
    return folderNameCollisions(group, librarySkills).find((entry) => entry.groupSkillId === groupSkillId) ?? null;
  }, [selectedSkill, snapshot, librarySkills]);

  const refreshSnapshot = useCallback((includeService = false) => reload(includeService), [reload]);
  const switches = useSkillSwitches({ bridge, selectedSkill, projection, refreshSnapshot, setDocError });

  const toggleMode = useCallback(() => {
    const path = selection.selectedFilePath;
    if (isHtmlPath(path) || isSvgPath(path)) doc.setCodePreviewOpen((open) => !open);
    else doc.setMarkdownMode((mode) => (mode === "live" ? "raw" : "live"));
  }, [selection.selectedFilePath, doc.setCodePreviewOpen, doc.setMarkdownMode]);

  // Save and mode keys, seen before the editor sees them.
  const keyActions = useLatest({ save: doc.handleSave, toggleMode });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.metaKey || event.ctrlKey) || event.altKey) return;
      const key = event.key.toLowerCase();
      if (key === "s" && !event.shiftKey) {
        event.preventDefault();
        void keyActions.current.save();
      } else if ((key === "e" && !event.shiftKey) || (key === "p" && event.shiftKey)) {
        event.preventDefault();
        keyActions.current.toggleMode();
      }
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [keyActions]);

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
  const revealFolder = useCallback(
    (folder: string) => {
      bridge.openSkillsFolder(folder).catch((failure) => setDocError(errorText(failure)));
    },
    [bridge, setDocError],
  );
  const onRestored = useCallback(
    async (skillId: string | null) => {
      flashSaveFeedback("Skill restored");
      await refreshSnapshot();
      if (skillId !== null) selection.onSelectSkill(skillId);
    },
    [flashSaveFeedback, refreshSnapshot, selection.onSelectSkill],
  );

  const loading = !snapshot && initialLoadError === null;
  const unavailable = (snapshot && !snapshot.hostAvailable) || (!snapshot && initialLoadError !== null);
  const badge = projection?.badge;
  const statusState = runtimeSwitching ? "connecting" : (badge?.state ?? (initialLoadError ? "unavailable" : "connecting"));
  const statusText = runtimeSwitching
    ? "Finishing update…"
    : (badge?.title ?? (initialLoadError ? "Unavailable" : "Connecting…"));
  const inEditor = activeView.kind === "editor";

  const shellStyle = {
    "--ws-editor-size": `${fontSize}px`,
    "--ws-reading-width": readingWidthColumns[readingWidth],
  } as CSSProperties;

  let mainContent;
  if (activeView.kind === "removed") {
    mainContent = <RemovedSkillsPage bridge={bridge} onRestored={(id) => void onRestored(id)} />;
  } else if (!inEditor) {
    // The other pages come with their own views.
    mainContent = null;
  } else if (loading) {
    mainContent = (
      <div className="ws-document">
        <div className="ws-doc-skeleton" role="status" aria-label="Loading your skills" />
      </div>
    );
  } else if (unavailable) {
    mainContent = (
      <div className="ws-document">
        <div className="ws-empty-state">
          <h1>Sync engine unavailable</h1>
          <p>{snapshot?.hostError || initialLoadError || "Start the Corvane engine to browse and edit skills."}</p>
          <button
            type="button"
            className="ws-button ws-button--primary"
            onClick={() => {
              setInitialLoadError(null);
              void refreshSnapshot(true);
            }}
          >
            Try again
          </button>
        </div>
      </div>
    );
  } else if (selectedSkill) {
    mainContent = (
      <EditorPane
        editorRef={editorRef}
        isMac={isMac}
        selectedSkill={selectedSkill}
        view={view}
        readingWidth={readingWidth}
        agents={snapshot?.library?.agentCatalog ?? []}
        projection={projection}
        savingAgent={switches.savingAgent}
        groupCollision={groupCollision}
        collaboration={null}
        fontSize={fontSize}
        focusMode={focusMode}
        onUpdateFrontmatter={doc.onUpdateFrontmatter}
        onToggleActive={switches.toggleActive}
        onToggleAgent={switches.toggleAgent}
        onImageDimensions={doc.setImageDimensions}
        onToggleCheckerboard={doc.toggleCheckerboard}
        onRevealFolder={revealFolder}
        onCloseCodePreview={() => doc.setCodePreviewOpen(false)}
        onEditorChange={doc.onEditorChange}
        onSave={() => void doc.handleSave()}
        onOpenLink={doc.onOpenLink}
        resolveImageSrc={doc.resolveImageSrc}
      />
    );
  } else if (skills.length === 0) {
    mainContent = (
      <div className="ws-document">
        <div className="ws-empty-state">
          <h1>Your skill library is empty</h1>
          <p>Create a skill to start writing instructions for your AI agents.</p>
        </div>
      </div>
    );
  } else {
    mainContent = null;
  }

  const canvasClass =
    inEditor && selectedSkill && view.editorMode === "code" ? "ws-canvas-scroll ws-canvas-scroll--code" : "ws-canvas-scroll";

  return (
    <div className={focusMode ? "ws-shell ws-shell--focus" : "ws-shell"} style={shellStyle}>
      <aside className="ws-sidebar" aria-label="Skills library">
        <div className="ws-sidebar-top" />
        <nav className="ws-sidebar-scroll">
          {loading && <div className="ws-skeleton" role="status" aria-label="Loading skills" />}
          {snapshot?.hostAvailable && (
            <ul className="ws-nav-list">
              {skills.map((skill) => {
                const open = skill.id === selectedSkill?.id;
                return (
                  <li key={skill.id} className="ws-nav-item">
                    <button
                      type="button"
                      className={open && inEditor ? "ws-nav-btn ws-nav-btn--active" : "ws-nav-btn"}
                      onClick={() => selection.onSelectSkill(skill.id)}
                    >
                      <span className="ws-nav-name">{skill.name}</span>
                      {open && view.dirty && (
                        <span className="ws-dirty-dot" title="Unsaved changes" aria-label="Unsaved changes" />
                      )}
                    </button>
                    {open && files.length > 1 && (
                      <ul className="ws-file-list" aria-label={`Files in ${skill.name}`}>
                        {files.map((file) => (
                          <li key={file.path}>
                            <button
                              type="button"
                              className={[
                                "ws-file-btn",
                                inEditor && file.path === selection.selectedFilePath ? "ws-file-btn--active" : "",
                                file.path === skillMdPath ? "ws-file-btn--primary" : "",
                              ]
                                .filter(Boolean)
                                .join(" ")}
                              title={file.path}
                              onClick={() => selection.onSelectFile(file.path)}
                            >
                              {file.path}
                            </button>
                          </li>
                        ))}
                      </ul>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </nav>
      </aside>
      <div className="ws-main">
        <TopBar
          activeView={activeView}
          selectedSkill={selectedSkill}
          selectedFilePath={selection.selectedFilePath}
          currentPageLabel={pageLabels[activeView.kind] ?? selectedSkill?.name ?? "Editor"}
          readOnly={view.readOnly}
          dirty={view.dirty}
          savingDoc={doc.savingDoc}
          isMarkdown={view.isMarkdown}
          markdownMode={doc.markdownMode}
          binaryFileNotice={view.binaryFileNotice}
          codePreviewOpen={view.codePreviewOpen}
          onGoBack={showEditor}
          onSave={() => void doc.handleSave()}
          onMarkdownModeChange={doc.setMarkdownMode}
          onToggleCodePreview={() => doc.setCodePreviewOpen((open) => !open)}
        />
        <DocumentBanners
          attentionItems={projection?.attentionItems ?? []}
          selectedSkillId={selection.selectedSkillId}
          selectedFilePath={selection.selectedFilePath}
          pendingSwitch={selection.pendingSwitch}
          savingDoc={doc.savingDoc}
          externalChangeAvailable={doc.externalChangeAvailable}
          frontmatterWarning={view.frontmatterWarning}
          docError={doc.docError}
          onSaveAndContinue={() => void doc.handleSave(selection.pendingSwitch)}
          onDiscardPendingSwitch={selection.discardPendingSwitch}
          onCancelPendingSwitch={selection.cancelPendingSwitch}
          onReloadFromDisk={doc.reloadFromDisk}
          onKeepDraft={doc.keepDraft}
          onDismissDocError={() => setDocError(null)}
        />
        <main ref={mainRef} className={canvasClass}>
          {mainContent}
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

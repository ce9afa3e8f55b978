// The workspace window's root: loads the snapshot, keeps the selection, the
// open document and the view preferences, and lays out the sidebar, the top
// bar, the banners, the main area and the status bar.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { CSSProperties } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill, Snapshot } from "../shell/snapshot";
import type { AgentCatalogEntry } from "../shell/snapshot";
import { projectStatus } from "../status/projection";
import { reloadDelayMs } from "../shell/snapshotLoading";
import { useSnapshotLoader, useSubscription } from "../shell/useBridge";
import {
  applyTheme,
  readFocusMode,
  readFontSize,
  readReadingWidth,
  readTheme,
  nextTheme,
  readingWidthColumns,
  stepFontSize,
  writeFocusMode,
  writeFontSize,
  writeReadingWidth,
} from "../shell/preferences";
import type { ReadingWidth, Theme } from "../shell/preferences";
import { errorText, skillsFolderFailed } from "../shell/errors";
import { ViewBoundary } from "../shell/ViewBoundary";
import { isHtmlPath, isSvgPath } from "../shell/files";
import { sameView } from "./workspaceView";
import type { WorkspaceView } from "./workspaceView";
import { useDocumentLifecycle } from "./useDocumentLifecycle";
import { useSyncActions } from "./useSyncActions";
import { useSkillActions } from "./useSkillActions";
import { topBarOffers } from "./menuEntries";
import { DeleteConfirmations } from "../library/DeleteConfirmations";
import { useContextMenuActions } from "./useContextMenuActions";
import { ContextMenu } from "./ContextMenu";
import { PromptDialog } from "./PromptDialog";
import { promptDialogConfig } from "./prompts";
import { useSettingsRequest } from "./useSettingsRequest";
import { TopBar } from "./TopBar";
import { DocumentBanners } from "./DocumentBanners";
import { EditorPane } from "../library/EditorPane";
import { RemovedSkillsPage } from "../library/RemovedSkillsPage";
import type { EditorHandle } from "../library/editor";
import { folderNameCollisions } from "../status/folderCollisions";
import { isMacPlatform, keyHint } from "../shell/keyHints";
import { useToasts } from "./useToasts";
import { useUpdateOffer } from "./useUpdateOffer";
import { useSidebarWidth } from "./useSidebarWidth";
import { Sidebar } from "./Sidebar";
import { StatusBar } from "./StatusBar";
import { FolderIcon, SidebarIcon } from "../status/icons";
import { useWorkspaceDrops } from "./useWorkspaceDrops";
import { DocumentSkeleton, EmptyLibrary, EngineUnavailable } from "./MainStates";
import { derivedGroupName, viewLabel } from "./viewLabels";
import type { ViewLabelContext } from "./viewLabels";
import { sidebarWidthRange } from "../shell/preferences";
import { parseDeepLink } from "../shell/deepLink";
import { useAddSkillPage } from "./useAddSkillPage";
import { AddSkillWizard, DevicesPage, HistoryView, SettingsView, SyncAccountPage, WelcomeFlow } from "./lazyViews";
import { canGoBack, canGoForward } from "./navigationHistory";
import type { HistoryMove } from "./useDocumentSelection";
import { useNavigation } from "./useNavigation";
import { useWorkspaceCommands } from "./useWorkspaceCommands";
import type { CommandActions } from "./paletteItems";
import { CommandPalette } from "./CommandPalette";
import { librarySections } from "./librarySections";
import { accountFlags } from "../account/accountState";
import { useWelcome } from "../account/useWelcome";
import { SyncDialogs, useConflictReview } from "./SyncDialogs";
import { useLiveWorkspace } from "./useLiveWorkspace";
import { LiveDocumentNotice } from "../groups/LiveDocumentNotice";
import { GroupEditingOffer } from "./GroupEditingOffer";
import { LivePresence } from "../groups/LivePresence";
import { useGroupViews } from "./useGroupViews";
import type { ShareSheetRequest } from "./useGroupViews";

const emptyAgents: readonly AgentCatalogEntry[] = [];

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
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const toasts = useToasts();
  const { showNotice } = toasts;
  // The offer, the install and the settings page's pending check; the settings page takes them all.
  const updates = useUpdateOffer(bridge, toasts);
  const sidebar = useSidebarWidth();
  const editorRef = useRef<EditorHandle | null>(null);
  const mainRef = useRef<HTMLElement>(null);

  const openPage = useCallback(
    (view: WorkspaceView) => setActiveView((current) => (sameView(current, view) ? current : view)),
    [],
  );
  const showEditor = useCallback(() => openPage({ kind: "editor" }), [openPage]);
  // The app menu's Settings… and Check for Updates…; the settings page takes the pending check.
  const settingsRequest = useSettingsRequest(bridge, openPage);
  const flashSaveFeedback = useCallback((text: string) => void showNotice({ tone: "good", message: text }), [showNotice]);

  // A move through the history that waited for the unsaved-edits banner comes back through here.
  const applyHistoryMove = useRef<(move: HistoryMove) => void>(() => {});
  const liveRoomOpen = useRef(false);
  const lifecycle = useDocumentLifecycle({ bridge, showEditor, flashSaveFeedback, applyHistoryMove, liveRoomOpen });
  const { selection, document: doc } = lifecycle;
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
  // A snapshot without a library (no engine, or its list failed) says nothing about which skills
  // exist: the selection, the open document and its draft stay until a library says otherwise.
  const libraryKnown = snapshot !== null && snapshot.hostAvailable && snapshot.library != null;
  useEffect(() => {
    hasSnapshot.current = snapshot !== null;
    if (!snapshot) return;
    setInitialLoadError(null);
    if (!snapshot.hostAvailable || snapshot.library == null) return;
    const skills = snapshot.library.skills ?? [];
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
  // The last library a snapshot held: a snapshot without one keeps showing what was known.
  const knownLibrary = useRef<Snapshot["library"]>(null);
  const librarySnapshot = useMemo(() => {
    if (snapshot === null) return null;
    if (snapshot.hostAvailable && snapshot.library != null) knownLibrary.current = snapshot.library;
    return snapshot.library === knownLibrary.current ? snapshot : { ...snapshot, library: knownLibrary.current };
  }, [snapshot]);
  const librarySkills = useMemo(() => librarySnapshot?.library?.skills ?? [], [librarySnapshot]);
  const selectedSkill = librarySkills.find((skill) => skill.id === selection.selectedSkillId) ?? null;

  // A group file open for live editing follows its room; the document view carries its rules.
  const liveEdit = useLiveWorkspace({
    bridge,
    snapshot,
    selectedSkill,
    selectedFilePath: selection.selectedFilePath,
    editorActive: activeView.kind === "editor",
    document: { ...doc, view: lifecycle.view },
    applyPendingSwitch: selection.applyPendingSwitch,
    showNotice,
    confirmLeave: lifecycle.confirmLeave,
    liveRoomOpen,
  });
  const { view } = liveEdit;
  const handleSave = liveEdit.handleSave;

  const nav = useNavigation({
    activeView,
    setActiveView: openPage,
    selectedSkillId: selection.selectedSkillId,
    selectedFilePath: selection.selectedFilePath,
    shouldConfirmLeave: view.shouldConfirmLeave,
    selectDocument: selection.selectDocument,
    raisePendingSwitch: selection.raisePendingSwitch,
  });
  applyHistoryMove.current = nav.applyHistoryMove;
  const { goBackView, navigateHistory, navHistory } = nav;

  const groupCollision = useMemo(() => {
    if (selectedSkill?.source?.kind !== "group") return null;
    const groupSkillId = selectedSkill.source.skillId ?? selectedSkill.cloudSkillId;
    const group = snapshot?.follows?.groups?.find((entry) => entry.groupId === selectedSkill.source?.groupId);
    return folderNameCollisions(group, librarySkills).find((entry) => entry.groupSkillId === groupSkillId) ?? null;
  }, [selectedSkill, snapshot, librarySkills]);

  const refreshSnapshot = useCallback((includeService = false) => reload(includeService), [reload]);
  // The sync view shows the background service's state: read it whenever the view opens.
  const syncViewShown = activeView.kind === "sync";
  useEffect(() => {
    if (syncViewShown) void refreshSnapshot(true);
  }, [syncViewShown, refreshSnapshot]);
  // Sign-in and grants as this snapshot shows them; the views that offer group actions take these.
  const account = useMemo(() => accountFlags(snapshot), [snapshot]);
  const signedIn = account.signedIn;
  const sync = useSyncActions({ bridge, selectedSkill, projection, refreshSnapshot, flashSaveFeedback, setDocError });
  const conflict = useConflictReview({ librarySkills, requestDocument: selection.requestDocument });
  const onConflictResolved = useCallback(
    async (message: string) => {
      flashSaveFeedback(message);
      await refreshSnapshot();
      doc.rereadOpenDocument();
    },
    [flashSaveFeedback, refreshSnapshot, doc.rereadOpenDocument],
  );
  useSubscription(() => bridge.onSignInFinished(sync.onSignInFinished), [bridge, sync.onSignInFinished]);
  // A removed skill leaves no entries behind in the navigation history.
  const { dropSkillFromHistory } = nav;
  const actions = useSkillActions({
    bridge,
    skills: librarySkills,
    selectedSkillId: selection.selectedSkillId,
    selectedFilePath: selection.selectedFilePath,
    refreshSnapshot,
    flashSaveFeedback,
    setDocError,
    showEditor,
    setActiveView,
    requestDocument: selection.requestDocument,
    selectDocument: selection.selectDocument,
    clearSelection: selection.clearSelection,
    reloadAfterChange: lifecycle.reloadAfterChange,
    followFileRename: lifecycle.followFileRename,
    dropSkillFromHistory,
    groupFiles: liveEdit.groupFiles,
  });

  // The share sheet: the skill a menu chose (else the open skill) and its first tab.
  const [shareSheet, setShareSheet] = useState<ShareSheetRequest | null>(null);
  const openShareSheet = useCallback(
    (skill: LibrarySkill | null, tab: "group" | "publish") => {
      actions.setActionSkillId(skill?.id ?? null);
      setShareSheet({ skillId: skill?.id ?? null, tab });
    },
    [actions.setActionSkillId],
  );
  const closeShareSheet = useCallback(() => {
    setShareSheet(null);
    actions.setActionSkillId(null);
  }, [actions.setActionSkillId]);
  const openHistory = useCallback(
    (skillId: string) => {
      selection.onSelectSkill(skillId);
      openPage({ kind: "history", skillId });
    },
    [selection.onSelectSkill, openPage],
  );

  const menus = useContextMenuActions({
    bridge,
    snapshot,
    signedIn,
    isMac,
    selectedSkillId: selection.selectedSkillId,
    isEditableGroupSkill: liveEdit.isEditableGroupSkill,
    toggleActive: sync.toggleActive,
    startEnrollReview: (skill) => void sync.startEnrollReview(skill),
    stopSyncing: (skill) => void sync.stopSyncing(skill),
    openShareSheet,
    openHistory,
    selectFile: selection.onSelectFile,
    openPrompt: actions.openPrompt,
    requestDelete: actions.requestDelete,
    requestRemove: actions.requestRemove,
    openGroup: (groupId) => openPage({ kind: "group", groupId }),
    refreshSnapshot,
    flashSaveFeedback,
    setDocError,
  });
  const prompt = actions.promptKind
    ? promptDialogConfig(actions.promptKind, actions.targetSkill?.name ?? null, actions.promptPrefix)
    : null;

  // The top bar's skill actions menu; a press outside it closes it.
  const [actionsMenuOpen, setActionsMenuOpen] = useState(false);
  const actionsMenuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!actionsMenuOpen) return;
    const onMouseDown = (event: MouseEvent) => {
      if (!actionsMenuRef.current?.contains(event.target as Node)) setActionsMenuOpen(false);
    };
    window.addEventListener("mousedown", onMouseDown, true);
    return () => window.removeEventListener("mousedown", onMouseDown, true);
  }, [actionsMenuOpen]);
  const offers = selectedSkill ? topBarOffers(selectedSkill, view.readOnly, signedIn) : { canEnroll: false, canRemove: false };

  const toggleMode = useCallback(() => {
    const path = selection.selectedFilePath;
    if (isHtmlPath(path) || isSvgPath(path)) doc.setCodePreviewOpen((open) => !open);
    else doc.setMarkdownMode((mode) => (mode === "live" ? "raw" : "live"));
  }, [selection.selectedFilePath, doc.setCodePreviewOpen, doc.setMarkdownMode]);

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
      bridge.openSkillsFolder(folder).catch((failure) => setDocError(errorText(failure, skillsFolderFailed)));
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

  // The add-skill page: its form lives as long as the window.
  const addSkill = useAddSkillPage({
    bridge,
    snapshot,
    readingWidth,
    fontSize,
    upgradingGrant: sync.upgradingGrant,
    requestGrant: (grant) => void sync.requestGrant(grant),
    cancelGrant: () => void sync.cancelGrant(),
    openPage,
    goBackView,
    showEditor,
    refreshSnapshot,
    requestDocument: selection.requestDocument,
    showNotice,
    setDocError,
  });
  const { openAddSkill, openFromLink } = addSkill;
  const cycleTheme = useCallback(() => setTheme(nextTheme), []);
  const welcome = useWelcome({
    bridge,
    snapshot,
    librarySections,
    signingIn: sync.signInSettling,
    signIn: () => void sync.signIn(),
    cancelSignIn: () => void sync.cancelSignIn(),
    openAddSkill,
    selectSkill: selection.onSelectSkill,
    showEnrollReview: sync.showEnrollReview,
    flashSaveFeedback,
    refreshSnapshot,
    setDocError,
  });
  const { openWelcome } = welcome;
  const handleDeepLinkUrl = useCallback(
    (text: string) => {
      const link = parseDeepLink(text);
      if (!link) return;
      if (link.kind === "signed-in") sync.onSignedInLink();
      else openFromLink(link);
    },
    [sync.onSignedInLink, openFromLink],
  );
  const { syncNow } = sync;
  const togglePalette = useCallback(() => setPaletteOpen((open) => !open), []);
  const closePalette = useCallback(() => setPaletteOpen(false), []);
  const openPalette = useCallback(() => setPaletteOpen(true), []);

  const commandActions = useMemo<CommandActions>(
    () => ({
      focusLine: (line) => editorRef.current?.focusLine(line),
      openAddSkill,
      openAddFile: () => actions.openPrompt("add-file", null),
      goBackView,
      openHistory,
      navigate: navigateHistory,
      toggleMarkdownMode: () => {
        showEditor();
        doc.setMarkdownMode((mode) => (mode === "live" ? "raw" : "live"));
      },
      toggleSidebar: () => setSidebarOpen((open) => !open),
      openPage,
      toggleFocusMode,
      syncNow,
      cycleTheme,
      revealFolder,
      openWelcome: () => openWelcome(),
      openShareSheet: () => openShareSheet(null, "group"),
    }),
    [openAddSkill, actions.openPrompt, openShareSheet, goBackView, openHistory, navigateHistory, showEditor, doc.setMarkdownMode, openPage, toggleFocusMode, syncNow, cycleTheme, revealFolder, openWelcome],
  );
  const followedGroups = useMemo(() => snapshot?.follows?.groups ?? [], [snapshot]);
  const commands = useWorkspaceCommands({
    bridge,
    isMac,
    selectedSkill,
    readOnly: view.readOnly,
    activeView,
    navHistory,
    markdownMode: doc.markdownMode,
    sidebarOpen,
    focusMode,
    theme,
    badgeTitle: projection?.badge?.title ?? null,
    followedGroups,
    documentHeadings: view.documentHeadings,
    actions: commandActions,
    handleDeepLinkUrl,
    navigateHistory,
    handleSave: () => void handleSave(),
    adjustFontSize,
    goBackView,
    openPage,
    toggleMode,
    togglePalette,
  });
  const drops = useWorkspaceDrops({
    bridge,
    librarySkills,
    openSkillId: selection.selectedSkillId,
    openFilePath: selection.selectedFilePath,
    openFile: selection.onSelectFile,
    reloadSnapshot: refreshSnapshot,
    importFolders: addSkill.openFromDrop,
    showNotice,
    setDocError,
    groupFiles: liveEdit.groupFileStore,
  });
  const toggleSettings = useCallback(
    () => (activeView.kind === "settings" ? goBackView() : openPage({ kind: "settings" })),
    [activeView.kind, goBackView, openPage],
  );
  const toggleSyncView = useCallback(
    () => (activeView.kind === "sync" ? goBackView() : openPage({ kind: "sync" })),
    [activeView.kind, goBackView, openPage],
  );
  const copyFile = useCallback(() => {
    const text = view.draftText;
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(
        () => flashSaveFeedback("Copied file"),
        () => setDocError("Could not copy file contents."),
      );
  }, [view.draftText, flashSaveFeedback, setDocError]);

  const groupViews = useGroupViews({
    bridge,
    snapshot,
    activeView,
    signedIn,
    selectedSkill,
    grants: sync,
    switchToGroupVersion: actions.switchToGroupVersion,
    renamePersonalSkill: actions.renamePersonalSkill,
    openPage,
    goBackView,
    onSelectSkill: selection.onSelectSkill,
    refreshSnapshot,
    flashSaveFeedback,
    setDocError,
    shareSheet,
    openShareSheet,
    closeShareSheet,
  });

  const loading = !snapshot && initialLoadError === null;
  const unavailable = (snapshot !== null && !libraryKnown) || (!snapshot && initialLoadError !== null);
  const inEditor = activeView.kind === "editor";

  const shownGroupId = activeView.kind === "group" ? activeView.groupId : null;
  const labelContext: ViewLabelContext = {
    skills: librarySkills,
    selectedSkill,
    followedGroups: snapshot?.follows?.groups ?? [],
    shownGroup: shownGroupId !== null ? { groupId: shownGroupId, name: derivedGroupName(shownGroupId, librarySkills) } : null,
    addSkill: addSkill.labelSource,
  };

  const shellClass = [
    "ws-shell",
    !sidebarOpen && "ws-shell--zen",
    sidebar.sidebarResizing && "ws-shell--resizing",
    focusMode && "ws-shell--focus",
  ]
    .filter(Boolean)
    .join(" ");
  const shellStyle = {
    "--ws-sidebar-width": `${sidebar.sidebarWidth}px`,
    "--ws-editor-size": `${fontSize}px`,
    "--ws-reading-width": readingWidthColumns[readingWidth],
  } as CSSProperties;

  // A page drawn afresh after a fault when the view or the open document changes.
  const mainViewKey = `${JSON.stringify(activeView)}|${selection.selectedSkillId ?? ""}|${selection.selectedFilePath}`;
  let mainContent;
  if (activeView.kind === "add-skill") {
    mainContent = <AddSkillWizard {...addSkill.wizardProps(activeView.step)} />;
  } else if (activeView.kind === "removed") {
    mainContent = <RemovedSkillsPage bridge={bridge} onRestored={(id) => void onRestored(id)} />;
  } else if (activeView.kind === "sync") {
    mainContent = (
      <SyncAccountPage
        snapshot={snapshot}
        projection={projection}
        syncing={sync.syncing}
        signingIn={sync.signingIn}
        updatingLaunch={sync.updatingLaunch}
        onSyncNow={() => void sync.syncNow()}
        onPause={() => void sync.pauseSync()}
        onResume={() => void sync.resumeSync()}
        onSignIn={() => void sync.signIn()}
        onCancelSignIn={() => void sync.cancelSignIn()}
        onSignOut={() => void sync.signOut()}
        onToggleBackgroundSync={(enabled) => void sync.toggleBackgroundSync(enabled)}
        onReviewConflict={conflict.reviewConflict}
        onOpenDevicesHub={() => openPage({ kind: "devices" })}
        onOpenGroups={() => openPage({ kind: "groups" })}
        onOpenExternal={(url) => void bridge.openExternalUrl(url).catch((failure) => setDocError(errorText(failure)))}
      />
    );
  } else if (activeView.kind === "history") {
    mainContent = (
      <HistoryView
        bridge={bridge}
        skillId={activeView.skillId}
        librarySkills={librarySkills}
        selectedSkill={selectedSkill}
        selectedFilePath={selection.selectedFilePath}
        draftText={view.draftText}
        loadedKey={view.loadedKey}
        isMac={isMac}
        carryDraftInto={doc.carryDraftInto}
        loadDocument={doc.loadDocument}
        requestDocument={selection.requestDocument}
        showEditor={showEditor}
        showToast={flashSaveFeedback}
        refreshSnapshot={refreshSnapshot}
        reloadAfterChange={lifecycle.reloadAfterChange}
        goBack={goBackView}
        groupContextFor={liveEdit.groupHistoryContext}
        refreshRoom={liveEdit.live.refreshRoom}
      />
    );
  } else if (activeView.kind === "settings") {
    mainContent = (
      <SettingsView
        bridge={bridge}
        snapshot={snapshot}
        projection={projection}
        updates={updates}
        pendingCheckUpdates={settingsRequest.pendingCheckUpdates}
        onCheckUpdatesHandled={settingsRequest.clearPendingCheckUpdates}
        preferences={{ theme, fontSize, readingWidth, focusMode, onThemeChange: setTheme, onAdjustFontSize: adjustFontSize, onReadingWidthChange: changeReadingWidth, onToggleFocusMode: toggleFocusMode }}
        showNotice={showNotice}
        refreshSnapshot={refreshSnapshot}
        onSelectSkill={selection.onSelectSkill}
        openGroup={(groupId) => openPage({ kind: "group", groupId })}
        openGroups={() => openPage({ kind: "groups" })}
        openRemoved={() => openPage({ kind: "removed" })}
        showEditor={showEditor}
        openWelcome={() => openWelcome("story")}
      />
    );
  } else if (activeView.kind === "devices") {
    mainContent = <DevicesPage signedIn={signedIn} bridge={bridge} />;
  } else if (groupViews.page) {
    mainContent = groupViews.page;
  } else if (!inEditor && !(activeView.kind === "group" && !activeView.groupId)) {
    // The other pages come with their own views.
    mainContent = null;
  } else if (loading) {
    mainContent = <DocumentSkeleton />;
  } else if (unavailable) {
    mainContent = (
      <EngineUnavailable
        message={snapshot?.hostError || initialLoadError || "Start the Corvane engine to browse and edit skills."}
        onRetry={() => {
          setInitialLoadError(null);
          void refreshSnapshot(true);
        }}
      />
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
        savingAgent={sync.savingAgent}
        groupCollision={groupCollision}
        collaboration={liveEdit.collaboration}
        liveConnecting={liveEdit.liveConnecting}
        fontSize={fontSize}
        focusMode={focusMode}
        onUpdateFrontmatter={liveEdit.onUpdateFrontmatter}
        onSwitchToGroupVersion={actions.switchToGroupVersion}
        onRenamePersonalSkill={actions.renamePersonalSkill}
        onToggleActive={() => sync.toggleActive()}
        onToggleAgent={sync.toggleAgent}
        onImageDimensions={doc.setImageDimensions}
        onToggleCheckerboard={doc.toggleCheckerboard}
        onRevealFolder={revealFolder}
        onCloseCodePreview={() => doc.setCodePreviewOpen(false)}
        onEditorChange={liveEdit.onEditorChange}
        onSave={() => void handleSave()}
        onOpenLink={doc.onOpenLink}
        resolveImageSrc={doc.resolveImageSrc}
        onRetryLoad={doc.reloadFromDisk}
      />
    );
  } else if (librarySkills.length === 0) {
    mainContent = <EmptyLibrary onNewSkill={openAddSkill} />;
  } else {
    mainContent = null;
  }

  const canvasClass = [
    "ws-canvas-scroll",
    (activeView.kind === "history" || activeView.kind === "add-skill") && "ws-canvas-scroll--flush",
    inEditor && selectedSkill && view.editorMode === "code" && "ws-canvas-scroll--code",
  ]
    .filter(Boolean)
    .join(" ");
  const sidebarLabel = sidebarOpen ? "Hide sidebar" : "Show sidebar";

  return (
    <div className={shellClass} style={shellStyle}>
      <button
        type="button"
        className="ws-icon-btn ws-sidebar-pin"
        title={keyHint(`${sidebarLabel} (⌘\\)`, isMac)}
        aria-label={sidebarLabel}
        aria-pressed={sidebarOpen}
        onClick={() => setSidebarOpen((open) => !open)}
      >
        <SidebarIcon />
      </button>
      <div
        className={[
          "ws-sidebar-rail",
          sidebarOpen ? "ws-sidebar-rail--open" : "ws-sidebar-rail--closed",
          sidebar.sidebarResizing && "ws-sidebar-rail--resizing",
        ]
          .filter(Boolean)
          .join(" ")}
        aria-hidden={!sidebarOpen}
        inert={!sidebarOpen}
      >
        <ViewBoundary name="sidebar">
          <Sidebar
            snapshot={librarySnapshot}
            loading={loading}
            selectedSkillId={selection.selectedSkillId}
            selectedFilePath={selection.selectedFilePath}
            editorActive={inEditor}
            activeGroupId={shownGroupId}
            settingsActive={activeView.kind === "settings"}
            openSkillFiles={doc.openSkillFiles}
            dirty={view.dirty}
            livePeersByFile={liveEdit.peersByFile}
            onSelectSkill={selection.onSelectSkill}
            onSelectFile={selection.onSelectFile}
            onContextMenuSkill={menus.openSkillMenu}
            onContextMenuFile={menus.openFileMenu}
            onContextMenuFolder={menus.openFolderMenu}
            onContextMenuGroup={menus.openGroupMenu}
            onIncludeCloudSkill={(entry) => void sync.includeCloudSkill(entry.skillId)}
            onNewSkill={openAddSkill}
            onOpenSettings={toggleSettings}
            canDropOnSkill={drops.canDropOnSkill}
            activeDropGroupId={drops.hover.dropHoverGroupId}
            activeNativeDropKey={drops.hover.nativeFileDropKey}
            onOpenPalette={openPalette}
          />
        </ViewBoundary>
      </div>
      {sidebarOpen && (
        <div
          className={sidebar.sidebarResizing ? "ws-sidebar-resizer ws-sidebar-resizer--active" : "ws-sidebar-resizer"}
          role="separator"
          aria-orientation="vertical"
          aria-label="Resize sidebar"
          aria-valuemin={sidebarWidthRange.min}
          aria-valuemax={sidebarWidthRange.max}
          aria-valuenow={sidebar.sidebarWidth}
          tabIndex={0}
          title="Drag to resize sidebar · Double-click to reset"
          onPointerDown={sidebar.handleSidebarResizeStart}
          onDoubleClick={sidebar.handleSidebarResizeReset}
          onKeyDown={sidebar.handleSidebarResizeKeyDown}
        />
      )}
      <div className="ws-main">
        <ViewBoundary name="top bar">
          <TopBar
            isMac={isMac}
            activeView={activeView}
            selectedSkill={selectedSkill}
            selectedFilePath={selection.selectedFilePath}
            hasNavBack={canGoBack(navHistory)}
            hasNavForward={canGoForward(navHistory)}
            backLabel={viewLabel(navHistory.entries[navHistory.index - 1] ?? { kind: "editor" }, labelContext, "entry")}
            forwardLabel={navHistory.entries[navHistory.index + 1] ? viewLabel(navHistory.entries[navHistory.index + 1], labelContext, "entry") : ""}
            sidebarOpen={sidebarOpen}
            currentPageLabel={viewLabel(activeView, labelContext, "page")}
            readOnly={view.readOnly}
            dirty={view.dirty}
            savingDoc={liveEdit.savingDoc}
            isMarkdown={view.isMarkdown}
            markdownMode={doc.markdownMode}
            binaryFileNotice={view.binaryFileNotice}
            codePreviewOpen={view.codePreviewOpen}
            signedIn={signedIn}
            canEnrollSelected={offers.canEnroll}
            canRemoveSelected={offers.canRemove}
            actionsMenuOpen={actionsMenuOpen}
            actionsMenuRef={actionsMenuRef}
            onToggleActionsMenu={() => setActionsMenuOpen((open) => !open)}
            skillActions={{
              toggleMarkdownMode: () => doc.setMarkdownMode((mode) => (mode === "live" ? "raw" : "live")),
              addFile: () => actions.openPrompt("add-file", null),
              deleteOpenFile: () =>
                selectedSkill &&
                actions.requestDelete({
                  kind: "file",
                  path: selection.selectedFilePath,
                  skill: { id: selectedSkill.id, name: selectedSkill.name },
                }),
              openHistory: () => selectedSkill && openHistory(selectedSkill.id),
              startEnrollReview: () => void sync.startEnrollReview(),
              openShareSheet: () => openShareSheet(null, "group"),
              stopSyncing: () => void sync.stopSyncing(),
              rename: () => actions.openPrompt("rename", null),
              duplicate: () => actions.openPrompt("duplicate", null),
              reveal: () => selectedSkill && revealFolder(selectedSkill.folder ?? ""),
              removeSkill: () => actions.requestRemove(null),
            }}
            onGoBack={goBackView}
            onNavigate={navigateHistory}
            onOpenPalette={openPalette}
            onSave={() => void handleSave()}
            onMarkdownModeChange={doc.setMarkdownMode}
            onToggleCodePreview={() => doc.setCodePreviewOpen((open) => !open)}
            onCopyFile={copyFile}
            livePresence={
              liveEdit.showPresence ? (
                <LivePresence connectionState={liveEdit.connectionState} people={liveEdit.live.othersInFile} />
              ) : null
            }
          />
        </ViewBoundary>
        <ViewBoundary name="banners">
          <DocumentBanners
            snapshot={snapshot}
            attentionItems={projection?.attentionItems ?? []}
            selectedSkillId={selection.selectedSkillId}
            selectedFilePath={selection.selectedFilePath}
            pendingSwitch={selection.pendingSwitch}
            savingDoc={liveEdit.savingDoc}
            externalChangeAvailable={doc.externalChangeAvailable}
            frontmatterWarning={view.frontmatterWarning}
            docError={doc.docError}
            onOpenConflict={conflict.openConflict}
            onOpenPage={openPage}
            onSaveAndContinue={() => void handleSave(selection.pendingSwitch)}
            onDiscardPendingSwitch={selection.discardPendingSwitch}
            onCancelPendingSwitch={selection.cancelPendingSwitch}
            onReloadFromDisk={doc.reloadFromDisk}
            onKeepDraft={doc.keepDraft}
            onDismissDocError={() => setDocError(null)}
            liveNotice={
              <>
                <LiveDocumentNotice notice={liveEdit.liveNotice} />
                {liveEdit.offersEditingGrant && (
                  <GroupEditingOffer
                    waiting={sync.upgradingGrant}
                    onRequest={() => void sync.requestGrant("groupEditing")}
                    onCancel={() => void sync.cancelGrant()}
                  />
                )}
              </>
            }
          />
        </ViewBoundary>
        <div className="ws-workspace-body">
          <main ref={mainRef} className={canvasClass}>
            {/* Each page, and the editor pane of each document, fails on its own. */}
            <ViewBoundary name={activeView.kind === "editor" ? "editor pane" : `${activeView.kind} page`} resetKey={mainViewKey}>
              {mainContent}
            </ViewBoundary>
          </main>
          {drops.hover.folderDragVeil && (
            <div className="ws-window-drop-veil" role="status" aria-live="polite">
              <FolderIcon open size={28} />
              <strong>Drop folder to import skills</strong>
              <span>Preview every skill inside and choose Personal library or a Private/Public group.</span>
            </div>
          )}
        </div>
        <ViewBoundary name="status bar">
          <StatusBar
            isInitialLoading={loading}
            initialLoadError={initialLoadError}
            isPreview={bridge.isPreview}
            syncing={sync.syncing}
            runtimeSwitching={runtimeSwitching}
            projection={projection}
            editorActive={inEditor}
            selectedSkill={selectedSkill}
            selectedFilePath={selection.selectedFilePath}
            binaryFileNotice={view.binaryFileNotice}
            editorMode={view.editorMode}
            draftText={view.draftText}
            wordCount={view.wordCount}
            tokenCount={view.tokenCount}
            availableUpdate={updates.availableUpdate}
            notice={toasts.notice}
            onDismissNotice={toasts.dismissNotice}
            onPauseNotice={toasts.pauseNotice}
            onResumeNotice={toasts.resumeNotice}
            focusMode={focusMode}
            appearanceOpen={appearanceOpen}
            theme={theme}
            fontSize={fontSize}
            readingWidth={readingWidth}
            onToggleSyncView={toggleSyncView}
            onOpenSettings={() => openPage({ kind: "settings" })}
            onDisableFocusMode={() => {
              setFocusMode(false);
              writeFocusMode(false);
            }}
            onToggleAppearance={() => setAppearanceOpen((open) => !open)}
            onCloseAppearance={closeAppearance}
            onThemeChange={setTheme}
            onAdjustFontSize={adjustFontSize}
            onReadingWidthChange={changeReadingWidth}
            onToggleFocusMode={toggleFocusMode}
          />
        </ViewBoundary>
      </div>
      <ViewBoundary name="prompt dialog" overlay resetKey={actions.promptKind}>
        <PromptDialog
          open={prompt !== null}
          title={prompt?.title ?? ""}
          description={prompt?.description}
          label={prompt?.label ?? ""}
          placeholder={prompt?.placeholder}
          initialValue={prompt?.initialValue}
          submitLabel={prompt?.submitLabel ?? ""}
          busy={actions.promptBusy}
          error={actions.promptError}
          onSubmit={(value) => void actions.submitPrompt(value)}
          onClose={actions.closePrompt}
        />
      </ViewBoundary>
      <ViewBoundary name="delete confirmation" overlay resetKey={`${actions.pendingDeleteEntry?.path ?? ""}:${actions.confirmRemoveOpen}`}>
        <DeleteConfirmations
          pendingDeleteEntry={actions.pendingDeleteEntry}
          deletingEntry={actions.deletingEntry}
          onCancelDeleteEntry={actions.cancelDelete}
          onConfirmDeleteEntry={() => void actions.onConfirmDeleteEntry()}
          confirmRemoveOpen={actions.confirmRemoveOpen}
          actionSkill={actions.targetSkill}
          removingSkill={actions.removingSkill}
          onCancelRemoveSkill={actions.cancelRemove}
          onConfirmRemoveSkill={() => void actions.onConfirmRemoveSkill()}
        />
      </ViewBoundary>
      <ViewBoundary name="context menu" overlay resetKey={menus.menu}>
        <ContextMenu menu={menus.menu} onClose={menus.closeMenu} />
      </ViewBoundary>
      <ViewBoundary name="welcome" overlay resetKey={welcome.flowProps.open}>
        <WelcomeFlow {...welcome.flowProps} />
      </ViewBoundary>
      <ViewBoundary name="sync dialogs" overlay resetKey={`${conflict.conflictSkillId}:${sync.enrollReview === null}`}>
        <SyncDialogs
          bridge={bridge}
          conflictSkillId={conflict.conflictSkillId}
          librarySkills={librarySkills}
          selectedSkill={selectedSkill}
          selectedFilePath={selection.selectedFilePath}
          draftText={view.draftText}
          loadedKey={view.loadedKey}
          sync={sync}
          onConflictResolved={(message) => void onConflictResolved(message)}
          onCloseConflict={conflict.closeConflict}
        />
      </ViewBoundary>
      <ViewBoundary name="share sheet" overlay resetKey={shareSheet}>
        {groupViews.shareSheet}
      </ViewBoundary>
      <ViewBoundary name="command palette" overlay resetKey={paletteOpen}>
        <CommandPalette
          open={paletteOpen}
          skills={librarySkills}
          followedGroups={followedGroups}
          agents={snapshot?.library?.agentCatalog ?? emptyAgents}
          commands={commands}
          onSelectSkill={selection.onSelectSkill}
          onClose={closePalette}
        />
      </ViewBoundary>
    </div>
  );
}

// The workspace window's root. It composes: each hook below holds one concern
// (the shell's view, the reading preferences, the snapshot, the open document,
// live group editing, navigation, the sync, skill and group actions, the
// add-skill page, the welcome, the commands, drops), and the layout's pieces
// draw what they return: sidebar, top bar, banners, main area, status bar and
// the overlays, each reading the contexts it needs.
import { useCallback, useEffect, useMemo, useRef } from "react";
import type { CSSProperties } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import { readingWidthColumns } from "../shell/preferences";
import { isMacPlatform } from "../shell/keyHints";
import { useSubscription } from "../shell/useBridge";
import type { EditorHandle } from "../library/editor";
import { folderNameCollisions } from "../status/folderCollisions";
import { useWelcome } from "../account/useWelcome";
import { useDocumentLifecycle } from "./document/useDocumentLifecycle";
import { useSyncActions } from "./commands/useSyncActions";
import { useSkillActions } from "./commands/useSkillActions";
import { useToasts } from "./useToasts";
import { useUpdateOffer } from "./useUpdateOffer";
import { useSidebarWidth } from "./useSidebarWidth";
import { useWorkspaceDrops } from "./useWorkspaceDrops";
import { useAddSkillPage } from "./useAddSkillPage";
import { useNavigation } from "./useNavigation";
import { librarySections } from "./librarySections";
import { useConflictReview } from "./SyncDialogs";
import { useLiveWorkspace } from "./document/useLiveWorkspace";
import { useGroupViews } from "./useGroupViews";
import { useViewPreferences } from "./useViewPreferences";
import { useWorkspaceChrome } from "./useWorkspaceChrome";
import { useWorkspaceSnapshot } from "./document/useWorkspaceSnapshot";
import { useShareSheet } from "./useShareSheet";
import { useActionsMenu } from "./commands/useActionsMenu";
import { useRootCommands } from "./commands/useRootCommands";
import { WorkspaceProviders, useSameFields } from "./layout/workspaceContexts";
import type { WorkspaceContextValues } from "./layout/workspaceContexts";
import { SidebarRail } from "./layout/SidebarRail";
import { WorkspaceTopBar } from "./layout/WorkspaceTopBar";
import { WorkspaceBanners } from "./layout/WorkspaceBanners";
import { MainArea } from "./layout/MainArea";
import { WorkspaceStatusBar } from "./layout/WorkspaceStatusBar";
import { WorkspaceOverlays } from "./layout/WorkspaceOverlays";

export function WorkspaceRoot({ bridge }: { bridge: Bridge }) {
  const isMac = useMemo(() => isMacPlatform(), []);
  const chrome = useWorkspaceChrome();
  const { activeView, openPage, showEditor } = chrome;
  const prefs = useViewPreferences();
  const toasts = useToasts();
  const { showNotice } = toasts;
  // The offer, the install and the settings page's pending check; the settings page takes them all.
  const updates = useUpdateOffer(bridge, toasts);
  const sidebar = useSidebarWidth();
  const editorRef = useRef<EditorHandle | null>(null);
  const flashSaveFeedback = useCallback((text: string) => void showNotice({ tone: "good", message: text }), [showNotice]);

  const lifecycle = useDocumentLifecycle({ bridge, showEditor, flashSaveFeedback });
  const { selection, document: doc } = lifecycle;
  const { setDocError } = doc;
  const data = useWorkspaceSnapshot(bridge, lifecycle);
  const { snapshot, selectedSkill, librarySkills, refreshSnapshot } = data;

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
  });
  const nav = useNavigation({
    activeView,
    setActiveView: openPage,
    selectedSkillId: selection.selectedSkillId,
    selectedFilePath: selection.selectedFilePath,
    shouldConfirmLeave: liveEdit.view.shouldConfirmLeave,
    selectDocument: selection.selectDocument,
    raisePendingSwitch: selection.raisePendingSwitch,
  });
  // A move through the history that waited for the unsaved-edits banner is made once allowed.
  const { historyMove } = lifecycle;
  const { applyHistoryMove, goBackView } = nav;
  useEffect(() => {
    if (historyMove !== null) applyHistoryMove(historyMove.move);
  }, [historyMove, applyHistoryMove]);

  const groupCollision = useMemo(() => {
    if (selectedSkill?.source?.kind !== "group") return null;
    const groupSkillId = selectedSkill.source.skillId ?? selectedSkill.cloudSkillId;
    const group = snapshot?.follows?.groups?.find((entry) => entry.groupId === selectedSkill.source?.groupId);
    return folderNameCollisions(group, librarySkills).find((entry) => entry.groupSkillId === groupSkillId) ?? null;
  }, [selectedSkill, snapshot, librarySkills]);

  // The sync view shows the background service's state: read it whenever the view opens.
  const syncViewShown = activeView.kind === "sync";
  useEffect(() => {
    if (syncViewShown) void refreshSnapshot(true);
  }, [syncViewShown, refreshSnapshot]);
  const sync = useSyncActions({ bridge, selectedSkill, projection: data.projection, refreshSnapshot, flashSaveFeedback, setDocError });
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
  const actions = useSkillActions({
    bridge,
    skills: librarySkills,
    selectedSkillId: selection.selectedSkillId,
    selectedFilePath: selection.selectedFilePath,
    refreshSnapshot,
    flashSaveFeedback,
    setDocError,
    showEditor,
    setActiveView: chrome.setActiveView,
    requestDocument: selection.requestDocument,
    selectDocument: selection.selectDocument,
    clearSelection: selection.clearSelection,
    reloadAfterChange: lifecycle.reloadAfterChange,
    followFileRename: lifecycle.followFileRename,
    // A removed skill leaves no entries behind in the navigation history.
    dropSkillFromHistory: nav.dropSkillFromHistory,
    groupFiles: liveEdit.groupFiles,
  });
  const share = useShareSheet(actions.setActionSkillId);
  const actionsMenu = useActionsMenu();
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
    readingWidth: prefs.readingWidth,
    fontSize: prefs.fontSize,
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
  const welcome = useWelcome({
    bridge,
    snapshot,
    librarySections,
    signingIn: sync.signInSettling,
    signIn: () => void sync.signIn(),
    cancelSignIn: () => void sync.cancelSignIn(),
    openAddSkill: addSkill.openAddSkill,
    selectSkill: selection.onSelectSkill,
    showEnrollReview: sync.showEnrollReview,
    flashSaveFeedback,
    refreshSnapshot,
    setDocError,
    docError: doc.docError,
  });
  const commands = useRootCommands({
    bridge, isMac, editorRef, chrome, prefs, lifecycle, liveEdit, data, nav, sync, actions, share, addSkill, welcome, flashSaveFeedback,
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
  const groupViews = useGroupViews({
    bridge,
    snapshot,
    activeView,
    signedIn: data.signedIn,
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
    ...share,
  });

  // Each context carries the parts its readers draw from, kept while none of them changed.
  const values: WorkspaceContextValues = {
    document: useSameFields({
      document: useSameFields(doc),
      keptDrafts: useSameFields(lifecycle.keptDrafts),
      reloadAfterChange: lifecycle.reloadAfterChange,
      liveEdit: useSameFields({ ...liveEdit, live: useSameFields(liveEdit.live) }),
      groupCollision,
    }),
    selection: useSameFields({ selection: useSameFields(selection), nav: useSameFields(nav) }),
    commands: useSameFields({
      commands,
      actions: useSameFields(actions),
      share: useSameFields(share),
      actionsMenu: useSameFields(actionsMenu),
      onRestored,
      onConflictResolved,
    }),
    pages: { addSkill, groupViews, welcome },
    sync: useSameFields({
      data: useSameFields(data),
      sync: useSameFields(sync),
      conflict: useSameFields(conflict),
    }),
    chrome: useSameFields({
      bridge,
      isMac,
      editorRef,
      chrome: useSameFields(chrome),
      prefs: useSameFields(prefs),
      sidebar: useSameFields(sidebar),
      drops: useSameFields({ ...drops, hover: useSameFields(drops.hover) }),
      showNotice,
      flashSaveFeedback,
    }),
    notices: useSameFields({
      updates: useSameFields(updates),
      notice: toasts.notice,
      dismissNotice: toasts.dismissNotice,
      pauseNotice: toasts.pauseNotice,
      resumeNotice: toasts.resumeNotice,
    }),
  };
  const shellClass = [
    "ws-shell",
    !chrome.sidebarOpen && "ws-shell--zen",
    sidebar.sidebarResizing && "ws-shell--resizing",
    prefs.focusMode && "ws-shell--focus",
  ]
    .filter(Boolean)
    .join(" ");
  const shellStyle = {
    "--ws-sidebar-width": `${sidebar.sidebarWidth}px`,
    "--ws-editor-size": `${prefs.fontSize}px`,
    "--ws-reading-width": readingWidthColumns[prefs.readingWidth],
  } as CSSProperties;

  return (
    <WorkspaceProviders values={values}>
      <div className={shellClass} style={shellStyle}>
        <SidebarRail />
        <div className="ws-main">
          <WorkspaceTopBar />
          <WorkspaceBanners />
          <MainArea />
          <WorkspaceStatusBar />
        </div>
        <WorkspaceOverlays />
      </div>
    </WorkspaceProviders>
  );
}

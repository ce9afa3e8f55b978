// Where the workspace's commands meet its state: the handler of every plain
// registry command, bound to the root's hooks, and the views of the registry
// (the palette's command list, the right-click menus, the keys, the host's
// links and the app menu's settings request).
import { useCallback, useMemo } from "react";
import type { RefObject } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import { errorText, skillsFolderFailed } from "../../shell/errors";
import { isHtmlPath, isSvgPath } from "../../shell/files";
import { parseDeepLink } from "../../shell/deepLink";
import type { EditorHandle } from "../../library/editor";
import type { Welcome } from "../../account/useWelcome";
import type { DocumentLifecycle } from "../document/useDocumentLifecycle";
import type { LiveWorkspace } from "../document/useLiveWorkspace";
import type { ViewPreferences } from "../useViewPreferences";
import type { WorkspaceChrome } from "../useWorkspaceChrome";
import type { WorkspaceSnapshot } from "../document/useWorkspaceSnapshot";
import type { useNavigation } from "../useNavigation";
import type { useSyncActions } from "./useSyncActions";
import type { useSkillActions } from "./useSkillActions";
import type { useShareSheet } from "../useShareSheet";
import type { useAddSkillPage } from "../useAddSkillPage";
import { useCommandRegistry } from "./useCommandRegistry";
import type { CommandHandlers } from "./commandRegistry";
import type { CommandContext } from "./paletteItems";
import { useWorkspaceCommands } from "./useWorkspaceCommands";
import { copyToClipboard, useContextMenuActions } from "./useContextMenuActions";
import { useSettingsRequest } from "./useSettingsRequest";
import type { WorkspaceView } from "../workspaceView";

export interface RootCommandParts {
  bridge: Bridge;
  isMac: boolean;
  editorRef: RefObject<EditorHandle | null>;
  chrome: WorkspaceChrome;
  prefs: ViewPreferences;
  lifecycle: DocumentLifecycle;
  liveEdit: LiveWorkspace;
  data: WorkspaceSnapshot;
  nav: ReturnType<typeof useNavigation>;
  sync: ReturnType<typeof useSyncActions>;
  actions: ReturnType<typeof useSkillActions>;
  share: ReturnType<typeof useShareSheet>;
  addSkill: ReturnType<typeof useAddSkillPage>;
  welcome: Welcome;
  flashSaveFeedback: (text: string) => void;
}

export function useRootCommands(parts: RootCommandParts) {
  const { bridge, isMac, editorRef, chrome, prefs, lifecycle, liveEdit, data, nav, sync, actions, share, addSkill } = parts;
  const { selection, document: doc } = lifecycle;
  const { setDocError } = doc;
  const { view } = liveEdit;
  const { flashSaveFeedback } = parts;

  const openHistory = useCallback(
    (skillId: string) => {
      selection.onSelectSkill(skillId);
      chrome.openPage({ kind: "history", skillId });
    },
    [selection.onSelectSkill, chrome.openPage],
  );
  const copyFile = () => {
    const text = view.draftText;
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(
        () => flashSaveFeedback("Copied file"),
        () => setDocError("Could not copy file contents."),
      );
  };
  const toggleMarkdownMode = () => doc.setMarkdownMode((mode) => (mode === "live" ? "raw" : "live"));

  const handlers: CommandHandlers = {
    "editor.focusLine": (line) => editorRef.current?.focusLine(line),
    "editor.save": () => void liveEdit.handleSave(),
    "editor.toggleMode": () => {
      const path = selection.selectedFilePath;
      if (isHtmlPath(path) || isSvgPath(path)) doc.setCodePreviewOpen((open) => !open);
      else toggleMarkdownMode();
    },
    "markdown.toggleMode": () => {
      chrome.showEditor();
      toggleMarkdownMode();
    },
    "editor.copyFile": copyFile,
    "text.size": prefs.adjustFontSize,
    "nav.go": nav.navigateHistory,
    "view.back": nav.goBackView,
    "view.open": chrome.openPage,
    "sidebar.toggle": chrome.toggleSidebar,
    "palette.toggle": chrome.togglePalette,
    "focus.toggle": prefs.toggleFocusMode,
    "theme.cycle": prefs.cycleTheme,
    "welcome.open": () => parts.welcome.openWelcome(),
    "sync.now": () => void sync.syncNow(),
    "skill.new": addSkill.openAddSkill,
    "skill.history": openHistory,
    "skill.toggleActive": (skill) => void sync.toggleActive(skill),
    "skill.enroll": (skill) => void sync.startEnrollReview(skill),
    "skill.stopSync": (skill) => void sync.stopSyncing(skill),
    "skill.share": share.openShareSheet,
    "skill.rename": (skill) => actions.openPrompt("rename", skill),
    "skill.duplicate": (skill) => actions.openPrompt("duplicate", skill),
    "skill.remove": actions.requestRemove,
    "file.add": (skill, prefix) => actions.openPrompt("add-file", skill, prefix),
    "file.open": selection.onSelectFile,
    "file.rename": (skill, path) => actions.openPrompt("rename-file", skill, path, path),
    "entry.delete": actions.requestDelete,
    "folder.reveal": (folder) => {
      bridge.openSkillsFolder(folder).catch((failure) => setDocError(errorText(failure, skillsFolderFailed)));
    },
    "path.copy": (path) => void copyToClipboard(path, { flashSaveFeedback, setDocError }),
    "group.setActive": (groupId, active) => {
      bridge
        .setGroupActive(groupId, active)
        .then(() => data.refreshSnapshot())
        .catch((failure) => setDocError(errorText(failure)));
    },
  };
  const { selectedSkill } = data;
  const { activeView } = chrome;
  const { navHistory } = nav;
  const commands = useCommandRegistry(handlers, { selectedSkill, readOnly: view.readOnly, activeView, navHistory });
  const { run } = commands;

  const { openFromLink } = addSkill;
  const handleDeepLinkUrl = useCallback(
    (text: string) => {
      const link = parseDeepLink(text);
      if (!link) return;
      if (link.kind === "signed-in") sync.onSignedInLink();
      else openFromLink(link);
    },
    [sync.onSignedInLink, openFromLink],
  );
  const { markdownMode } = doc;
  const { sidebarOpen } = chrome;
  const { focusMode, theme } = prefs;
  const badgeTitle = data.projection?.badge?.title ?? null;
  const { followedGroups } = data;
  const { documentHeadings, readOnly } = view;
  const context = useMemo<CommandContext>(
    () => ({ isMac, selectedSkill, readOnly, activeView, navHistory, markdownMode, sidebarOpen, focusMode, theme, badgeTitle, followedGroups, documentHeadings }),
    [isMac, selectedSkill, readOnly, activeView, navHistory, markdownMode, sidebarOpen, focusMode, theme, badgeTitle, followedGroups, documentHeadings],
  );
  const paletteCommands = useWorkspaceCommands({ bridge, context, commands, handleDeepLinkUrl });
  const menus = useContextMenuActions({
    snapshot: data.snapshot,
    signedIn: data.signedIn,
    isMac,
    selectedSkillId: selection.selectedSkillId,
    isEditableGroupSkill: liveEdit.isEditableGroupSkill,
    run,
  });
  // The app menu's Settings… and Check for Updates…; the settings page takes the pending check.
  const openFromMenu = useCallback((page: WorkspaceView) => run("view.open", page), [run]);
  const settingsRequest = useSettingsRequest(bridge, openFromMenu);

  // The same object while none of them changed: the layout's commands context carries it.
  return useMemo(() => ({ run, paletteCommands, menus, settingsRequest }), [run, paletteCommands, menus, settingsRequest]);
}

export type RootCommands = ReturnType<typeof useRootCommands>;

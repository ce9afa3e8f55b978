// The workspace's right-click menus: at most one open, built from the row or
// header that was clicked. While the workspace is mounted the browser's own
// menu is kept away, except over text the user can edit and over our menu.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { MouseEvent as ReactMouseEvent } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill, Snapshot } from "../shell/snapshot";
import { errorText } from "../shell/errors";
import { useLatest } from "../shell/useBridge";
import type { PendingDeleteEntry } from "../library/DeleteConfirmations";
import { fileMenuEntries, folderMenuEntries, groupMenuEntries, skillMenuEntries } from "./menuEntries";
import type { ContextMenuRequest, GroupMenuTarget, MenuActions, MenuContext } from "./menuEntries";
import type { PromptKind } from "./prompts";
import { websiteBase, websiteName } from "../groups/website";

type MenuEvent = ReactMouseEvent<HTMLElement>;

export interface ContextMenuActionsOptions {
  bridge: Bridge;
  snapshot: Snapshot | null;
  signedIn: boolean;
  isMac: boolean;
  selectedSkillId: string | null;
  /** The open skill is a group skill that may be edited live. */
  isEditableGroupSkill: boolean;
  toggleActive: (skill: LibrarySkill) => void;
  startEnrollReview: (skill: LibrarySkill) => void;
  stopSyncing: (skill: LibrarySkill) => void;
  openShareSheet: (skill: LibrarySkill, tab: "group" | "publish") => void;
  openHistory: (skillId: string) => void;
  selectFile: (path: string) => void;
  openPrompt: (kind: PromptKind, skill: LibrarySkill, prefix?: string, renameTarget?: string | null) => void;
  requestDelete: (entry: PendingDeleteEntry) => void;
  requestRemove: (skill: LibrarySkill) => void;
  openGroup: (groupId: string) => void;
  refreshSnapshot: (includeService?: boolean) => Promise<void>;
  flashSaveFeedback: (text: string) => void;
  setDocError: (message: string | null) => void;
}

/** Whether the browser's own menu may show for a right click on `target`: editable text and our menu. */
export function allowsNativeContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest('.cm-content, input, textarea, [contenteditable="true"], .ws-context-menu') !== null;
}

/** Writes `text` to the clipboard; the toast or the sentence of the failure. */
export async function copyToClipboard(
  text: string,
  done: { flashSaveFeedback: (text: string) => void; setDocError: (message: string | null) => void },
) {
  try {
    await navigator.clipboard.writeText(text);
    done.flashSaveFeedback("Copied path");
  } catch {
    done.setDocError("Could not copy path to clipboard.");
  }
}

export function useContextMenuActions(options: ContextMenuActionsOptions) {
  const [menu, setMenu] = useState<ContextMenuRequest | null>(null);
  const latest = useLatest(options);

  useEffect(() => {
    const onContextMenu = (event: MouseEvent) => {
      if (!allowsNativeContextMenu(event.target)) event.preventDefault();
    };
    window.addEventListener("contextmenu", onContextMenu);
    return () => window.removeEventListener("contextmenu", onContextMenu);
  }, []);

  // Bound once; each reads the workspace as it is when the entry runs.
  const actions = useMemo<MenuActions>(() => {
    const ops = () => latest.current;
    return {
      toggleActive: (skill) => ops().toggleActive(skill),
      startEnrollReview: (skill) => ops().startEnrollReview(skill),
      openShareSheet: (skill, tab) => ops().openShareSheet(skill, tab),
      stopSyncing: (skill) => ops().stopSyncing(skill),
      openHistory: (skill) => ops().openHistory(skill.id),
      addFile: (skill, prefix) => ops().openPrompt("add-file", skill, prefix),
      rename: (skill) => ops().openPrompt("rename", skill),
      duplicate: (skill) => ops().openPrompt("duplicate", skill),
      removeSkill: (skill) => ops().requestRemove(skill),
      reveal: (folder) => {
        ops()
          .bridge.openSkillsFolder(folder)
          .catch((failure) => ops().setDocError(errorText(failure)));
      },
      copyPath: (path) => void copyToClipboard(path, ops()),
      openFile: (_skill, path) => ops().selectFile(path),
      renameFile: (skill, path) => ops().openPrompt("rename-file", skill, path, path),
      deleteEntry: ({ kind, skill, path, fileCount }) =>
        ops().requestDelete({ kind, path, fileCount, skill: { id: skill.id, name: skill.name } }),
      openGroup: (groupId) => ops().openGroup(groupId),
      setGroupActive: (groupId, active) => {
        ops()
          .bridge.setGroupActive(groupId, active)
          .then(() => ops().refreshSnapshot())
          .catch((failure) => ops().setDocError(errorText(failure)));
      },
    };
  }, [latest]);

  const context = (skill: LibrarySkill): MenuContext => {
    const { signedIn, isMac, selectedSkillId, isEditableGroupSkill, snapshot } = latest.current;
    return {
      signedIn,
      isMac,
      editableLiveGroupSkill: isEditableGroupSkill && skill.id === selectedSkillId,
      website: websiteName(websiteBase(snapshot?.issuer)),
    };
  };
  const open = (event: MenuEvent, label: string, entries: ContextMenuRequest["entries"]) => {
    event.preventDefault();
    event.stopPropagation();
    setMenu({ x: event.clientX, y: event.clientY, label: `Actions for ${label}`, entries });
  };

  const openSkillMenu = useCallback(
    (skill: LibrarySkill, event: MenuEvent) => open(event, skill.name, skillMenuEntries(skill, context(skill), actions)),
    [actions],
  );
  const openFileMenu = useCallback(
    (skill: LibrarySkill, path: string, event: MenuEvent) =>
      open(event, path.replace(/\\/g, "/"), fileMenuEntries(skill, path, context(skill), actions)),
    [actions],
  );
  const openFolderMenu = useCallback(
    (skill: LibrarySkill, folder: { path: string; name: string; fileCount: number }, event: MenuEvent) =>
      open(event, folder.name, folderMenuEntries(skill, folder, context(skill), actions)),
    [actions],
  );
  const openGroupMenu = useCallback(
    (group: GroupMenuTarget, event: MenuEvent) => {
      const followed = latest.current.snapshot?.follows?.groups?.find((entry) => entry.groupId === group.groupId) ?? null;
      open(event, group.name, groupMenuEntries(group, followed, actions));
    },
    [actions, latest],
  );
  const closeMenu = useCallback(() => setMenu(null), []);

  return { menu, setMenu, closeMenu, openSkillMenu, openFileMenu, openFolderMenu, openGroupMenu };
}

// The workspace's right-click menus: at most one open, built from the row or
// header that was clicked. While the workspace is mounted the browser's own
// menu is kept away, except over text the user can edit and over our menu.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { MouseEvent as ReactMouseEvent } from "react";
import type { LibrarySkill, Snapshot } from "../../shell/snapshot";
import { useLatest } from "../../shell/useBridge";
import { fileMenuEntries, folderMenuEntries, groupMenuEntries, skillMenuEntries } from "./menuEntries";
import type { ContextMenuRequest, GroupMenuTarget, MenuContext } from "./menuEntries";
import type { RunCommand } from "./commandRegistry";
import { websiteBase, websiteName } from "../../groups/website";

type MenuEvent = ReactMouseEvent<HTMLElement>;

export interface ContextMenuActionsOptions {
  snapshot: Snapshot | null;
  signedIn: boolean;
  isMac: boolean;
  selectedSkillId: string | null;
  /** The open skill is a group skill that may be edited live. */
  isEditableGroupSkill: boolean;
  /** Runs the registry command an entry names. */
  run: RunCommand;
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

  // Bound once; each entry runs the workspace's commands as they are when it runs.
  const run = useCallback<RunCommand>((id, ...args) => latest.current.run(id, ...args), [latest]);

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
    (skill: LibrarySkill, event: MenuEvent) => open(event, skill.name, skillMenuEntries(skill, context(skill), run)),
    [run],
  );
  const openFileMenu = useCallback(
    (skill: LibrarySkill, path: string, event: MenuEvent) =>
      open(event, path.replace(/\\/g, "/"), fileMenuEntries(skill, path, context(skill), run)),
    [run],
  );
  const openFolderMenu = useCallback(
    (skill: LibrarySkill, folder: { path: string; name: string; fileCount: number }, event: MenuEvent) =>
      open(event, folder.name, folderMenuEntries(skill, folder, context(skill), run)),
    [run],
  );
  const openGroupMenu = useCallback(
    (group: GroupMenuTarget, event: MenuEvent) => {
      const followed = latest.current.snapshot?.follows?.groups?.find((entry) => entry.groupId === group.groupId) ?? null;
      open(event, group.name, groupMenuEntries(group, followed, run));
    },
    [run, latest],
  );
  const closeMenu = useCallback(() => setMenu(null), []);

  return useMemo(
    () => ({ menu, setMenu, closeMenu, openSkillMenu, openFileMenu, openFolderMenu, openGroupMenu }),
    [menu, closeMenu, openSkillMenu, openFileMenu, openFolderMenu, openGroupMenu],
  );
}

// The workspace's side of drag and drop: dropped folders open the add-skill
// view to import them, dropped files are stored in their skill.
import { useCallback, useEffect, useRef } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill } from "../shell/snapshot";
import { useLatest } from "../shell/useBridge";
import { addFilesToSkill, canDropOnSkill } from "./dropFiles";
import type { DroppedFile, GroupFileStore } from "./dropFiles";
import { useDropImport } from "./useDropImport";
import type { FolderDrop } from "./useDropImport";
import type { ToastOptions } from "./useToasts";

export interface WorkspaceDropsOptions {
  bridge: Bridge;
  librarySkills: readonly LibrarySkill[];
  openSkillId: string | null;
  /** The open file of the open skill. */
  openFilePath: string;
  /** Opens a file of the open skill through the selection, which asks before leaving unsaved edits. */
  openFile(path: string): void;
  reloadSnapshot(): Promise<unknown>;
  /** Opens the add-skill view to import the dropped folders. */
  importFolders(drop: FolderDrop): void;
  showNotice(options: ToastOptions): unknown;
  setDocError(message: string | null): void;
  /** The open group skill's live session writes, when it has one. */
  groupFiles?: GroupFileStore | null;
}

export function useWorkspaceDrops(options: WorkspaceDropsOptions) {
  const latest = useLatest(options);
  const getSkills = useCallback(() => latest.current.librarySkills, [latest]);

  const onDropFolders = useCallback(
    (drop: FolderDrop) => latest.current.importFolders(drop),
    [latest],
  );
  // A drop's error text outlives the opening of its first stored file: loading
  // a document clears the error bar, so the text is shown again once the
  // selection has moved there (this effect runs after the document's own).
  const errorAfterOpen = useRef<{ skillId: string; path: string; message: string } | null>(null);
  const { openSkillId, openFilePath } = options;
  useEffect(() => {
    const pending = errorAfterOpen.current;
    if (!pending) return;
    errorAfterOpen.current = null;
    if (pending.skillId === openSkillId && pending.path === openFilePath) latest.current.setDocError(pending.message);
  }, [openSkillId, openFilePath, latest]);

  const onDropFiles = useCallback(
    (skill: LibrarySkill, files: DroppedFile[], folderPrefix: string, refusals: readonly string[]) => {
      const current = latest.current;
      let opened: string | null = null;
      return addFilesToSkill(
        {
          bridge: current.bridge,
          reloadSnapshot: current.reloadSnapshot,
          openSkillId: current.openSkillId,
          openFile: (path) => {
            if (latest.current.openFilePath !== path) opened = path;
            latest.current.openFile(path);
          },
          showToast: (message) => void latest.current.showNotice({ tone: "good", message }),
          showError: (message) => {
            if (opened !== null) errorAfterOpen.current = { skillId: skill.id, path: opened, message };
            latest.current.setDocError(message);
          },
          groupFiles: current.groupFiles ?? null,
        },
        skill,
        files,
        folderPrefix,
        refusals,
      );
    },
    [latest],
  );
  const onFileError = useCallback((text: string) => latest.current.setDocError(text), [latest]);

  const hover = useDropImport({ bridge: options.bridge, getSkills, onDropFolders, onDropFiles, onFileError });
  const liveGroupSkillId = options.groupFiles?.skillId ?? null;
  const canDrop = useCallback((skill: LibrarySkill) => canDropOnSkill(skill, liveGroupSkillId), [liveGroupSkillId]);
  return { hover, canDropOnSkill: canDrop };
}

// The workspace's side of drag and drop: dropped folders open the add-skill
// view to import them, dropped files are stored in their skill.
import { useCallback } from "react";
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
  const onDropFiles = useCallback(
    (skill: LibrarySkill, files: DroppedFile[], folderPrefix: string) => {
      const current = latest.current;
      return addFilesToSkill(
        {
          bridge: current.bridge,
          reloadSnapshot: current.reloadSnapshot,
          openSkillId: current.openSkillId,
          openFile: (path) => latest.current.openFile(path),
          showToast: (message) => void latest.current.showNotice({ tone: "good", message }),
          showError: (message) => latest.current.setDocError(message),
          groupFiles: current.groupFiles ?? null,
        },
        skill,
        files,
        folderPrefix,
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

// Follows a file drag from the desktop over the workspace window. Folders
// dropped anywhere start a folder import (aimed at the group header under the
// pointer, if any); files dropped on a skill row that takes them are read and
// handed on to be stored in that skill.
import { useEffect, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { DragPosition } from "../shell/appTypes";
import type { LibrarySkill } from "../shell/snapshot";
import { errorText } from "../shell/errors";
import { useLatest } from "../shell/useBridge";
import { dropLimitFor } from "./dropFiles";
import type { DroppedFile } from "./dropFiles";

export interface FolderDrop {
  paths: string[];
  groupId: string | null;
  /** Counts the folder drops in this window, from 1. */
  seq: number;
}

export interface DropImportOptions {
  bridge: Bridge;
  getSkills(): readonly LibrarySkill[];
  onDropFolders(drop: FolderDrop): void;
  /** `refusals`: the reader's texts for the files it refused, which lead the drop's error text. */
  onDropFiles(skill: LibrarySkill, files: DroppedFile[], folderPrefix: string, refusals: readonly string[]): unknown;
  /** The drop's refusals, joined, when the reader refused every file. */
  onFileError(text: string): void;
}

export interface DropHover {
  folderDragVeil: boolean;
  dropHoverGroupId: string | null;
  nativeFileDropKey: string | null;
}

/** Said when files are dropped anywhere but on a skill that takes them. */
export const fileDropMissedText = "To add files, drop them on a skill in the sidebar. To import a skill, drop its folder.";

/** Said when files are dropped together with a folder: the folder is imported, the files are not. */
export function filesBesideFolderText(count: number): string {
  const files = count === 1 ? "1 file was" : `${count} files were`;
  return `${files} left out: a folder import takes only folders. To add files, drop them on a skill in the sidebar.`;
}

const noHover: DropHover = { folderDragVeil: false, dropHoverGroupId: null, nativeFileDropKey: null };

type Drag = { kind: "folder"; paths: string[] } | { kind: "files"; paths: string[] } | null;

/** The element under a position the host gives in device pixels. */
export function elementAtDevicePosition(position: DragPosition): Element | null {
  const ratio = window.devicePixelRatio || 1;
  const x = position.x / ratio;
  const y = position.y / ratio;
  const inside = x >= 0 && y >= 0 && x <= window.innerWidth && y <= window.innerHeight;
  return inside ? document.elementFromPoint(x, y) : document.elementFromPoint(position.x, position.y);
}

export interface DropTarget {
  groupId: string | null;
  skillId: string | null;
  folderPrefix: string;
  dropKey: string | null;
}

export function dropTargetAt(position: DragPosition): DropTarget {
  const element = elementAtDevicePosition(position);
  const group = element?.closest("[data-drop-group-id]") ?? null;
  const skill = element?.closest("[data-drop-skill-id]") ?? null;
  return {
    groupId: group?.getAttribute("data-drop-group-id") ?? null,
    skillId: skill?.getAttribute("data-drop-skill-id") ?? null,
    folderPrefix: skill?.getAttribute("data-drop-folder-prefix") ?? "",
    dropKey: skill?.getAttribute("data-drop-key") ?? null,
  };
}

export function useDropImport(options: DropImportOptions): DropHover {
  const [hover, setHover] = useState<DropHover>(noHover);
  const latest = useLatest(options);
  const { bridge } = options;

  useEffect(() => {
    let active = true;
    let unsubscribe: (() => void) | undefined;
    let drag: Drag = null;
    // Each enter, leave and drop starts a new turn, so a late classification of an old drag changes nothing.
    let turn = 0;
    let lastPosition: DragPosition | null = null;
    let folderDrops = 0;

    const showHover = (position: DragPosition) => {
      if (!drag) return;
      const target = dropTargetAt(position);
      const next: DropHover =
        drag.kind === "folder"
          ? { folderDragVeil: target.groupId === null, dropHoverGroupId: target.groupId, nativeFileDropKey: null }
          : { folderDragVeil: false, dropHoverGroupId: null, nativeFileDropKey: target.skillId !== null ? target.dropKey : null };
      setHover((current) =>
        current.folderDragVeil === next.folderDragVeil &&
        current.dropHoverGroupId === next.dropHoverGroupId &&
        current.nativeFileDropKey === next.nativeFileDropKey
          ? current
          : next,
      );
    };
    const reset = () => {
      turn += 1;
      drag = null;
      lastPosition = null;
      setHover(noHover);
    };

    const readFiles = async (skillId: string, paths: string[], folderPrefix: string) => {
      const skill = latest.current.getSkills().find((entry) => entry.id === skillId);
      if (!skill) return;
      const limit = dropLimitFor(skill);
      const files: DroppedFile[] = [];
      // The reader's refusals lead the drop's one error text.
      const refusals: string[] = [];
      for (const path of paths) {
        try {
          const file = await bridge.readDroppedLocalFile(path, limit);
          files.push({ name: file.name, bytes: file.bytes });
        } catch (failure) {
          refusals.push(errorText(failure));
        }
      }
      if (!active) return;
      if (files.length > 0) await latest.current.onDropFiles(skill, files, folderPrefix, refusals);
      else if (refusals.length > 0) latest.current.onFileError(refusals.join(" "));
    };

    bridge
      .onDragDrop((event) => {
        if (!active) return;
        if (event.type === "enter") {
          reset();
          const mine = turn;
          lastPosition = event.position;
          bridge.classifyDroppedPaths(event.paths).then(
            (paths) => {
              if (!active || mine !== turn) return;
              if (paths.folders.length > 0) drag = { kind: "folder", paths: paths.folders };
              else if (paths.files.length > 0) drag = { kind: "files", paths: paths.files };
              else drag = null;
              if (lastPosition) showHover(lastPosition);
            },
            () => {
              if (active && mine === turn) reset();
            },
          );
        } else if (event.type === "over") {
          lastPosition = event.position;
          showHover(event.position);
        } else if (event.type === "leave") {
          reset();
        } else {
          reset();
          const target = dropTargetAt(event.position);
          bridge.classifyDroppedPaths(event.paths).then(
            (paths) => {
              if (!active) return;
              if (paths.folders.length > 0) {
                folderDrops += 1;
                latest.current.onDropFolders({ paths: paths.folders, groupId: target.groupId, seq: folderDrops });
                // The files that came along are not imported; saying so beats letting them vanish.
                if (paths.files.length > 0) latest.current.onFileError(filesBesideFolderText(paths.files.length));
              } else if (paths.files.length > 0 && target.skillId !== null) {
                void readFiles(target.skillId, paths.files, target.folderPrefix);
              } else if (paths.files.length > 0) {
                // Files let go away from every skill went nowhere without a word.
                latest.current.onFileError(fileDropMissedText);
              }
            },
            () => {
              // A drop whose paths cannot be told apart is simply not taken.
            },
          );
        }
      })
      .then(
        (end) => {
          if (active) unsubscribe = end;
          else end();
        },
        () => {
          // Without the subscription the window takes no drops.
        },
      );
    return () => {
      active = false;
      unsubscribe?.();
    };
  }, [bridge, latest]);

  return hover;
}

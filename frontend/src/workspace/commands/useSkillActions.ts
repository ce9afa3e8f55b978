// What the workspace does when the user acts on a skill or its files from a
// menu: the one-field prompts (new file, rename file, rename and duplicate a
// skill), the delete and remove confirmations, and the switch to the group
// version of a personal skill. The prompt's failures stay in the prompt; the
// others go to the error bar.
import { useCallback, useRef, useState } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import type { LibrarySkill } from "../../shell/snapshot";
import { errorText } from "../../shell/errors";
import { useLatest } from "../../shell/useBridge";
import type { PendingDeleteEntry } from "../../library/DeleteConfirmations";
import { isGroupSkill, skillMdPath } from "./menuEntries";
import { planFileRename, planNewFile } from "./prompts";
import type { PromptKind } from "./prompts";
import { switchToGroupVersion as switchSkills } from "./switchToGroupVersion";
import type { WorkspaceView } from "../workspaceView";
import type { LiveGroupFileActions } from "../../groups/liveGroupWrites";
import { sessionNotReady } from "../../groups/liveGroupWrites";

export interface SkillActionsOptions {
  bridge: Bridge;
  /** The library skills of the latest snapshot. */
  skills: readonly LibrarySkill[];
  selectedSkillId: string | null;
  selectedFilePath: string;
  refreshSnapshot: (includeService?: boolean) => Promise<void>;
  flashSaveFeedback: (text: string) => void;
  setDocError: (message: string | null) => void;
  showEditor: () => void;
  setActiveView: (update: (view: WorkspaceView) => WorkspaceView) => void;
  /** Opens the document an action made, asking first when that leaves unsaved edits. */
  requestDocument: (skillId: string, path: string) => void;
  /** Opens a document at once (the open one was deleted). */
  selectDocument: (skillId: string, path: string) => void;
  clearSelection: () => void;
  /** Reads the open document again after a change, keeping unsaved edits (after a rename of its skill, with the new name). */
  reloadAfterChange: (skillId: string, path: string, afterRename?: boolean) => void;
  /** The open file follows a rename of it. */
  followFileRename: (skillId: string, from: string, to: string) => void;
  /** Drops a removed skill's entries from the navigation history. */
  dropSkillFromHistory: (skillId: string) => void;
  /** Writes into the open group skill through its live session; none without one. */
  groupFiles?: LiveGroupFileActions | null;
}

/** A group skill's files change only through its live editing session. */
function liveGroupFiles(options: SkillActionsOptions): LiveGroupFileActions {
  if (!options.groupFiles) throw new Error(sessionNotReady);
  return options.groupFiles;
}

export function useSkillActions(options: SkillActionsOptions) {
  const latest = useLatest(options);
  const [actionSkillId, setActionSkillId] = useState<string | null>(null);
  const [promptKind, setPromptKind] = useState<PromptKind | null>(null);
  const [promptPrefix, setPromptPrefix] = useState("");
  const [renameFileTarget, setRenameFileTarget] = useState<string | null>(null);
  const [promptError, setPromptError] = useState<string | null>(null);
  const [promptBusy, setPromptBusy] = useState(false);
  const [pendingDeleteEntry, setPendingDeleteEntry] = useState<PendingDeleteEntry | null>(null);
  const [deletingEntry, setDeletingEntry] = useState(false);
  const [confirmRemoveOpen, setConfirmRemoveOpen] = useState(false);
  const [removingSkill, setRemovingSkill] = useState(false);
  const running = useRef({ prompt: false, delete: false, remove: false });

  const { skills, selectedSkillId } = options;
  /** The skill a menu acted on while it exists, else the selected skill. */
  const targetSkill =
    (actionSkillId !== null ? skills.find((skill) => skill.id === actionSkillId) : undefined) ??
    skills.find((skill) => skill.id === selectedSkillId) ??
    null;
  const state = useLatest({ targetSkill, promptKind, renameFileTarget, pendingDeleteEntry });

  /** Opens a prompt on `skill` (none: the selected skill). */
  const openPrompt = useCallback(
    (kind: PromptKind, skill: LibrarySkill | null, prefix = "", renameTarget: string | null = null) => {
      setActionSkillId(skill?.id ?? null);
      setPromptPrefix(prefix);
      setRenameFileTarget(renameTarget);
      setPromptError(null);
      setPromptKind(kind);
    },
    [],
  );
  const closePrompt = useCallback(() => {
    setPromptKind(null);
    setPromptPrefix("");
    setRenameFileTarget(null);
    setActionSkillId(null);
  }, []);

  const submitPrompt = useCallback(
    async (value: string) => {
      const { targetSkill: target, promptKind: kind, renameFileTarget: renameTarget } = state.current;
      const name = value.trim();
      if (!target || !kind || name === "" || running.current.prompt) return;
      const ops = latest.current;
      const { bridge } = ops;
      running.current.prompt = true;
      setPromptBusy(true);
      setPromptError(null);
      try {
        if (kind === "add-file") {
          const file = planNewFile(name);
          if (isGroupSkill(target)) await liveGroupFiles(ops).addFile(target.id, file.path, file.text);
          else await bridge.saveSkillFile({ id: target.id, path: file.path, text: file.text, expectedRevision: null });
          closePrompt();
          ops.showEditor();
          ops.requestDocument(target.id, file.path);
        } else if (kind === "rename-file") {
          const rename = planFileRename(renameTarget, name);
          if (rename === null) {
            closePrompt();
            return;
          }
          if (isGroupSkill(target)) {
            if (!ops.groupFiles) throw new Error("You can only rename files in an editable live group skill.");
            await ops.groupFiles.renameFile(target.id, rename.from, rename.to);
          } else {
            await bridge.renameSkillFile(target.id, rename.from, rename.to);
          }
          closePrompt();
          ops.flashSaveFeedback(`Renamed to ${rename.to}`);
          await ops.refreshSnapshot();
          latest.current.followFileRename(target.id, rename.from, rename.to);
        } else if (kind === "rename") {
          await bridge.renameSkill({ id: target.id, name });
          closePrompt();
          await ops.refreshSnapshot();
          const now = latest.current;
          if (now.selectedSkillId === target.id) now.reloadAfterChange(target.id, now.selectedFilePath, true);
        } else {
          const copy = await bridge.duplicateSkill({ id: target.id, name });
          closePrompt();
          await ops.refreshSnapshot();
          latest.current.showEditor();
          latest.current.requestDocument(copy.id, skillMdPath);
        }
      } catch (failure) {
        setPromptError(errorText(failure));
      } finally {
        running.current.prompt = false;
        setPromptBusy(false);
      }
    },
    [latest, state, closePrompt],
  );

  const requestDelete = useCallback((entry: PendingDeleteEntry) => setPendingDeleteEntry(entry), []);
  const cancelDelete = useCallback(() => setPendingDeleteEntry(null), []);

  const onConfirmDeleteEntry = useCallback(async () => {
    const entry = state.current.pendingDeleteEntry;
    if (!entry || running.current.delete) return;
    const ops = latest.current;
    running.current.delete = true;
    setDeletingEntry(true);
    ops.setDocError(null);
    try {
      const target = ops.skills.find((skill) => skill.id === entry.skill.id);
      if (target && isGroupSkill(target)) {
        // Folders of a group skill are never offered for deletion.
        if (entry.kind !== "file") throw new Error(sessionNotReady);
        await liveGroupFiles(ops).removeFile(target.id, entry.path);
      } else if (entry.kind === "file") await ops.bridge.removeSkillFile(entry.skill.id, entry.path);
      else await ops.bridge.removeSkillFolder(entry.skill.id, entry.path);
      setPendingDeleteEntry(null);
      ops.flashSaveFeedback(`Deleted ${entry.path}`);
      const now = latest.current;
      if (now.selectedSkillId === entry.skill.id) {
        const open = now.selectedFilePath;
        const folder = entry.path.replace(/\/+$/, "");
        const openDeleted = entry.kind === "file" ? open === entry.path : open === folder || open.startsWith(`${folder}/`);
        // The confirmation named what goes; the open file going with it is no surprise.
        if (openDeleted) now.selectDocument(entry.skill.id, skillMdPath);
        else now.reloadAfterChange(entry.skill.id, open);
      }
      await ops.refreshSnapshot();
    } catch (failure) {
      latest.current.setDocError(errorText(failure));
    } finally {
      running.current.delete = false;
      setDeletingEntry(false);
    }
  }, [latest, state]);

  /** Asks before removing `skill` (none: the selected skill). */
  const requestRemove = useCallback((skill: LibrarySkill | null) => {
    setActionSkillId(skill?.id ?? null);
    setConfirmRemoveOpen(true);
  }, []);
  const cancelRemove = useCallback(() => {
    setConfirmRemoveOpen(false);
    setActionSkillId(null);
  }, []);

  const onConfirmRemoveSkill = useCallback(async () => {
    const target = state.current.targetSkill;
    if (!target || running.current.remove) return;
    const ops = latest.current;
    running.current.remove = true;
    setRemovingSkill(true);
    ops.setDocError(null);
    try {
      await ops.bridge.removeSkill(target.id);
      ops.dropSkillFromHistory(target.id);
      setConfirmRemoveOpen(false);
      setActionSkillId(null);
      const now = latest.current;
      if (now.selectedSkillId === target.id) {
        now.clearSelection();
        now.setActiveView((view) => (view.kind === "history" && view.skillId === target.id ? { kind: "editor" } : view));
      }
      // The reload selects the first personal skill.
      await now.refreshSnapshot();
    } catch (failure) {
      latest.current.setDocError(errorText(failure));
    } finally {
      running.current.remove = false;
      setRemovingSkill(false);
    }
  }, [latest, state]);

  /** Turns the personal skill off and the group version on; throws the sentence when it did not happen. */
  const switchToGroupVersion = useCallback(
    (personal: LibrarySkill, groupId: string, groupSkillId: string) => {
      const { bridge, refreshSnapshot, flashSaveFeedback } = latest.current;
      return switchSkills(bridge, { personal, groupId, groupSkillId }, { refreshSnapshot, flashSaveFeedback });
    },
    [latest],
  );
  /** The other way out of a folder-name collision: rename the personal skill. */
  const renamePersonalSkill = useCallback((personal: LibrarySkill) => openPrompt("rename", personal), [openPrompt]);

  return {
    targetSkill,
    actionSkillId,
    setActionSkillId,
    promptKind,
    promptPrefix,
    promptError,
    promptBusy,
    openPrompt,
    closePrompt,
    submitPrompt,
    pendingDeleteEntry,
    deletingEntry,
    requestDelete,
    cancelDelete,
    onConfirmDeleteEntry,
    confirmRemoveOpen,
    removingSkill,
    requestRemove,
    cancelRemove,
    onConfirmRemoveSkill,
    switchToGroupVersion,
    renamePersonalSkill,
  };
}

export type SkillActionsApi = ReturnType<typeof useSkillActions>;

// Which skill and file the workspace has open, and a switch away from unsaved
// edits that waits for the user's answer.
import { useCallback, useEffect, useRef, useState } from "react";
import type { LibrarySkill } from "../shell/snapshot";
import { useLatest } from "../shell/useBridge";
import { readLastSkill, writeLastSkill } from "../shell/preferences";
import { skillMdPath } from "../library/documentView";
import type { NavigationHistory } from "./navigationHistory";
import type { WorkspaceView } from "./workspaceView";

/** A move back or forward through the navigation history: the history to make current and its entry. */
export interface HistoryMove {
  history: NavigationHistory;
  entry: WorkspaceView;
}

/**
 * A text that opens as the unsaved draft of the document a switch selects (an earlier version put
 * back into the editor, the draft of a renamed file), with what to tell the person once it is shown.
 * It belongs to its switch: a switch the person turns down takes it with it.
 */
export interface CarriedDraft {
  text: string;
  notice: string | null;
}

/** A switch away from a document with unsaved edits, waiting for the user's answer. */
export type PendingSwitch =
  | { kind: "skill"; skillId: string; /** The file to open in it; SKILL.md when none. */ path?: string; carry?: CarriedDraft }
  | { kind: "file"; path: string; carry?: CarriedDraft }
  | ({ kind: "nav" } & HistoryMove);

export interface DocumentSelectionOptions {
  /** Makes the editor the active view. */
  showEditor: () => void;
  /** Whether leaving the open document asks first; read when the user picks another. */
  confirmLeave: { readonly current: boolean };
  /** Applies a move through the navigation history once the user allowed it. */
  applyHistoryMove: { readonly current: (move: HistoryMove) => void };
}

/**
 * The selection a fresh snapshot keeps: the same skill while it exists, else the one open when the
 * workspace last ran (while it exists), else the first personal one, else the first.
 */
export function skillToSelect(current: string | null, skills: readonly LibrarySkill[], remembered: string | null = null): string | null {
  if (current !== null && skills.some((skill) => skill.id === current)) return current;
  if (current === null && remembered !== null && skills.some((skill) => skill.id === remembered)) return remembered;
  return (skills.find((skill) => skill.source?.kind !== "group") ?? skills[0])?.id ?? null;
}

export function useDocumentSelection({ showEditor, confirmLeave, applyHistoryMove }: DocumentSelectionOptions) {
  const [selectedSkillId, setSelectedSkillId] = useState<string | null>(null);
  const [selectedFilePath, setSelectedFilePath] = useState(skillMdPath);
  const [pendingSwitch, setPendingSwitch] = useState<PendingSwitch | null>(null);

  const latestShowEditor = useLatest(showEditor);
  const selected = useLatest({ skillId: selectedSkillId, filePath: selectedFilePath });
  const pendingSwitchRef = useLatest(pendingSwitch);
  /** The draft the selected document's next load shows, and the document ("skill:path") it is for. */
  const carriedDraft = useRef<({ key: string } & CarriedDraft) | null>(null);
  /** Raised by a selection that carries a draft, so that even the document already open loads again. */
  const [reopenCount, setReopenCount] = useState(0);
  useEffect(() => {
    if (selectedSkillId !== null) writeLastSkill(selectedSkillId);
  }, [selectedSkillId]);

  const selectDocument = useCallback(
    (skillId: string, path: string, carry?: CarriedDraft) => {
      latestShowEditor.current();
      // A new selection ends whatever an earlier one carried.
      carriedDraft.current = carry ? { key: `${skillId}:${path}`, ...carry } : null;
      if (carry) setReopenCount((count) => count + 1);
      setSelectedSkillId(skillId);
      setSelectedFilePath(path);
    },
    [latestShowEditor],
  );

  const applyPendingSwitch = useCallback(
    (target: PendingSwitch) => {
      setPendingSwitch(null);
      const skillId = selected.current.skillId;
      if (target.kind === "nav") applyHistoryMove.current(target);
      else if (target.kind === "skill") selectDocument(target.skillId, target.path ?? skillMdPath, target.carry);
      else if (skillId !== null) selectDocument(skillId, target.path, target.carry);
    },
    [selected, selectDocument, applyHistoryMove],
  );

  const onSelectSkill = useCallback(
    (skillId: string) => {
      const open = selected.current;
      if (open.skillId === skillId && open.filePath === skillMdPath) {
        latestShowEditor.current();
      } else if (confirmLeave.current) {
        latestShowEditor.current();
        setPendingSwitch({ kind: "skill", skillId });
      } else {
        selectDocument(skillId, skillMdPath);
      }
    },
    [selected, confirmLeave, latestShowEditor, selectDocument],
  );

  const onSelectFile = useCallback(
    (path: string) => {
      const open = selected.current;
      if (open.skillId === null) return;
      if (open.filePath === path) {
        latestShowEditor.current();
      } else if (confirmLeave.current) {
        latestShowEditor.current();
        setPendingSwitch({ kind: "file", path });
      } else {
        selectDocument(open.skillId, path);
      }
    },
    [selected, confirmLeave, latestShowEditor, selectDocument],
  );

  /**
   * Opens a document that an action made or moved to (a new file, a copy),
   * asking first when that would leave unsaved edits. With `carry`, the document
   * opens with that text as its unsaved draft; that replaces the draft of the
   * document already open too, so it asks there as well.
   */
  const requestDocument = useCallback(
    (skillId: string, path: string, carry?: CarriedDraft) => {
      const open = selected.current;
      if (open.skillId === skillId && open.filePath === path && !carry) {
        latestShowEditor.current();
      } else if (confirmLeave.current) {
        latestShowEditor.current();
        setPendingSwitch(open.skillId === skillId ? { kind: "file", path, carry } : { kind: "skill", skillId, path, carry });
      } else {
        selectDocument(skillId, path, carry);
      }
    },
    [selected, confirmLeave, latestShowEditor, selectDocument],
  );

  /** No skill open; the next snapshot picks one. */
  const clearSelection = useCallback(() => {
    setSelectedSkillId(null);
    setSelectedFilePath(skillMdPath);
  }, []);

  /** Keeps the selection while the skill exists, else picks the first personal skill. */
  const followLibrary = useCallback(
    (skills: readonly LibrarySkill[]) => {
      const current = selected.current.skillId;
      const next = skillToSelect(current, skills, readLastSkill());
      if (next === current) return;
      setSelectedSkillId(next);
      setSelectedFilePath(skillMdPath);
    },
    [selected],
  );

  const discardPendingSwitch = useCallback(() => {
    if (pendingSwitchRef.current) applyPendingSwitch(pendingSwitchRef.current);
  }, [pendingSwitchRef, applyPendingSwitch]);
  const cancelPendingSwitch = useCallback(() => setPendingSwitch(null), []);

  return {
    selectedSkillId,
    selectedFilePath,
    reopenCount,
    carriedDraft,
    pendingSwitch,
    onSelectSkill,
    onSelectFile,
    requestDocument,
    selectDocument,
    clearSelection,
    raisePendingSwitch: setPendingSwitch,
    followLibrary,
    applyPendingSwitch,
    discardPendingSwitch,
    cancelPendingSwitch,
  };
}

export type DocumentSelection = ReturnType<typeof useDocumentSelection>;

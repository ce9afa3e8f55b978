// The open document of the workspace in three parts: the selection (which
// skill and file, and a switch waiting on unsaved edits), the open document
// (its text, loading, saving, changes on disk) and the pure view of it that
// the editor pane, the top bar and the banners show.
import { useCallback, useRef } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import { useDocumentSelection } from "./useDocumentSelection";
import { useOpenDocument } from "./useOpenDocument";
import { useKeptDrafts } from "./useKeptDrafts";
import { useLatest } from "../shell/useBridge";
import type { HistoryMove } from "./useDocumentSelection";

export interface DocumentLifecycleOptions {
  bridge: Bridge;
  /** Makes the editor the active view. */
  showEditor: () => void;
  /** A short success message (a toast). */
  flashSaveFeedback: (text: string) => void;
  /** Applies a move through the navigation history that waited for the user's answer. */
  applyHistoryMove?: { readonly current: (move: HistoryMove) => void };
  /** True while the open file is bound to a live room's shared text. */
  liveRoomOpen?: { readonly current: boolean };
}

const noHistory = { current: () => {} };

export function useDocumentLifecycle({
  bridge,
  showEditor,
  flashSaveFeedback,
  applyHistoryMove = noHistory,
  liveRoomOpen,
}: DocumentLifecycleOptions) {
  // The selection asks before leaving unsaved edits; the open document knows whether there are any.
  const confirmLeave = useRef(false);
  const selection = useDocumentSelection({ showEditor, confirmLeave, applyHistoryMove });
  const { view, ...document } = useOpenDocument({ bridge, selection, flashSaveFeedback, liveRoomOpen });
  confirmLeave.current = view.shouldConfirmLeave;
  const keptDrafts = useKeptDrafts({
    bridge,
    openKey: view.loadedKey,
    skillId: selection.selectedSkillId,
    path: selection.selectedFilePath,
    draftText: view.draftText,
    savedText: document.savedText,
    dirty: view.dirty,
    keeps: !view.readOnly && !(liveRoomOpen?.current ?? false),
    setDraftText: document.setDraftText,
  });
  const { selectDocument, requestDocument } = selection;
  const { loadDocument, refreshKeepingDraft } = document;
  const open = useLatest({ skillId: selection.selectedSkillId, filePath: selection.selectedFilePath, dirty: view.dirty, draftText: view.draftText });

  /**
   * The follow-up of an action that changed files or skills: the document is
   * read again, or the one the action points to opens. Unsaved edits are never
   * thrown away here: the open document keeps its draft (with the changed-on-disk
   * notice when its file changed), and a move elsewhere asks first. After a
   * rename of the skill (`afterRename`) the draft takes the skill's new name.
   */
  const reloadAfterChange = useCallback(
    (skillId: string, path: string, afterRename = false) => {
      const now = open.current;
      if (now.skillId !== skillId || now.filePath !== path) requestDocument(skillId, path);
      else if (now.dirty) void refreshKeepingDraft(afterRename);
      else void loadDocument(skillId, path);
    },
    [open, requestDocument, refreshKeepingDraft, loadDocument],
  );

  /** After a file of the skill was renamed: the open file follows its new path, its draft with it. */
  const followFileRename = useCallback(
    (skillId: string, from: string, to: string) => {
      const now = open.current;
      if (now.skillId !== skillId) return;
      if (now.filePath !== from) {
        reloadAfterChange(skillId, now.filePath);
        return;
      }
      selectDocument(skillId, to, now.dirty ? { text: now.draftText, notice: null } : undefined);
    },
    [open, reloadAfterChange, selectDocument],
  );

  // Whether leaving asks first; a live document sets it from its own rule after this render.
  return { selection, document, view, confirmLeave, reloadAfterChange, followFileRename, keptDrafts };
}

export type DocumentLifecycle = ReturnType<typeof useDocumentLifecycle>;

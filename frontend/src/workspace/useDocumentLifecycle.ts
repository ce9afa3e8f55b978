// The open document of the workspace in three parts: the selection (which
// skill and file, and a switch waiting on unsaved edits), the open document
// (its text, loading, saving, changes on disk) and the pure view of it that
// the editor pane, the top bar and the banners show.
import { useRef } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import { useDocumentSelection } from "./useDocumentSelection";
import { useOpenDocument } from "./useOpenDocument";
import type { HistoryMove } from "./useDocumentSelection";

export interface DocumentLifecycleOptions {
  bridge: Bridge;
  /** Makes the editor the active view. */
  showEditor: () => void;
  /** A short success message (a toast). */
  flashSaveFeedback: (text: string) => void;
  /** Applies a move through the navigation history that waited for the user's answer. */
  applyHistoryMove?: { readonly current: (move: HistoryMove) => void };
}

const noHistory = { current: () => {} };

export function useDocumentLifecycle({
  bridge,
  showEditor,
  flashSaveFeedback,
  applyHistoryMove = noHistory,
}: DocumentLifecycleOptions) {
  // The selection asks before leaving unsaved edits; the open document knows whether there are any.
  const confirmLeave = useRef(false);
  const selection = useDocumentSelection({ showEditor, confirmLeave, applyHistoryMove });
  const { view, ...document } = useOpenDocument({ bridge, selection, flashSaveFeedback });
  confirmLeave.current = view.shouldConfirmLeave;
  return { selection, document, view };
}

export type DocumentLifecycle = ReturnType<typeof useDocumentLifecycle>;

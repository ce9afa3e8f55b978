// The open document of the workspace in three parts: the selection (which
// skill and file, and a switch waiting on unsaved edits), the open document
// (its text, loading, saving, changes on disk) and the pure view of it that
// the editor pane, the top bar and the banners show.
import { useRef } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import { useDocumentSelection } from "./useDocumentSelection";
import { useOpenDocument } from "./useOpenDocument";

export interface DocumentLifecycleOptions {
  bridge: Bridge;
  /** Makes the editor the active view. */
  showEditor: () => void;
  /** A short success message (a toast). */
  flashSaveFeedback: (text: string) => void;
}

export function useDocumentLifecycle({ bridge, showEditor, flashSaveFeedback }: DocumentLifecycleOptions) {
  // The selection asks before leaving unsaved edits; the open document knows whether there are any.
  const confirmLeave = useRef(false);
  const selection = useDocumentSelection({ showEditor, confirmLeave });
  const { view, ...document } = useOpenDocument({ bridge, selection, flashSaveFeedback });
  confirmLeave.current = view.shouldConfirmLeave;
  return { selection, document, view };
}

export type DocumentLifecycle = ReturnType<typeof useDocumentLifecycle>;

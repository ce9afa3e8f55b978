// Editing together: the editor's document is a Yjs shared text, kept in step
// by y-codemirror.next, with the other people's carets from the awareness and
// an undo manager of the shared text (so undo takes back only one's own
// edits). Everything it sets up is taken down with the editor: the undo
// manager, and this editor's caret in the awareness. This code comes with the
// live room's (groups/liveRoomCode.ts): the editor gets it with the shared
// text, as the `bind` of its `Collaboration`, and imports only its types.
import type { Extension, Transaction } from "@codemirror/state";
import { ViewPlugin } from "@codemirror/view";
import type { EditorView, KeyBinding } from "@codemirror/view";
import { yCollab, ySyncAnnotation } from "y-codemirror.next";
import * as Y from "yjs";
import type { Awareness } from "y-protocols/awareness";
import { remoteCaretTheme } from "./themes";

export interface SharedText {
  text: Y.Text;
  awareness: Awareness;
}

/** The shared text an editor edits, with what binds the editor to it (`collaborationExtension`). */
export interface Collaboration extends SharedText {
  bind: (shared: SharedText) => CollaborationSetup;
}

/** True for a transaction that brought in an edit made elsewhere. */
export const isRemoteTransaction = (tr: Transaction): boolean => tr.annotation(ySyncAnnotation) !== undefined;

export interface CollaborationSetup {
  extension: Extension;
  /** Mod-z undo; Mod-y and Mod-Shift-z redo, on the shared text's undo manager. */
  undoKeys: readonly KeyBinding[];
  /** Whether a transaction brought in an edit made elsewhere. */
  isRemote: (tr: Transaction) => boolean;
}

export function collaborationExtension({ text, awareness }: SharedText): CollaborationSetup {
  const undoManager = new Y.UndoManager(text);
  const cleanup = ViewPlugin.define(() => ({
    destroy() {
      undoManager.destroy();
      if (awareness.getLocalState() !== null) awareness.setLocalStateField("cursor", null);
    },
  }));
  const undo = (view: EditorView) => {
    if (view.state.readOnly) return false;
    undoManager.undo();
    return true;
  };
  const redo = (view: EditorView) => {
    if (view.state.readOnly) return false;
    undoManager.redo();
    return true;
  };
  return {
    extension: [yCollab(text, awareness, { undoManager }), remoteCaretTheme, cleanup],
    undoKeys: [
      { key: "Mod-z", run: undo, preventDefault: true },
      { key: "Mod-y", run: redo, preventDefault: true },
      { key: "Mod-Shift-z", run: redo, preventDefault: true },
    ],
    isRemote: isRemoteTransaction,
  };
}

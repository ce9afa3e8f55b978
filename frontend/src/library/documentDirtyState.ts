// The one rule for unsaved changes: whether the open document differs from
// what was last saved, and whether leaving it should ask first.

export interface LiveSharedDocument {
  /** The room's own flag: edits not yet saved to the group. */
  dirty: boolean;
  /** The last saved text, when known. */
  saved: string | null;
  currentText: string;
}

export interface DirtyStateInput {
  /** The shared document of a live group file; none otherwise. */
  liveShared: LiveSharedDocument | null;
  draftText: string;
  savedText: string;
  /** This window typed into the live document since it was opened. */
  hasLocalRoomEdit: boolean;
}

export interface DirtyState {
  dirty: boolean;
  shouldConfirmLeave: boolean;
}

const unifyLineEnds = (text: string) => (text.includes("\r\n") ? text.replace(/\r\n/g, "\n") : text);

export function documentDirtyState({ liveShared, draftText, savedText, hasLocalRoomEdit }: DirtyStateInput): DirtyState {
  if (liveShared) {
    const differs = liveShared.saved !== null && liveShared.currentText !== liveShared.saved;
    const dirty = liveShared.dirty || differs;
    // Changes made only by other members never hold this window back.
    return { dirty, shouldConfirmLeave: dirty && hasLocalRoomEdit };
  }
  // A change of line endings alone (CR LF read as LF) is not an unsaved change.
  const dirty = draftText !== savedText && unifyLineEnds(draftText) !== unifyLineEnds(savedText);
  return { dirty, shouldConfirmLeave: dirty };
}

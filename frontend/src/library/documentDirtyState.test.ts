import { describe, expect, it } from "vitest";
import { documentDirtyState } from "./documentDirtyState";
import type { DirtyStateInput, LiveSharedDocument } from "./documentDirtyState";

const live = (dirty: boolean, saved: string | null, currentText: string): LiveSharedDocument => ({ dirty, saved, currentText });

const cases: [string, Partial<DirtyStateInput>, boolean, boolean][] = [
  ["the same text", { draftText: "a\nb", savedText: "a\nb" }, false, false],
  ["an edited draft", { draftText: "a\nbc", savedText: "a\nb" }, true, true],
  ["CR LF against LF only", { draftText: "a\r\nb\r\n", savedText: "a\nb\n" }, false, false],
  ["LF against CR LF only", { draftText: "a\nb", savedText: "a\r\nb" }, false, false],
  ["a lone CR still counts", { draftText: "a\rb", savedText: "a\nb" }, true, true],
  ["an emptied draft", { draftText: "", savedText: "x" }, true, true],
  ["CR LF and an edit", { draftText: "a\r\nB", savedText: "a\nb" }, true, true],
  ["live: clean and equal", { liveShared: live(false, "t", "t"), hasLocalRoomEdit: true }, false, false],
  ["live: the room's own flag", { liveShared: live(true, "t", "t"), hasLocalRoomEdit: true }, true, true],
  ["live: text differs from saved", { liveShared: live(false, "t", "t2"), hasLocalRoomEdit: true }, true, true],
  ["live: others' edits only", { liveShared: live(true, "t", "t2"), hasLocalRoomEdit: false }, true, false],
  ["live: saved text unknown", { liveShared: live(false, null, "t2"), hasLocalRoomEdit: true }, false, false],
  // The draft and saved text do not count for a live document.
  ["live: draft ignored", { liveShared: live(false, "t", "t"), draftText: "x", savedText: "y", hasLocalRoomEdit: true }, false, false],
];

describe("documentDirtyState", () => {
  it.each(cases)("%s", (_name, input, dirty, shouldConfirmLeave) => {
    const state = documentDirtyState({ liveShared: null, draftText: "", savedText: "", hasLocalRoomEdit: false, ...input });
    expect(state).toEqual({ dirty, shouldConfirmLeave });
  });
});

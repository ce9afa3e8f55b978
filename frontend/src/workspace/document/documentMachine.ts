// The open document's life as one pure step: `step(state, event)` gives the next state and the
// effects to run (the engine calls, the toasts, a move through the navigation history). No React
// and no bridge here; a hook runs the effects and feeds the answers back as events.
//
// Every answer names what it answers: the document ("skill:path") and the load sequence it was
// asked under. An answer for another document, or from before the latest load, changes nothing.
// Every draft the person has not saved belongs to one document: the one loaded, or, for a text
// carried by a switch (a version put back into the editor, a renamed file's draft), the switch
// that carries it, and it ends with that switch.
import type { SkillFileEntry } from "../../shell/libraryTypes";
import type { Updated } from "../../shell/bridgeTypes";
import type { LibrarySkill } from "../../shell/snapshot";
import { skillMdPath } from "../../library/documentView";
import type { ImagePreview } from "../../library/documentView";
import { lacksSkillName } from "../../library/frontmatter";
import { documentDirtyState } from "../../library/documentDirtyState";
import { detectLineEnding, withLineEnding } from "../../shell/saveText";

export const documentKey = (skillId: string, path: string) => `${skillId}:${path}`;

/** A text that opens as the unsaved draft of the document a switch selects, with what to say once it is shown. */
export interface CarriedDraft {
  text: string;
  notice: string | null;
}

/** A move through the navigation history, as the navigation hands it over; the machine only carries it. */
export interface NavMove {
  kind: "nav";
}

/** A switch away from the open document, waiting for the person's answer while it has unsaved edits. */
export type Switch<Nav extends NavMove = NavMove> =
  | { kind: "skill"; skillId: string; /** The file to open in it; SKILL.md when none. */ path?: string; carry?: CarriedDraft }
  | { kind: "file"; path: string; carry?: CarriedDraft }
  | Nav;

/** What a read of a document brought: its text (none for bytes), revision and how it was read. */
export interface ReadDocument {
  text: string;
  revision: string;
  /** The engine sent only the first part of a larger file. */
  partial: boolean;
  binary: { image: ImagePreview | null; notUtf8: boolean } | null;
}

export interface Listing {
  skillId: string;
  files: SkillFileEntry[];
  managed: string;
}

export interface DocumentMachineState<Nav extends NavMove = NavMove> {
  skillId: string | null;
  path: string;
  pending: Switch<Nav> | null;
  /** The draft the selected document's load shows: it came with the switch that selected it. */
  carried: ({ key: string } & CarriedDraft) | null;
  /** The latest load; answers from an earlier one are old news. */
  seq: number;
  loading: boolean;
  /** The running load reads the document already open: what is typed meanwhile stays. */
  reloadingFrom: string | null;
  loadedKey: string | null;
  savedText: string;
  draftText: string;
  revision: string;
  epoch: number;
  partial: boolean;
  binary: ReadDocument["binary"];
  loadFailure: { key: string; message: string } | null;
  listing: Listing | null;
  /** The loaded document changed on disk under unsaved edits: the revision it has there. */
  diskChange: { key: string; revision: string } | null;
  /** The loaded document's file was removed on disk while it had unsaved edits. */
  removed: string | null;
  /** The document whose next save writes its file anew, without a revision to stand on. */
  writeAnew: string | null;
  /** The save on its way: the document, the load it was made under, and the switch and tickets it answers. */
  saving: ({ key: string; skillId: string; path: string; seq: number } & SaveOrder<Nav>) | null;
  /**
   * Saves asked for while a save or a load ran, of the document then selected: one save once they
   * are done, then every ticket answered. Should another document be open by then, it saves nothing.
   */
  queued: (SaveOrder<Nav> & { key: string | null }) | null;
  error: string | null;
  /** The sentence of the last refused save, while it may stand in the error bar. */
  failedSave: string | null;
  /** The loaded document is a live room's shared text: the room, not the disk, says what it holds. */
  room: string | null;
  /** Announcements this window's own saves are still owed, by document. */
  owed: Record<string, number>;
}

/** What a save answers: the switch that waits for it, and the callers' tickets. */
export interface SaveOrder<Nav extends NavMove = NavMove> {
  target: Switch<Nav> | null;
  tickets: number[];
}

export type DocumentEvent<Nav extends NavMove = NavMove> =
  // The person's acts
  | { type: "select"; skillId: string; path: string; carry?: CarriedDraft }
  | { type: "ask"; target: Switch<Nav>; confirm: boolean }
  | { type: "stay" }
  | { type: "discard" }
  | { type: "clear" }
  | { type: "edit"; text: string }
  | { type: "save"; ticket?: number; target?: Switch<Nav> | null; anew?: boolean }
  | { type: "keep-draft" }
  | { type: "reload" }
  | { type: "error"; message: string | null }
  // The engine's answers
  | { type: "listing"; listing: Listing }
  | { type: "read"; seq: number; key: string; document: ReadDocument }
  | { type: "read-failed"; seq: number; key: string; message: string }
  | { type: "saved"; seq: number; key: string; text: string; revision: string }
  | { type: "save-failed"; seq: number; key: string; message: string }
  /** A read of the open SKILL.md after a change elsewhere, asked for while it stood at `since`. */
  | { type: "on-disk"; seq: number; key: string; since: string; revision: string; text: string }
  /** The open file is at `revision` on disk now, after an action of this window changed the skill. */
  | { type: "changed-on-disk"; seq: number; key: string; revision: string }
  /** After this window renamed the skill, the rename's new name is all that changed in the open SKILL.md. */
  | { type: "renamed-on-disk"; seq: number; key: string; text: string; revision: string; draft: string }
  | { type: "gone"; seq: number; key: string }
  // Outside changes
  | { type: "library"; skills: readonly LibrarySkill[]; remembered: string | null }
  | { type: "updated"; updates: readonly Updated[] }
  | { type: "room-open"; key: string }
  | { type: "room-text"; key: string; text?: string; saved?: string }
  | { type: "room-closed" };

export type DocumentEffect<Nav extends NavMove = NavMove> =
  | { type: "read"; seq: number; skillId: string; path: string }
  | { type: "save"; seq: number; key: string; skillId: string; path: string; text: string; expectedRevision: string | null; anew: boolean }
  | { type: "reread"; seq: number; key: string; skillId: string; path: string; since: string }
  | { type: "check-removed"; seq: number; key: string; skillId: string; path: string }
  | { type: "listing"; skillId: string }
  | { type: "notice"; text: string }
  | { type: "navigate"; move: Nav }
  | { type: "answer"; tickets: number[]; saved: boolean };

export interface Step<Nav extends NavMove = NavMove> {
  state: DocumentMachineState<Nav>;
  effects: DocumentEffect<Nav>[];
}

export function initialDocumentState<Nav extends NavMove = NavMove>(): DocumentMachineState<Nav> {
  return {
    skillId: null,
    path: skillMdPath,
    pending: null,
    carried: null,
    seq: 0,
    loading: false,
    reloadingFrom: null,
    loadedKey: null,
    savedText: "",
    draftText: "",
    revision: "",
    epoch: 0,
    partial: false,
    binary: null,
    loadFailure: null,
    listing: null,
    diskChange: null,
    removed: null,
    writeAnew: null,
    saving: null,
    queued: null,
    error: null,
    failedSave: null,
    room: null,
    owed: {},
  };
}

/** The selected document's key, none without a selection. */
export const selectedKey = (state: DocumentMachineState<NavMove>) =>
  state.skillId === null ? null : documentKey(state.skillId, state.path);

/** The loaded document is the selected one: its text is what the editor shows. */
export const holdsSelected = (state: DocumentMachineState<NavMove>) => state.loadedKey !== null && state.loadedKey === selectedKey(state);

/** Unsaved edits of the shown document (line endings aside: the editor's text has "\n" alone). */
export const isDirty = (state: DocumentMachineState<NavMove>) =>
  holdsSelected(state) &&
  documentDirtyState({ liveShared: null, draftText: state.draftText, savedText: state.savedText, hasLocalRoomEdit: false }).dirty;

/** Whether a save may write the shown document at all (text it holds whole, that it may change). */
export const writable = (state: DocumentMachineState<NavMove>, managed = state.listing?.managed ?? "none") =>
  holdsSelected(state) && !state.partial && state.binary === null && managed === "none";

const saveReasons = new Set(["library.save", "library.saveFile"]);
/** How often the application announces one save: as it answers it, and as the engine's events tell it. */
const echoesPerSave = 2;

export function step<Nav extends NavMove>(state: DocumentMachineState<Nav>, event: DocumentEvent<Nav>): Step<Nav> {
  switch (event.type) {
    case "select":
      return select(state, event.skillId, event.path, event.carry);
    case "ask": {
      if (event.confirm) return { state: { ...state, pending: event.target }, effects: [] };
      return apply(state, event.target);
    }
    case "stay":
      // The switch is turned down, and whatever it carried with it.
      return { state: { ...state, pending: null }, effects: [] };
    case "discard":
      return state.pending === null ? same(state) : apply(state, state.pending);
    case "clear":
      return {
        state: { ...unload(state), skillId: null, path: skillMdPath, pending: null, carried: null, listing: null },
        effects: [],
      };
    case "edit": {
      // A document that is not the selected one whole and writable takes no draft.
      if (!holdsSelected(state) || state.partial || state.binary !== null) return same(state);
      return { state: { ...state, draftText: event.text }, effects: [] };
    }
    case "save":
      return save(state, event.ticket, event.target ?? null, event.anew === true);
    case "keep-draft": {
      const change = state.diskChange;
      const next = { ...state, diskChange: null };
      if (change !== null && change.key === state.loadedKey) next.revision = change.revision;
      // A save refused because the file had changed is answered by this choice: its sentence goes too.
      if (state.failedSave !== null && state.error === state.failedSave) next.error = null;
      return { state: next, effects: [] };
    }
    case "reload":
      return state.skillId === null ? same(state) : load(state);
    case "error":
      return { state: { ...state, error: event.message }, effects: [] };
    case "listing":
      return event.listing.skillId === state.skillId ? { state: { ...state, listing: event.listing }, effects: [] } : same(state);
    case "read":
      return arrived(state, event.seq, event.key, event.document);
    case "read-failed": {
      if (!answersLoad(state, event.seq, event.key)) return same(state);
      // A document that could not be read shows no carried draft, now or at a later read.
      return {
        state: { ...state, loading: false, reloadingFrom: null, carried: null, loadFailure: { key: event.key, message: event.message }, error: event.message },
        effects: [],
      };
    }
    case "saved":
      return saved(state, event);
    case "save-failed":
      return saveFailed(state, event);
    case "on-disk":
      return onDisk(state, event);
    case "gone": {
      if (event.seq !== state.seq || event.key !== state.loadedKey || !holdsSelected(state)) return same(state);
      return { state: { ...state, removed: event.key }, effects: [] };
    }
    case "library":
      return followLibrary(state, event);
    case "updated":
      return updated(state, event.updates);
    case "room-open":
      if (event.key !== state.loadedKey || !holdsSelected(state) || state.room === event.key) return same(state);
      return { state: { ...state, room: event.key }, effects: [] };
    case "room-text": {
      // Only the loaded, selected document takes its room's text.
      if (event.key !== state.loadedKey || !holdsSelected(state)) return same(state);
      return {
        state: { ...state, draftText: event.text ?? state.draftText, savedText: event.saved ?? state.savedText },
        effects: [],
      };
    }
    case "room-closed":
      return state.room === null ? same(state) : { state: { ...state, room: null }, effects: [] };
    case "changed-on-disk": {
      if (event.seq !== state.seq || event.key !== state.loadedKey || !holdsSelected(state)) return same(state);
      if (event.revision === state.revision) return same(state);
      return { state: { ...state, diskChange: { key: event.key, revision: event.revision } }, effects: [] };
    }
    case "renamed-on-disk": {
      if (event.seq !== state.seq || event.key !== state.loadedKey || !holdsSelected(state)) return same(state);
      if (state.saving !== null || state.loading || state.room !== null) return same(state);
      return { state: { ...state, savedText: event.text, revision: event.revision, diskChange: null, draftText: event.draft }, effects: [] };
    }
  }
}

const same = <Nav extends NavMove>(state: DocumentMachineState<Nav>): Step<Nav> => ({ state, effects: [] });

function answersLoad(state: DocumentMachineState<NavMove>, seq: number, key: string) {
  return state.loading && seq === state.seq && key === selectedKey(state);
}

/** The text of no document: what a selection of nothing, or of a document never read, starts from. */
function unload<Nav extends NavMove>(state: DocumentMachineState<Nav>): DocumentMachineState<Nav> {
  return {
    ...state,
    seq: state.seq + 1,
    loading: false,
    reloadingFrom: null,
    loadedKey: null,
    savedText: "",
    draftText: "",
    revision: "",
    partial: false,
    binary: null,
    diskChange: null,
    room: null,
  };
}

function select<Nav extends NavMove>(state: DocumentMachineState<Nav>, skillId: string, path: string, carry?: CarriedDraft): Step<Nav> {
  const key = documentKey(skillId, path);
  // The document already selected stays as it is, unless the selection carries a draft into it.
  if (!carry && key === selectedKey(state)) return state.carried === null ? same(state) : { state: { ...state, carried: null }, effects: [] };
  // A new selection ends whatever an earlier one carried.
  const next: DocumentMachineState<Nav> = {
    ...state,
    skillId,
    path,
    carried: carry ? { key, ...carry } : null,
    listing: state.listing?.skillId === skillId ? state.listing : null,
  };
  return load(next);
}

/** Reads the selected document; reading the one already loaded keeps its text until the answer. */
function load<Nav extends NavMove>(state: DocumentMachineState<Nav>): Step<Nav> {
  const key = selectedKey(state)!;
  const seq = state.seq + 1;
  const reloading = state.loadedKey === key;
  const next: DocumentMachineState<Nav> = {
    ...state,
    seq,
    loading: true,
    reloadingFrom: reloading ? state.draftText : null,
    pending: null,
    diskChange: null,
    loadFailure: null,
    error: null,
    // A carried draft for another document is not this load's: it ends with the switch that carried it.
    carried: state.carried !== null && state.carried.key === key ? state.carried : null,
    // The queued save was for the document as it was; a save of a document being replaced waits for it.
  };
  return { state: next, effects: [{ type: "read", seq, skillId: state.skillId!, path: state.path }] };
}

function arrived<Nav extends NavMove>(state: DocumentMachineState<Nav>, seq: number, key: string, read: ReadDocument): Step<Nav> {
  if (!answersLoad(state, seq, key)) return same(state);
  const done = { ...state, loading: false, reloadingFrom: null };
  // Read again while open: text typed meanwhile stays, and so do its saved text and revision; a
  // file that changed on disk meanwhile gets the changed-on-disk notice instead.
  if (state.reloadingFrom !== null && !read.partial && state.draftText !== state.reloadingFrom && state.loadedKey === key) {
    return afterLoad({ ...done, diskChange: read.revision !== state.revision ? { key, revision: read.revision } : null });
  }
  const carried = state.carried;
  // A file read only in part never takes a draft: nothing may stand in for its whole text.
  const takes = carried !== null && carried.key === key && !read.partial && read.binary === null;
  const next: DocumentMachineState<Nav> = {
    ...done,
    carried: null,
    loadedKey: key,
    savedText: read.text,
    draftText: takes ? carried.text : read.text,
    revision: read.revision,
    epoch: state.epoch + 1,
    partial: read.partial,
    binary: read.binary,
    removed: state.removed === key ? state.removed : null,
    room: state.room === key ? state.room : null,
  };
  const result = afterLoad(next);
  if (takes && carried.notice !== null) result.effects.unshift({ type: "notice", text: carried.notice });
  return result;
}

/** A load or a save ended: a save that waited for them runs now, with the text the editor holds. */
function afterLoad<Nav extends NavMove>(state: DocumentMachineState<Nav>): Step<Nav> {
  const queued = state.queued;
  if (queued === null || state.saving !== null || state.loading) return { state, effects: [] };
  if (queued.key !== selectedKey(state)) {
    return { state: { ...state, queued: null }, effects: queued.tickets.length > 0 ? [{ type: "answer", tickets: queued.tickets, saved: false }] : [] };
  }
  return startSave({ ...state, queued: null }, queued);
}

function apply<Nav extends NavMove>(state: DocumentMachineState<Nav>, target: Switch<Nav>): Step<Nav> {
  const cleared = { ...state, pending: null };
  if (target.kind === "nav") return { state: cleared, effects: [{ type: "navigate", move: target as Nav }] };
  if (target.kind === "skill") return select(cleared, target.skillId, target.path ?? skillMdPath, target.carry);
  const file = target as { kind: "file"; path: string; carry?: CarriedDraft };
  if (state.skillId === null) return same(cleared);
  return select(cleared, state.skillId, file.path, file.carry);
}

function save<Nav extends NavMove>(state: DocumentMachineState<Nav>, ticket: number | undefined, target: Switch<Nav> | null, anew: boolean): Step<Nav> {
  const key = selectedKey(state);
  const next = anew && key !== null ? { ...state, writeAnew: key } : state;
  const order: SaveOrder<Nav> = { target, tickets: ticket === undefined ? [] : [ticket] };
  // Asked for while a save is out or the document is being read: it waits for them, then saves
  // the text the editor holds by then.
  if (state.saving !== null || state.loading || state.queued !== null) {
    const queued = state.queued ?? { key, target: null, tickets: [] };
    return {
      state: { ...next, queued: { key: queued.key, target: target ?? queued.target, tickets: [...queued.tickets, ...order.tickets] } },
      effects: [],
    };
  }
  return startSave(next, order);
}

function startSave<Nav extends NavMove>(state: DocumentMachineState<Nav>, order: SaveOrder<Nav>): Step<Nav> {
  const { tickets, target } = order;
  const answer = (saved: boolean): DocumentEffect<Nav>[] => (tickets.length > 0 ? [{ type: "answer", tickets, saved }] : []);
  const key = selectedKey(state);
  // What is saved is the loaded document, under its own name: never a text shown for another.
  if (key === null || !writable(state)) return { state, effects: answer(false) };
  if (!isDirty(state)) {
    const done = target !== null ? apply(state, target) : same(state);
    return { state: done.state, effects: [...done.effects, ...answer(true)] };
  }
  // The file keeps the line endings it had: the editor's text has "\n" alone.
  const text = withLineEnding(state.draftText, detectLineEnding(state.savedText));
  // The notice bar asks for a name; writing the file anyway, and saying "Saved", would contradict it.
  if (state.path === skillMdPath && lacksSkillName(text)) return { state, effects: answer(false) };
  const anew = state.writeAnew === key;
  const expectedRevision = state.path === skillMdPath ? state.revision : state.revision === "" || anew ? null : state.revision;
  return {
    state: {
      ...state,
      saving: { key, skillId: state.skillId!, path: state.path, seq: state.seq, target, tickets },
      error: null,
      failedSave: null,
      // Bounded: an announcement that never came must not hide someone else's save for long.
      owed: { ...state.owed, [key]: Math.min((state.owed[key] ?? 0) + echoesPerSave, 2 * echoesPerSave) },
    },
    effects: [{ type: "save", seq: state.seq, key, skillId: state.skillId!, path: state.path, text, expectedRevision, anew }],
  };
}

function saved<Nav extends NavMove>(state: DocumentMachineState<Nav>, event: { seq: number; key: string; text: string; revision: string }): Step<Nav> {
  const running = state.saving;
  if (running === null || running.key !== event.key || running.seq !== event.seq) return same(state);
  let next: DocumentMachineState<Nav> = { ...state, saving: null };
  const effects: DocumentEffect<Nav>[] = [];
  // A document opened while the save ran keeps its own saved text and revision.
  if (event.seq === state.seq && state.loadedKey === event.key) {
    next = { ...next, savedText: event.text, revision: event.revision, removed: null };
  }
  if (state.writeAnew === event.key) {
    next = { ...next, writeAnew: null };
    // The file list shows the file again.
    effects.push({ type: "listing", skillId: running.skillId });
  }
  effects.push({ type: "notice", text: "Saved" });
  if (running.target !== null) {
    const moved = apply(next, running.target);
    next = moved.state;
    effects.push(...moved.effects);
  }
  if (running.tickets.length > 0) effects.push({ type: "answer", tickets: running.tickets, saved: true });
  const after = afterLoad(next);
  return { state: after.state, effects: [...effects, ...after.effects] };
}

function saveFailed<Nav extends NavMove>(state: DocumentMachineState<Nav>, event: { seq: number; key: string; message: string }): Step<Nav> {
  const running = state.saving;
  if (running === null || running.key !== event.key || running.seq !== event.seq) return same(state);
  // A refused save is not announced.
  const owed = (state.owed[event.key] ?? 0) - echoesPerSave;
  const rest = { ...state.owed };
  if (owed > 0) rest[event.key] = owed;
  else delete rest[event.key];
  const next: DocumentMachineState<Nav> = { ...state, saving: null, error: event.message, failedSave: event.message, owed: rest };
  const effects: DocumentEffect<Nav>[] = [];
  if (running.tickets.length > 0) effects.push({ type: "answer", tickets: running.tickets, saved: false });
  // A file removed on disk meanwhile refuses the save; the person may write it anew instead.
  if (running.path !== skillMdPath && state.writeAnew !== event.key) {
    effects.push({ type: "check-removed", seq: event.seq, key: event.key, skillId: running.skillId, path: running.path });
  }
  const after = afterLoad(next);
  return { state: after.state, effects: [...effects, ...after.effects] };
}

function onDisk<Nav extends NavMove>(
  state: DocumentMachineState<Nav>,
  event: { seq: number; key: string; since: string; revision: string; text: string },
): Step<Nav> {
  // Only the loaded, selected document is compared with the disk, and only while no load or save
  // runs: those bring their own text and revision, and a save's own change is no news.
  if (event.seq !== state.seq || event.key !== state.loadedKey || !holdsSelected(state)) return same(state);
  // A save that ran meanwhile already moved the revision on: its own change is no news.
  if (state.saving !== null || state.loading || event.since !== state.revision || event.revision === state.revision) return same(state);
  // A live room's text is not replaced by a version reaching the disk; it only moves the revision
  // the document stands on, else the disk would look changed once the room closes.
  if (state.room === event.key) return { state: { ...state, revision: event.revision, diskChange: null }, effects: [] };
  if (isDirty(state)) {
    return { state: { ...state, diskChange: { key: event.key, revision: event.revision } }, effects: [] };
  }
  return { state: { ...state, savedText: event.text, draftText: event.text, revision: event.revision, diskChange: null }, effects: [] };
}

function updated<Nav extends NavMove>(state: DocumentMachineState<Nav>, updates: readonly Updated[]): Step<Nav> {
  const key = state.loadedKey;
  if (key === null || !holdsSelected(state) || state.revision === "") return same(state);
  const owed = state.owed[key] ?? 0;
  const ours =
    updates.length > 0 &&
    updates.length <= owed &&
    updates.every(
      (update) =>
        saveReasons.has(update.reason) &&
        (update.skillId === undefined || update.skillId === state.skillId) &&
        (update.path === undefined || update.path === state.path),
    );
  if (ours) {
    const rest = { ...state.owed };
    if (owed - updates.length > 0) rest[key] = owed - updates.length;
    else delete rest[key];
    return { state: { ...state, owed: rest }, effects: [] };
  }
  return { state, effects: [{ type: "reread", seq: state.seq, key, skillId: state.skillId!, path: state.path, since: state.revision }] };
}

/**
 * The selection a fresh library keeps: the same skill while it exists, else the one open when the
 * workspace last ran (while it exists), else the first personal one, else the first.
 */
export function skillToSelect(current: string | null, skills: readonly LibrarySkill[], remembered: string | null = null): string | null {
  if (current !== null && skills.some((skill) => skill.id === current)) return current;
  if (current === null && remembered !== null && skills.some((skill) => skill.id === remembered)) return remembered;
  return (skills.find((skill) => skill.source?.kind !== "group") ?? skills[0])?.id ?? null;
}

function followLibrary<Nav extends NavMove>(
  state: DocumentMachineState<Nav>,
  library: { skills: readonly LibrarySkill[]; remembered: string | null },
): Step<Nav> {
  const next = skillToSelect(state.skillId, library.skills, library.remembered);
  if (next === state.skillId) return same(state);
  if (next === null) return step(state, { type: "clear" });
  return select(state, next, skillMdPath);
}

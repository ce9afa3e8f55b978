// The open document's machine without React: each fault the workspace once had, as the events
// that led to it, ending in the sound state; then thousands of random event sequences, checked
// after every step for text shown or saved under another document's name.
import { describe, expect, it } from "vitest";
import type { LibrarySkill } from "../../shell/snapshot";
import { documentKey, holdsSelected, initialDocumentState, isDirty, selectedKey, step } from "./documentMachine";
import type { DocumentEffect, DocumentEvent, DocumentMachineState, ReadDocument } from "./documentMachine";

type State = DocumentMachineState;
type Event = DocumentEvent;
type Effect = DocumentEffect;
/** An event, or one made from the state it meets (an answer to the latest load, say). */
type Scripted = Event | ((state: State) => Event);

const skillMd = (name: string, body = "Body.") => `---\nname: ${name}\ndescription: About ${name}\n---\n\n${body}\n`;
const text = (value: string, revision: string, more: Partial<ReadDocument> = {}): ReadDocument => ({
  text: value,
  revision,
  partial: false,
  binary: null,
  ...more,
});

/** The answer to the latest load of the selected document. */
const answer =
  (document: ReadDocument): Scripted =>
  (state) => ({ type: "read", seq: state.seq, key: selectedKey(state)!, document });
/** Selects a document and answers its load. */
const opened = (skillId: string, path: string, document: ReadDocument): Scripted[] => [{ type: "select", skillId, path }, answer(document)];
/** The answer to the save on its way. */
const saved =
  (revision: string): Scripted =>
  (state) => {
    const running = state.saving!;
    const effect = lastSave;
    return { type: "saved", seq: running.seq, key: running.key, text: effect?.key === running.key ? effect.text : state.draftText, revision };
  };
const saveFailed =
  (message: string): Scripted =>
  (state) => ({ type: "save-failed", seq: state.saving!.seq, key: state.saving!.key, message });
const edit = (value: string): Event => ({ type: "edit", text: value });

let lastSave: Extract<Effect, { type: "save" }> | null = null;

function play(events: readonly Scripted[], from: State = initialDocumentState()) {
  let state = from;
  const effects: Effect[] = [];
  lastSave = null;
  for (const scripted of events) {
    const event = typeof scripted === "function" ? scripted(state) : scripted;
    const next = step(state, event);
    state = next.state;
    effects.push(...next.effects);
    for (const effect of next.effects) if (effect.type === "save") lastSave = effect;
  }
  return { state, effects };
}

const saves = (effects: Effect[]) => effects.filter((effect): effect is Extract<Effect, { type: "save" }> => effect.type === "save");
const notices = (effects: Effect[]) => effects.flatMap((effect) => (effect.type === "notice" ? [effect.text] : []));
const answers = (effects: Effect[]) => effects.flatMap((effect) => (effect.type === "answer" ? [[effect.tickets, effect.saved]] : []));
/** What the editor shows: the selected document's draft, or nothing while another is loaded. */
const shown = (state: State) => (holdsSelected(state) ? state.draftText : null);

const alpha = skillMd("alpha");
const notes = "one\ntwo\n";

describe("each fault of the past, as the events that made it, ends sound", () => {
  it.each<[string, Scripted[], (result: ReturnType<typeof play>) => void]>([
    [
      "a version turned down in the history does not come back as a draft when its file opens later",
      [
        ...opened("a", "notes.md", text(notes, "n1")),
        edit("one\ntwo\nthree\n"),
        // "Load SKILL.md into editor" with an older version, over unsaved edits: asked, then "Stay".
        { type: "ask", target: { kind: "file", path: "SKILL.md", carry: { text: skillMd("alpha", "Old."), notice: "Loaded SKILL.md. Press Ctrl+S to save" } }, confirm: true },
        { type: "stay" },
        { type: "discard" },
        { type: "ask", target: { kind: "file", path: "SKILL.md" }, confirm: false },
        answer(text(alpha, "r1")),
      ],
      ({ state, effects }) => {
        expect([shown(state), isDirty(state), state.pending, state.carried]).toEqual([alpha, false, null, null]);
        expect(notices(effects)).toEqual([]);
      },
    ],
    [
      "a version loaded into the editor is a draft once it shows, and only then says so",
      [
        ...opened("a", "notes.md", text(notes, "n1")),
        edit("one\n"),
        { type: "ask", target: { kind: "file", path: "SKILL.md", carry: { text: skillMd("alpha", "Old."), notice: "Loaded SKILL.md" } }, confirm: true },
        { type: "discard" },
        answer(text(alpha, "r1")),
      ],
      ({ state, effects }) => {
        expect([shown(state), state.savedText, isDirty(state)]).toEqual([skillMd("alpha", "Old."), alpha, true]);
        expect(notices(effects)).toEqual(["Loaded SKILL.md"]);
      },
    ],
    [
      "a late reply after a switch does not put the first skill's text under the second's name",
      [{ type: "select", skillId: "a", path: "SKILL.md" }, { type: "select", skillId: "b", path: "SKILL.md" }, { type: "read", seq: 1, key: "a:SKILL.md", document: text(alpha, "ra") }],
      ({ state }) => {
        expect([state.skillId, state.loadedKey, shown(state), state.loading]).toEqual(["b", null, null, true]);
      },
    ],
    [
      "a failed load shows its sentence and nothing of the document before; a save then writes nothing",
      [...opened("a", "SKILL.md", text(alpha, "ra")), { type: "select", skillId: "b", path: "SKILL.md" }, (s) => ({ type: "read-failed", seq: s.seq, key: "b:SKILL.md", message: "Corvane couldn't find that skill." }), { type: "save", ticket: 1 }],
      ({ state, effects }) => {
        expect([shown(state), state.loadFailure, state.error, state.loading]).toEqual([
          null,
          { key: "b:SKILL.md", message: "Corvane couldn't find that skill." },
          "Corvane couldn't find that skill.",
          false,
        ]);
        expect(saves(effects)).toEqual([]);
        expect(answers(effects)).toEqual([[[1], false]]);
      },
    ],
    [
      "a save asked for during a reload waits for it and saves what was typed meanwhile, on the revision read",
      [...opened("a", "SKILL.md", text(alpha, "r1")), { type: "reload" }, edit(skillMd("alpha", "Mine.")), { type: "save", ticket: 1 }, answer(text(alpha, "r1"))],
      ({ state, effects }) => {
        expect(saves(effects)).toMatchObject([{ key: "a:SKILL.md", text: skillMd("alpha", "Mine."), expectedRevision: "r1" }]);
        expect([shown(state), state.diskChange]).toEqual([skillMd("alpha", "Mine."), null]);
      },
    ],
    [
      "a reload that finds the file changed keeps what was typed meanwhile, with the changed-on-disk notice",
      [...opened("a", "SKILL.md", text(alpha, "r1")), { type: "reload" }, edit(skillMd("alpha", "Mine.")), answer(text(skillMd("alpha", "Theirs."), "r2"))],
      ({ state }) => {
        expect([shown(state), state.revision, state.diskChange]).toEqual([skillMd("alpha", "Mine."), "r1", { key: "a:SKILL.md", revision: "r2" }]);
      },
    ],
    [
      '"Keep my draft" then Save writes over the disk\'s newer revision, with that revision',
      [
        ...opened("a", "SKILL.md", text(alpha, "r1")),
        edit(skillMd("alpha", "Mine.")),
        { type: "updated", updates: [{ reason: "library.changed" }] },
        { type: "on-disk", seq: 1, key: "a:SKILL.md", since: "r1", revision: "r2", text: skillMd("alpha", "Theirs.") },
        { type: "save-failed", seq: 1, key: "a:SKILL.md", message: "stale" },
        { type: "keep-draft" },
        { type: "save" },
      ],
      ({ state, effects }) => {
        expect(saves(effects)).toMatchObject([{ text: skillMd("alpha", "Mine."), expectedRevision: "r2" }]);
        expect(state.diskChange).toBeNull();
      },
    ],
    [
      "a file read only in part takes no edit, no carried draft and no save",
      [
        ...opened("a", "SKILL.md", text(alpha, "r1")),
        { type: "select", skillId: "a", path: "big.log", carry: { text: "whole text", notice: "Loaded" } },
        answer(text("first part", "sha-big", { partial: true })),
        edit("first part, changed"),
        { type: "save", ticket: 7 },
      ],
      ({ state, effects }) => {
        expect([shown(state), state.partial, state.carried]).toEqual(["first part", true, null]);
        expect(saves(effects)).toEqual([]);
        expect(notices(effects)).toEqual([]);
        expect(answers(effects)).toEqual([[[7], false]]);
      },
    ],
    [
      "a room's text for another file changes nothing",
      [
        ...opened("g:s", "SKILL.md", text(alpha, "r1")),
        { type: "room-open", key: "g:s:SKILL.md" },
        { type: "room-text", key: "g:s:notes.md", text: "the notes", saved: "the notes" },
      ],
      ({ state }) => {
        expect([shown(state), state.savedText, state.room]).toEqual([alpha, alpha, "g:s:SKILL.md"]);
      },
    ],
    [
      "a room's text keeps the document's own, and a version on disk only moves the revision it stands on",
      [
        ...opened("g:s", "SKILL.md", text(alpha, "r1")),
        { type: "room-open", key: "g:s:SKILL.md" },
        { type: "room-text", key: "g:s:SKILL.md", text: skillMd("alpha", "Shared.") },
        { type: "on-disk", seq: 1, key: "g:s:SKILL.md", since: "r1", revision: "r2", text: skillMd("alpha", "Restored.") },
        { type: "room-closed" },
      ],
      ({ state }) => {
        expect([shown(state), state.revision, state.diskChange, state.room]).toEqual([skillMd("alpha", "Shared."), "r2", null, null]);
      },
    ],
    [
      "two quick saves: the second waits and stands on the revision the first stored",
      [
        ...opened("a", "SKILL.md", text(alpha, "r1")),
        edit(skillMd("alpha", "One.")),
        { type: "save", ticket: 1 },
        edit(skillMd("alpha", "Two.")),
        { type: "save", ticket: 2 },
        saved("r2"),
      ],
      ({ state, effects }) => {
        expect(saves(effects).map((save) => [save.text, save.expectedRevision])).toEqual([
          [skillMd("alpha", "One."), "r1"],
          [skillMd("alpha", "Two."), "r2"],
        ]);
        expect(answers(effects)).toEqual([[[1], true]]);
        expect(state.saving?.tickets).toEqual([2]);
      },
    ],
    [
      "a save that waited for another belongs to its document: a draft carried into the next one is not saved by it",
      [
        ...opened("a", "SKILL.md", text(alpha, "r1")),
        edit(skillMd("alpha", "Mine.")),
        { type: "save", ticket: 1 },
        { type: "save", ticket: 2 },
        { type: "ask", target: { kind: "file", path: "notes.md", carry: { text: "an older version", notice: null } }, confirm: false },
        answer(text(notes, "n1")),
        saved("r2"),
      ],
      ({ state, effects }) => {
        expect(saves(effects).map((save) => save.key)).toEqual(["a:SKILL.md"]);
        expect(answers(effects)).toEqual([
          [[1], true],
          [[2], false],
        ]);
        expect([shown(state), isDirty(state)]).toEqual(["an older version", true]);
      },
    ],
    [
      "an empty skill name is not saved and nothing says Saved",
      [...opened("a", "SKILL.md", text(alpha, "r1")), edit(alpha.replace("name: alpha", "name: ")), { type: "save", ticket: 1 }],
      ({ effects }) => {
        expect(saves(effects)).toEqual([]);
        expect(notices(effects)).toEqual([]);
        expect(answers(effects)).toEqual([[[1], false]]);
      },
    ],
    [
      "a file removed outside while it has a draft can be written anew as that file",
      [
        ...opened("a", "notes.md", text(notes, "n1")),
        edit("one\ntwo\nmine\n"),
        { type: "save" },
        saveFailed("That file was removed since you opened it."),
        { type: "gone", seq: 1, key: "a:notes.md" },
        { type: "save", anew: true },
        saved("n2"),
      ],
      ({ state, effects }) => {
        expect(effects.filter((effect) => effect.type === "check-removed")).toHaveLength(1);
        expect(saves(effects).map((save) => [save.expectedRevision, save.anew])).toEqual([
          ["n1", false],
          [null, true],
        ]);
        expect(effects).toContainEqual({ type: "listing", skillId: "a" });
        expect([state.removed, state.writeAnew, isDirty(state), state.revision]).toEqual([null, null, false, "n2"]);
      },
    ],
    [
      "a save's reply after the person moved on leaves the new document's text alone",
      [
        ...opened("a", "SKILL.md", text(alpha, "r1")),
        edit(skillMd("alpha", "Mine.")),
        { type: "save" },
        { type: "ask", target: { kind: "skill", skillId: "b" }, confirm: false },
        answer(text(skillMd("beta"), "rb")),
        { type: "saved", seq: 1, key: "a:SKILL.md", text: skillMd("alpha", "Mine."), revision: "r2" },
      ],
      ({ state, effects }) => {
        expect([shown(state), state.savedText, state.revision]).toEqual([skillMd("beta"), skillMd("beta"), "rb"]);
        expect(notices(effects)).toEqual(["Saved"]);
      },
    ],
    [
      "Save & continue switches once the save is stored, and not when it is refused",
      [
        ...opened("a", "SKILL.md", text(alpha, "r1")),
        edit(skillMd("alpha", "Mine.")),
        { type: "ask", target: { kind: "skill", skillId: "b" }, confirm: true },
        { type: "save", ticket: 1, target: { kind: "skill", skillId: "b" } },
        saveFailed("refused"),
      ],
      ({ state, effects }) => {
        expect([state.skillId, shown(state), state.error]).toEqual(["a", skillMd("alpha", "Mine."), "refused"]);
        expect(answers(effects)).toEqual([[[1], false]]);
      },
    ],
    [
      "this window's own save is no news; a change made elsewhere is",
      [
        ...opened("a", "SKILL.md", text(alpha, "r1")),
        edit(skillMd("alpha", "Mine.")),
        { type: "save" },
        { type: "updated", updates: [{ reason: "library.save" }] },
        saved("r2"),
        { type: "updated", updates: [{ reason: "library.save", skillId: "a", path: "SKILL.md" }] },
        { type: "updated", updates: [{ reason: "library.save", skillId: "a", path: "SKILL.md" }] },
      ],
      ({ effects }) => {
        expect(effects.filter((effect) => effect.type === "reread")).toEqual([
          { type: "reread", seq: 1, key: "a:SKILL.md", skillId: "a", path: "SKILL.md", since: "r2" },
        ]);
      },
    ],
    [
      "a reread that answers after this window's save is old news",
      [
        ...opened("a", "SKILL.md", text(alpha, "r1")),
        edit(skillMd("alpha", "Mine.")),
        { type: "updated", updates: [{ reason: "library.changed" }] },
        { type: "save" },
        saved("r2"),
        { type: "on-disk", seq: 1, key: "a:SKILL.md", since: "r1", revision: "r1", text: alpha },
      ],
      ({ state }) => {
        expect([state.diskChange, state.revision, isDirty(state)]).toEqual([null, "r2", false]);
      },
    ],
    [
      "a library without the open skill moves to the first personal skill; one with none empties the document",
      [
        ...opened("a", "SKILL.md", text(alpha, "r1")),
        { type: "library", skills: [{ id: "g", name: "g", source: { kind: "group" } } as LibrarySkill, { id: "b", name: "b" } as LibrarySkill], remembered: null },
        answer(text(skillMd("beta"), "rb")),
        { type: "library", skills: [], remembered: null },
      ],
      ({ state }) => {
        expect([state.skillId, state.loadedKey, shown(state), state.listing]).toEqual([null, null, null, null]);
      },
    ],
  ])("%s", (_what, events, sound) => {
    sound(play(events));
  });
});

// ---- random sequences ---------------------------------------------------------------------

/** A small seeded generator (mulberry32), so that every run plays the same sequences. */
function generator(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, pick: <T,>(items: readonly T[]): T => items[Math.floor(next() * items.length)], chance: (p: number) => next() < p };
}

const skills = ["a", "g:s"];
const paths = ["SKILL.md", "notes.md"];
/** Every text and revision the engine and the person make names its document, so a stray one is seen. */
const owns = (key: string, value: string) => value.startsWith(`${key}|`);

/** Fails with the sequence that led here; the message is made only then. */
function check(holds: boolean, message: () => string) {
  if (!holds) throw new Error(message());
}

function randomRun(seed: number, steps: number) {
  const random = generator(seed);
  const disk = new Map<string, { text: string; revision: string }>();
  let made = 0;
  const fresh = (key: string, what: string) => `${key}|${what}${(made += 1)}`;
  const onDisk = (key: string) => {
    if (!disk.has(key)) disk.set(key, { text: fresh(key, "disk"), revision: fresh(key, "rev") });
    return disk.get(key)!;
  };
  let state = initialDocumentState();
  let outstanding: Effect[] = [];
  let tickets = 0;
  const history: string[] = [];

  const answerOf = (effect: Effect): Event | null => {
    switch (effect.type) {
      case "read": {
        const key = documentKey(effect.skillId, effect.path);
        if (random.chance(0.1)) return { type: "read-failed", seq: effect.seq, key, message: "unreadable" };
        const file = onDisk(key);
        return { type: "read", seq: effect.seq, key, document: text(file.text, file.revision, { partial: effect.path !== "SKILL.md" && random.chance(0.15) }) };
      }
      case "save": {
        if (random.chance(0.2)) return { type: "save-failed", seq: effect.seq, key: effect.key, message: "refused" };
        const revision = fresh(effect.key, "rev");
        disk.set(effect.key, { text: effect.text, revision });
        return { type: "saved", seq: effect.seq, key: effect.key, text: effect.text, revision };
      }
      case "reread": {
        const file = onDisk(effect.key);
        return { type: "on-disk", seq: effect.seq, key: effect.key, since: effect.since, revision: file.revision, text: file.text };
      }
      case "check-removed":
        return { type: "gone", seq: effect.seq, key: effect.key };
      default:
        return null;
    }
  };

  const randomEvent = (): Event => {
    const skillId = random.pick(skills);
    const path = random.pick(paths);
    const key = documentKey(skillId, path);
    const carry = random.chance(0.3) ? { text: fresh(key, "carried"), notice: null } : undefined;
    const roll = random.next();
    if (roll < 0.12) return { type: "select", skillId, path, carry };
    if (roll < 0.22) {
      // A switch to a file stays in the open skill: what it carries is that file's.
      const inOpen = documentKey(state.skillId ?? "", path);
      const target = random.chance(0.5)
        ? { kind: "skill" as const, skillId, path, carry }
        : { kind: "file" as const, path, carry: carry && { text: fresh(inOpen, "carried"), notice: null } };
      return { type: "ask", target, confirm: random.chance(0.6) };
    }
    if (roll < 0.26) return { type: random.pick(["stay", "discard", "keep-draft", "reload"] as const) };
    if (roll < 0.4) return { type: "edit", text: fresh(state.loadedKey ?? "none", "typed") };
    if (roll < 0.5) return { type: "save", ticket: (tickets += 1), anew: random.chance(0.1), target: null };
    if (roll < 0.56) {
      // Someone else writes a file, and the application says so.
      disk.set(key, { text: fresh(key, "theirs"), revision: fresh(key, "rev") });
      return { type: "updated", updates: [{ reason: "library.changed" }] };
    }
    if (roll < 0.6) return { type: "updated", updates: [{ reason: "library.save", skillId, path }] };
    if (roll < 0.64) return { type: "room-open", key };
    if (roll < 0.7) return { type: "room-text", key, text: fresh(key, "room"), saved: random.chance(0.5) ? fresh(key, "roomsaved") : undefined };
    if (roll < 0.72) return { type: "room-closed" };
    if (roll < 0.74) return { type: "library", skills: skills.filter(() => random.chance(0.7)).map((id) => ({ id, name: id }) as LibrarySkill), remembered: null };
    if (roll < 0.75) return { type: "clear" };
    if (roll < 0.76) return { type: "changed-on-disk", seq: state.seq, key, revision: fresh(key, "rev") };
    return { type: "answer-next" } as unknown as Event;
  };

  for (let count = 0; count < steps; count += 1) {
    let event = randomEvent();
    if ((event as { type: string }).type === "answer-next") {
      if (outstanding.length === 0) continue;
      // Any reply may come next: late, out of order, for a document left long ago.
      const index = Math.floor(random.next() * outstanding.length);
      const [effect] = outstanding.splice(index, 1);
      const reply = answerOf(effect);
      if (reply === null) continue;
      event = reply;
    }
    history.push(JSON.stringify(event));
    const next = step(state, event);
    state = next.state;
    for (const effect of next.effects) {
      if (effect.type === "save") {
        // No save sends a text, or stands on a revision, of another document.
        check(owns(effect.key, effect.text), () => `save of ${effect.key} sent "${effect.text}" after ${history.join("\n")}`);
        check(effect.expectedRevision === null || owns(effect.key, effect.expectedRevision), () => `save of ${effect.key} on ${effect.expectedRevision}`);
        expect(effect.key).toBe(selectedKey(state) ?? effect.key);
      }
      if (["read", "save", "reread", "check-removed"].includes(effect.type)) outstanding.push(effect);
    }
    outstanding = outstanding.slice(-12);
    // The text on screen, and the saved text beside it, belong to the selected document.
    const key = selectedKey(state);
    if (holdsSelected(state)) {
      check(owns(key!, state.draftText), () => `"${state.draftText}" shown for ${key} after ${history.join("\n")}`);
      check(owns(key!, state.savedText), () => `saved "${state.savedText}" for ${key}`);
      check(state.revision === "" || owns(key!, state.revision), () => `revision ${state.revision} for ${key}`);
    }
    // Once no read is out, the selected document is shown, or its read failed and says so.
    if (key !== null && !state.loading) {
      check(holdsSelected(state) || state.loadFailure?.key === key, () => `${key} neither shown nor failed after ${history.join("\n")}`);
    }
    // A carried draft waits only for the document its switch selected.
    if (state.carried !== null) expect(state.carried.key).toBe(key);
    if (state.pending?.kind !== "nav" && state.pending?.carry) {
      const pending = state.pending;
      const target = pending.kind === "skill" ? documentKey(pending.skillId, pending.path ?? "SKILL.md") : documentKey(state.skillId ?? "", pending.path);
      expect(owns(target, pending.carry!.text)).toBe(true);
    }
  }
  return state;
}

describe("over random event sequences", () => {
  it("the text on screen always belongs to the selected document, and no save sends another's text or revision", () => {
    for (let seed = 1; seed <= 3000; seed += 1) randomRun(seed, 60);
  });
});

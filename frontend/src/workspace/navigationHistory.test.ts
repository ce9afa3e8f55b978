import { describe, expect, it } from "vitest";
import {
  canGoBack,
  canGoForward,
  createHistory,
  currentEntry,
  dropSkillFromHistory,
  historyEntryFor,
  historyLimit,
  planNavigation,
  pushHistoryEntry,
  sameHistoryEntry,
  stepHistory,
} from "./navigationHistory";
import type { NavigationHistory, NavigationRequest } from "./navigationHistory";
import type { WorkspaceView } from "./workspaceView";

const editor = (skillId: string, filePath = "SKILL.md"): WorkspaceView => ({ kind: "editor", skillId, filePath });
const page = (kind: "settings" | "groups" | "removed" | "sync" | "devices"): WorkspaceView => ({ kind });
const versions = (skillId: string): WorkspaceView => ({ kind: "history", skillId });
const group = (groupId: string): WorkspaceView => ({ kind: "group", groupId });

const history = (index: number, ...entries: WorkspaceView[]): NavigationHistory => ({ entries, index });

describe("sameHistoryEntry", () => {
  it.each<[string, WorkspaceView | null, WorkspaceView | null, boolean]>([
    ["editor, same skill and file", editor("a"), editor("a"), true],
    ["editor, another file", editor("a"), editor("a", "notes.md"), false],
    ["editor, another skill", editor("a"), editor("b"), false],
    ["add-skill, a missing step is the first", { kind: "add-skill" } as WorkspaceView, { kind: "add-skill", step: "entry" }, true],
    ["add-skill, another step", { kind: "add-skill", step: "entry" }, { kind: "add-skill", step: "review" }, false],
    ["history of another skill", versions("a"), versions("b"), false],
    ["the same group", group("g"), group("g"), true],
    ["another group", group("g"), group("h"), false],
    ["pages of one kind", page("settings"), page("settings"), true],
    ["pages of two kinds", page("settings"), page("sync"), false],
    ["a missing entry", null, page("sync"), false],
    ["two missing entries", null, null, false],
  ])("%s", (_name, a, b, same) => {
    expect(sameHistoryEntry(a, b)).toBe(same);
    expect(sameHistoryEntry(b, a)).toBe(same);
  });
});

describe("moves through the history", () => {
  it.each<[string, NavigationHistory, (h: NavigationHistory) => NavigationHistory, NavigationHistory]>([
    ["the first push", createHistory(), (h) => pushHistoryEntry(h, editor("a")), history(0, editor("a"))],
    [
      "an entry equal to the current one changes nothing",
      history(1, editor("a"), page("settings")),
      (h) => pushHistoryEntry(h, page("settings")),
      history(1, editor("a"), page("settings")),
    ],
    [
      "an entry equal to an earlier one is still pushed",
      history(1, editor("a"), page("settings")),
      (h) => pushHistoryEntry(h, editor("a")),
      history(2, editor("a"), page("settings"), editor("a")),
    ],
    [
      "a push after going back drops the forward entries",
      history(2, editor("a"), page("settings"), page("sync"), editor("b")),
      (h) => pushHistoryEntry(h, page("groups")),
      history(3, editor("a"), page("settings"), page("sync"), page("groups")),
    ],
    [
      "back then forward returns",
      history(2, editor("a"), page("settings"), page("sync")),
      (h) => stepHistory(stepHistory(h, "back")!.history, "forward")!.history,
      history(2, editor("a"), page("settings"), page("sync")),
    ],
  ])("%s", (_name, before, move, after) => {
    const frozen = structuredClone(before);
    expect(move(before)).toEqual(after);
    expect(before).toEqual(frozen);
  });

  it("keeps the newest 80 entries, the 81st push dropping the oldest with the index at 79", () => {
    let h = createHistory();
    for (let i = 0; i < historyLimit; i += 1) h = pushHistoryEntry(h, editor(`s${i}`));
    expect(h.entries).toHaveLength(80);
    expect(h.index).toBe(79);
    h = pushHistoryEntry(h, editor("s80"));
    expect(h.entries).toHaveLength(80);
    expect(h.index).toBe(79);
    expect(h.entries[0]).toEqual(editor("s1"));
    expect(currentEntry(h)).toEqual(editor("s80"));
  });

  it("cuts to the limit after going back as well", () => {
    const h = pushHistoryEntry(history(2, editor("a"), editor("b"), editor("c"), editor("d")), editor("e"), 3);
    expect(h).toEqual(history(2, editor("b"), editor("c"), editor("e")));
  });

  it.each<[string, NavigationHistory, boolean, boolean, WorkspaceView | null]>([
    ["empty", createHistory(), false, false, null],
    ["one entry", createHistory(editor("a")), false, false, editor("a")],
    ["at the end", history(1, editor("a"), editor("b")), true, false, editor("b")],
    ["at the start", history(0, editor("a"), editor("b")), false, true, editor("a")],
    ["in the middle", history(1, editor("a"), editor("b"), editor("c")), true, true, editor("b")],
  ])("%s: back %s, forward %s", (_name, h, back, forward, current) => {
    expect(canGoBack(h)).toBe(back);
    expect(canGoForward(h)).toBe(forward);
    expect(currentEntry(h)).toEqual(current);
    expect(stepHistory(h, "back") !== null).toBe(back);
    expect(stepHistory(h, "forward") !== null).toBe(forward);
  });
});

describe("dropSkillFromHistory", () => {
  it.each<[string, NavigationHistory, NavigationHistory]>([
    [
      "merges the equal neighbours the removed entries leave and stays on the nearest earlier entry",
      history(3, page("settings"), editor("x"), versions("x"), page("settings"), editor("x", "a.md"), page("sync")),
      history(0, page("settings"), page("sync")),
    ],
    [
      "keeps the current entry when it survives",
      history(2, editor("a"), editor("x"), editor("b"), editor("x")),
      history(1, editor("a"), editor("b")),
    ],
    [
      "the current entry removed: the nearest earlier one",
      history(2, editor("a"), editor("b"), editor("x"), editor("c")),
      history(1, editor("a"), editor("b"), editor("c")),
    ],
    [
      "nothing at or before the current position survives: the first entry",
      history(1, editor("x"), versions("x"), editor("a"), editor("b")),
      history(0, editor("a"), editor("b")),
    ],
    ["nothing survives", history(1, editor("x"), versions("x")), createHistory()],
    [
      "other skills and pages stay as they are",
      history(1, editor("a"), group("g"), versions("b")),
      history(1, editor("a"), group("g"), versions("b")),
    ],
  ])("%s", (_name, before, after) => {
    const frozen = structuredClone(before);
    expect(dropSkillFromHistory(before, "x")).toEqual(after);
    expect(before).toEqual(frozen);
  });
});

describe("historyEntryFor", () => {
  it.each<[string, WorkspaceView, string | null, WorkspaceView | null]>([
    ["the editor names the open skill and file", { kind: "editor" }, "a", editor("a", "notes.md")],
    ["nothing while no skill is open", { kind: "editor" }, null, null],
    ["add-skill defaults to the first step", { kind: "add-skill" } as WorkspaceView, "a", { kind: "add-skill", step: "entry" }],
    ["history keeps its skill", versions("b"), "a", versions("b")],
    ["group keeps its group", group("g"), null, group("g")],
    ["other pages are their kind", page("devices"), "a", page("devices")],
  ])("%s", (_name, view, skillId, entry) => {
    expect(historyEntryFor(view, skillId, "notes.md")).toEqual(entry);
  });
});

describe("planNavigation", () => {
  const base: NavigationRequest = {
    history: history(1, editor("a"), page("settings"), editor("b")),
    direction: "back",
    now: 1_000,
    lastAcceptedAt: null,
    editorShown: false,
    shouldConfirmLeave: false,
    selectedSkillId: "b",
    selectedFilePath: "SKILL.md",
  };

  it.each<[string, Partial<NavigationRequest>, string]>([
    ["the first request moves", {}, "apply"],
    ["89 ms after the last accepted one is ignored", { lastAcceptedAt: 911 }, "ignore"],
    ["90 ms after it moves", { lastAcceptedAt: 910 }, "apply"],
    ["nowhere to go is ignored", { history: createHistory(editor("a")) }, "ignore"],
    ["unsaved edits in the editor ask first", { editorShown: true, shouldConfirmLeave: true }, "confirm"],
    ["unsaved edits outside the editor view do not", { editorShown: false, shouldConfirmLeave: true }, "apply"],
    [
      "a move onto the open document itself does not ask",
      { editorShown: true, shouldConfirmLeave: true, history: history(1, editor("b"), page("settings")) },
      "apply",
    ],
    [
      "another file of the open skill asks",
      { editorShown: true, shouldConfirmLeave: true, history: history(1, editor("b", "a.md"), page("settings")) },
      "confirm",
    ],
  ])("%s", (_name, change, kind) => {
    expect(planNavigation({ ...base, ...change }).kind).toBe(kind);
  });

  it("names the target history and entry", () => {
    expect(planNavigation({ ...base, direction: "forward" })).toEqual({
      kind: "apply",
      history: { entries: base.history.entries, index: 2 },
      entry: editor("b"),
    });
  });
});

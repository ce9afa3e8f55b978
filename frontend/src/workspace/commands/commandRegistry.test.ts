import { describe, expect, it } from "vitest";
import { personalSkill } from "../../test/render";
import { recordingCommands } from "./commandsTestSupport";
import type { CommandState } from "./commandRegistry";
import type { KeyCommand } from "./keyMap";
import { createHistory, pushHistoryEntry } from "../navigationHistory";

const state = (overrides: Partial<CommandState> = {}): CommandState => ({
  selectedSkill: personalSkill(),
  readOnly: false,
  activeView: { kind: "editor" },
  navHistory: createHistory(),
  ...overrides,
});

describe("the key map's commands", () => {
  it.each<[KeyCommand, unknown[]]>([
    ["back", ["nav.go", "back"]],
    ["forward", ["nav.go", "forward"]],
    ["palette", ["palette.toggle"]],
    ["sidebar", ["sidebar.toggle"]],
    ["toggle-mode", ["editor.toggleMode"]],
    ["save", ["editor.save"]],
    ["new-skill", ["skill.new"]],
    ["settings", ["view.open", { kind: "settings" }]],
    ["text-larger", ["text.size", 1]],
    ["text-smaller", ["text.size", -1]],
    ["text-reset", ["text.size", "reset"]],
  ])("%s runs %j", (key, call) => {
    const { commands, calls } = recordingCommands(state());
    commands.run(commands.commandForKey(key)!);
    expect(calls).toEqual([call]);
  });

  it("toggles a page: back from the page it opens", () => {
    const { commands, calls } = recordingCommands(state({ activeView: { kind: "settings" } }));
    commands.run("settings.toggle");
    commands.run("syncView.toggle");
    expect(calls).toEqual([["view.back"], ["view.open", { kind: "sync" }]]);
  });
});

describe("when a command applies", () => {
  const synced = personalSkill({ cloudSkillId: "cloud-a" });
  const local = personalSkill({ cloudSkillId: null });
  it.each<[string, Partial<CommandState>, (c: ReturnType<typeof recordingCommands>["commands"]) => boolean, boolean]>([
    ["a new file in the open skill", {}, (c) => c.applies("file.add", null, ""), true],
    ["a new file in a read-only open skill", { readOnly: true }, (c) => c.applies("file.add", null, ""), false],
    ["a new file with no open skill", { selectedSkill: null }, (c) => c.applies("file.add", null, ""), false],
    ["a new file in a skill a menu names", { selectedSkill: null, readOnly: true }, (c) => c.applies("file.add", local, ""), true],
    ["sharing the open synced skill", { selectedSkill: synced }, (c) => c.applies("skill.share", null, "group"), true],
    ["sharing the open local skill", { selectedSkill: local }, (c) => c.applies("skill.share", null, "group"), false],
    ["moving a local skill a menu names to a group", { selectedSkill: null }, (c) => c.applies("skill.share", local, "group"), true],
    ["going back with nothing behind", {}, (c) => c.applies("nav.back"), false],
    ["going back after a move", { navHistory: pushHistoryEntry(createHistory({ kind: "editor" }), { kind: "settings" }) }, (c) => c.applies("nav.back"), true],
    ["going forward at the newest entry", { navHistory: pushHistoryEntry(createHistory({ kind: "editor" }), { kind: "settings" }) }, (c) => c.applies("nav.forward"), false],
    ["a command without a condition", { selectedSkill: null }, (c) => c.applies("sync.now"), true],
  ])("%s", (_name, overrides, ask, expected) => {
    expect(ask(recordingCommands(state(overrides)).commands)).toBe(expected);
  });
});

import { describe, expect, it, vi } from "vitest";
import type { FollowedGroup, LibrarySkill } from "../../shell/snapshot";
import { catalogue, personalSkill } from "../../test/render";
import { skillBadge, skillPaletteItems, workspaceCommandItems } from "./paletteItems";
import type { CommandContext } from "./paletteItems";
import { recordingCommands } from "./commandsTestSupport";
import { createHistory } from "../navigationHistory";

const groups: FollowedGroup[] = [
  { groupId: "g1", name: "Platform team", active: true, skills: [{ skillId: "a" }, { skillId: "b" }] },
  { groupId: "g2", name: "Docs", active: false, skills: [{ skillId: "c" }] },
];

describe("skill items", () => {
  it.each<[string, Partial<LibrarySkill>, string, number]>([
    ["a group skill of a followed group", { source: { kind: "group", groupId: "g1" } }, "Platform team", 0],
    ["a group skill of another group", { source: { kind: "group", groupId: "gx" } }, "Group", 0],
    ["a plugin skill of a catalogue agent", { managed: "plugin", agents: ["claude"] }, "Claude", 2],
    ["an inactive plugin skill", { managed: "plugin", agents: ["claude"], active: false }, "Claude · inactive", 3],
    ["a plugin skill of an agent not in the catalogue", { managed: "plugin", agents: ["grok"] }, "Grok", 2],
    ["a plugin skill found in an agent's folder", { managed: "plugin", agents: [], folder: "/h/.codex/skills/x" }, "Codex", 2],
    ["a plugin skill of no known agent", { managed: "plugin", agents: [], folder: "/h/x" }, "Agent", 2],
    ["a synced skill", { cloudSkillId: "cloud-1" }, "Synced", 0],
    ["a local skill", { cloudSkillId: null }, "Local", 0],
    ["an inactive personal skill keeps rank 0", { active: false }, "Local", 0],
  ])("%s", (_name, overrides, badge, scopeRank) => {
    const skill = personalSkill(overrides);
    expect(skillBadge(skill, groups, catalogue)).toBe(badge);
    expect(skillPaletteItems([skill], groups, catalogue, () => {})[0]).toMatchObject({
      id: "skill:skill-a",
      label: "alpha",
      kind: "skill",
      badge,
      scopeRank,
    });
  });

  it("hints with the summary, for a group skill without one with its status, and selects the skill", () => {
    const onSelect = vi.fn();
    const [summary, groupStatus, bare] = skillPaletteItems(
      [
        personalSkill({ id: "one", summary: "Writes notes" }),
        personalSkill({ id: "two", summary: "", statusDetail: "Managed by Ada", source: { kind: "group", groupId: "g1" } }),
        personalSkill({ id: "three", summary: "", statusDetail: "Available" }),
      ],
      groups,
      catalogue,
      onSelect,
    );
    expect([summary.hint, groupStatus.hint, bare.hint]).toEqual(["Writes notes", "Managed by Ada", undefined]);
    groupStatus.run();
    expect(onSelect).toHaveBeenCalledWith("two");
  });
});

function context(overrides: Partial<CommandContext> = {}) {
  const base: CommandContext = {
    isMac: false,
    selectedSkill: personalSkill({ cloudSkillId: "cloud-a" }),
    readOnly: false,
    activeView: { kind: "editor" },
    navHistory: { entries: [{ kind: "settings" }, { kind: "sync" }, { kind: "groups" }], index: 1 },
    markdownMode: "live",
    sidebarOpen: true,
    focusMode: false,
    theme: "system",
    badgeTitle: "Up to date",
    followedGroups: groups,
    documentHeadings: [
      { level: 1, text: "Alpha", line: 5 },
      { level: 2, text: "Usage", line: 9 },
    ],
  };
  const ctx = { ...base, ...overrides };
  const { commands, calls } = recordingCommands(ctx);
  return { ctx, commands, calls };
}

describe("workspaceCommandItems", () => {
  it("lists every command in order with its texts when all apply", () => {
    const { ctx, commands } = context();
    const rows = workspaceCommandItems(ctx, commands).map((item) => [item.id, item.label, item.hint ?? "", item.shortcut ?? ""]);
    expect(rows).toEqual([
      ["heading:5:Alpha", "Alpha", "Heading 1", ""],
      ["heading:9:Usage", "Usage", "Heading 2", ""],
      ["cmd:new-skill", "Add skill (New · GitHub · Community)", "Create a skill or import from GitHub", "Ctrl+N"],
      ["cmd:add-file", "Add file to skill", "Create a supporting file in alpha", ""],
      ["cmd:history", "View version history", "alpha", ""],
      ["cmd:nav-back", "Go back", "", "Alt+←"],
      ["cmd:nav-forward", "Go forward", "", "Alt+→"],
      ["cmd:toggle-mode", "Edit raw Markdown", "", "Ctrl+E"],
      ["cmd:toggle-sidebar", "Hide sidebar", "", "Ctrl+\\"],
      ["cmd:sync-sheet", "Sync & Account", "Up to date", ""],
      ["cmd:group:g1", "Group: Platform team", "Active · 2 skills", ""],
      ["cmd:group:g2", "Group: Docs", "Paused · 1 skill", ""],
      ["cmd:groups", "Followed groups", "Manage group sync, agents, or create a group", ""],
      ["cmd:devices-hub", "Devices & Private Hub", "Manage connected computers or pair an SSH Hub", ""],
      ["cmd:focus", "Turn on Focus mode", "Dim surrounding paragraphs while writing", ""],
      ["cmd:removed", "Recently removed skills", "Restore a previously removed skill", ""],
      ["cmd:settings", "Settings", "Appearance, agents, GitHub token, updates, and recovery", "Ctrl+,"],
      ["cmd:welcome", "Show welcome walkthrough", "Replay the onboarding tour and skill sync setup", ""],
      ["cmd:share", "Share or publish skill", "alpha", ""],
      ["cmd:sync", "Sync now", "Up to date", ""],
      ["cmd:theme", "Appearance: system (cycle)", "", ""],
      ["cmd:open-folder", "Reveal skill folder", "/skills/alpha", ""],
    ]);
    expect(workspaceCommandItems(ctx, commands).every((item) => item.kind === (item.id.startsWith("heading:") ? "heading" : "command"))).toBe(true);
    expect(workspaceCommandItems(ctx, commands).every((item) => item.scopeRank === undefined)).toBe(true);
  });

  it("keeps macOS key hints on macOS", () => {
    const { ctx, commands } = context({ isMac: true });
    const shortcuts = workspaceCommandItems(ctx, commands).flatMap((item) => (item.shortcut ? [item.shortcut] : []));
    expect(shortcuts).toEqual(["⌘N", "⌘[", "⌘]", "⌘E", "⌘\\", "⌘,"]);
  });

  it("leaves out what does not apply: no skill, no history, no headings", () => {
    const { ctx, commands } = context({
      selectedSkill: null,
      navHistory: createHistory({ kind: "settings" }),
      documentHeadings: [],
      followedGroups: [],
      markdownMode: "raw",
      sidebarOpen: false,
      focusMode: true,
      theme: "dark",
      badgeTitle: null,
    });
    expect(workspaceCommandItems(ctx, commands).map((item) => `${item.id} ${item.label} ${item.hint ?? ""}`.trim())).toEqual([
      "cmd:new-skill Add skill (New · GitHub · Community) Create a skill or import from GitHub",
      "cmd:toggle-mode Switch to live preview",
      "cmd:toggle-sidebar Show sidebar",
      "cmd:sync-sheet Sync & Account Check sync status",
      "cmd:groups Followed groups Manage group sync, agents, or create a group",
      "cmd:devices-hub Devices & Private Hub Manage connected computers or pair an SSH Hub",
      "cmd:focus Turn off Focus mode Dim surrounding paragraphs while writing",
      "cmd:removed Recently removed skills Restore a previously removed skill",
      "cmd:settings Settings Appearance, agents, GitHub token, updates, and recovery",
      "cmd:welcome Show welcome walkthrough Replay the onboarding tour and skill sync setup",
      "cmd:sync Sync now Check for updates",
      "cmd:theme Appearance: dark (cycle)",
    ]);
  });

  it("offers no new file for a read-only skill and no sharing for a local one", () => {
    const { ctx, commands } = context({ readOnly: true, selectedSkill: personalSkill({ cloudSkillId: null }) });
    const ids = workspaceCommandItems(ctx, commands).map((item) => item.id);
    expect(ids).not.toContain("cmd:add-file");
    expect(ids).not.toContain("cmd:share");
    expect(ids).toContain("cmd:history");
  });

  it("runs each command's operation", () => {
    const { ctx, commands, calls } = context({ activeView: { kind: "history", skillId: "skill-a" } });
    const items = new Map(workspaceCommandItems(ctx, commands).map((item) => [item.id, item]));
    expect(items.get("cmd:history")?.label).toBe("Back to editor");
    for (const id of ["heading:9:Usage", "cmd:history", "cmd:nav-back", "cmd:group:g2", "cmd:removed", "cmd:open-folder"]) {
      items.get(id)!.run();
    }
    expect(calls).toEqual([
      ["editor.focusLine", 9],
      ["view.back"],
      ["nav.go", "back"],
      ["view.open", { kind: "group", groupId: "g2" }],
      ["view.open", { kind: "removed" }],
      ["folder.reveal", "/skills/alpha"],
    ]);
  });

  it("opens the history of the selected skill from another view", () => {
    const { ctx, commands, calls } = context({ activeView: { kind: "history", skillId: "other" } });
    const history = workspaceCommandItems(ctx, commands).find((item) => item.id === "cmd:history")!;
    expect(history.label).toBe("View version history");
    history.run();
    expect(calls).toEqual([["skill.history", "skill-a"]]);
  });
});

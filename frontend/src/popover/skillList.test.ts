import { describe, expect, it } from "vitest";
import type { AgentAvailability, AgentCatalogEntry, LibrarySkill } from "../shell/snapshot";
import type { SkillSyncLabel } from "../status/projection";
import {
  agentStateLabel,
  agentSummary,
  agentTileModel,
  autoExpandedSkill,
  filterPopoverSkills,
  joinAgentNames,
  lockReason,
  popoverSkillItems,
} from "./skillList";
import type { AgentTileState } from "./skillList";

const agent = (id: string, name = id[0].toUpperCase() + id.slice(1)): AgentCatalogEntry => ({
  id,
  name,
  configured: true,
  reloadHint: "",
  supportsGroupToggle: true,
  skillsDir: `.${id}/skills`,
});
const [claude, codex, pi, cursor, grok] = ["claude", "codex", "pi", "cursor", "grok"].map((id) => agent(id));

const on = (canChange = true): AgentAvailability => ({ state: "on", detail: "", canChange });
const off = (canChange = true): AgentAvailability => ({ state: "off", detail: "", canChange });
const notConfigured: AgentAvailability = { state: "not_configured", detail: "", canChange: false };
const tile = (entry: AgentCatalogEntry, availability: AgentAvailability): AgentTileState => ({ agent: entry, availability });

const skill = (name: string, over: Partial<LibrarySkill> = {}): LibrarySkill => ({
  id: `id-${name}`,
  name,
  summary: `About ${name}`,
  folder: `/skills/${name}`,
  managed: "none",
  source: null,
  ...over,
});

const synced: SkillSyncLabel = {
  synced: true,
  badge: { title: "Synced", icon: "cloud-check", tone: "good", help: "Kept the same on your computers" },
};
const groupLabel: SkillSyncLabel = {
  synced: false,
  badge: { title: "Synced · Eng", icon: "cloud-check", tone: "good", help: "Kept in sync by Eng." },
};
const localOnly: SkillSyncLabel = { synced: false, badge: null };

/** Items of skills whose name tells their kind: "synced …", "group …" or anything else (local). */
function items(skills: LibrarySkill[]) {
  return popoverSkillItems(
    skills,
    (s) => s.managed === "collection" && s.source?.kind === "group",
    (s) => (s.name.startsWith("synced") ? synced : s.managed === "collection" ? groupLabel : localOnly),
  );
}
const fromGroup = (name: string) =>
  skill(name, { managed: "collection", source: { kind: "group", groupId: "g", skillId: `g-${name}` } });

describe("popoverSkillItems", () => {
  it.each([
    ["a synced skill, then a group skill, then a local one, whatever their names", [skill("a-local"), fromGroup("b-group"), skill("synced z")], ["synced z", "b-group", "a-local"]],
    ["digit runs as numbers", [skill("note 10"), skill("note 2"), skill("note 1")], ["note 1", "note 2", "note 10"]],
    ["case and accents ignored", [skill("Éclair"), skill("banana"), skill("apple"), skill("Dune")], ["apple", "banana", "Dune", "Éclair"]],
    ["a managed skill that is not from a group is left out", [skill("kept"), skill("dropped", { managed: "collection" })], ["kept"]],
  ])("orders %s", (_case, skills, names) => {
    expect(items(skills).map((item) => item.skill.name)).toEqual(names);
  });

  it("ranks by the sync label and the group link and carries the label's badge", () => {
    const ranked = items([skill("synced a"), fromGroup("team"), skill("solo")]);
    expect(ranked.map((item) => [item.id, item.rank, item.badge?.title ?? null])).toEqual([
      ["id-synced a", 0, "Synced"],
      ["id-team", 1, "Synced · Eng"],
      ["id-solo", 2, null],
    ]);
  });
});

describe("filterPopoverSkills and autoExpandedSkill", () => {
  const list = items([skill("review-pr", { summary: "Check PULL requests" }), skill("sql-safety"), skill("deploy")]);
  it.each([
    ["", ["deploy", "review-pr", "sql-safety"]],
    ["   ", ["deploy", "review-pr", "sql-safety"]],
    ["  SQL ", ["sql-safety"]],
    ["pull", ["review-pr"]],
    ["e", ["deploy", "review-pr", "sql-safety"]],
    ["nothing", []],
  ])("query %j keeps %j", (query, names) => {
    expect(filterPopoverSkills(list, query).map((item) => item.skill.name)).toEqual(names);
  });

  it.each([
    ["sql", "id-review-pr", "id-sql-safety"],
    ["", "id-review-pr", "id-review-pr"],
    ["", null, null],
    ["e", "id-deploy", "id-deploy"],
    ["e", null, null],
    ["nothing", "id-deploy", "id-deploy"],
  ])("query %j with %j opened opens %j", (query, opened, expected) => {
    expect(autoExpandedSkill(query, filterPopoverSkills(list, query), opened)).toBe(expected);
  });
});

describe("agent summaries and names", () => {
  it.each([
    [[], 0, ""],
    [["Claude"], 0, ""],
    [[], 5, "Off"],
    [["Claude"], 5, "Claude"],
    [["Claude", "Codex"], 5, "Claude, Codex"],
    [["Claude", "Codex"], 2, "Claude, Codex"],
    [["Claude", "Codex", "Pi"], 5, "3 of 5"],
    [["Claude", "Codex", "Pi", "Cursor", "Grok"], 5, "All 5"],
  ])("agentSummary(%j, %i) is %j", (names, total, expected) => {
    expect(agentSummary(names, total)).toBe(expected);
  });

  it.each([
    [[], ""],
    [[claude], "Claude"],
    [[claude, codex], "Claude and Codex"],
    [[claude, codex, pi], "Claude, Codex and Pi"],
    [[claude, codex, pi, cursor], "Claude, Codex, Pi and Cursor"],
  ])("joinAgentNames of %# names", (agents, expected) => {
    expect(joinAgentNames(agents)).toBe(expected);
  });

  it.each([
    ["on", "On"],
    ["off", "Off"],
    ["not_configured", "Not configured"],
    ["unknown", "Couldn't verify"],
    ["sideways", "Couldn't verify"],
  ])("agentStateLabel(%j) is %j", (state, label) => {
    expect(agentStateLabel(state)).toBe(label);
  });
});

describe("agentTileModel", () => {
  const names = (agents: readonly { name: string }[]) => agents.map((a) => a.name);
  const ids = (entries: readonly AgentTileState[]) => entries.map((e) => e.agent.id);

  it.each([
    {
      name: "fixed agents: only the using agents, as a passive line",
      input: { entries: [tile(claude, on(false)), tile(codex, off(false))], offersSwitches: false, agentsFixed: true, isGroupSkill: false, usingAgents: [claude] },
      switchable: [],
      passive: ["Claude"],
      locked: [],
      summary: "Claude",
      active: true,
    },
    {
      name: "fixed agents that nobody uses",
      input: { entries: [tile(claude, off(false))], offersSwitches: true, agentsFixed: true, isGroupSkill: false, usingAgents: [] },
      switchable: [],
      passive: [],
      locked: [],
      summary: "Off",
      active: false,
    },
    {
      name: "no switch offered: the total counts the using agents when they outnumber the entries",
      input: { entries: [tile(claude, on(false))], offersSwitches: false, agentsFixed: false, isGroupSkill: false, usingAgents: [claude, codex, pi] },
      switchable: [],
      passive: ["Claude", "Codex", "Pi"],
      locked: [],
      summary: "All 3",
      active: true,
    },
    {
      name: "group skill: every entry is a tile, changeable or not",
      input: { entries: [tile(claude, on()), tile(codex, off(false)), tile(pi, on())], offersSwitches: true, agentsFixed: false, isGroupSkill: true, usingAgents: [] },
      switchable: ["claude", "codex", "pi"],
      passive: [],
      locked: [],
      summary: "Claude, Pi",
      active: true,
    },
    {
      name: "personal skill: one tile, two on without a switch, one locked off, one not configured",
      input: {
        entries: [tile(claude, on()), tile(codex, on(false)), tile(cursor, on(false)), tile(pi, off(false)), tile(grok, notConfigured)],
        offersSwitches: true,
        agentsFixed: false,
        isGroupSkill: false,
        usingAgents: [claude],
      },
      switchable: ["claude"],
      passive: ["Codex", "Cursor"],
      locked: ["pi"],
      summary: "3 of 5",
      active: true,
    },
    {
      name: "personal skill with every agent off",
      input: { entries: [tile(claude, off()), tile(codex, off())], offersSwitches: true, agentsFixed: false, isGroupSkill: false, usingAgents: [] },
      switchable: ["claude", "codex"],
      passive: [],
      locked: [],
      summary: "Off",
      active: false,
    },
  ])("$name", ({ input, switchable, passive, locked, summary, active }) => {
    const model = agentTileModel(input);
    expect(ids(model.switchable)).toEqual(switchable);
    expect(names(model.passiveActive)).toEqual(passive);
    expect(ids(model.lockedOff)).toEqual(locked);
    expect(model.summary).toBe(summary);
    expect(model.hasActiveAgent).toBe(active);
  });
});

describe("lockReason", () => {
  const mine = skill("notes", { id: "mine", folder: "/home/me/.agents/skills/notes" });
  const rename =
    "Another of your skills is also called notes, and Claude would switch both. Rename one to choose them separately.";
  const ownSettings = (name: string) => `${name} decides this from its own settings. Change it in ${name}.`;

  it.each([
    ["a switchable agent", claude, off(true), false, [mine], null],
    ["fixed agents (the row already says so)", claude, off(false), true, [mine], null],
    ["claude without a namesake", claude, off(false), false, [mine], ownSettings("Claude")],
    ["claude with a namesake in another folder", claude, off(false), false, [mine, skill("notes", { id: "other", folder: "/home/me/.claude/skills/notes" })], rename],
    ["claude with a namesake in the same folder", claude, off(false), false, [mine, skill("notes", { id: "other", folder: "/home/me/.agents/skills/notes/" })], ownSettings("Claude")],
    ["claude with a managed namesake", claude, off(false), false, [mine, skill("notes", { id: "other", folder: "/g/notes", managed: "collection" })], ownSettings("Claude")],
    ["claude beside a skill of another name", claude, off(false), false, [mine, skill("notes-2", { id: "other", folder: "/x/notes-2" })], ownSettings("Claude")],
    ["another agent despite a namesake", codex, off(false), false, [mine, skill("notes", { id: "other", folder: "/x/notes" })], ownSettings("Codex")],
  ])("%s", (_case, entry, availability, agentsFixed, allSkills, expected) => {
    expect(lockReason({ skill: mine, agent: entry, availability, agentsFixed, allSkills })).toBe(expected);
  });
});

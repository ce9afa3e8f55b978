import { describe, expect, it } from "vitest";
import {
  agentAvailabilityTitle,
  agentDisplayName,
  agentRowHint,
  librarySections,
  managedByName,
  nameCounts,
  sectionHeads,
  skillAgentOf,
} from "./librarySections";
import type { FollowedGroup, LibrarySkill, Snapshot } from "../shell/snapshot";
import { previewSnapshot } from "../shell/preview/samples";
import type { PreviewState } from "../shell/mode";

const skill = (name: string, overrides: Partial<LibrarySkill> = {}): LibrarySkill => ({
  id: `id-${name}`,
  name,
  folder: `/skills/${name}`,
  managed: "none",
  ...overrides,
});
const groupSkill = (name: string, groupId: string, statusDetail?: string): LibrarySkill =>
  skill(name, { managed: "collection", statusDetail, source: { kind: "group", groupId, skillId: `g-${name}` } });

function snapshotOf(skills: LibrarySkill[], options: { signedIn?: boolean; groups?: FollowedGroup[]; cloud?: object[] } = {}): Snapshot {
  return {
    hostAvailable: true,
    hostError: null,
    status: { account: { signedIn: options.signedIn ?? false }, sync: { cloud: (options.cloud ?? []) as never } },
    library: { skills },
    follows: { groups: options.groups ?? [] },
    service: null,
  };
}

const heads = (snapshot: Snapshot) => sectionHeads(librarySections(snapshot)).map((head) => `${head.title} ${head.count}`);

describe("librarySections", () => {
  it.each<[PreviewState, string[]]>([
    ["default", ["Synced 3", "Local only 2", "Engineering 1", "Operations 1"]],
    ["signed-out", ["Skills 5", "Engineering 1", "Operations 1"]],
    ["empty", ["Skills 0"]],
    ["attention", ["Synced 3", "Local only 3", "Engineering 1", "Operations 1"]],
  ])("the %s sample shows %j", (state, expected) => {
    expect(heads(previewSnapshot(state, 0))).toEqual(expected);
  });

  it("sorts every list by name without case or accents", () => {
    const sections = librarySections(snapshotOf([skill("beta"), skill("Écho"), skill("alpha"), skill("delta")]));
    expect(sections.local.map((s) => s.name)).toEqual(["alpha", "beta", "delta", "Écho"]);
  });

  it.each<[string, FollowedGroup[], LibrarySkill[], string[]]>([
    ["the followed group's name wins", [{ groupId: "g1", name: "Design", visibility: "public" }], [groupSkill("x", "g1", "Managed by Someone")], ["Design public"]],
    ["else the first skill's Managed by, trimmed, in any case", [], [groupSkill("z", "g1", "MANAGED BY  Ops team "), groupSkill("a", "g1", "Managed by Other")], ["Ops team none"]],
    ["else Followed group", [], [groupSkill("a", "g1", "Available")], ["Followed group none"]],
    ["Managed by without white space after it is no name", [], [groupSkill("a", "g1", "Managed byX")], ["Followed group none"]],
    [
      "sections are sorted by name",
      [{ groupId: "g2", name: "alpha", visibility: "private" }],
      [groupSkill("a", "g1", "Managed by Zeta"), groupSkill("b", "g2")],
      ["alpha private", "Zeta none"],
    ],
  ])("group naming: %s", (_, groups, skills, expected) => {
    const sections = librarySections(snapshotOf(skills, { signedIn: true, groups }));
    expect(sections.groups.map((group) => `${group.name} ${group.visibility ?? "none"}`)).toEqual(expected);
  });

  it("splits built-in skills into active and inactive, whatever their cloud link", () => {
    const sections = librarySections(
      snapshotOf(
        [
          skill("p1", { managed: "plugin" }),
          skill("p2", { managed: "builtin", active: false }),
          skill("p3", { managed: "agent", active: true, cloudSkillId: "c" }),
          skill("mine", { managed: "collection" }),
        ],
        { signedIn: true },
      ),
    );
    expect(sections.builtInActive.map((s) => s.name)).toEqual(["p1", "p3"]);
    expect(sections.builtInInactive.map((s) => s.name)).toEqual(["p2"]);
    expect(sections.local.map((s) => s.name)).toEqual(["mine"]);
  });

  it.each([
    [true, ["Synced 1", "Local only 1", "In your account 2"]],
    [false, ["Skills 2"]],
  ])("signed in %s: synced and local by the cloud link; account entries only while signed in", (signedIn, expected) => {
    const snapshot = snapshotOf([skill("linked", { cloudSkillId: "c1" }), skill("here")], {
      signedIn,
      cloud: [
        { skillId: "c1", displayName: "linked", state: "active" },
        { skillId: "c3", displayName: "zulu", state: "active" },
        { skillId: "c2", displayName: "Alpha", state: "active" },
        { skillId: "c4", displayName: "gone", state: "deleted" },
      ],
    });
    expect(heads(snapshot)).toEqual(expected);
    if (signedIn) expect(librarySections(snapshot).account.map((entry) => entry.displayName)).toEqual(["Alpha", "zulu"]);
  });

  it("counts the From agents section by its active skills, or all when none is active", () => {
    expect(heads(snapshotOf([skill("a", { managed: "plugin" }), skill("b", { managed: "plugin", active: false })]))).toEqual([
      "Skills 0",
      "From agents 1",
    ]);
    expect(heads(snapshotOf([skill("b", { managed: "plugin", active: false }), skill("c", { managed: "plugin", active: false })]))).toEqual([
      "Skills 0",
      "From agents 2",
    ]);
  });

  it("reads a snapshot without a library as empty", () => {
    expect(heads({ hostAvailable: false, hostError: "x", status: null, library: null, follows: null, service: null })).toEqual(["Skills 0"]);
  });
});

describe("skillAgentOf", () => {
  it.each<[string, Partial<LibrarySkill>, string | null]>([
    ["the first agent id wins", { agents: ["codex", "claude"], folder: "/home/a/.claude/skills/x" }, "codex"],
    ["then the plugin's agent", { plugin: { agent: "grok" }, folder: "/home/a/.claude/skills/x" }, "grok"],
    ["then a folder segment", { folder: "/home/a/.claude/skills/x" }, "claude"],
    ["segments compare without case", { folder: "C:\\Users\\A\\.Codex\\skills\\x" }, "codex"],
    [".gemini is Antigravity", { folder: "/home/a/.gemini/config/skills/x" }, "antigravity"],
    ["so is a folder named antigravity", { folder: "/opt/Antigravity/skills/x" }, "antigravity"],
    ["the table's order decides, not the path's", { folder: "/home/.cursor/.claude/x" }, "claude"],
    ["only whole segments count", { folder: "/home/a/my.claude/skills/x" }, null],
    ["no clue gives none", { folder: "/skills/x" }, null],
    ["an empty agent list falls through", { agents: [], folder: "/x/.pi/agent/skills/y" }, "pi"],
  ])("%s", (_, overrides, agent) => {
    expect(skillAgentOf(skill("x", overrides))).toBe(agent);
  });

  it("names agents from the catalogue, else by the id in capitals", () => {
    const catalog = [{ id: "claude", name: "Claude Code", configured: true, reloadHint: "", supportsGroupToggle: true, skillsDir: "" }];
    expect(agentDisplayName("claude", catalog)).toBe("Claude Code");
    expect(agentDisplayName("opencode", catalog)).toBe("Opencode");
  });
});

describe("agent rows", () => {
  const twice = new Map([["review", 2]]);
  it.each<[string, Partial<LibrarySkill>, ReadonlyMap<string, number>, string | null]>([
    ["no hint for a name shown once", { plugin: { name: "tools" } }, new Map([["review", 1]]), null],
    ["the plugin's name when it differs", { plugin: { name: "tools", provider: "acme" } }, twice, "tools"],
    ["the provider when the plugin has the skill's name", { plugin: { name: "Review", provider: "acme", version: "1.2" } }, twice, "acme"],
    ["the version without a provider", { plugin: { name: "review", version: "1.2" } }, twice, "1.2"],
    ["without a plugin name, a plugin cache source reads cache", { browseSources: ["  ~/.claude/plugin cache/x "] }, twice, "cache"],
    ["a system source reads built-in", { browseSources: ["System skills"] }, twice, "built-in"],
    ["other sources read as written, trimmed", { browseSources: [" project "] }, twice, "project"],
  ])("%s", (_, overrides, names, hint) => {
    expect(agentRowHint(skill("review", { managed: "plugin", ...overrides }), names)).toBe(hint);
  });

  it("counts names among the rows shown", () => {
    expect(nameCounts([skill("a"), skill("b"), skill("a")])).toEqual(new Map([["a", 2], ["b", 1]]));
  });

  it.each<[Partial<LibrarySkill>, string]>([
    [{ agents: ["claude"] }, "Active in Claude"],
    [{ agents: ["claude"], active: false, availability: "older" }, "Older cached version in Claude · not active"],
    [{ agents: ["claude"], active: false, availability: "cached", plugin: { name: "kit", provider: "acme" } }, "Cached in Claude · not enabled · kit@acme"],
    [{ agents: ["zed"], active: false, availability: "disabled" }, "Disabled in Zed"],
    [{ agents: ["claude"], active: false }, "Not active in Claude"],
    [{}, "Active in agent"],
    [{ active: false, availability: "older" }, "Older cached version · not active"],
    [{ active: false, availability: "cached", plugin: { name: "kit" } }, "Cached plugin · not enabled · kit"],
    [{ active: false, availability: "disabled" }, "Disabled"],
    [{ active: false }, "Not active"],
  ])("%j is titled %s", (overrides, title) => {
    const catalog = [{ id: "claude", name: "Claude", configured: true, reloadHint: "", supportsGroupToggle: true, skillsDir: "" }];
    expect(agentAvailabilityTitle(skill("x", { managed: "plugin", ...overrides }), catalog)).toBe(title);
  });

  it("managedByName", () => {
    expect(managedByName("Managed by Engineering")).toBe("Engineering");
    expect(managedByName("Available")).toBeNull();
    expect(managedByName(undefined)).toBeNull();
  });
});

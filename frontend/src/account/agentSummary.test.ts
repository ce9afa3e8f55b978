import { describe, expect, it } from "vitest";
import type { FollowedGroup, LibrarySkill, Snapshot } from "../shell/snapshot";
import { projectStatus } from "../status/projection";
import { agent, personalSkill } from "../test/render";
import { agentForAllSummary, notConnectedNote } from "./agentSummary";

const claude = agent("claude", "Claude");
const on = { state: "on", detail: "Linked", canChange: true };
const off = { state: "off", detail: "Not linked yet", canChange: true };
const fixed = { state: "off", detail: "  Claude can't read this folder  ", canChange: false };

const skill = (id: string, name: string, claudeAvailability: LibrarySkill["agentAvailability"] | null, extra: Partial<LibrarySkill> = {}) =>
  personalSkill({ id, name, agents: [], agentAvailability: claudeAvailability ?? undefined, ...extra });

const groupSkill = (id: string, name: string, groupId: string, extra: Partial<LibrarySkill> = {}) =>
  skill(id, name, { claude: fixed }, { source: { kind: "group", groupId, skillId: `g-${id}` }, managed: "none", installName: name, ...extra });

const team: FollowedGroup = {
  groupId: "grp-team",
  name: "Team",
  active: true,
  connection: { notConnected: ["Other: not it", "STYLE-guide: Claude has no skills folder yet", "bare: "] },
};
const paused: FollowedGroup = { groupId: "grp-paused", name: "Paused", active: false };

describe("agentForAllSummary without a projection", () => {
  it.each([
    ["an enabled personal skill", [skill("a", "a", { claude: on })], [], { enabledCount: 1, canEnableCount: 0, unlinked: [] }],
    ["one that could be enabled", [skill("a", "a", { claude: off })], [], { enabledCount: 0, canEnableCount: 1, unlinked: [] }],
    [
      "an inactive skill counts nowhere",
      [skill("a", "a", { claude: off }, { active: false })],
      [],
      { enabledCount: 0, canEnableCount: 0, unlinked: [] },
    ],
    [
      "managed skills count nowhere",
      (["builtin", "plugin", "agent"] as const).map((managed) => skill(managed, managed, { claude: fixed }, { managed })),
      [],
      { enabledCount: 0, canEnableCount: 0, unlinked: [] },
    ],
    [
      "a skill of a paused group counts nowhere",
      [groupSkill("p", "p", "grp-paused")],
      [paused],
      { enabledCount: 0, canEnableCount: 0, unlinked: [] },
    ],
    [
      "without an availability entry the agents list decides",
      [skill("a", "a", null, { agents: ["claude"] }), skill("b", "b", null, { agents: ["codex"] })],
      [],
      { enabledCount: 1, canEnableCount: 0, unlinked: [{ skillId: "b", skillName: "b", reason: "Not linked to Claude on this computer." }] },
    ],
    [
      "the availability detail is the reason, trimmed",
      [skill("a", "a", { claude: fixed })],
      [],
      { enabledCount: 0, canEnableCount: 0, unlinked: [{ skillId: "a", skillName: "a", reason: "Claude can't read this folder" }] },
    ],
    [
      "the group's note wins, matched without regard to case; an empty note stands whole",
      [groupSkill("s", "style-guide", "grp-team"), groupSkill("b", "bare", "grp-team"), groupSkill("n", "none", "grp-team")],
      [team],
      {
        enabledCount: 0,
        canEnableCount: 0,
        unlinked: [
          { skillId: "b", skillName: "bare", reason: "bare:" },
          { skillId: "n", skillName: "none", reason: "Claude can't read this folder" },
          { skillId: "s", skillName: "style-guide", reason: "Claude has no skills folder yet" },
        ],
      },
    ],
  ] as const)("%s", (_name, skills, groups, expected) => {
    const summary = agentForAllSummary(claude, skills as readonly LibrarySkill[], groups as readonly FollowedGroup[], null);
    expect(summary).toEqual({ agentId: "claude", eligibleCount: expected.enabledCount + expected.canEnableCount, ...expected });
  });

  it("sorts the unlinked skills by name in the user's locale, numbers in order and accents ignored", () => {
    const names = ["skill-10", "Émile", "skill-2", "emil", "beta"];
    const summary = agentForAllSummary(claude, names.map((name) => skill(name, name, { claude: fixed })), [], null);
    expect(summary.unlinked.map((entry) => entry.skillName)).toEqual(["beta", "emil", "Émile", "skill-2", "skill-10"]);
  });

  it("the cursor agent is summed like any other (its row decides what to offer)", () => {
    const cursor = agent("cursor", "Cursor");
    const summary = agentForAllSummary(cursor, [skill("a", "a", { cursor: off })], [], null);
    expect(summary.canEnableCount).toBe(1);
  });
});

describe("agentForAllSummary with a projection", () => {
  const snapshot = (skills: LibrarySkill[], groups: FollowedGroup[]): Snapshot => ({
    hostAvailable: true,
    hostError: null,
    capabilities: ["library.active"],
    status: { account: { signedIn: true } },
    library: { agentCatalog: [claude], skills },
    follows: { groups },
    service: null,
  });

  it("a skill without an entry for the agent is unknown there: not linked, with the update sentence", () => {
    const skills = [skill("a", "a", {}), skill("b", "b", { claude: on })];
    const projection = projectStatus(snapshot(skills, []), false);
    expect(agentForAllSummary(claude, skills, [], projection)).toMatchObject({
      enabledCount: 1,
      canEnableCount: 0,
      unlinked: [{ skillId: "a", reason: "Update Corvane to verify and change availability for each agent." }],
    });
    // Without the projection the agents list decides for the same skill.
    expect(agentForAllSummary(claude, [skill("a", "a", undefined as never, { agents: ["claude"] })], [], null).enabledCount).toBe(1);
  });
});

describe("notConnectedNote", () => {
  it.each([
    ["STYLE-guide", "Claude has no skills folder yet"],
    ["  style-guide  ", "Claude has no skills folder yet"],
    ["bare", "bare: "],
    ["missing", null],
    ["", null],
  ])("%s gives %s", (installName, expected) => {
    expect(notConnectedNote(team, installName)).toBe(expected);
  });
});

import { describe, expect, it } from "vitest";
import type { AgentCatalogEntry, EngineStatus, FollowedGroup, LibrarySkill, Snapshot } from "../shell/snapshot";
import { previewSnapshot, sampleAgentCatalog } from "../shell/preview/samples";
import { serviceWebAddress } from "../shell/service";
import { buildAttentionItems, projectStatus, relativeTime, skillFailureSentence, websiteUrlFor } from "./projection";

const now = 1_700_000_000_000;

/** A signed-in, quiet snapshot; `status` and the rest are merged one level deep. */
function snapshot(
  parts: {
    hostAvailable?: boolean;
    signedIn?: boolean;
    account?: Record<string, unknown>;
    status?: Partial<EngineStatus>;
    sync?: Record<string, unknown>;
    skills?: LibrarySkill[];
    groups?: FollowedGroup[];
    capabilities?: string[];
    catalog?: AgentCatalogEntry[];
    issuer?: string;
  } = {},
): Snapshot {
  return {
    hostAvailable: parts.hostAvailable ?? true,
    hostError: null,
    issuer: parts.issuer ?? "https://corvane.test/",
    capabilities: parts.capabilities ?? ["sync.receive", "groups.skill.agents", "library.active"],
    status: {
      account: {
        signedIn: parts.signedIn ?? true,
        account: { displayName: "Ada Lovelace" },
        ...parts.account,
      },
      sync: { paused: false, lastCompletedAt: now - 60_000, skills: [], cloud: [], pending: [], ...parts.sync },
      ...parts.status,
    },
    library: { agentCatalog: parts.catalog ?? sampleAgentCatalog, skills: parts.skills ?? [] },
    follows: { groups: parts.groups ?? [] },
    service: null,
  };
}

const personal = (over: Partial<LibrarySkill> = {}): LibrarySkill => ({
  id: "skill-a",
  localId: "skill-a",
  folder: "C:\\skills\\a",
  name: "alpha",
  managed: "none",
  cloudSkillId: null,
  agents: ["claude"],
  agentAvailability: {},
  source: null,
  active: true,
  canToggleActive: true,
  ...over,
});

const group = (over: Partial<FollowedGroup> = {}, skill: Record<string, unknown> = {}): FollowedGroup => ({
  groupId: "g1",
  name: "Platform",
  following: true,
  stopped: false,
  active: true,
  failureCode: null,
  agents: { claude: true, codex: false },
  skills: [{ skillId: "gs1", displayName: "lint-rules", status: "installed", upToDate: true, ...skill }],
  ...over,
});

const groupSkill = (over: Partial<LibrarySkill> = {}): LibrarySkill =>
  personal({
    id: "path:g/lint-rules",
    localId: null,
    name: "lint-rules",
    managed: "collection",
    source: { kind: "group", groupId: "g1", skillId: "gs1" },
    ...over,
  });

describe("badge and sync controls", () => {
  // [case, snapshot, busy, state, name, [canSyncNow, canPauseSync, canResumeSync]]
  const cases: [string, Snapshot, boolean, string, string | null, [boolean, boolean, boolean]][] = [
    ["engine unreachable", snapshot({ hostAvailable: false }), false, "unavailable", null, [false, false, false]],
    ["signed out", snapshot({ signedIn: false }), false, "signedOut", null, [false, false, false]],
    [
      "signed out and told to sign in again",
      snapshot({ signedIn: false, account: { signInRequired: true } }),
      false,
      "signedOut",
      null,
      [false, false, false],
    ],
    [
      "signed out, sign-in required and device recovery",
      snapshot({ signedIn: false, account: { signInRequired: true }, status: { deviceRecoveryRequired: true } }),
      false,
      "attention",
      null,
      [false, false, false],
    ],
    [
      "signed in but sign-in required",
      snapshot({ account: { signInRequired: true } }),
      false,
      "attention",
      "Ada",
      [false, false, false],
    ],
    ["offline", snapshot({ status: { offline: true } }), false, "offline", "Ada", [true, true, false]],
    ["paused", snapshot({ sync: { paused: true } }), false, "paused", "Ada", [false, false, true]],
    ["paused while busy", snapshot({ sync: { paused: true } }), true, "paused", "Ada", [false, false, false]],
    ["busy", snapshot(), true, "syncing", "Ada", [false, true, false]],
    ["engine running", snapshot({ status: { running: true } }), false, "syncing", "Ada", [true, true, false]],
    ["pending change", snapshot({ sync: { pending: [{ skillId: "c1" }] } }), false, "syncing", "Ada", [true, true, false]],
    [
      "arriving skill",
      snapshot({ sync: { skills: [{ skillId: "c1", status: "installed", receiving: { bytes: 3 } }] } }),
      false,
      "syncing",
      "Ada",
      [true, true, false],
    ],
    ["nothing to sync", snapshot({ capabilities: [] }), false, "nothingSyncing", "Ada", [true, true, false]],
    [
      "a followed group counts as syncing something",
      snapshot({ capabilities: [], groups: [group()] }),
      false,
      "synced",
      "Ada",
      [true, true, false],
    ],
    ["up to date", snapshot(), false, "synced", "Ada", [true, true, false]],
    [
      "no display name",
      snapshot({ account: { account: { displayName: null } } }),
      false,
      "synced",
      "Signed in",
      [true, true, false],
    ],
  ];

  it.each(cases)("%s", (_what, snap, busy, state, name, [syncNow, pause, resume]) => {
    const projection = projectStatus(snap, busy);
    expect(projection.badge.state).toBe(state);
    expect(projection.badge.name).toBe(name);
    expect([projection.canSyncNow, projection.canPauseSync, projection.canResumeSync]).toEqual([syncNow, pause, resume]);
  });

  it("reports no attention items and no name while the engine is unreachable", () => {
    const projection = projectStatus(previewSnapshot("unavailable", now), false);
    expect(projection.attentionItems).toEqual([]);
    expect(projection.badge).toEqual({ state: "unavailable", title: "Unavailable", name: null, lastSyncedMs: null });
  });
});

describe("attention items", () => {
  const url = websiteUrlFor("https://corvane.test");
  const cloud = [{ skillId: "c1", displayName: "deploy" }];
  // [case, snapshot, [id, sentence, url?] of every item]
  const cases: [string, Snapshot, [string, string, string?][]][] = [
    [
      "signed out by the service",
      snapshot({ signedIn: false, account: { signInRequired: true } }),
      [["signed-out", "You've been signed out. Sign in to keep syncing."]],
    ],
    [
      "sign in again",
      snapshot({ account: { signInRequired: true } }),
      [["signed-out", "Sign in again to keep syncing on this computer."]],
    ],
    [
      "conflict without a link",
      snapshot({ sync: { cloud, skills: [{ skillId: "c1", status: "conflict", failureDetail: "engine words" }] } }),
      [["skill:c1", "deploy changed on this computer and another one.", "https://corvane.test/library/c1"]],
    ],
    [
      "conflict of a linked skill shows the engine's detail",
      snapshot({
        sync: {
          cloud: [{ skillId: "c1", displayName: "deploy", link: { repo: "x" } }],
          skills: [{ skillId: "c1", status: "conflict", failureDetail: "The repository moved ahead." }],
        },
      }),
      [["skill:c1", "The repository moved ahead.", "https://corvane.test/library/c1"]],
    ],
    [
      "failed skill named from its local entry",
      snapshot({ sync: { skills: [{ skillId: "c2", status: "failed", failureCode: "git_checkout", local: { name: "notes" } }] } }),
      [["skill:c2", "notes is in a Git folder, so its changes aren't sent.", "https://corvane.test/library/c2"]],
    ],
    [
      "a quiet failure lets the pending entry speak",
      snapshot({
        sync: {
          skills: [{ skillId: "c3", status: "failed", failureCode: "invalid_success_response" }],
          pending: [{ skillId: "c3", blocked: "quota_exceeded" }],
        },
      }),
      [["pending:c3", "A skill can't be sent because your account is full.", "https://corvane.test/library/c3"]],
    ],
    [
      "a pending entry of a skill with an item is skipped",
      snapshot({
        sync: {
          cloud,
          skills: [{ skillId: "c1", status: "recoveryRequired", failureCode: "recovery_required" }],
          pending: [{ skillId: "c1", blocked: "quota_exceeded" }],
        },
      }),
      [["skill:c1", "deploy's folder was moved or replaced, so its changes aren't sent.", "https://corvane.test/library/c1"]],
    ],
    [
      "secret key blocked",
      snapshot({ sync: { pending: [{ skillId: "c9", blocked: "sensitive_content" }] } }),
      [["pending:c9", "A change to a skill looks like it contains a secret key and wasn't sent.", "https://corvane.test/library/c9"]],
    ],
    [
      "a skill that could not be added",
      snapshot({ sync: { cloud, skills: [{ skillId: "c1", status: "available", failureCode: "name_taken", failureDetail: "Rename it." }] } }),
      [["skill:c1", "deploy couldn't be added to this computer. Rename it.", "https://corvane.test/library/c1"]],
    ],
    [
      "forbidden stops syncing even with a retry time",
      snapshot({ sync: { failureCode: "forbidden", nextAttemptAt: now + 5000 } }),
      [["sync-stopped", "Syncing stopped on this computer.", "https://corvane.test/library"]],
    ],
    ["busy never stops syncing", snapshot({ sync: { failureCode: "busy" } }), []],
    ["another code with a retry time waits", snapshot({ sync: { failureCode: "server_error", nextAttemptAt: now } }), []],
    [
      "interrupted change",
      snapshot({ sync: { failureCode: "recovery_required" } }),
      [["interrupted-change", "A change to a skill folder was interrupted.", "https://corvane.test/library"]],
    ],
    [
      "receiving folder failure",
      snapshot({ sync: { receiving: { enabled: true, failureDetail: "The folder is read-only." } } }),
      [["receiving-folder", "The folder is read-only.", "https://corvane.test/library"]],
    ],
    [
      "group skill changed in two places",
      snapshot({ groups: [group({}, { status: "needsAttention", conflictId: "x" })] }),
      [["group:g1:gs1", "lint-rules in Platform changed in two places at once.", "https://corvane.test/groups/g1"]],
    ],
    [
      "group skill waiting for a merge raises nothing",
      snapshot({ groups: [group({}, { status: "needsAttention", awaitsMerge: true })] }),
      [],
    ],
    [
      "group skill with a secret key, unnamed group",
      snapshot({ groups: [group({ name: "  " }, { status: "needsAttention", failureCode: "sensitive_content" })] }),
      [["group:g1:gs1", "A change to lint-rules in your group looks like it contains a secret key.", "https://corvane.test/groups/g1"]],
    ],
    [
      "recovery and clean-up items in order",
      snapshot({
        status: { deviceRecoveryRequired: true, groupDetachRequiresRecovery: true },
        account: { cleanupUnconfirmed: true },
      }),
      [
        [
          "earlier-sign-in",
          "This computer kept changes from an earlier sign-in. Continue on the Corvane website to choose what to keep.",
          "https://corvane.test/library",
        ],
        ["group-disconnect", "This computer didn't finish disconnecting from your groups. Your files are safe.", "https://corvane.test/library"],
        ["earlier-connection", "An earlier sign-in on this computer may still be listed in your computers.", "https://corvane.test/account"],
      ],
    ],
  ];

  it.each(cases)("%s", (_what, snap, expected) => {
    const items = buildAttentionItems(snap, url);
    expect(items.map((item) => [item.id, item.sentence, ...(item.url ? [item.url] : [])])).toEqual(expected);
  });

  it("makes a secret-key block an attention badge", () => {
    const projection = projectStatus(snapshot({ sync: { pending: [{ skillId: "c9", blocked: "sensitive_content" }] } }), false);
    expect(projection.badge.state).toBe("attention");
  });

  it("falls back to the service's address without an issuer", () => {
    expect(websiteUrlFor("")("/library")).toBe(`${serviceWebAddress}/library`);
    expect(websiteUrlFor("https://x.test///")("")).toBe("https://x.test");
  });
});

describe("per-skill labels", () => {
  const synced = (status: string, extra: Record<string, unknown> = {}) =>
    snapshot({
      skills: [personal({ cloudSkillId: "c1" })],
      sync: { skills: [{ skillId: "c1", status, ...extra }] },
    });
  // [case, snapshot, skill, synced, title, icon, tone]
  const cases: [string, Snapshot, LibrarySkill, boolean, string | null, string?, string?][] = [
    ["installed", synced("installed"), personal({ cloudSkillId: "c1" }), true, "Synced", "cloud-check", "good"],
    ["installed while paused", { ...synced("installed"), status: { ...synced("installed").status, sync: { paused: true, skills: [{ skillId: "c1", status: "installed" }] } } }, personal({ cloudSkillId: "c1" }), true, "Sync paused", "cloud-check", "good"],
    ["pending", synced("pending"), personal({ cloudSkillId: "c1" }), true, "Syncing...", "cloud-sync", "secondary"],
    ["conflict", synced("conflict"), personal({ cloudSkillId: "c1" }), true, "Needs attention", "cloud-alert", "attention"],
    ["excluded", synced("available", { excluded: "stopped" }), personal({ cloudSkillId: "c1" }), false, "Stopped here", "cloud-off", "secondary"],
    ["not syncing", synced("available"), personal({ cloudSkillId: "c1" }), false, "Not syncing", "cloud-off", "secondary"],
    ["only here", snapshot({ skills: [personal()] }), personal(), false, "Only on this computer", "cloud-off", "secondary"],
    ["signed out", snapshot({ signedIn: false }), personal(), false, null],
    ["managed without a group", snapshot(), personal({ managed: "plugin" }), false, null],
    [
      "found by local id",
      snapshot({ sync: { skills: [{ skillId: "c7", status: "installed", local: { localId: "skill-a" } }] } }),
      personal(),
      true,
      "Synced",
      "cloud-check",
      "good",
    ],
    [
      "found by folder, any case and trailing slash",
      snapshot({ sync: { skills: [{ skillId: "c8", status: "pending", local: { root: "c:/SKILLS", name: "A/" } }] } }),
      personal(),
      true,
      "Syncing...",
      "cloud-sync",
      "secondary",
    ],
    ["group skill synced", snapshot({ groups: [group()] }), groupSkill(), false, "Synced · Platform", "cloud-check", "good"],
    ["group skill behind", snapshot({ groups: [group({}, { upToDate: false })] }), groupSkill(), false, "Syncing...", "cloud-sync", "secondary"],
    ["group stopped", snapshot({ groups: [group({ stopped: true })] }), groupSkill(), false, "Stopped here", "cloud-off", "secondary"],
    ["group not followed", snapshot({ groups: [group({ following: false })] }), groupSkill(), false, "Not syncing", "cloud-off", "secondary"],
    ["group skill retired", snapshot({ groups: [group({}, { status: "retired" })] }), groupSkill(), false, "Not syncing", "cloud-off", "secondary"],
    ["group skill awaiting merge", snapshot({ groups: [group({}, { status: "needsAttention", awaitsMerge: true })] }), groupSkill(), false, "Syncing...", "cloud-sync", "secondary"],
    ["group failure", snapshot({ groups: [group({ failureCode: "forbidden" })] }), groupSkill(), false, "Needs attention", "cloud-alert", "attention"],
    ["group skill of a group not listed", snapshot(), groupSkill(), false, null],
  ];

  it.each(cases)("%s", (_what, snap, skill, isSynced, title, icon, tone) => {
    const label = projectStatus(snap, false).syncLabel(skill);
    expect(label.synced).toBe(isSynced);
    expect(label.badge?.title ?? null).toBe(title);
    if (label.badge) expect([label.badge.icon, label.badge.tone]).toEqual([icon, tone]);
  });

  it("builds the skill's website address from its group, sync entry or the library", () => {
    const projection = projectStatus(synced("installed"), false);
    expect(projection.skillWebsiteUrl(personal({ cloudSkillId: "c1" }))).toBe("https://corvane.test/library/c1");
    expect(projection.skillWebsiteUrl(personal({ id: "x", localId: "x", folder: "/else" }))).toBe("https://corvane.test/library");
    expect(projectStatus(snapshot({ groups: [group()] }), false).skillWebsiteUrl(groupSkill())).toBe(
      "https://corvane.test/groups/g1",
    );
  });
});

describe("agent switches", () => {
  it("offers the group's toggle agents with the group skill's, then the group's, then true", () => {
    const snap = snapshot({ groups: [group({ agents: { codex: false } }, { agents: { claude: false } })] });
    const control = projectStatus(snap, false).groupControl(groupSkill());
    expect(control?.agents.map((a) => a.id)).toEqual(["claude", "codex", "antigravity"]);
    expect(control?.states).toEqual({ claude: false, codex: false, antigravity: true });
  });

  it("uses the fallback catalogue when the engine lists no agents", () => {
    const snap = snapshot({ catalog: [], groups: [group()] });
    const projection = projectStatus(snap, false);
    expect(projection.switchAgents(personal())).toEqual([]);
    expect(projection.offersAgentSwitches(personal({ agentAvailability: { claude: { state: "on", detail: "", canChange: true } } }))).toBe(false);
    expect(projection.switchAgents(groupSkill()).map((a) => a.id)).toEqual(["claude", "codex", "antigravity"]);
  });

  it("offers no group control without the capability, for a stopped or inactive group", () => {
    const skill = groupSkill();
    expect(projectStatus(snapshot({ capabilities: [], groups: [group()] }), false).groupControl(skill)).toBeNull();
    expect(projectStatus(snapshot({ groups: [group({ stopped: true })] }), false).groupControl(skill)).toBeNull();
    const inactive = projectStatus(snapshot({ groups: [group({ active: false })] }), false);
    expect(inactive.groupControl(skill)).toBeNull();
    expect(inactive.agentsFixed(skill)).toBe(true);
    expect(inactive.availability(skill, sampleAgentCatalog[0], false)).toEqual({
      state: "off",
      detail: "Inactive because Platform is turned off on this computer.",
      canChange: false,
    });
  });

  it("reads group switches from the control: locked while busy, off for an inactive skill", () => {
    const projection = projectStatus(snapshot({ groups: [group()] }), false);
    const claude = sampleAgentCatalog[0];
    expect(projection.availability(groupSkill(), claude, true)).toEqual({
      state: "on",
      detail: "Your choice for this skill on this computer. A change takes effect the next time Claude starts.",
      canChange: false,
    });
    expect(projection.availability(groupSkill({ active: false }), claude, false).detail).toBe(
      "This skill is inactive on this computer. Activate it to make it available to your agents.",
    );
  });

  it("reads a personal skill's availability, unknown when the engine gave none", () => {
    const projection = projectStatus(snapshot(), false);
    const skill = personal({ agentAvailability: { claude: { state: "off", detail: "Turned off", canChange: true } } });
    expect(projection.availability(skill, sampleAgentCatalog[0], false)).toEqual({ state: "off", detail: "Turned off", canChange: true });
    expect(projection.availability(skill, sampleAgentCatalog[1], false).state).toBe("unknown");
    expect(projection.offersAgentSwitches(skill)).toBe(true);
    expect(projection.agentsFixed(personal({ managed: "plugin" }))).toBe(true);
  });

  it("lists the agents a skill names by id or name, among the installed ones", () => {
    const catalog = sampleAgentCatalog.map((agent) => ({ ...agent, configured: agent.id !== "pi" }));
    const projection = projectStatus(snapshot({ catalog }), false);
    const using = projection.agentsUsing(personal({ agents: ["CLAUDE", "Cursor", "pi", "unknown"] }));
    expect(using.map((agent) => agent.id)).toEqual(["claude", "cursor"]);
  });
});

describe("row state", () => {
  const good = { title: "Synced", icon: "cloud-check" as const, tone: "good" as const, help: "Kept the same on your computers" };

  it("dims a synced but inactive skill", () => {
    const projection = projectStatus(snapshot(), false);
    expect(projection.skillRowState(personal({ active: false }), good, "2 of 5")).toEqual({
      inactiveGroupMessage: null,
      isActive: false,
      canToggleActive: true,
      isInactive: true,
      summaryText: "Inactive",
      indicatorTone: "inactive",
      indicatorTitle: "Synced (inactive on this computer)",
    });
  });

  it("shows an inactive group's message and offers no switch", () => {
    const projection = projectStatus(snapshot({ groups: [group({ active: false })] }), false);
    const row = projection.skillRowState(groupSkill(), null, "All 3");
    expect(row).toMatchObject({
      inactiveGroupMessage: "Inactive because Platform is turned off on this computer",
      isActive: false,
      canToggleActive: false,
      isInactive: true,
      indicatorTone: null,
    });
    expect(row).not.toHaveProperty("indicatorTitle");
  });

  it("offers no activation switch without the capability", () => {
    const projection = projectStatus(snapshot({ capabilities: [] }), false);
    expect(projection.skillRowState(personal({ active: false }), null, "Off")).toMatchObject({
      canToggleActive: false,
      isInactive: false,
      summaryText: "Off",
    });
  });
});

describe("sentences and times", () => {
  it.each<[string | null, string | null, string | null, string]>([
    ["recovery_required", "notes", null, "notes's folder was moved or replaced, so its changes aren't sent."],
    ["content_removed", null, null, "This version of a skill was removed for good, so it wasn't sent."],
    ["cloud_deleted", "x", "metadata", "x was deleted on another computer, so this change wasn't sent."],
    ["skill_deleted", "x", "content", "x was deleted on another computer but changed here."],
    ["skill_deleted", "", null, "A skill was deleted on another computer but changed here."],
    ["something_new", "x", null, "A change to x can't be sent."],
    ["constructor", "x", null, "A change to x can't be sent."],
    ["invalid_bundle", "x", null, "x has a file that can't be synced."],
    ["name_taken", null, null, "A skill has the same name as another skill on this computer."],
    ["moved_to_group", "x", null, "x moved to a group from another computer, so the changes made here weren't sent."],
    [null, null, null, "A change to a skill can't be sent."],
  ])("%s for %s (%s)", (code, name, kind, sentence) => {
    expect(skillFailureSentence(code, name, kind)).toBe(sentence);
  });

  it.each<[number, string]>([
    [0, "just now"],
    [44_000, "just now"],
    [45_000, "1 minute ago"],
    [89_000, "1 minute ago"],
    [90_000, "2 minutes ago"],
    [89 * 60_000, "1 hour ago"],
    [90 * 60_000, "2 hours ago"],
    [23.5 * 3_600_000, "yesterday"],
    [36 * 3_600_000, "2 days ago"],
    [-60_000, "just now"],
  ])("%d ms ago reads %s", (age, text) => {
    expect(relativeTime(now - age, now)).toBe(text);
  });
});

describe("preview states", () => {
  it.each<[string, string, number]>([
    ["default", "synced", 0],
    ["signed-out", "signedOut", 0],
    ["empty", "signedOut", 0],
    ["attention", "attention", 2],
  ])("%s gives %s with %d items", (state, badge, items) => {
    const projection = projectStatus(previewSnapshot(state as never, now), false);
    expect(projection.badge.state).toBe(badge);
    expect(projection.attentionItems).toHaveLength(items);
  });

  it("attention state names the conflict and the group skill", () => {
    const projection = projectStatus(previewSnapshot("attention", now), false);
    expect(projection.attentionItems.map((item) => item.sentence)).toEqual([
      "review-pr changed on this computer and another one.",
      "team-style in Engineering changed in two places at once.",
    ]);
  });
});

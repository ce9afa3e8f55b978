// The sample world the preview backend answers from: the snapshot of each
// preview state, the sample skill files and the sample lists.
import type { PreviewState } from "../mode";
import type {
  AgentAvailability,
  AgentCatalogEntry,
  FollowedGroup,
  LibrarySkill,
  Snapshot,
  SyncSkillRecord,
} from "../snapshot";
import type { Device } from "../accountTypes";
import type { GitHubTokenStatus } from "../accountTypes";
import type { HostedVisibility, RemovedSkill } from "../libraryTypes";
import type { PublicListingItem } from "../syncTypes";
import { serviceWebAddress } from "../service";

export const sampleIssuer = serviceWebAddress;
export const sampleLibraryHome = "C:\\Users\\Sample";
export const sampleSkillsRoot = "C:\\Users\\Sample\\.agents\\skills";
export const unavailableHostError =
  "Corvane couldn't find the sync engine on this computer. Reinstall Corvane to fix it.";

const minute = 60_000;
const hour = 60 * minute;
const day = 24 * hour;

export const sampleCapabilities = [
  "reply.parts",
  "library.changes",
  "library.active",
  "sync.receive",
  "groups.follow",
  "groups.follow.active",
  "groups.skill.agents",
  "groups.manage",
  "folder.import",
  "events",
];

export const sampleAgentCatalog: AgentCatalogEntry[] = [
  agent("claude", "Claude", "Restart Claude", true, ".claude/skills"),
  agent("codex", "Codex", "Restart Codex", true, ".codex/skills"),
  agent("pi", "Pi", "Use /reload in Pi", false, ".pi/agent/skills"),
  agent("antigravity", "Antigravity", "Updates on your next message", true, ".gemini/config/skills"),
  agent("cursor", "Cursor", "Reads your shared skills folder automatically", false, ".cursor/skills"),
];

function agent(id: string, name: string, reloadHint: string, supportsGroupToggle: boolean, skillsDir: string) {
  return { id, name, configured: true, reloadHint, supportsGroupToggle, skillsDir };
}

const on = (detail: string, canChange = true): AgentAvailability => ({ state: "on", detail, canChange });
const off = (detail: string, canChange = true): AgentAvailability => ({ state: "off", detail, canChange });
const notConfigured: AgentAvailability = { state: "not_configured", detail: "Not in shared folder", canChange: false };
const cursorOn = on("Cursor reads your shared skills folder automatically.", false);

const syncedNames = new Set(["review-pr", "sql-safety", "deploy-check"]);

function personal(
  id: string,
  name: string,
  summary: string,
  agents: string[],
  agentAvailability: Record<string, AgentAvailability>,
  signedIn: boolean,
  folder = `${sampleSkillsRoot}\\${name}`,
): LibrarySkill {
  return {
    id,
    localId: id,
    folder,
    skillFile: `${folder}\\SKILL.md`,
    name,
    summary,
    agents,
    managed: "none",
    statusDetail: "Available",
    cloudSkillId: signedIn && syncedNames.has(name) ? `cloud-${name}` : null,
    fingerprint: `fp-${name}`,
    agentAvailability,
    source: null,
    active: true,
    canToggleActive: true,
  };
}

function groupSkill(
  folder: string,
  name: string,
  summary: string,
  agents: string[],
  groupName: string,
  groupId: string,
  skillId: string,
): LibrarySkill {
  return {
    id: `path:${folder}`,
    localId: null,
    folder,
    skillFile: `${folder}\\SKILL.md`,
    name,
    summary,
    agents,
    managed: "collection",
    statusDetail: `Managed by ${groupName}`,
    cloudSkillId: null,
    fingerprint: null,
    agentAvailability: {},
    source: { kind: "group", groupId, skillId },
    active: true,
    canToggleActive: true,
  };
}

function librarySkills(signedIn: boolean, attention: boolean): LibrarySkill[] {
  const all = ["claude", "codex", "pi", "antigravity", "cursor"];
  const reviewAvailability = {
    claude: on("Linked in Claude"),
    codex: on("Enabled in Codex"),
    pi: on("Enabled in Pi"),
    antigravity: on("Linked in Antigravity"),
    cursor: cursorOn,
  };
  const piOff = off("Turned off in Pi");
  const antigravityOff = off("Turned off in Antigravity");
  const skills: LibrarySkill[] = [
    personal(
      "skill-review-pr",
      "review-pr",
      "Check pull requests for safety, tests, and clear diffs",
      all,
      reviewAvailability,
      signedIn,
    ),
    personal(
      "skill-sql-safety",
      "sql-safety",
      "Verify schema migrations before touching production",
      ["claude", "codex", "cursor"],
      { ...reviewAvailability, pi: piOff, antigravity: antigravityOff },
      signedIn,
    ),
    personal(
      "skill-deploy-check",
      "deploy-check",
      "Pre-release checklist and smoke verification",
      ["claude", "cursor"],
      {
        claude: on("Linked in Claude"),
        codex: off("Codex decides this from its own settings.", false),
        pi: piOff,
        antigravity: antigravityOff,
        cursor: cursorOn,
      },
      signedIn,
    ),
    groupSkill(
      "C:\\Users\\Sample\\.agents\\groups\\eng\\team-style",
      "team-style",
      "Shared coding conventions the Engineering group agreed on",
      ["claude", "codex", "antigravity"],
      "Engineering",
      "group-eng",
      "gskill-style",
    ),
    groupSkill(
      "C:\\Users\\Sample\\.agents\\groups\\ops\\incident-notes",
      "incident-notes",
      "Template for clear post-incident notes",
      ["claude", "antigravity"],
      "Operations",
      "group-ops",
      "gskill-incident",
    ),
  ];
  if (attention) {
    skills.push({
      ...personal(
        "skill-local-team-style",
        "Team Style",
        "Older personal copy colliding with Engineering's team-style",
        ["claude", "codex"],
        { claude: on("Linked in Claude"), codex: on("Enabled in Codex") },
        signedIn,
        `${sampleSkillsRoot}\\team-style`,
      ),
      installName: "team-style",
      fingerprint: "fp-local-team-style",
    });
  }
  skills.push(
    personal(
      "skill-local-scratch",
      "local-scratch",
      "Quick drafting helpers kept only on this computer",
      ["claude", "cursor"],
      {
        claude: on("Linked in Claude"),
        codex: off("Turned off in Codex"),
        pi: piOff,
        antigravity: antigravityOff,
        cursor: cursorOn,
      },
      signedIn,
    ),
    personal(
      "skill-claude-notes",
      "claude-notes",
      "Personal notes kept directly in Claude's folder",
      ["claude"],
      {
        claude: on("Located in Claude's folder", false),
        codex: notConfigured,
        pi: notConfigured,
        antigravity: notConfigured,
        cursor: notConfigured,
      },
      signedIn,
      "C:\\Users\\Sample\\.claude\\skills\\claude-notes",
    ),
  );
  return skills;
}

function syncRecords(attention: boolean): SyncSkillRecord[] {
  const record = (name: string, status: string): SyncSkillRecord => ({
    skillId: `cloud-${name}`,
    status,
    enabled: true,
    local: { localId: `skill-${name}`, root: sampleSkillsRoot, name },
    failureCode: null,
    failureDetail: null,
  });
  return [
    record("review-pr", attention ? "conflict" : "installed"),
    record("sql-safety", "installed"),
    record("deploy-check", "installed"),
  ];
}

function followedGroups(attention: boolean): FollowedGroup[] {
  const allAgents = { claude: true, codex: true, antigravity: true };
  const base = {
    visibility: "private",
    following: true,
    stopped: false,
    active: true,
    failureCode: null,
    agents: { ...allAgents },
  };
  return [
    {
      ...base,
      groupId: "group-eng",
      name: "Engineering",
      role: "owner",
      connection: {
        links: 3,
        codexOff: 0,
        notConnected: attention
          ? ["team-style: Folder name already in use by another skill in ~/.claude/skills."]
          : [],
      },
      skills: [
        {
          skillId: "gskill-style",
          installName: "team-style",
          displayName: "team-style",
          status: attention ? "needsAttention" : "installed",
          failureCode: null,
          failureDetail: null,
          folder: "C:\\Users\\Sample\\.agents\\groups\\eng\\team-style",
          upToDate: !attention,
          conflictId: attention ? "conflict-1" : null,
          agents: { ...allAgents },
        },
      ],
    },
    {
      ...base,
      groupId: "group-ops",
      name: "Operations",
      role: "member",
      connection: { links: 2, codexOff: 0, notConnected: [] },
      skills: [
        {
          skillId: "gskill-incident",
          installName: "incident-notes",
          displayName: "incident-notes",
          status: "installed",
          failureCode: null,
          failureDetail: null,
          folder: "C:\\Users\\Sample\\.agents\\groups\\ops\\incident-notes",
          upToDate: true,
          conflictId: null,
          agents: { claude: true, codex: false, antigravity: true },
        },
      ],
    },
  ];
}

/** The snapshot of one preview state, made at `now` (milliseconds). */
export function previewSnapshot(state: PreviewState, now: number = Date.now()): Snapshot {
  if (state === "unavailable") {
    return {
      hostAvailable: false,
      hostError: unavailableHostError,
      profile: "default",
      issuer: sampleIssuer,
      libraryHome: sampleLibraryHome,
      capabilities: [],
      status: null,
      library: null,
      follows: null,
      service: { available: false, installed: false, running: false, otherOwner: null },
    };
  }
  const signedIn = state !== "signed-out" && state !== "empty";
  const attention = state === "attention";
  return {
    hostAvailable: true,
    hostError: null,
    profile: "default",
    issuer: sampleIssuer,
    libraryHome: sampleLibraryHome,
    capabilities: [...sampleCapabilities],
    status: {
      host: { issuer: sampleIssuer, libraryHome: sampleLibraryHome, profile: "default" },
      account: {
        signedIn,
        account: signedIn ? { accountId: "acct-preview", displayName: "Sample User", status: "active" } : null,
        signInRequired: false,
        cleanupUnconfirmed: false,
        scopes: signedIn ? ["skills:read", "skills:write", "groups:read", "groups:publish", "groups:manage"] : [],
      },
      deviceRecoveryRequired: false,
      groupDetachRequiresRecovery: false,
      running: false,
      offline: false,
      sync: {
        paused: false,
        userPaused: false,
        failureCode: null,
        lastCompletedAt: signedIn ? now - 2 * minute : null,
        nextAttemptAt: null,
        skills: signedIn ? syncRecords(attention) : [],
        cloud: signedIn
          ? ["review-pr", "sql-safety", "deploy-check"].map((name) => ({
              skillId: `cloud-${name}`,
              displayName: name,
              state: "active",
            }))
          : [],
        pending: [],
        receiving: { enabled: true, waiting: 0, failureCode: null, failureDetail: null },
      },
    },
    library: {
      libraryHome: sampleLibraryHome,
      warnings: [],
      agentCatalog: sampleAgentCatalog.map((entry) => ({ ...entry })),
      skills: state === "empty" ? [] : librarySkills(signedIn, attention),
    },
    follows: { available: true, groups: signedIn ? followedGroups(attention) : [] },
    service: { available: true, installed: true, running: true, otherOwner: null },
  };
}

/** The sentence that the conflict review's account side rewrites. */
export const reviewFocusSentence =
  "Focus on **correctness**, missing edge cases, and subtle regressions rather than nitpicking style.";

const reviewPrSkillMd = `---
name: review-pr
description: Check pull requests for safety, tests, and clear diffs
---

# Pull Request Review

Read the whole diff before leaving a comment. ${reviewFocusSentence}

## What to check first

- [x] The change does what its description says
- [ ] New behaviour comes with tests
- [ ] Error paths are handled and reported

> A review is a conversation about the change, not a verdict on its author.

\`\`\`sh
git diff --stat origin/main...HEAD
\`\`\`

Walk through the [release checklist](./checklist.md) before approving, and see the [Corvane guide](${serviceWebAddress}/docs) for sharing review notes.
`;

const checklistMd = `# Release Safety Checklist

1. The change is behind a flag or can be rolled back.
2. Migrations run forwards and backwards on a copy of production.
3. Dashboards and alerts cover the new code path.
4. Someone other than the author has tried it.
`;

const diffSummarySh = `#!/bin/sh
set -eu
base="\${1:-origin/main}"
git diff --stat "$base"...HEAD
`;

const sqlSafetySkillMd = `---
name: sql-safety
description: Verify schema migrations before touching production
---

# SQL Migration Safety

- Never drop a column in the same release that stops writing it.
- Add indexes concurrently on large tables.
- Back-fill in batches and watch replication lag.

\`\`\`sql
ALTER TABLE orders ADD COLUMN shipped_at timestamptz;
CREATE INDEX CONCURRENTLY orders_shipped_at_idx ON orders (shipped_at);
\`\`\`
`;

/** The SKILL.md made from a skill's name and summary. */
export function genericSkillMd(name: string, summary: string): string {
  const description = summary || "Focused instructions for your AI agents";
  const body = summary || "Describe when agents should use this skill and what steps to follow.";
  return `---
name: ${name}
description: ${description}
---

# ${name}

${body}

## Steps

1. Read the request and restate the goal.
2. Follow the steps above and report what changed.
`;
}

/** The sample files of a skill, path to text. */
export function sampleSkillFiles(id: string, name: string, summary: string): [string, string][] {
  if (id === "skill-review-pr") {
    return [
      ["SKILL.md", reviewPrSkillMd],
      ["checklist.md", checklistMd],
      ["scripts/diff-summary.sh", diffSummarySh],
    ];
  }
  if (id === "skill-sql-safety") return [["SKILL.md", sqlSafetySkillMd]];
  return [["SKILL.md", genericSkillMd(name, summary)]];
}

/** The two sample revisions of a skill, newest first (texts only). */
export function sampleHistoryTexts(skillMd: string, name: string, summary: string): { ageMs: number; text: string }[] {
  return [
    { ageMs: 2_520_000, text: skillMd.replace("Focus on **correctness**", "Focus on correctness and clarity") },
    {
      ageMs: 14_400_000,
      text: `---
name: ${name}
description: ${summary || "Initial draft"}
---

# ${name}

Initial version created locally.
`,
    },
  ];
}

export function sampleDevices(loadedAt: number): Device[] {
  return [
    {
      deviceId: "dev-macbook",
      name: "MacBook Pro",
      lastSeenAt: loadedAt - 30_000,
      status: "active",
      platform: "macos",
      isCurrent: true,
    },
    {
      deviceId: "dev-mini",
      name: "Studio Mac mini",
      lastSeenAt: loadedAt - 18 * minute,
      status: "active",
      platform: "macos",
      isCurrent: false,
    },
    {
      deviceId: "dev-win",
      name: "Workstation Windows",
      lastSeenAt: loadedAt - 3 * hour,
      status: "active",
      platform: "windows",
      isCurrent: false,
    },
  ];
}

export function sampleRemovedSkills(loadedAt: number): RemovedSkill[] {
  return [
    {
      removedId: "removed-old-release-notes",
      name: "release-notes",
      removedAt: Math.floor((loadedAt - 2 * hour) / 1000),
      folder: `${sampleSkillsRoot}\\release-notes`,
      id: "skill-release-notes",
      cloudSkillId: null,
      reason: "manual",
    },
  ];
}

export function sampleHostedVisibility(): Map<string, HostedVisibility> {
  return new Map([["cloud-review-pr", { visibility: "public", page: `${serviceWebAddress}/u/sample-user/review-pr` }]]);
}

export function sampleTokenStatus(): GitHubTokenStatus {
  return { stored: false, login: null };
}

export function sampleCommunityListing(loadedAt: number): PublicListingItem[] {
  const item = (
    n: number,
    title: string,
    summary: string,
    license: string,
    publisher: string,
    daysAgo: number,
  ): PublicListingItem => ({
    publicationId: `pub-${n}`,
    releaseId: `rel-${n}`,
    title,
    summary,
    license,
    publisher: {
      displayName: `Sample Publisher ${publisher}`,
      profileUrl: `${serviceWebAddress}/u/sample-publisher-${publisher.toLowerCase()}`,
    },
    publishedAt: new Date(loadedAt - daysAgo * day).toISOString(),
  });
  return [
    item(1, "triage-bug", "Reproduce, isolate root cause, and write a failing test before fixing", "MIT", "A", 3),
    item(2, "changelog-writer", "Turn merged PRs into concise, user-facing release notes", "MIT", "B", 7),
    item(3, "a11y-audit", "Check keyboard navigation, focus order, contrast, and reduced motion", "Apache-2.0", "C", 12),
  ];
}

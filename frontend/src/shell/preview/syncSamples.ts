// Opt-in samples of the sync views (the page query `samples=sync`): synced
// and group versions with changed, added, removed, "+x", image and binary
// files; a conflict of a repository-linked skill and one that cannot take the
// account's version; an enrolment review with possible secrets; a background
// service owned by another installation. The named states stay as they are.
import type { CommandMethods } from "../bridgeTypes";
import type { OperationReview, SyncHistoryEntry } from "../syncTypes";
import type { PreviewContext } from "./context";
import { fileResult } from "./context";
import { syncCommands } from "./sync";

/** A 16 × 16 checked PNG. */
const logoPng =
  "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAJUlEQVR4nGN4ViEHRxpRJ+AIlzjDINRAjCJk8cGoYRAG60iMBwDO4WMQ4DaLQgAAAABJRU5ErkJggg==";
const badgeSvg = `<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48"><circle cx="24" cy="24" r="20" fill="#2ea043"/></svg>`;
const fontBase64 = "d09GMgABAAAAAAQUAA0AAAAAB3AAAAO+AAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

interface SampleFile {
  text?: string;
  base64?: string;
  size?: number;
  executable?: boolean;
}

interface SampleVersion {
  entry: SyncHistoryEntry & { editor?: { displayName: string } };
  files: Record<string, SampleFile>;
  changes: { path: string; change: string }[];
}

const hour = 3_600_000;

function syncedVersions(now: number, currentSkillMd: string): SampleVersion[] {
  const older = currentSkillMd.replace("Read the whole diff before leaving a comment.", "Skim the diff, then comment.");
  return [
    {
      entry: { revisionId: "sync-rev-3", createdAt: now - 20 * 60_000, deviceName: "This computer" },
      files: { "SKILL.md": { text: currentSkillMd } },
      changes: [],
    },
    {
      entry: { revisionId: "sync-rev-2", createdAt: now - 26 * hour, deviceName: "Studio Mac mini" },
      files: {
        "SKILL.md": { text: older },
        "scripts/diff-summary.sh": { text: "#!/bin/sh\nset -eu\nbase=\"${1:-origin/main}\"\ngit diff --stat \"$base\"...HEAD\n" },
        "assets/logo.png": { base64: logoPng, size: 119 },
        "assets/badge.svg": { text: badgeSvg },
        "assets/font.woff2": { base64: fontBase64, size: 1_572 },
        "notes/old.md": { text: "# Old notes\n\nKept for reference.\n" },
      },
      changes: [
        { path: "SKILL.md", change: "changed" },
        { path: "checklist.md", change: "added" },
        { path: "scripts/diff-summary.sh", change: "mode" },
        { path: "assets/logo.png", change: "removed" },
        { path: "assets/badge.svg", change: "removed" },
        { path: "assets/font.woff2", change: "removed" },
        { path: "notes/old.md", change: "removed" },
      ],
    },
    {
      entry: { revisionId: "sync-rev-1", createdAt: now - 20 * 24 * hour, summary: "First upload" },
      files: { "SKILL.md": { text: older.replace("## What to check first", "## Checks") } },
      changes: [
        { path: "SKILL.md", change: "changed" },
        { path: "checklist.md", change: "added" },
        { path: "scripts/diff-summary.sh", change: "added" },
      ],
    },
  ];
}

function groupVersions(now: number, currentSkillMd: string): SampleVersion[] {
  return [
    {
      entry: { revisionId: "group-rev-3", createdAt: now - 3 * hour, editor: { displayName: "Maya Chen" } },
      files: { "SKILL.md": { text: currentSkillMd } },
      changes: [],
    },
    {
      entry: { revisionId: "group-rev-2", createdAt: now - 5 * 24 * hour, editor: { displayName: "Sam Ortiz" } },
      files: {
        "SKILL.md": { text: currentSkillMd.replace("## Steps", "## How to apply") },
        "examples/layout.png": { base64: logoPng, size: 119 },
        "run.sh": { text: "#!/bin/sh\necho style\n" },
      },
      changes: [
        { path: "SKILL.md", change: "changed" },
        { path: "examples/layout.png", change: "removed" },
        { path: "run.sh", change: "removed" },
      ],
    },
  ];
}

const sampleFindings = [
  { path: "SKILL.md", line: 14, summary: "Looks like an API token", kind: "token" },
  { path: "scripts/diff-summary.sh", line: 0, kind: "private_key" },
];

export function syncSampleCommands(preview: PreviewContext): Partial<CommandMethods> {
  const base = syncCommands(preview);
  const loadedAt = preview.clock.now();
  const service = preview.snapshot.service;
  if (service) {
    service.installed = true;
    service.otherOwner = "Corvane (another installation)";
  }
  // Two more conflicts beside review-pr's: one linked to a repository, one that cannot take the account's side.
  const signedIn = preview.snapshot.status?.account?.signedIn === true;
  const linked = "cloud-sql-safety";
  const candidateOnly = "cloud-deploy-check";
  if (signedIn) {
    for (const record of preview.syncRecords()) {
      if (record.skillId === linked || record.skillId === candidateOnly) record.status = "conflict";
    }
  }

  const synced = new Map<string, SampleVersion[]>();
  const grouped = new Map<string, SampleVersion[]>();
  const localIdOf = (cloudSkillId: string) => preview.skills().find((skill) => skill.cloudSkillId === cloudSkillId)?.id ?? null;
  const syncedOf = (cloudSkillId: string) => {
    let list = synced.get(cloudSkillId);
    if (!list) {
      const localId = localIdOf(cloudSkillId);
      list = localId === "skill-review-pr" ? syncedVersions(loadedAt, preview.files(localId).texts.get("SKILL.md") ?? "") : [];
      synced.set(cloudSkillId, list);
    }
    return list;
  };
  const groupOf = (groupSkillId: string) => {
    let list = grouped.get(groupSkillId);
    if (!list) {
      const skill = preview.skills().find((entry) => entry.source?.skillId === groupSkillId);
      list = skill ? groupVersions(loadedAt, preview.files(skill.id).texts.get("SKILL.md") ?? "") : [];
      grouped.set(groupSkillId, list);
    }
    return list;
  };
  const fileOf = (version: SampleVersion | undefined, path: string) => {
    const file = version?.files[path];
    if (!file) throw new Error(`${path} is not in this version.`);
    const result = fileResult(path, file.text ?? "", `sample-${path}`, file.executable ?? false);
    if (file.base64 !== undefined) {
      delete result.text;
      result.base64 = file.base64;
      result.size = file.size ?? 0;
      result.length = result.size;
    }
    return result;
  };
  const manifestOf = (version: SampleVersion | undefined) => ({
    files: Object.entries(version?.files ?? {}).map(([path, file]) => ({ path, size: file.size ?? file.text?.length ?? 0 })),
  });

  return {
    listSyncHistory: async (skillId) => ({ revisions: syncedOf(skillId).map((version) => ({ ...version.entry })) }),
    readSyncRevision: async (skillId, revisionId, path) =>
      fileOf(syncedOf(skillId).find((version) => version.entry.revisionId === revisionId), path ?? "SKILL.md"),
    readSyncRevisionManifest: async (skillId, revisionId) => manifestOf(syncedOf(skillId).find((version) => version.entry.revisionId === revisionId)),
    compareSyncRevision: async (skillId, from, to) => ({
      from: from ?? null,
      to: to ?? "local",
      changes: syncedOf(skillId).find((version) => version.entry.revisionId === from)?.changes ?? [],
    }),
    removeSyncRevision: async (skillId, revisionId) => {
      synced.set(skillId, syncedOf(skillId).filter((version) => version.entry.revisionId !== revisionId));
      preview.notify();
    },

    listGroupSkillHistory: async (_groupId, skillId) => ({ revisions: groupOf(skillId).map((version) => ({ ...version.entry })) }),
    readGroupSkillRevision: async (_groupId, skillId, revisionId, path) => {
      const file = fileOf(groupOf(skillId).find((version) => version.entry.revisionId === revisionId), path ?? "SKILL.md");
      return { ...file, text: file.text ?? "", revision: revisionId, binary: file.base64 !== undefined };
    },
    readGroupSkillRevisionManifest: async (_groupId, skillId, revisionId) =>
      manifestOf(groupOf(skillId).find((version) => version.entry.revisionId === revisionId)),
    compareGroupSkillRevision: async (_groupId, skillId, from, to) => ({
      from: from ?? null,
      to: to ?? "local",
      changes: groupOf(skillId).find((version) => version.entry.revisionId === from)?.changes ?? [],
    }),

    reviewConflict: async (skillId, conflictId): Promise<OperationReview> => {
      const review = await base.reviewConflict(skillId, conflictId);
      const staged = preview.world.conflictReviews.get(review.reviewToken);
      if (skillId === "cloud-review-pr" || !staged) return review;
      staged.accountText = `${staged.candidateText.trimEnd()}\n\nAdded on another computer.\n`;
      if (skillId === linked) return { ...review, link: { repository: "https://github.com/corvane-samples/sql-safety", ref: "main" } };
      if (skillId === candidateOnly) return { ...review, canUseAccount: false };
      return review;
    },
    useSyncedVersion: async (skillId) => {
      const record = preview.syncRecords().find((entry) => entry.skillId === skillId);
      if (record) record.status = "installed";
      preview.notify();
      return { outcome: "used", message: "" };
    },
    reviewEnrollSkill: async (localId) => ({ ...(await base.reviewEnrollSkill(localId)), sensitive: { findings: sampleFindings } }),
  };
}

// The preview's sync, review and import: pausing, conflicts, enrolling, and
// imports from folders, GitHub and the public listing.
import type { CommandMethods } from "../bridgeTypes";
import type { PreviewContext } from "./context";
import type { OperationReview } from "../syncTypes";
import { parseRepositoryUrl } from "../repository";
import { serviceDomain } from "../service";
import { reviewFocusSentence } from "./samples";
import {
  deployKeysFiles,
  deployKeysFindings,
  incompleteCommunityItem,
  sampleDesktop,
  sampleFolderDiscovery,
  unlistedRepository,
} from "./importSamples";
import type { SampleReviewFile } from "./importSamples";
import { binaryResult, clone, fileResult, installSlug, lastPathPart, previewDelays, randomSuffix, windowsSkillsRoot } from "./context";

const githubCommit = "4f2c9e1a7b3d5e6f8091a2b3c4d5e6f708192a3b";
const importCommit = "9a8b7c6d5e4f30211203a4b5c6d7e8f90a1b2c3d";
const githubSampleSkills: [string, number, number][] = [
  ["architect", 1, 1240],
  ["arena", 1, 980],
  ["automate-me", 1, 1120],
  ["benchmark-checklist", 1, 1340],
  ["blast-radius", 1, 1180],
  ["bro", 1, 860],
  ["correct", 1, 1090],
  ["create-verification-skill", 6, 4280],
  ["review-pr", 6, 4280],
  ["triage-bug", 3, 2920],
  ["sql-safety", 2, 1860],
  ["deploy-check", 2, 1640],
];

export function syncCommands(preview: PreviewContext) {
  function setPaused(paused: boolean): void {
    const sync = preview.snapshot.status?.sync;
    if (sync) {
      sync.paused = paused;
      sync.userPaused = paused;
    }
    preview.notify();
  }

  function githubReview(repository: string, request: { folder?: string; gitRef?: string; name?: string }, agents: string[]): OperationReview {
    const parsed = parseRepositoryUrl(repository);
    const slug =
      parsed?.slug ??
      repository
        .trim()
        .replace(/^https?:\/\/(www\.)?github\.com\//i, "")
        .replace(/\.git$/i, "");
    const folder = request.folder?.trim() || parsed?.fallbackFolder || "";
    const ref = request.gitRef?.trim() || parsed?.fallbackRef || "main";
    const lastOf = (text: string) => text.split("/").filter((part) => part !== "").pop() ?? "";
    const name = (request.name?.trim() || lastOf(folder) || lastOf(slug) || "imported-skill")
      .toLowerCase()
      .replace(/[^a-z0-9-]+/g, "-");
    const files = new Map<string, { text: string; executable: boolean }>();
    if (name === "architect") {
      files.set("SKILL.md", { text: architectSkillMd, executable: false });
    } else {
      files.set("SKILL.md", { text: importedSkillMd(name, slug), executable: false });
      files.set("checklist.md", { text: importedChecklist, executable: false });
      files.set("references/performance.md", { text: performanceNotes, executable: false });
      files.set("references/security.md", { text: securityNotes, executable: false });
      files.set("scripts/check.sh", { text: checkScript, executable: true });
      files.set("templates/review-comment.md", { text: reviewCommentTemplate, executable: false });
    }
    const reviewToken = preview.storeImportReview("preview-import-", {
      name,
      repo: slug,
      text: files.get("SKILL.md")!.text,
      files,
      agents: [...agents],
    });
    return {
      reviewToken,
      expiresAt: preview.nowSeconds() + 300,
      kind: "importGitHub",
      repository: `https://github.com/${slug}`,
      folder,
      ref,
      commit: importCommit,
      destination: `${windowsSkillsRoot}\\${name}`,
      files: [...files].map(([path, file]) => ({
        path,
        size: file.text.length,
        executable: file.executable,
        sha256: path === "SKILL.md" ? "preview-sha-skill" : `preview-sha-${path}`,
      })),
      bundleHash: "preview-bundle-hash",
      ignored: [],
      agents: [...agents],
    };
  }

  async function syncStopSkill(skillId: string) {
    for (const skill of preview.skills()) if (skill.cloudSkillId === skillId) skill.cloudSkillId = null;
    const record = preview.syncRecords().find((r) => r.skillId === skillId);
    if (record) record.excluded = "stopped";
    preview.notify();
  }

  return {
    syncNow: async () => {
      await preview.wait(previewDelays.syncNow);
      const sync = preview.snapshot.status?.sync;
      if (sync) sync.lastCompletedAt = preview.clock.now();
      preview.notify();
    },

    syncPause: async () => setPaused(true),

    syncResume: async () => setPaused(false),

    syncStopSkill,

    syncRemoveLocalSkill: (skillId: string) => syncStopSkill(skillId),

    syncIncludeSkill: async (skillId: string) => {
      const record = preview.syncRecords().find((r) => r.skillId === skillId);
      if (record) {
        record.excluded = null;
        record.status = "installed";
      }
      preview.notify();
    },

    listSyncHistory: async (_skillId: string) => ({ revisions: [] }),

    readSyncRevision: async (_skillId: string, revisionId: string, path?: string | null) =>
      fileResult(path ?? "SKILL.md", "", revisionId, false),

    readSyncRevisionManifest: async (_skillId: string, _revisionId: string) => ({ files: [] }),

    compareSyncRevision: async (_skillId: string, from?: string | null, to?: string | null) => ({
      from: from ?? "current",
      to: to ?? "local",
      changes: [],
    }),

    restoreSyncRevision: async (_skillId: string, _revisionId: string) => ({ operationId: "preview-restore" }),

    removeSyncRevision: async (_skillId: string, _revisionId: string) => {
      preview.notify();
    },

    listSyncConflicts: async (skillId: string) => {
      const record = preview.syncRecords().find((r) => r.skillId === skillId);
      if (record?.status !== "conflict") return { conflicts: [] };
      return {
        conflicts: [
          {
            conflictId: `conflict-${skillId}`,
            createdAt: preview.clock.now() - 14 * 60_000,
            deviceName: "Studio Mac mini",
            summary: "Edited SKILL.md on two computers",
          },
        ],
      };
    },

    reviewConflict: async (skillId: string, conflictId: string): Promise<OperationReview> => {
      const local = preview.skills().find((skill) => skill.cloudSkillId === skillId) ?? preview.skill("skill-review-pr");
      const localSkillId = local?.id ?? "skill-review-pr";
      const candidateText = preview.files(localSkillId).texts.get("SKILL.md") ?? "";
      const accountText = candidateText.replace(
        reviewFocusSentence,
        "Focus on **correctness**, security boundaries, and rollback safety before approving.",
      );
      const reviewToken = `preview-conflict-${preview.clock.now()}`;
      preview.world.conflictReviews.set(reviewToken, { skillId, conflictId, localSkillId, accountText, candidateText });
      return {
        reviewToken,
        expiresAt: preview.clock.now() + 5 * 60_000,
        kind: "conflict",
        skillId,
        conflictId,
        displayName: local?.name ?? "review-pr",
        candidateIsLocal: true,
        canUseAccount: true,
        changes: [
          { path: "SKILL.md", change: "changed", accountSize: accountText.length, candidateSize: candidateText.length },
        ],
        link: null,
      };
    },

    useSyncedVersion: async (_skillId: string, _groupId?: string | null, _conflictId?: string | null) => ({
      outcome: "used",
      message: "Updated to the repository's current version on this computer.",
    }),

    reviewEnrollSkill: async (localId: string): Promise<OperationReview> => {
      const skill = preview.skills().find((s) => s.id === localId || s.localId === localId);
      const document = preview.document(skill?.id ?? localId);
      const reviewToken = `preview-enroll-${preview.clock.now()}`;
      preview.world.enrollReviews.set(reviewToken, skill?.id ?? localId);
      return {
        reviewToken,
        expiresAt: preview.nowSeconds() + 300,
        kind: "enroll",
        files: document.files,
        bundleHash: document.revision,
        description: skill?.summary ?? "",
        localId,
        totalBytes: document.files.reduce((sum, file) => sum + file.size, 0),
        ignored: [],
        sensitive: null,
      };
    },

    applyOperation: async (request) => {
      const token = request.reviewToken;
      let reply: Record<string, unknown> = { ok: true };
      const enrolled = preview.world.enrollReviews.get(token);
      const conflict = preview.world.conflictReviews.get(token);
      const imported = preview.world.importReviews.get(token);
      if (enrolled !== undefined) {
        const skill = preview.skill(enrolled);
        if (skill) {
          skill.cloudSkillId = `cloud-${skill.name}`;
          const sync = preview.snapshot.status?.sync;
          if (sync) {
            sync.skills = [
              ...(sync.skills ?? []),
              {
                skillId: skill.cloudSkillId,
                status: "installed",
                enabled: true,
                local: { localId: skill.localId ?? skill.id, root: skill.folder ?? "", name: skill.name },
                failureCode: null,
                failureDetail: null,
              },
            ];
          }
        }
        reply = { skillId: enrolled, queued: true };
      } else if (conflict) {
        const record = preview.syncRecords().find((r) => r.skillId === conflict.skillId);
        if (record) record.status = "installed";
        if (request.choice === "account") preview.storeSkillMd(conflict.localSkillId, conflict.accountText);
        reply = { skillId: conflict.skillId, resolved: true };
      } else if (imported) {
        reply = preview.createLocalSkill(
          request.name?.trim() || imported.name,
          `Imported from ${imported.repo}`,
          imported.text,
          imported.agents,
        );
      }
      preview.world.enrollReviews.delete(token);
      preview.world.conflictReviews.delete(token);
      preview.world.importReviews.delete(token);
      preview.notify();
      return reply;
    },

    readReviewFile: async (reviewToken: string, path: string) => {
      const conflict = preview.world.conflictReviews.get(reviewToken);
      if (conflict) return fileResult(path, conflict.accountText, "preview-account-sha", false);
      const imported = preview.world.importReviews.get(reviewToken);
      if (imported) {
        const file = imported.files.get(path);
        if (file?.base64 !== undefined) return binaryResult(path, file.base64, `preview-import-${path}`);
        return fileResult(path, file?.text ?? imported.text, `preview-import-${path}`, file?.executable ?? false);
      }
      return fileResult(path, "", "preview-empty", false);
    },

    discoverLocalFolders: async (paths: string[]) => {
      const sample = preview.importSamples ? sampleFolderDiscovery(paths) : null;
      if (sample) return sample;
      const root = paths[0] ?? "/Users/Sample/Desktop/sample-skills";
      const words = lastPathPart(root)
        .split(/[-_\s]+/)
        .filter((word) => word !== "")
        .map((word) => word[0].toUpperCase() + word.slice(1));
      return {
        roots: paths.length > 0 ? [...paths] : [root],
        suggestedGroupName: words.length > 0 ? words.join(" ") : "Local Skills",
        skills: [
          {
            path: `${root}/deploy-worker`,
            folder: "deploy-worker",
            name: "deploy-worker",
            slug: "deploy-worker",
            description: "Release checklist for shipping a worker: build, smoke test, roll out, watch.",
            fileCount: 3,
            hasScripts: true,
          },
          {
            path: `${root}/review-pr`,
            folder: "review-pr",
            name: "review-pr",
            slug: "review-pr",
            description: "Structured pull request review focused on correctness and edge cases.",
            fileCount: 1,
            hasScripts: false,
          },
        ],
      };
    },

    reviewImportFolder: async (request) => {
      const displayName = request.name?.trim() || lastPathPart(request.path) || "local-skill";
      const slug = installSlug(displayName);
      const nameTaken = preview.skills().some(
        (skill) => (skill.managed ?? "none") === "none" && skill.name.toLowerCase() === slug,
      );
      if (nameTaken && request.allowExisting !== true) throw new Error(`${slug} already exists; choose another name`);
      const text = `---\nname: ${slug}\ndescription: Local skill previewed from ${request.path}.\n---\n\n# ${displayName}\n\nFollow these steps whenever the task matches this skill.\n`;
      const samples = preview.importSamples !== null && slug === "deploy-keys";
      const files: Map<string, SampleReviewFile> = samples ? deployKeysFiles(text) : new Map([["SKILL.md", { text, executable: false }]]);
      const sensitive = samples ? { findings: clone(deployKeysFindings) } : null;
      if (!samples && slug.includes("deploy")) {
        files.set("scripts/verify-deploy.sh", {
          text: "#!/bin/sh\nset -eu\ncurl -fsS \"$1/health\"\n",
          executable: true,
        });
      }
      const reviewToken = `preview-folder-${preview.clock.now()}-${randomSuffix()}`;
      preview.world.importReviews.set(reviewToken, {
        name: displayName,
        repo: request.path,
        text,
        files,
        agents: [...(request.agents ?? [])],
        sensitive,
      });
      return {
        reviewToken,
        expiresAt: preview.nowSeconds() + 300,
        kind: "importFolder",
        sensitive,
        destination: `/Users/Sample/.agents/skills/${slug}`,
        slug,
        nameTaken,
        files: [...files].map(([path, file]) => ({
          path,
          size: file.base64 !== undefined ? Math.floor((file.base64.length * 3) / 4) : file.text.length,
          executable: file.executable,
          sha256: `preview-sha-${path}`,
        })),
        bundleHash: "preview-folder-hash",
        ignored: [],
        agents: [...(request.agents ?? [])],
      };
    },

    classifyDroppedPaths: async (paths: string[]) => ({ folders: [...paths], files: [] }),

    readDroppedLocalFile: async (path: string, _maxBytes: number) => ({
      name: lastPathPart(path) || "file.txt",
      size: 0,
      bytes: [],
    }),

    pickSkillFolders: async () => [`${sampleDesktop}/${preview.importSamples?.folder ?? "sample-skills"}`],

    discoverGitHubSkills: async (request) => {
      if (preview.importSamples && unlistedRepository(request.repository ?? "")) return null;
      const parsed = parseRepositoryUrl(request.repository ?? "");
      if (!parsed) throw new Error("Enter a GitHub repository, folder, or SKILL.md URL.");
      const tidy = (text: string | undefined) => (text ?? "").trim().replace(/^[\s/]+|[\s/]+$/g, "");
      const folder = [tidy(parsed.fallbackFolder), tidy(request.folder)].filter((part) => part !== "").join("/");
      const ref = request.gitRef?.trim() || parsed.fallbackRef || "main";
      const last = folder.split("/").pop() ?? "";
      const listing = folder === "" || last.toLowerCase() === "skills";
      const skills = listing
        ? githubSampleSkills.map(([name, fileCount, totalBytes]) => ({
            folder: folder === "" ? `skills/${name}` : `${folder}/${name}`,
            name,
            fileCount,
            totalBytes,
          }))
        : [{ folder, name: last, fileCount: 1, totalBytes: 1240 }];
      return { repository: parsed.repository, folder, ref, commit: githubCommit, authenticated: false, skills };
    },

    reviewImportGitHub: async (request) =>
      githubReview(request.repository ?? "", request, request.agents ?? []),

    reviewSharedSkillLink: async (request) =>
      githubReview(request.link ?? "", {}, request.agents ?? []),

    discoverPublicSkills: async (_cursor?: string | null) => ({
      items: [
        ...clone(preview.world.communityListing),
        ...(preview.importSamples ? [incompleteCommunityItem(preview.clock.now())] : []),
      ],
    }),

    inspectPublicSkill: async (request) => {
      const listing = [
        ...preview.world.communityListing,
        ...(preview.importSamples ? [incompleteCommunityItem(preview.clock.now())] : []),
      ];
      const item =
        listing.find(
          (entry) =>
            (request.publicationId && entry.publicationId === request.publicationId) ||
            (request.releaseId && entry.releaseId === request.releaseId),
        ) ?? listing[0];
      const slug = item.slug ?? item.title;
      const text = `---\nname: ${slug}\ndescription: ${item.summary}\n---\n\n# ${item.title}\n\n${item.summary}.\n\n1. Read the task and restate it.\n2. Apply the steps of this skill.\n3. Report what you found.\n`;
      const inspectionId = `preview-inspect-${item.releaseId}`;
      preview.world.inspections.set(inspectionId, {
        slug,
        title: item.title,
        summary: item.summary,
        publisherName: item.publisher.displayName,
        files: new Map([["SKILL.md", text]]),
      });
      return {
        inspectionId,
        publicationId: item.publicationId,
        releaseId: item.releaseId,
        verifiedFiles: 1,
        totalFiles: 1,
        complete: item.releaseId !== "rel-draft",
        release: { ...clone(item), slug },
        files: [{ path: "SKILL.md", size: text.length }],
      };
    },

    readPublicInspectFile: async (inspectionId: string, path: string) =>
      fileResult(path, preview.world.inspections.get(inspectionId)?.files.get(path) ?? "", `preview-public-${path}`, false),

    reviewHostedImport: async (request) => {
      const inspection = preview.world.inspections.get(request.inspectionId);
      const text = inspection?.files.get("SKILL.md") ?? `# ${request.name}\n`;
      const reviewToken = preview.storeImportReview("preview-hosted-", {
        name: request.name,
        repo: inspection ? `community (${inspection.publisherName})` : `${serviceDomain} community`,
        text,
        files: new Map([["SKILL.md", { text, executable: false }]]),
        agents: ["claude", "codex"],
      });
      return {
        reviewToken,
        kind: "hostedImport",
        destination: `${request.root}/${request.name}`,
        files: [{ path: "SKILL.md", size: text.length }],
      };
    },

    takePendingDeepLink: async () => null,
  } satisfies Partial<CommandMethods>;
}

const architectSkillMd = `---
name: architect
description: Plan a change across modules before writing code
---

# Architect

Use this skill when a change touches more than one module or crosses a process boundary.

## Map the change

1. List the modules the change touches and who owns each.
2. Draw the data flow before and after the change.
3. Name every interface that changes shape.

## Decide

- Prefer the smallest change that keeps each module's contract.
- Write down what you are *not* changing and why.
- Record the decision in the repository's design notes.

## Hand over

Summarise the plan in five bullet points, then list the first three commits.
`;

function importedSkillMd(name: string, slug: string): string {
  return `---
name: ${name}
description: Review pull requests and validate changes imported from ${slug}.
---

# ${name}

Work through [the checklist](./checklist.md), then read the notes on
[performance](./references/performance.md) and [security](./references/security.md).
Run \`scripts/check.sh\` before posting, and use the
[comment template](./templates/review-comment.md).
`;
}

const importedChecklist = `# Checklist

- [ ] The description matches the diff
- [ ] Tests cover the new paths
- [ ] No secrets or credentials in the change
`;

const performanceNotes = `# Performance

Look for work inside loops, unbounded queries and missing pagination.
`;

const securityNotes = `# Security

Check input validation, authorisation on every new endpoint and safe handling of paths.
`;

const checkScript = `#!/bin/sh
set -eu
git diff --check
`;

const reviewCommentTemplate = `**Summary:** 

**Must fix:** 

**Nice to have:** 
`;

// The preview backend: answers every bridge method from the in-memory sample
// world, with replies shaped like the real commands', so both windows run in a
// plain browser. Changes last for the life of the page; methods that change
// something tell the update listeners, as `corvane://updated` would.
import type { PreviewState } from "../mode";
import type { Bridge, CommandMethods, EventMethods, Unsubscribe } from "../bridgeTypes";
import type { AgentAvailability, FollowedGroup, LibrarySkill, Snapshot, SyncSkillRecord } from "../snapshot";
import type { SignInFinished } from "../accountTypes";
import type { FileReadResult, SkillDocument } from "../libraryTypes";
import type { OperationReview } from "../syncTypes";
import { parseRepositoryUrl } from "../repository";
import { serviceDomain, serviceWebAddress } from "../service";
import { previewSnapshot, reviewFocusSentence, sampleHistoryTexts, sampleSkillFiles, sampleSkillsRoot } from "./samples";
import type { ImportReview, PreviewWorld, SkillFiles } from "./world";
import { pagePreviewWorld } from "./world";

export interface PreviewClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemClock: PreviewClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface PreviewOptions {
  world?: PreviewWorld;
  clock?: PreviewClock;
  /** Opens an address in a new browser tab, without access to this page. */
  openUrl?: (url: string) => void;
}

/** Waits the preview spends so that views can show their busy states. */
export const previewDelays = { syncNow: 450, agentChange: 140, signIn: 1500, approval: 500 } as const;

const windowsSkillsRoot = sampleSkillsRoot;
const inactiveDetail = "This skill is inactive on this computer. Activate it to make it available to your agents.";
const githubCommit = "4f2c9e1a7b3d5e6f8091a2b3c4d5e6f708192a3b";
const importCommit = "9a8b7c6d5e4f30211203a4b5c6d7e8f90a1b2c3d";
const hubFingerprint = "5c1f0e9d8b7a69584736251403f2e1d0c9b8a7968574635241302f1e0d9c8b7a";
const grantScopes: Record<string, string> = {
  groupManagement: "groups:manage",
  groupEditing: "groups:publish",
  publishing: "skills:publish",
};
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

const clone = <T>(value: T): T => structuredClone(value);

/** Lower-cased, runs outside a-z, 0-9 and "-" made "-", "-" trimmed; "new-skill" when empty. */
export function previewSlug(name: string): string {
  const slug = name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9-]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug || "new-skill";
}

/** Lower-cased, runs outside a-z and 0-9 made "-", "-" trimmed. */
function installSlug(name: string): string {
  return name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

const lastPathPart = (path: string) =>
  path
    .replace(/[\\/]+$/, "")
    .split(/[\\/]/)
    .pop() ?? "";

const randomSuffix = () =>
  Array.from({ length: 4 }, () => Math.floor(Math.random() * 36).toString(36)).join("");

const rewriteNameLine = (text: string, name: string) => {
  const lines = text.split("\n");
  const index = lines.findIndex((line) => line.startsWith("name:"));
  if (index >= 0) lines[index] = `name: ${name}`;
  return lines.join("\n");
};

const fileResult = (path: string, text: string, sha256: string, executable = path.endsWith(".sh")): FileReadResult => ({
  path,
  size: text.length,
  offset: 0,
  length: text.length,
  complete: true,
  executable,
  sha256,
  text,
});

class PreviewBackend implements CommandMethods, EventMethods {
  readonly isPreview = true;
  private snapshot: Snapshot;
  private readonly updateListeners = new Set<() => void>();
  private readonly signInListeners = new Set<(finished: SignInFinished) => void>();
  private signInTimer: unknown = undefined;
  private attempts = 0;

  constructor(
    private readonly state: PreviewState,
    private readonly world: PreviewWorld,
    private readonly clock: PreviewClock,
    private readonly openUrl: (url: string) => void,
  ) {
    this.snapshot = previewSnapshot(state === "loading" ? "default" : state, clock.now());
  }

  // ---- helpers ---------------------------------------------------------

  private notify(): void {
    for (const listener of [...this.updateListeners]) listener();
  }

  private wait(ms: number): Promise<void> {
    return new Promise((resolve) => this.clock.setTimeout(resolve, ms));
  }

  private skills(): LibrarySkill[] {
    return this.snapshot.library?.skills ?? [];
  }

  private groups(): FollowedGroup[] {
    return this.snapshot.follows?.groups ?? [];
  }

  private syncRecords(): SyncSkillRecord[] {
    return this.snapshot.status?.sync?.skills ?? [];
  }

  private skill(id: string): LibrarySkill | undefined {
    return this.skills().find((skill) => skill.id === id);
  }

  private describe(id: string): { name: string; summary: string; skill?: LibrarySkill } {
    const skill = this.skill(id);
    return skill ? { name: skill.name, summary: skill.summary ?? "", skill } : { name: "untitled-skill", summary: "" };
  }

  /** The file store of a skill, filled with its sample files on first use. */
  private files(id: string): SkillFiles {
    let files = this.world.skillFiles.get(id);
    if (!files) {
      const { name, summary } = this.describe(id);
      const samples = sampleSkillFiles(id, name, summary);
      files = { texts: new Map(), revisions: new Map(), history: [] };
      for (const [path, text] of samples) {
        files.texts.set(path, text);
        files.revisions.set(path, this.world.nextRevisionId());
      }
      const now = this.clock.now();
      files.history = sampleHistoryTexts(files.texts.get("SKILL.md") ?? "", name, summary).map(({ ageMs, text }) => ({
        revisionId: this.world.nextRevisionId(),
        savedAt: now - ageMs,
        text,
      }));
      this.world.skillFiles.set(id, files);
    }
    return files;
  }

  private document(id: string): SkillDocument {
    const { name, skill } = this.describe(id);
    const files = this.files(id);
    const revision = files.revisions.get("SKILL.md") ?? "";
    return {
      id,
      text: files.texts.get("SKILL.md") ?? "",
      revision,
      contentHash: revision,
      files: [...files.texts].map(([path, text]) => ({
        path,
        size: text.length,
        executable: path.endsWith(".sh"),
        sha256: files.revisions.get(path) ?? "",
      })),
      folder: skill?.folder ?? `~/.corvane/skills/${name}`,
      managed: skill?.managed ?? "none",
    };
  }

  private storeSkillMd(id: string, text: string): string {
    const files = this.files(id);
    const current = files.texts.get("SKILL.md") ?? "";
    if (current !== text) {
      files.history.unshift({
        revisionId: files.revisions.get("SKILL.md") ?? this.world.nextRevisionId(),
        savedAt: this.clock.now(),
        text: current,
      });
    }
    const revision = this.world.nextRevisionId();
    files.texts.set("SKILL.md", text);
    files.revisions.set("SKILL.md", revision);
    return revision;
  }

  /** The creation rule shared by creating, duplicating, restoring and importing. */
  private createLocalSkill(name: string, description: string | undefined, text: string | undefined, agents: string[]) {
    const slug = previewSlug(name);
    const id = `skill-${slug}-${this.clock.now()}`;
    const folder = `${windowsSkillsRoot}\\${slug}`;
    const summary = description?.trim() || "Describe when agents should use this skill";
    const skillMd = text ?? `---\nname: ${slug}\ndescription: ${summary}\n---\n\n# ${slug}\n`;
    this.world.skillFiles.set(id, {
      texts: new Map([["SKILL.md", skillMd]]),
      revisions: new Map([["SKILL.md", this.world.nextRevisionId()]]),
      history: [],
    });
    const claude = agents.includes("claude");
    const codex = agents.includes("codex");
    const skill: LibrarySkill = {
      id,
      localId: id,
      folder,
      skillFile: `${folder}\\SKILL.md`,
      name: slug,
      summary,
      agents: [...agents],
      managed: "none",
      statusDetail: "Available",
      cloudSkillId: null,
      fingerprint: `fp-${slug}`,
      agentAvailability: {
        claude: claude
          ? { state: "on", detail: "Linked in Claude", canChange: true }
          : { state: "off", detail: "Turned off", canChange: true },
        codex: codex
          ? { state: "on", detail: "Enabled in Codex", canChange: true }
          : { state: "off", detail: "Turned off", canChange: true },
      },
      source: null,
      active: true,
      canToggleActive: true,
    };
    if (this.snapshot.library) {
      this.snapshot.library.skills = [skill, ...(this.snapshot.library.skills ?? [])];
    }
    return { id, folder };
  }

  private setPersonalAgent(skill: LibrarySkill, agentId: string, enabled: boolean): void {
    const availability: Record<string, AgentAvailability> = (skill.agentAvailability ??= {});
    const canChange = availability[agentId]?.canChange ?? true;
    availability[agentId] = enabled
      ? { state: "on", detail: `Enabled in ${agentId}`, canChange }
      : { state: "off", detail: "Turned off", canChange };
    const agents = (skill.agents ?? []).filter((id) => id !== agentId);
    skill.agents = enabled ? [...agents, agentId] : agents;
  }

  private groupAgentMap(listed: readonly string[]): Record<string, boolean> {
    return {
      claude: listed.includes("claude"),
      codex: listed.includes("codex"),
      antigravity: listed.includes("antigravity"),
    };
  }

  private storeImportReview(prefix: string, review: ImportReview): string {
    const token = `${prefix}${this.clock.now()}`;
    this.world.importReviews.set(token, review);
    return token;
  }

  private nowSeconds(): number {
    return Math.floor(this.clock.now() / 1000);
  }

  // ---- library and files ----------------------------------------------

  loadSnapshot = (_includeService?: boolean): Promise<Snapshot> => {
    if (this.state === "loading") return new Promise(() => {});
    return Promise.resolve(clone(this.snapshot));
  };

  readSkill = async (id: string) => this.document(id);

  readSkillFile = async (id: string, path: string) => {
    const files = this.files(id);
    return fileResult(path, files.texts.get(path) ?? "", files.revisions.get(path) ?? this.world.nextRevisionId());
  };

  saveSkill: CommandMethods["saveSkill"] = async (request) => {
    const revision = this.storeSkillMd(request.id, request.text);
    this.notify();
    return { revision };
  };

  saveSkillFile: CommandMethods["saveSkillFile"] = async (request) => {
    const files = this.files(request.id);
    const revision = this.world.nextRevisionId();
    files.texts.set(request.path, request.text ?? "");
    files.revisions.set(request.path, revision);
    this.notify();
    return { revision };
  };

  renameSkillFile = async (id: string, path: string, newPath: string) => {
    const files = this.files(id);
    const text = files.texts.get(path);
    if (text !== undefined) {
      const revision = files.revisions.get(path) ?? this.world.nextRevisionId();
      files.texts.delete(path);
      files.revisions.delete(path);
      files.texts.set(newPath, text);
      files.revisions.set(newPath, revision);
    }
    this.notify();
    return { path: newPath };
  };

  removeSkillFile = async (id: string, path: string) => {
    const files = this.files(id);
    files.texts.delete(path);
    files.revisions.delete(path);
    this.notify();
    return { removed: path };
  };

  removeSkillFolder = async (id: string, path: string) => {
    const files = this.files(id);
    const prefix = `${path.replace(/\/+$/, "")}/`;
    for (const file of [...files.texts.keys()]) {
      if (file.startsWith(prefix)) {
        files.texts.delete(file);
        files.revisions.delete(file);
      }
    }
    this.notify();
    return { removed: path };
  };

  createSkill: CommandMethods["createSkill"] = async (request) => {
    const created = this.createLocalSkill(request.name, request.description, request.text, request.agents ?? []);
    this.notify();
    return created;
  };

  renameSkill: CommandMethods["renameSkill"] = async (request) => {
    const name = request.name ? previewSlug(request.name) : "renamed-skill";
    const folder = `${windowsSkillsRoot}\\${name}`;
    const skill = this.skill(request.id);
    const files = this.files(request.id);
    if (skill) {
      skill.name = name;
      skill.folder = folder;
      skill.skillFile = `${folder}\\SKILL.md`;
    }
    files.texts.set("SKILL.md", rewriteNameLine(files.texts.get("SKILL.md") ?? "", name));
    this.notify();
    return { id: request.id, folder };
  };

  duplicateSkill: CommandMethods["duplicateSkill"] = async (request) => {
    const source = this.describe(request.id);
    const name = request.name ? previewSlug(request.name) : `${source.name}-copy`;
    const text = rewriteNameLine(this.files(request.id).texts.get("SKILL.md") ?? "", name);
    const created = this.createLocalSkill(name, source.summary, text, request.agents ?? ["claude", "codex"]);
    this.notify();
    return created;
  };

  removeSkill = async (id: string) => {
    if (this.snapshot.library) {
      this.snapshot.library.skills = this.skills().filter((skill) => skill.id !== id);
    }
    this.world.skillFiles.delete(id);
    this.notify();
    return { removedId: `removed-${id}` };
  };

  listSkillRevisions = async (id: string) => ({
    revisions: this.files(id).history.map(({ revisionId, savedAt, text }) => ({
      revisionId,
      savedAt,
      bytes: text.length,
    })),
  });

  readSkillRevision = async (id: string, revisionId: string) => ({
    text: this.files(id).history.find((entry) => entry.revisionId === revisionId)?.text ?? "",
  });

  listRemovedSkills = async () => ({ items: clone(this.world.removed) });

  restoreRemovedSkill = async (removedId: string) => {
    const index = this.world.removed.findIndex((entry) => entry.removedId === removedId);
    const [entry] = index >= 0 ? this.world.removed.splice(index, 1) : [];
    const created = this.createLocalSkill(
      entry?.name || "restored-skill",
      "Restored from Recently Removed",
      undefined,
      ["claude", "codex"],
    );
    this.notify();
    return created;
  };

  getHostedVisibility = async (skillId: string) =>
    clone(this.world.hostedVisibility.get(skillId) ?? { visibility: "private", page: null });

  makeSkillPrivate = async (skillId: string) => {
    this.world.hostedVisibility.set(skillId, { visibility: "private", page: null });
    this.notify();
  };

  setSkillAgent: CommandMethods["setSkillAgent"] = async (request) => {
    await this.wait(previewDelays.agentChange);
    if (request.kind === "group" && request.groupId) {
      const group = this.groups().find((g) => g.groupId === request.groupId);
      const groupSkill = group?.skills?.find((s) => s.skillId === request.skillId);
      if (groupSkill) groupSkill.agents = this.groupAgentMap(request.groupAgents ?? []);
    } else {
      const skill = this.skill(request.skillId);
      if (skill) this.setPersonalAgent(skill, request.agentId, request.enabled);
    }
    this.notify();
  };

  setSkillActive: CommandMethods["setSkillActive"] = async (request) => {
    await this.wait(previewDelays.agentChange);
    const target =
      request.kind === "group"
        ? this.skills().find(
            (skill) =>
              skill.source?.kind === "group" &&
              skill.source.groupId === request.groupId &&
              skill.source.skillId === request.skillId,
          )
        : this.skill(request.skillId);
    if (target) {
      target.active = request.active;
      if (!request.active) {
        target.agents = [];
        for (const [agentId, availability] of Object.entries(target.agentAvailability ?? {})) {
          if (availability.state !== "not_configured") {
            target.agentAvailability![agentId] = { state: "off", detail: inactiveDetail, canChange: false };
          }
        }
      }
    }
    this.notify();
    const replied = this.skill(request.skillId);
    return replied ? { fingerprint: replied.fingerprint ?? null } : null;
  };

  setAgentForAll = async (agentId: string, enabled: boolean, _includeGroups?: boolean) => {
    const changed: { id: string; name: string }[] = [];
    let alreadyInState = 0;
    for (const skill of this.skills()) {
      const availability = skill.agentAvailability?.[agentId];
      if (skill.active === false || !availability || !availability.canChange) continue;
      if ((availability.state === "on") === enabled) {
        alreadyInState += 1;
      } else {
        this.setPersonalAgent(skill, agentId, enabled);
        changed.push({ id: skill.id, name: skill.name });
      }
    }
    this.notify();
    return { agent: agentId, enabled, changed, alreadyInState, skipped: [] };
  };

  openSkillsFolder = async (_path?: string | null) => {};

  // ---- sync, review and import ----------------------------------------

  syncNow = async () => {
    await this.wait(previewDelays.syncNow);
    const sync = this.snapshot.status?.sync;
    if (sync) sync.lastCompletedAt = this.clock.now();
    this.notify();
  };

  private setPaused(paused: boolean): void {
    const sync = this.snapshot.status?.sync;
    if (sync) {
      sync.paused = paused;
      sync.userPaused = paused;
    }
    this.notify();
  }

  syncPause = async () => this.setPaused(true);
  syncResume = async () => this.setPaused(false);

  syncStopSkill = async (skillId: string) => {
    for (const skill of this.skills()) if (skill.cloudSkillId === skillId) skill.cloudSkillId = null;
    const record = this.syncRecords().find((r) => r.skillId === skillId);
    if (record) record.excluded = "stopped";
    this.notify();
  };

  syncRemoveLocalSkill = (skillId: string) => this.syncStopSkill(skillId);

  syncIncludeSkill = async (skillId: string) => {
    const record = this.syncRecords().find((r) => r.skillId === skillId);
    if (record) {
      record.excluded = null;
      record.status = "installed";
    }
    this.notify();
  };

  listSyncHistory = async (_skillId: string) => ({ revisions: [] });

  readSyncRevision = async (_skillId: string, revisionId: string, path?: string | null) =>
    fileResult(path ?? "SKILL.md", "", revisionId, false);

  readSyncRevisionManifest = async (_skillId: string, _revisionId: string) => ({ files: [] });

  compareSyncRevision = async (_skillId: string, from?: string | null, to?: string | null) => ({
    from: from ?? "current",
    to: to ?? "local",
    changes: [],
  });

  restoreSyncRevision = async (_skillId: string, _revisionId: string) => ({ operationId: "preview-restore" });

  removeSyncRevision = async (_skillId: string, _revisionId: string) => {
    this.notify();
  };

  listSyncConflicts = async (skillId: string) => {
    const record = this.syncRecords().find((r) => r.skillId === skillId);
    if (record?.status !== "conflict") return { conflicts: [] };
    return {
      conflicts: [
        {
          conflictId: `conflict-${skillId}`,
          createdAt: this.clock.now() - 14 * 60_000,
          deviceName: "Studio Mac mini",
          summary: "Edited SKILL.md on two computers",
        },
      ],
    };
  };

  reviewConflict = async (skillId: string, conflictId: string): Promise<OperationReview> => {
    const local = this.skills().find((skill) => skill.cloudSkillId === skillId) ?? this.skill("skill-review-pr");
    const localSkillId = local?.id ?? "skill-review-pr";
    const candidateText = this.files(localSkillId).texts.get("SKILL.md") ?? "";
    const accountText = candidateText.replace(
      reviewFocusSentence,
      "Focus on **correctness**, security boundaries, and rollback safety before approving.",
    );
    const reviewToken = `preview-conflict-${this.clock.now()}`;
    this.world.conflictReviews.set(reviewToken, { skillId, conflictId, localSkillId, accountText, candidateText });
    return {
      reviewToken,
      expiresAt: this.clock.now() + 5 * 60_000,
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
  };

  useSyncedVersion = async (_skillId: string, _groupId?: string | null, _conflictId?: string | null) => ({
    outcome: "used",
    message: "Updated to the repository's current version on this computer.",
  });

  reviewEnrollSkill = async (localId: string): Promise<OperationReview> => {
    const skill = this.skills().find((s) => s.id === localId || s.localId === localId);
    const document = this.document(skill?.id ?? localId);
    const reviewToken = `preview-enroll-${this.clock.now()}`;
    this.world.enrollReviews.set(reviewToken, skill?.id ?? localId);
    return {
      reviewToken,
      expiresAt: this.nowSeconds() + 300,
      kind: "enroll",
      files: document.files,
      bundleHash: document.revision,
      description: skill?.summary ?? "",
      localId,
      totalBytes: document.files.reduce((sum, file) => sum + file.size, 0),
      ignored: [],
      sensitive: null,
    };
  };

  applyOperation: CommandMethods["applyOperation"] = async (request) => {
    const token = request.reviewToken;
    let reply: Record<string, unknown> = { ok: true };
    const enrolled = this.world.enrollReviews.get(token);
    const conflict = this.world.conflictReviews.get(token);
    const imported = this.world.importReviews.get(token);
    if (enrolled !== undefined) {
      const skill = this.skill(enrolled);
      if (skill) {
        skill.cloudSkillId = `cloud-${skill.name}`;
        const sync = this.snapshot.status?.sync;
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
      const record = this.syncRecords().find((r) => r.skillId === conflict.skillId);
      if (record) record.status = "installed";
      if (request.choice === "account") this.storeSkillMd(conflict.localSkillId, conflict.accountText);
      reply = { skillId: conflict.skillId, resolved: true };
    } else if (imported) {
      reply = this.createLocalSkill(
        request.name?.trim() || imported.name,
        `Imported from ${imported.repo}`,
        imported.text,
        imported.agents,
      );
    }
    this.world.enrollReviews.delete(token);
    this.world.conflictReviews.delete(token);
    this.world.importReviews.delete(token);
    this.notify();
    return reply;
  };

  readReviewFile = async (reviewToken: string, path: string) => {
    const conflict = this.world.conflictReviews.get(reviewToken);
    if (conflict) return fileResult(path, conflict.accountText, "preview-account-sha", false);
    const imported = this.world.importReviews.get(reviewToken);
    if (imported) {
      const file = imported.files.get(path);
      return fileResult(path, file?.text ?? imported.text, `preview-import-${path}`, file?.executable ?? false);
    }
    return fileResult(path, "", "preview-empty", false);
  };

  discoverLocalFolders = async (paths: string[]) => {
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
  };

  reviewImportFolder: CommandMethods["reviewImportFolder"] = async (request) => {
    const displayName = request.name?.trim() || lastPathPart(request.path) || "local-skill";
    const slug = installSlug(displayName);
    const nameTaken = this.skills().some(
      (skill) => (skill.managed ?? "none") === "none" && skill.name.toLowerCase() === slug,
    );
    if (nameTaken && request.allowExisting !== true) throw new Error(`${slug} already exists; choose another name`);
    const text = `---\nname: ${slug}\ndescription: Local skill previewed from ${request.path}.\n---\n\n# ${displayName}\n\nFollow these steps whenever the task matches this skill.\n`;
    const files = new Map([["SKILL.md", { text, executable: false }]]);
    if (slug.includes("deploy")) {
      files.set("scripts/verify-deploy.sh", {
        text: "#!/bin/sh\nset -eu\ncurl -fsS \"$1/health\"\n",
        executable: true,
      });
    }
    const reviewToken = `preview-folder-${this.clock.now()}-${randomSuffix()}`;
    this.world.importReviews.set(reviewToken, {
      name: displayName,
      repo: request.path,
      text,
      files,
      agents: [...(request.agents ?? [])],
    });
    return {
      reviewToken,
      expiresAt: this.nowSeconds() + 300,
      kind: "importFolder",
      destination: `/Users/Sample/.agents/skills/${slug}`,
      slug,
      nameTaken,
      files: [...files].map(([path, file]) => ({
        path,
        size: file.text.length,
        executable: file.executable,
        sha256: `preview-sha-${path}`,
      })),
      bundleHash: "preview-folder-hash",
      ignored: [],
      agents: [...(request.agents ?? [])],
    };
  };

  classifyDroppedPaths = async (paths: string[]) => ({ folders: [...paths], files: [] });

  readDroppedLocalFile = async (path: string, _maxBytes: number) => ({
    name: lastPathPart(path) || "file.txt",
    size: 0,
    bytes: [],
  });

  pickSkillFolders = async () => ["/Users/Sample/Desktop/sample-skills"];

  discoverGitHubSkills: CommandMethods["discoverGitHubSkills"] = async (request) => {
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
  };

  private githubReview(repository: string, request: { folder?: string; gitRef?: string; name?: string }, agents: string[]): OperationReview {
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
    const reviewToken = this.storeImportReview("preview-import-", {
      name,
      repo: slug,
      text: files.get("SKILL.md")!.text,
      files,
      agents: [...agents],
    });
    return {
      reviewToken,
      expiresAt: this.nowSeconds() + 300,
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

  reviewImportGitHub: CommandMethods["reviewImportGitHub"] = async (request) =>
    this.githubReview(request.repository ?? "", request, request.agents ?? []);

  reviewSharedSkillLink: CommandMethods["reviewSharedSkillLink"] = async (request) =>
    this.githubReview(request.link ?? "", {}, request.agents ?? []);

  discoverPublicSkills = async (_cursor?: string | null) => ({ items: clone(this.world.communityListing) });

  inspectPublicSkill: CommandMethods["inspectPublicSkill"] = async (request) => {
    const listing = this.world.communityListing;
    const item =
      listing.find(
        (entry) =>
          (request.publicationId && entry.publicationId === request.publicationId) ||
          (request.releaseId && entry.releaseId === request.releaseId),
      ) ?? listing[0];
    const slug = item.slug ?? item.title;
    const text = `---\nname: ${slug}\ndescription: ${item.summary}\n---\n\n# ${item.title}\n\n${item.summary}.\n\n1. Read the task and restate it.\n2. Apply the steps of this skill.\n3. Report what you found.\n`;
    const inspectionId = `preview-inspect-${item.releaseId}`;
    this.world.inspections.set(inspectionId, {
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
      complete: true,
      release: { ...clone(item), slug },
      files: [{ path: "SKILL.md", size: text.length }],
    };
  };

  readPublicInspectFile = async (inspectionId: string, path: string) =>
    fileResult(path, this.world.inspections.get(inspectionId)?.files.get(path) ?? "", `preview-public-${path}`, false);

  reviewHostedImport: CommandMethods["reviewHostedImport"] = async (request) => {
    const inspection = this.world.inspections.get(request.inspectionId);
    const text = inspection?.files.get("SKILL.md") ?? `# ${request.name}\n`;
    const reviewToken = this.storeImportReview("preview-hosted-", {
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
  };

  takePendingDeepLink = async () => null;

  // ---- groups ----------------------------------------------------------

  createGroup: CommandMethods["createGroup"] = async (request) => {
    const group: FollowedGroup = {
      groupId: `group-${this.clock.now()}`,
      name: request.name.trim(),
      visibility: request.visibility ?? "private",
      role: "owner",
      following: request.follow !== false,
      stopped: false,
      active: true,
      failureCode: null,
      agents: { claude: true, codex: true, antigravity: true },
      connection: { links: 0, codexOff: 0, notConnected: [] },
      skills: [],
    };
    if (this.snapshot.follows) this.snapshot.follows.groups = [...this.groups(), group];
    this.notify();
    return {
      group: { groupId: group.groupId, name: group.name ?? "", visibility: group.visibility ?? "private" },
      followed: group.following === true,
      followError: null,
    };
  };

  followGroup = async (_groupId: string) => {
    this.notify();
  };

  unfollowGroup = async (groupId: string) => {
    if (this.snapshot.follows) this.snapshot.follows.groups = this.groups().filter((g) => g.groupId !== groupId);
    if (this.snapshot.library) {
      this.snapshot.library.skills = this.skills().filter(
        (skill) => !(skill.source?.kind === "group" && skill.source.groupId === groupId),
      );
    }
    this.notify();
  };

  setGroupActive = async (groupId: string, active: boolean) => {
    const group = this.groups().find((g) => g.groupId === groupId);
    if (group) group.active = active;
    for (const skill of this.skills()) {
      if (skill.source?.kind === "group" && skill.source.groupId === groupId) skill.active = active;
    }
    this.notify();
  };

  setGroupAgents = async (groupId: string, agents: string[]) => {
    const group = this.groups().find((g) => g.groupId === groupId);
    if (group) group.agents = this.groupAgentMap(agents);
    this.notify();
  };

  createGroupInvite = async (groupId: string, role?: string) => {
    const inviteId = `inv-${groupId.slice(-6)}-${randomSuffix()}`;
    return {
      invite: {
        inviteId,
        role: role ?? "member",
        status: "open",
        expiresAt: this.clock.now() + 7 * 24 * 60 * 60_000,
        reusable: true,
      },
      acceptUrl: `${serviceWebAddress}/invite/${inviteId}`,
    };
  };

  createGroupSkill: CommandMethods["createGroupSkill"] = async (request) => {
    const group = this.groups().find((g) => g.groupId === request.groupId);
    if (!group) throw new Error("Group not found.");
    const visibility = group.visibility ?? "private";
    if (request.expectedVisibility && request.expectedVisibility !== visibility) {
      throw new Error(`This group is now ${visibility}; review again before adding.`);
    }
    if (visibility === "public" && !request.publicConsent) {
      throw new Error("This group is public, so the skill becomes public too; confirm to continue.");
    }
    const review = request.reviewToken ? this.world.importReviews.get(request.reviewToken) : undefined;
    if (request.reviewToken) this.world.importReviews.delete(request.reviewToken);
    const displayName = request.name?.trim() || review?.name || "new-skill";
    const installName = installSlug(displayName);
    const taken = (group.skills ?? []).some((s) => (s.installName ?? "").toLowerCase() === installName);
    if (taken) throw new Error(`${installName} already exists in this group; choose another name`);
    const now = this.clock.now();
    const skillId = `group-skill-${now}-${randomSuffix()}`;
    const folder = `/Users/Sample/.corvane/groups/preview/${group.groupId}/${skillId}`;
    group.skills = [
      ...(group.skills ?? []),
      {
        skillId,
        installName,
        displayName,
        status: "installed",
        folder,
        upToDate: true,
        agents: { claude: true, codex: true, antigravity: true },
      },
    ];
    if (this.snapshot.library) {
      this.snapshot.library.skills = [
        ...this.skills(),
        {
          id: `${group.groupId}:${skillId}`,
          localId: null,
          folder,
          skillFile: `${folder}/SKILL.md`,
          name: installName,
          summary: request.description?.trim() || `Added to ${group.name ?? ""}`,
          agents: ["claude", "codex", "antigravity"],
          managed: "follow",
          statusDetail: `Synced with ${group.name ?? ""}`,
          cloudSkillId: null,
          fingerprint: `fp-${skillId}`,
          agentAvailability: {},
          source: { kind: "group", groupId: group.groupId, skillId },
          active: true,
          canToggleActive: true,
          installName,
        },
      ];
    }
    this.notify();
    return { operationId: `preview-group-create-${now}`, groupId: group.groupId, skillId, installName };
  };

  shareSkillToGroup: CommandMethods["shareSkillToGroup"] = async (request) => {
    const group = this.groups().find((g) => g.groupId === request.groupId);
    if (group) {
      group.skills = [
        ...(group.skills ?? []),
        {
          skillId: `gskill-${this.clock.now()}`,
          installName: request.installName,
          displayName: request.installName,
          status: "installed",
          folder: `C:\\Users\\Sample\\.agents\\groups\\${(group.name ?? "").toLowerCase()}\\${request.installName}`,
          upToDate: true,
          agents: { claude: true, codex: true, antigravity: true },
        },
      ];
    }
    this.notify();
  };

  getGroupLiveTicket = async (_groupId: string, skillId: string, _file: string) => ({
    canEdit: false,
    live: false,
    reason: "preview",
    accountId: "preview-account",
    role: "member",
    membershipVersion: 1,
    visibility: "private",
    version: 1,
    revisionId: skillId,
    installName: "preview",
    displayName: "Preview",
  });

  refreshGroupLiveFile = async (_groupId: string, _skillId: string, _file: string) => ({ file: null });

  private groupFileChange(request: { skillId: string; expectedVersion: number; expectedRevisionId: string }) {
    return {
      outcome: "accepted",
      head: {
        skillId: request.skillId,
        installName: "preview",
        version: request.expectedVersion + 1,
        currentRevisionId: request.expectedRevisionId,
      },
    };
  }

  editGroupSkillFile: CommandMethods["editGroupSkillFile"] = async (request) => this.groupFileChange(request);
  renameGroupSkillFile: CommandMethods["renameGroupSkillFile"] = async (request) => this.groupFileChange(request);
  removeGroupSkillFile: CommandMethods["removeGroupSkillFile"] = async (request) => this.groupFileChange(request);

  listGroupSkillHistory = async (_groupId: string, _skillId: string) => ({ revisions: [] });

  readGroupSkillRevision = async (_groupId: string, _skillId: string, revisionId: string, path?: string | null) => ({
    path: path ?? "SKILL.md",
    revision: revisionId,
    text: "",
    size: 0,
    offset: 0,
    length: 0,
    complete: true,
    executable: false,
    sha256: "",
    binary: false,
  });

  readGroupSkillRevisionManifest = async (_groupId: string, _skillId: string, _revisionId: string) => ({ files: [] });

  compareGroupSkillRevision = async (_groupId: string, _skillId: string, from: string | null | undefined, to?: string | null) => ({
    from: from ?? null,
    to: to ?? "local",
    changes: [],
  });

  restoreGroupSkillRevision: CommandMethods["restoreGroupSkillRevision"] = async () => ({ ok: true });

  removeGroupSkillRevision = async (_groupId: string, _skillId: string, _revisionId: string) => {};

  // ---- account, devices and the application ----------------------------

  private finishAttempt(attemptId: string): void {
    for (const listener of [...this.signInListeners]) listener({ attemptId, state: "complete" });
    this.notify();
  }

  signInStart = async () => {
    if (this.signInTimer !== undefined) this.clock.clearTimeout(this.signInTimer);
    this.attempts += 1;
    const attemptId = `preview-${this.attempts}`;
    this.signInTimer = this.clock.setTimeout(() => {
      this.signInTimer = undefined;
      this.snapshot = previewSnapshot("default", this.clock.now());
      this.finishAttempt(attemptId);
    }, previewDelays.signIn);
    return attemptId;
  };

  signInCancel = async () => {
    if (this.signInTimer !== undefined) this.clock.clearTimeout(this.signInTimer);
    this.signInTimer = undefined;
  };

  authUpgradeStart = async (grant: string) => {
    this.attempts += 1;
    const attemptId = `preview-upgrade-${this.attempts}`;
    this.clock.setTimeout(() => {
      const scope = grantScopes[grant];
      const account = this.snapshot.status?.account;
      if (scope && account) {
        const scopes = account.scopes ?? [];
        if (!scopes.includes(scope)) account.scopes = [...scopes, scope];
      }
      this.finishAttempt(attemptId);
    }, previewDelays.approval);
    return attemptId;
  };

  private signOutHere(): void {
    this.snapshot = previewSnapshot("signed-out", this.clock.now());
    this.notify();
  }

  signOut = async () => this.signOutHere();
  confirmFreshStart = async (_fingerprint: string) => this.signOutHere();

  githubTokenStatus = async () => clone(this.world.tokenStatus);

  githubTokenSet = async (token: string) => {
    this.world.tokenStatus = { stored: token.trim() !== "", login: "sample-user" };
    return clone(this.world.tokenStatus);
  };

  githubTokenClear = async () => {
    this.world.tokenStatus = { stored: false, login: null };
    return clone(this.world.tokenStatus);
  };

  listDevices = async (_cursor?: string | null) => ({ items: clone(this.world.devices) });

  revokeDevice = async (deviceId: string) => {
    const device = this.world.devices.find((d) => d.deviceId === deviceId);
    if (device) device.status = "revoked";
    this.notify();
  };

  inspectHubPairing = async (destination: string) => {
    const trimmed = destination.trim();
    const host = trimmed.slice(trimmed.lastIndexOf("@") + 1);
    return {
      hubName: `${host} Hub`,
      fingerprint: hubFingerprint,
      instance: "hub-instance-preview",
      reviewToken: `preview-hub-${this.clock.now()}`,
      expiresAt: this.nowSeconds() + 180,
    };
  };

  confirmHubPairing: CommandMethods["confirmHubPairing"] = async (request) => ({
    deviceId: "dev-paired-preview",
    hub: { name: "Private Hub", fingerprint: request.confirmedFingerprint },
  });

  listRecovery = async () => ({ operations: [], libraryJournals: [] });

  runRecovery = async () => {
    this.notify();
  };

  reviewFreshStart = async () => ({ fingerprint: "preview-fresh-fp", setAside: [], keptAt: null });

  checkSetupHealth = async () => ({
    healthy: true,
    findings: [],
    locations: [
      { name: "Shared library", path: "~/.agents/skills", detail: "Ready", healthy: true },
      { name: "Claude", path: "~/.claude/skills", detail: "Linked cleanly", healthy: true },
      { name: "Codex", path: "~/.codex/config.toml", detail: "Configured", healthy: true },
    ],
  });

  setLaunchAtSignin = async (enabled: boolean) => {
    const service = (this.snapshot.service ??= { available: true, installed: false, running: false, otherOwner: null });
    service.installed = enabled;
    service.ownedByThisApp = enabled;
    service.running = enabled;
    this.notify();
    return clone(service);
  };

  getAppLoginStatus = async () => ({ supported: true, enabled: true, requiresApproval: false, detail: null });

  setAppLoginEnabled = async (enabled: boolean) => ({ supported: true, enabled, requiresApproval: false, detail: null });

  openExternalUrl = async (url: string) => {
    this.openUrl(url);
  };

  openWorkspace = async (_skillId?: string | null) => {};
  resizePopover = async (_height: number) => {};
  updateTrayTooltip = async (_tooltip: string) => {};
  installUpdate = async () => {};
  quitApp = async () => {};
  checkForUpdate = async () => null;

  // ---- events ----------------------------------------------------------

  onUpdated = async (callback: () => void): Promise<Unsubscribe> => {
    const listener = () => callback();
    this.updateListeners.add(listener);
    return () => this.updateListeners.delete(listener);
  };

  onSignInFinished = async (callback: (finished: SignInFinished) => void): Promise<Unsubscribe> => {
    const listener = (finished: SignInFinished) => callback(finished);
    this.signInListeners.add(listener);
    return () => this.signInListeners.delete(listener);
  };

  private static readonly silent = async (): Promise<Unsubscribe> => () => {};
  onPopoverOpened = PreviewBackend.silent;
  onOpenSkill = PreviewBackend.silent;
  onOpenSettings = PreviewBackend.silent;
  onUpdateAvailable = PreviewBackend.silent;
  onNavigate = PreviewBackend.silent;
  onDeepLink = PreviewBackend.silent;
  onRuntimeSwitching = PreviewBackend.silent;
  onDragDrop = PreviewBackend.silent;
}

/** The preview bridge of one page, answering for the given sample state. */
export function createPreviewBridge(state: PreviewState, options: PreviewOptions = {}): Bridge {
  return new PreviewBackend(
    state,
    options.world ?? pagePreviewWorld(),
    options.clock ?? systemClock,
    options.openUrl ?? (() => {}),
  );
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

// The preview's shared sample world for one page: the snapshot the commands
// change, the page's stores (files, reviews, devices), the clock, the update
// listeners, and the rules several command families share. Each family of
// commands lives in its own file beside this one, as the host's do.
import type { UpdateInfo } from "../appTypes";
import type { KeptDraft, Updated } from "../bridgeTypes";
import type { PreviewState } from "../mode";
import type { AgentAvailability, FollowedGroup, LibrarySkill, Snapshot, SyncSkillRecord } from "../snapshot";
import type { SignInFinished } from "../accountTypes";
import type { FileReadResult, SkillDocument } from "../libraryTypes";
import { previewSnapshot, sampleHistoryTexts, sampleSkillFiles, sampleSkillsRoot } from "./samples";
import type { ImportReview, PreviewWorld, SkillFiles } from "./world";
import type { ImportSampleOptions } from "./importSamples";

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
  /** An update the preview offers each page that listens for one, as `corvane://update-available` would. */
  updateOffer?: UpdateInfo | null;
  /** The opt-in import samples; none without them. */
  importSamples?: ImportSampleOptions | null;
  /** The sync views' extra samples (synced and group versions, more conflicts, findings). */
  syncSamples?: boolean;
}

/** Waits the preview spends so that views can show their busy states. */
export const previewDelays = { syncNow: 450, agentChange: 140, signIn: 1500, approval: 500 } as const;

export const windowsSkillsRoot = sampleSkillsRoot;

export const clone = <T>(value: T): T => structuredClone(value);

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
export function installSlug(name: string): string {
  return name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

export const lastPathPart = (path: string) =>
  path
    .replace(/[\\/]+$/, "")
    .split(/[\\/]/)
    .pop() ?? "";

export const randomSuffix = () =>
  Array.from({ length: 4 }, () => Math.floor(Math.random() * 36).toString(36)).join("");

export const fileResult = (path: string, text: string, sha256: string, executable = path.endsWith(".sh")): FileReadResult => ({
  path,
  size: text.length,
  offset: 0,
  length: text.length,
  complete: true,
  executable,
  sha256,
  text,
});

/** A binary file's read: its bytes as Base64, no text. */
export const binaryResult = (path: string, base64: string, sha256: string): FileReadResult => {
  const size = Math.floor((base64.replace(/=+$/, "").length * 3) / 4);
  return { path, size, offset: 0, length: size, complete: true, executable: false, sha256, base64 };
};

export class PreviewContext {
  snapshot: Snapshot;
  readonly updateListeners = new Set<(update: Updated) => void>();
  readonly signInListeners = new Set<(finished: SignInFinished) => void>();
  importSamples: ImportSampleOptions | null = null;
  keptDrafts: KeptDraft[] = [];

  constructor(
    readonly state: PreviewState,
    readonly world: PreviewWorld,
    readonly clock: PreviewClock,
    readonly openUrl: (url: string) => void,
    readonly updateOffer: UpdateInfo | null = null,
  ) {
    this.snapshot = previewSnapshot(state === "loading" ? "default" : state, clock.now());
  }

  notify(update: Updated = { reason: "preview" }): void {
    for (const listener of [...this.updateListeners]) listener(update);
  }

  wait(ms: number): Promise<void> {
    return new Promise((resolve) => this.clock.setTimeout(resolve, ms));
  }

  skills(): LibrarySkill[] {
    return this.snapshot.library?.skills ?? [];
  }

  groups(): FollowedGroup[] {
    return this.snapshot.follows?.groups ?? [];
  }

  syncRecords(): SyncSkillRecord[] {
    return this.snapshot.status?.sync?.skills ?? [];
  }

  skill(id: string): LibrarySkill | undefined {
    return this.skills().find((skill) => skill.id === id);
  }

  describe(id: string): { name: string; summary: string; skill?: LibrarySkill } {
    const skill = this.skill(id);
    return skill ? { name: skill.name, summary: skill.summary ?? "", skill } : { name: "untitled-skill", summary: "" };
  }

  /** The file store of a skill, filled with its sample files on first use. */
  files(id: string): SkillFiles {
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

  document(id: string): SkillDocument {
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

  storeSkillMd(id: string, text: string): string {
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
  createLocalSkill(name: string, description: string | undefined, text: string | undefined, agents: string[]) {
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

  setPersonalAgent(skill: LibrarySkill, agentId: string, enabled: boolean): void {
    const availability: Record<string, AgentAvailability> = (skill.agentAvailability ??= {});
    const canChange = availability[agentId]?.canChange ?? true;
    availability[agentId] = enabled
      ? { state: "on", detail: `Enabled in ${agentId}`, canChange }
      : { state: "off", detail: "Turned off", canChange };
    const agents = (skill.agents ?? []).filter((id) => id !== agentId);
    skill.agents = enabled ? [...agents, agentId] : agents;
  }

  groupAgentMap(listed: readonly string[]): Record<string, boolean> {
    return {
      claude: listed.includes("claude"),
      codex: listed.includes("codex"),
      antigravity: listed.includes("antigravity"),
    };
  }

  storeImportReview(prefix: string, review: ImportReview): string {
    const token = `${prefix}${this.clock.now()}`;
    this.world.importReviews.set(token, review);
    return token;
  }

  nowSeconds(): number {
    return Math.floor(this.clock.now() / 1000);
  }
}

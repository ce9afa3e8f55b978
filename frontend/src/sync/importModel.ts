// What every flow that adds skills shares: the runnable-script rule, the order
// of a review's files, the skill text of a reviewed SKILL.md, the agents an
// import offers and turns on, and where the skills go (the personal library,
// a group the user may add to, or a group created on the way). No React here:
// the add-skill page and the discovery lists keep the state; these functions
// only derive from it.
import type { FollowedGroup, LibrarySkill, AgentCatalogEntry } from "../shell/snapshot";
import type { CreateGroupRequest, CreatedGroup } from "../shell/groupsTypes";
import type { OperationReview } from "../shell/syncTypes";
import { serviceDomain } from "../shell/service";
import { parseFrontmatter, frontmatterValue } from "../library/frontmatter";

export { repositoryLabel } from "../shell/repository";

export const runnableScriptExtensions: readonly string[] = [
  ".sh",
  ".bash",
  ".zsh",
  ".fish",
  ".py",
  ".rb",
  ".pl",
  ".js",
  ".mjs",
  ".cjs",
  ".ts",
  ".mts",
  ".ps1",
  ".bat",
  ".cmd",
];

/** The agents whose choice the engine applies itself when it imports or creates a skill. */
export const engineEnabledAgents: readonly string[] = ["claude", "codex"];

export type GroupVisibility = "private" | "public";

export type ImportDestination =
  | { kind: "personal" }
  | { kind: "group"; groupId: string }
  /** `name` as typed; every reader trims it. */
  | { kind: "new-group"; name: string; visibility: GroupVisibility };

export const personalDestination: ImportDestination = { kind: "personal" };

export type ImportMode = "create" | "import";

/** A permission the browser approval grants. */
export type ImportGrant = "groupManagement" | "groupEditing";

export interface DestinationSummary {
  isGroup: boolean;
  isPublic: boolean;
  targetGroup: FollowedGroup | null;
  targetName: string;
  publicWarning: string | null;
  needsSignIn: boolean;
  needsGroupEditingGrant: boolean;
  needsGroupManageGrant: boolean;
  missingNewGroupName: boolean;
  missingExistingGroup: boolean;
  ctaLabel: string;
  ctaBusyLabel: string;
}

/** One possible secret in a reviewed file; the lists add `skillName` when they gather several skills. */
export interface SensitiveFinding {
  path: string;
  line?: number | null;
  label?: string | null;
  summary?: string | null;
  redacted?: string | null;
  category?: string | null;
  kind?: string | null;
  skillName?: string;
}

// ---------------------------------------------------------------------------
// Files and sources

/** A file an agent could run: marked executable, or named like a script. */
export function isRunnableScript(path: string, executable?: boolean | null): boolean {
  if (executable === true) return true;
  const lower = path.toLowerCase();
  const dot = lower.lastIndexOf(".");
  return dot !== -1 && runnableScriptExtensions.includes(lower.slice(dot));
}

const baseCollator = new Intl.Collator(undefined, { sensitivity: "base" });

/** SKILL.md first (any letter case), then the rest by path, ignoring case and accents. */
export function sortReviewFiles<F extends { path: string }>(files: readonly F[]): F[] {
  const isMain = (file: F) => file.path.toLowerCase() === "skill.md";
  return [...files].sort((a, b) => {
    const main = Number(isMain(b)) - Number(isMain(a));
    return main !== 0 ? main : baseCollator.compare(a.path, b.path);
  });
}

export interface ReviewedSkillMeta {
  name: string;
  description: string;
  body: string;
}

/** The name, description and body of a reviewed SKILL.md, with fallbacks where it says nothing. */
export function reviewedSkillMeta(
  text: string | null | undefined,
  fallbackName: string,
  fallbackDescription = "",
): ReviewedSkillMeta {
  if (text === null || text === undefined) return { name: fallbackName, description: fallbackDescription, body: "" };
  const parsed = parseFrontmatter(text);
  const field = (key: string, fallback: string) => {
    const value = frontmatterValue(parsed.entries, key)?.trim() ?? "";
    return value === "" ? fallback : value;
  };
  return { name: field("name", fallbackName), description: field("description", fallbackDescription), body: parsed.body };
}

/** The possible secrets of a review; none when it has no findings list. */
export function reviewFindings(review: OperationReview | null | undefined): SensitiveFinding[] {
  const sensitive = review?.sensitive as { findings?: unknown } | null | undefined;
  return Array.isArray(sensitive?.findings) ? (sensitive.findings as SensitiveFinding[]) : [];
}

/** The Unix time in whole seconds. */
export const nowSeconds = (now: number = Date.now()) => Math.floor(now / 1000);

/**
 * Whether a review must be fetched again before it is committed: it has a
 * known expiry (a number above 0) that is at most 15 seconds away.
 */
export function isReviewExpired(review: { expiresAt?: unknown } | null | undefined, now: number = nowSeconds()): boolean {
  const expiresAt = review?.expiresAt;
  return typeof expiresAt === "number" && expiresAt > 0 && expiresAt <= now + 15;
}

// ---------------------------------------------------------------------------
// Agents

/** The agents an import offers: the configured ones but Cursor, in catalogue order. */
export function importAgentChoices(catalog: readonly AgentCatalogEntry[] | null | undefined): AgentCatalogEntry[] {
  return (catalog ?? []).filter((agent) => agent.configured && agent.id !== "cursor");
}

export interface ImportAgentDiff {
  /** Sent with the create or review request: the engine turns these on itself. */
  rpcAgents: string[];
  /** To switch on after the skill exists. */
  toEnable: string[];
  /** To switch off after the skill exists. */
  toDisable: string[];
}

/** What to ask the engine for and what to switch afterwards, each in the offered agents' order. */
export function importAgentDiff(
  selected: readonly string[],
  offered: readonly string[],
  alreadyApplied: readonly string[],
): ImportAgentDiff {
  const chosen = new Set(selected);
  const applied = new Set(alreadyApplied);
  return {
    rpcAgents: offered.filter((id) => chosen.has(id) && engineEnabledAgents.includes(id)),
    toEnable: offered.filter((id) => chosen.has(id) && !applied.has(id)),
    toDisable: offered.filter((id) => !chosen.has(id) && applied.has(id)),
  };
}

// ---------------------------------------------------------------------------
// Destinations

/** The followed groups the user may add skills to, in snapshot order. */
export function groupsUserCanEdit(groups: readonly FollowedGroup[] | null | undefined): FollowedGroup[] {
  return (groups ?? []).filter((group) => group.role === "owner" || group.role === "publisher");
}

const isPublicGroup = (group: FollowedGroup | null | undefined) => group?.visibility === "public";

/** Longest folder name a skill gets, in characters (agents read at most 64 of a name) and in UTF-8 bytes; the engine cuts by the same. */
export const maxFolderNameCharacters = 64;
const maxFolderNameBytes = 200;
const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/**
 * "Review PR!" → "review-pr": lower case, runs of anything but letters and
 * numbers become one "-"; then cut, between characters, to the folder name's
 * limits, never ending in "-". The engine names the folder by the same rule.
 */
export function slugifyName(text: string): string {
  const pieces = text
    .trim()
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((piece) => piece !== "");
  let slug = "";
  let characters = 0;
  for (const piece of pieces) {
    let gap = slug !== "";
    for (const character of piece) {
      const added = (gap ? 1 : 0) + 1;
      if (characters + added > maxFolderNameCharacters || utf8Length(slug) + (gap ? 1 : 0) + utf8Length(character) > maxFolderNameBytes)
        return slug;
      if (gap) slug += "-";
      slug += character;
      characters += added;
      gap = false;
    }
  }
  return slug;
}

/** What a typed skill name becomes on disk, for the line under a name field. */
export type FolderNameNote =
  | { kind: "blank" }
  | { kind: "unusable"; text: string }
  | { kind: "same"; slug: string }
  | { kind: "changed"; slug: string; cut: boolean };

/** The folder name a typed name makes and, when it cannot make one, why. */
export function folderNameNote(name: string): FolderNameNote {
  const trimmed = name.trim();
  if (trimmed === "") return { kind: "blank" };
  const slug = slugifyName(trimmed);
  if (slug === "") return { kind: "unusable", text: "Enter a name containing letters or numbers." };
  if (slug === trimmed) return { kind: "same", slug };
  const whole = trimmed
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((piece) => piece !== "")
    .join("-");
  return { kind: "changed", slug, cut: whole !== slug };
}

const lastSegment = (folder: string) => folder.split(/[/\\]/).filter((segment) => segment !== "").pop() ?? "";

/** The names already in use where the skills would go; callers compare the slug of the chosen name. */
export function takenNames(
  destination: ImportDestination,
  personalSkills: readonly LibrarySkill[],
  editableGroups: readonly FollowedGroup[],
): Set<string> {
  const taken = new Set<string>();
  const add = (name: string) => {
    if (name !== "") taken.add(name);
  };
  switch (destination.kind) {
    case "personal":
      for (const skill of personalSkills) {
        if (skill.source?.kind === "group" || skill.managed === "plugin") continue;
        add(slugifyName(lastSegment(skill.folder ?? "")));
        if (skill.name) add(slugifyName(skill.name));
      }
      break;
    case "group": {
      const group = editableGroups.find((entry) => entry.groupId === destination.groupId);
      for (const skill of group?.skills ?? []) add((skill.installName ?? "").toLowerCase());
      break;
    }
    case "new-group":
      break;
  }
  return taken;
}

/** What a view that adds skills knows of the account's rights, and how it asks for more. */
export interface ImportGrantState {
  signedIn: boolean;
  canManageGroups: boolean;
  hasGroupEditGrant: boolean;
  hasGroupManageGrant: boolean;
  upgradingGrant: boolean;
  onRequestGrant(grant: ImportGrant): void;
  onCancelGrantUpgrade(): void;
}

export interface DestinationInputs {
  destination: ImportDestination;
  editableGroups: readonly FollowedGroup[];
  signedIn: boolean;
  hasGroupEditGrant: boolean;
  hasGroupManageGrant: boolean;
  /** How many skills the confirm button adds. */
  count: number;
  mode: ImportMode;
  /** The one skill's name, for "Add {name}". */
  singleName?: string | null;
  /** The service's host name in the public warnings. */
  website?: string;
}

/** What a destination means for the flow: its name, warnings, needs and button labels. */
export function describeDestination(inputs: DestinationInputs): DestinationSummary {
  const { destination, editableGroups, signedIn, count, mode } = inputs;
  const website = inputs.website ?? serviceDomain;
  const prefix = count > 1 ? `${count} ` : "";
  const phrase = count === 1 ? "this skill" : "these skills";
  const busy = mode === "create" ? "Creating…" : "Adding…";
  const needsEditing = signedIn && !inputs.hasGroupEditGrant;

  if (destination.kind === "personal") {
    const singleName = inputs.singleName?.trim() ?? "";
    const ctaLabel =
      mode === "create"
        ? "Create skill"
        : count > 1
          ? `Add ${count} skills to library`
          : singleName !== ""
            ? `Add ${singleName}`
            : "Add to library";
    return {
      isGroup: false,
      isPublic: false,
      targetGroup: null,
      targetName: "Personal library",
      publicWarning: null,
      needsSignIn: false,
      needsGroupEditingGrant: false,
      needsGroupManageGrant: false,
      missingNewGroupName: false,
      missingExistingGroup: false,
      ctaLabel,
      ctaBusyLabel: busy,
    };
  }

  if (destination.kind === "group") {
    const group = editableGroups.find((entry) => entry.groupId === destination.groupId) ?? null;
    const isPublic = isPublicGroup(group);
    const targetName = group?.name?.trim() ? group.name : "group";
    let ctaLabel: string;
    if (!group) ctaLabel = "Choose a group";
    else if (isPublic) ctaLabel = mode === "create" ? "Create in public group" : `Add ${prefix}to public group`;
    else ctaLabel = mode === "create" ? `Create in ${targetName}` : `Add ${prefix}to ${targetName}`;
    return {
      isGroup: true,
      isPublic,
      targetGroup: group,
      targetName,
      publicWarning: isPublic ? `${targetName} is public. Anyone on ${website} can view and install ${phrase} once added.` : null,
      needsSignIn: !signedIn,
      needsGroupEditingGrant: needsEditing,
      needsGroupManageGrant: false,
      missingNewGroupName: false,
      missingExistingGroup: group === null,
      ctaLabel,
      ctaBusyLabel: busy,
    };
  }

  const trimmed = destination.name.trim();
  const targetName = trimmed === "" ? "New group" : trimmed;
  const isPublic = destination.visibility === "public";
  let ctaLabel: string;
  if (isPublic) ctaLabel = mode === "create" ? "Create public group & skill" : "Create public group & add";
  else if (mode === "create") ctaLabel = "Create group & skill";
  else ctaLabel = count > 1 ? `Create group & add ${count} skills` : "Create group & add";
  return {
    isGroup: true,
    isPublic,
    targetGroup: null,
    targetName,
    publicWarning: isPublic
      ? `${targetName} will be created as a public group. Anyone on ${website} can view and install ${phrase}.`
      : null,
    needsSignIn: !signedIn,
    needsGroupEditingGrant: needsEditing,
    needsGroupManageGrant: signedIn && !inputs.hasGroupManageGrant,
    missingNewGroupName: trimmed === "",
    missingExistingGroup: false,
    ctaLabel,
    ctaBusyLabel: "Creating group…",
  };
}

/** Whether the summary holds the confirm button back (sign-in, a grant, a name or a group is missing). */
export function destinationBlocked(summary: DestinationSummary): boolean {
  return (
    summary.needsSignIn ||
    summary.needsGroupEditingGrant ||
    summary.needsGroupManageGrant ||
    summary.missingNewGroupName ||
    summary.missingExistingGroup
  );
}

/** The grant to ask for first: group creation, then group editing. */
export function grantToRequest(summary: DestinationSummary): ImportGrant | null {
  if (summary.needsGroupManageGrant) return "groupManagement";
  if (summary.needsGroupEditingGrant) return "groupEditing";
  return null;
}

export interface ResolvedGroup {
  groupId: string;
  visibility: GroupVisibility;
}

export const groupCreateFailed = "Could not create the group right now.";

/**
 * The group a group destination writes to. A new group is created first and
 * the caller's destination re-pointed at it, so that a retry after a later
 * failure adds to that group instead of creating a second one. Call it only
 * for a group destination.
 */
export async function resolveDestination(
  destination: ImportDestination,
  editableGroups: readonly FollowedGroup[],
  createGroup: (request: CreateGroupRequest) => Promise<CreatedGroup>,
  onDestinationChange: (next: ImportDestination) => void,
): Promise<ResolvedGroup> {
  if (destination.kind === "new-group") {
    const requested = destination.visibility;
    const reply = await createGroup({ name: destination.name.trim(), visibility: requested, follow: true });
    const group = (reply as Partial<CreatedGroup> | null | undefined)?.group;
    const groupId = typeof group?.groupId === "string" && group.groupId !== "" ? group.groupId : null;
    if (groupId === null) throw new Error(groupCreateFailed);
    const visibility: GroupVisibility =
      group?.visibility === "public" || group?.visibility === "private" ? group.visibility : requested;
    onDestinationChange({ kind: "group", groupId });
    return { groupId, visibility };
  }
  if (destination.kind === "group") {
    const group = editableGroups.find((entry) => entry.groupId === destination.groupId);
    return { groupId: destination.groupId, visibility: isPublicGroup(group) ? "public" : "private" };
  }
  throw new Error("The personal library is not a group.");
}

/** The label of the picker's trigger. */
export function destinationTriggerLabel(destination: ImportDestination, editableGroups: readonly FollowedGroup[]): string {
  switch (destination.kind) {
    case "personal":
      return "Personal library";
    case "group": {
      const group = editableGroups.find((entry) => entry.groupId === destination.groupId);
      return group ? group.name?.trim() || "group" : "Choose group";
    }
    case "new-group":
      return `${destination.name.trim() || "New group"} (New)`;
  }
}

/** Whether a destination is public: an editable public group, or a new group made public. */
export function destinationIsPublic(destination: ImportDestination, editableGroups: readonly FollowedGroup[]): boolean {
  if (destination.kind === "new-group") return destination.visibility === "public";
  if (destination.kind === "group") return isPublicGroup(editableGroups.find((group) => group.groupId === destination.groupId));
  return false;
}

/** Two destinations of the same kind and group (a new group's typed name does not count). */
export function sameDestinationTarget(a: ImportDestination, b: ImportDestination): boolean {
  if (a.kind !== b.kind) return false;
  return a.kind !== "group" || a.groupId === (b as typeof a).groupId;
}

// ---------------------------------------------------------------------------
// Secrets

/** What a finding looks like, for the import screens. */
export const findingLabel = (finding: SensitiveFinding) => finding.label || finding.summary || "a key or secret";

/** Where a finding is: "{skill}/{path}:{line}", without the parts it lacks. */
export function findingPlace(finding: SensitiveFinding): string {
  const path = finding.skillName ? `${finding.skillName}/${finding.path}` : finding.path;
  return typeof finding.line === "number" && finding.line > 0 ? `${path}:${finding.line}` : path;
}

/** An entry of a folder that an import leaves out, and the engine's reason. */
export interface LeftOutEntry {
  path: string;
  reason: string;
}

/** What a review says it leaves out of the folder (symbolic links, system files such as .git, unreadable entries). */
export function leftOutOf(review: Readonly<Record<string, unknown>> | null | undefined): LeftOutEntry[] {
  const ignored = review?.ignored;
  if (!Array.isArray(ignored)) return [];
  return ignored.flatMap((entry: unknown) => {
    const { path, reason } = (entry ?? {}) as { path?: unknown; reason?: unknown };
    return typeof path === "string" && path !== "" ? [{ path, reason: typeof reason === "string" ? reason : "" }] : [];
  });
}

/** How far the check of a community release has come, while "Add to library" waits for it. */
export function inspectionProgressText(inspection: { verifiedFiles?: unknown; totalFiles?: unknown }): string {
  const count = (n: unknown) => (typeof n === "number" && Number.isFinite(n) && n >= 0 ? Math.floor(n) : null);
  const verified = count(inspection.verifiedFiles);
  const total = count(inspection.totalFiles);
  if (verified === null || total === null || total === 0) return "Checking this skill's files…";
  return `Checking this skill's files… ${Math.min(verified, total)} of ${total}`;
}

// The discovery lists' rules without React: which skills show under a filter,
// which one is open, which names collide or repeat, what the select button and
// the footer say, when an import is blocked, and the import runs themselves,
// one skill after another, with their collaborators handed in.
import type { ApplyOperationRequest, OperationReview } from "../shell/syncTypes";
import type { CreateGroupSkillRequest } from "../shell/groupsTypes";
import { errorText } from "../shell/errors";
import { isReviewExpired, reviewFindings } from "./importModel";
import type { SensitiveFinding } from "./importModel";

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** The skills whose lower-cased name or folder holds the trimmed, lower-cased filter; all for an empty one. */
export function filterDiscovered<T extends { name: string; folder: string }>(skills: readonly T[], filter: string): readonly T[] {
  const needle = filter.trim().toLowerCase();
  if (needle === "") return skills;
  return skills.filter((skill) => skill.name.toLowerCase().includes(needle) || skill.folder.toLowerCase().includes(needle));
}

/** The open skill: the one last opened when known, else the first that passes the filter, else the first. */
export function currentDiscovered<T>(
  skills: readonly T[],
  visible: readonly T[],
  opened: string | null,
  keyOf: (skill: T) => string,
): T | null {
  if (opened !== null) {
    const found = skills.find((skill) => keyOf(skill) === opened);
    if (found) return found;
  }
  return visible[0] ?? skills[0] ?? null;
}

export interface SelectButton {
  label: "Select all" | "Clear";
  disabled: boolean;
  /** The checked list after a press. */
  press(checked: readonly string[]): string[];
}

/** Checks every key acted on, or unchecks them when all are checked already; the rest of the list stays. */
function toggleAll(actOn: readonly string[], checked: readonly string[]): string[] {
  const has = new Set(checked);
  if (actOn.every((key) => has.has(key))) {
    const drop = new Set(actOn);
    return checked.filter((key) => !drop.has(key));
  }
  return [...checked, ...actOn.filter((key) => !has.has(key))];
}

/**
 * The GitHub list's select button over the skills that pass the filter: it acts on those not added, reads
 * "Clear" when every one of them is added or checked, and is disabled while busy or with none passing.
 */
export function githubSelectButton(visible: readonly string[], added: ReadonlySet<string>, checked: readonly string[], busy: boolean): SelectButton {
  const has = new Set(checked);
  const actOn = visible.filter((key) => !added.has(key));
  return {
    label: visible.every((key) => added.has(key) || has.has(key)) ? "Clear" : "Select all",
    disabled: busy || visible.length === 0,
    press: (current) => toggleAll(actOn, current),
  };
}

/**
 * The folder list's select button: it acts on the skills that pass the filter and are neither added nor
 * colliding, reads "Clear" when all of those are checked, and is disabled while busy or with none.
 */
export function folderSelectButton(
  visible: readonly string[],
  added: ReadonlySet<string>,
  colliding: ReadonlySet<string>,
  checked: readonly string[],
  busy: boolean,
): SelectButton {
  const has = new Set(checked);
  const actOn = visible.filter((key) => !added.has(key) && !colliding.has(key));
  return {
    label: actOn.every((key) => has.has(key)) ? "Clear" : "Select all",
    disabled: busy || actOn.length === 0,
    press: (current) => toggleAll(actOn, current),
  };
}

export interface FolderSkillNames {
  path: string;
  name: string;
  slug: string;
}

/** The trimmed rename override when it is not blank, else none. */
export function overrideOf(overrides: Readonly<Record<string, string>>, path: string): string | null {
  const typed = Object.hasOwn(overrides, path) ? overrides[path].trim() : "";
  return typed === "" ? null : typed;
}

/** The name a skill is imported under: its override, else its discovered name. */
export const importNameOf = (skill: FolderSkillNames, overrides: Readonly<Record<string, string>>): string =>
  overrideOf(overrides, skill.path) ?? skill.name;

/** The slug a skill is imported under: the slug of its override, else its discovered slug. */
export function effectiveSlug(skill: FolderSkillNames, overrides: Readonly<Record<string, string>>, slugify: (text: string) => string): string {
  const typed = overrideOf(overrides, skill.path);
  return typed === null ? skill.slug : slugify(typed);
}

export interface FolderNameChecks {
  /** Every skill's effective slug, by path. */
  slugs: Map<string, string>;
  /** Paths whose effective slug is not empty and already taken at the destination. */
  colliding: Set<string>;
  /** Checked paths (not added) whose slug repeats that of an earlier checked skill, in discovery order. */
  duplicates: Set<string>;
}

/** Collisions against the destination's taken names and repeats among the checked skills. */
export function folderNameChecks(
  skills: readonly FolderSkillNames[],
  overrides: Readonly<Record<string, string>>,
  taken: ReadonlySet<string>,
  checked: readonly string[],
  added: ReadonlySet<string>,
  slugify: (text: string) => string,
): FolderNameChecks {
  const slugs = new Map<string, string>();
  const colliding = new Set<string>();
  const duplicates = new Set<string>();
  const isChecked = new Set(checked);
  const seen = new Set<string>();
  for (const skill of skills) {
    const slug = effectiveSlug(skill, overrides, slugify);
    slugs.set(skill.path, slug);
    if (slug !== "" && taken.has(slug)) colliding.add(skill.path);
    if (!isChecked.has(skill.path) || added.has(skill.path) || slug === "") continue;
    if (seen.has(slug)) duplicates.add(skill.path);
    else seen.add(slug);
  }
  return { slugs, colliding, duplicates };
}

/** The checked list a folder list starts with, and returns to on a change of destination: all not added and not colliding. */
export function defaultCheckedPaths(skills: readonly { path: string }[], added: ReadonlySet<string>, colliding: ReadonlySet<string>): string[] {
  return skills.filter((skill) => !added.has(skill.path) && !colliding.has(skill.path)).map((skill) => skill.path);
}

/** Checked skills (not added) bound for a public destination that still need a review by opening. */
export function pendingPublicReviews(
  targets: readonly string[],
  reviews: ReadonlyMap<string, OperationReview>,
  reviewedByOpening: ReadonlySet<string>,
  nowSeconds: number,
): string[] {
  return targets.filter((path) => {
    const review = reviews.get(path);
    return !review || !reviewedByOpening.has(path) || isReviewExpired(review, nowSeconds);
  });
}

export interface GatheredFindings {
  findings: SensitiveFinding[];
  /** The tokens of the reviews the findings came from. */
  tokens: string[];
}

/** The findings of the checked skills' reviews, each named after its skill when more than one skill is checked. */
export function gatherFindings(
  targets: readonly { path: string; name: string }[],
  reviews: ReadonlyMap<string, OperationReview>,
): GatheredFindings {
  const findings: SensitiveFinding[] = [];
  const tokens: string[] = [];
  for (const target of targets) {
    const review = reviews.get(target.path);
    const found = reviewFindings(review);
    if (!review || found.length === 0) continue;
    tokens.push(review.reviewToken);
    for (const finding of found) findings.push(targets.length > 1 ? { ...finding, skillName: target.name } : finding);
  }
  return { findings, tokens };
}

/** Consent holds while there is at least one gathered token and every one is accepted. */
export const consentHolds = (tokens: readonly string[], accepted: ReadonlySet<string>): boolean =>
  tokens.length > 0 && tokens.every((token) => accepted.has(token));

export interface ImportProgress {
  done: number;
  total: number;
  currentName: string;
}

export const progressText = (progress: ImportProgress): string =>
  `Adding ${progress.done + 1} of ${progress.total} · ${progress.currentName}…`;

export type FooterStatus =
  | { kind: "progress"; text: string }
  | { kind: "error"; text: string }
  | { kind: "failed"; text: string }
  | { kind: "collision"; text: string }
  | { kind: "duplicate"; text: string }
  | { kind: "review"; text: string }
  | { kind: "selected"; text: string; count: number }
  | { kind: "idle"; text: string };

export interface DestinationNeeds {
  isGroup: boolean;
  isPublic: boolean;
  needsSignIn: boolean;
  needsGroupEditingGrant: boolean;
  needsGroupManageGrant: boolean;
  missingNewGroupName: boolean;
  missingExistingGroup: boolean;
}

export interface FolderFooterInput {
  busy: boolean;
  progress: ImportProgress | null;
  footerError: string | null;
  failedCount: number;
  /** Checked skills that are not added. */
  targetCount: number;
  collidingTargets: number;
  duplicateCount: number;
  /** Targets that still need a review before a public destination. */
  pendingReviews: number;
  /** Findings gathered from the targets' reviews. */
  findingCount: number;
  consent: boolean;
  summary: DestinationNeeds;
}

/** The folder list's footer status: the first that applies. */
export function folderFooterStatus(input: FolderFooterInput): FooterStatus {
  if (input.busy && input.progress) return { kind: "progress", text: progressText(input.progress) };
  if (input.footerError) return { kind: "error", text: input.footerError };
  if (input.failedCount > 0) return { kind: "failed", text: `${plural(input.failedCount, "skill", "skills")} could not be added.` };
  if (input.collidingTargets > 0) {
    const text = input.collidingTargets === 1 ? "1 selected skill matches an existing name" : `${input.collidingTargets} selected skills match an existing name`;
    return { kind: "collision", text };
  }
  if (input.duplicateCount > 0) return { kind: "duplicate", text: "Two selected skills share the same name" };
  if (input.summary.isPublic && input.pendingReviews > 0) {
    return { kind: "review", text: `Review ${plural(input.pendingReviews, "remaining skill", "remaining skills")} before publishing` };
  }
  return { kind: "selected", text: `${input.targetCount} selected`, count: input.targetCount };
}

/** Whether the folder list's import is refused, by every rule at once. */
export function folderImportBlocked(input: FolderFooterInput): boolean {
  const { summary } = input;
  return (
    input.busy ||
    input.targetCount === 0 ||
    input.collidingTargets > 0 ||
    input.duplicateCount > 0 ||
    (summary.isPublic && input.pendingReviews > 0) ||
    (summary.isGroup && input.findingCount > 0 && !input.consent) ||
    summary.needsSignIn ||
    summary.needsGroupEditingGrant ||
    summary.needsGroupManageGrant ||
    summary.missingNewGroupName ||
    summary.missingExistingGroup
  );
}

/** The GitHub list's footer status: the first that applies. */
export function githubFooterStatus(busy: boolean, progress: ImportProgress | null, failedCount: number, checkedCount: number): FooterStatus {
  if (busy && progress) return { kind: "progress", text: progressText(progress) };
  if (failedCount > 0) {
    return { kind: "failed", text: `${plural(failedCount, "skill", "skills")} could not be added. Select a highlighted skill to see why.` };
  }
  if (checkedCount > 0) return { kind: "selected", text: `${plural(checkedCount, "skill", "skills")} selected`, count: checkedCount };
  return { kind: "idle", text: "Read-only preview · Nothing written to disk yet" };
}

/** The GitHub list's confirm label. */
export function githubConfirmLabel(busy: boolean, targets: readonly { name: string }[], openTarget: { name: string } | null): string {
  if (busy) return "Adding…";
  if (targets.length > 1) return `Add ${targets.length} skills`;
  if (targets.length === 1) return `Add ${targets[0].name}`;
  if (openTarget) return `Add ${openTarget.name}`;
  return "Add to library";
}

/** The addresses of a GitHub source: what the pill opens and its tooltip. */
export function githubSourceAddress(repository: string, ref: string, folder: string): string {
  const base = repository.trim().replace(/\.git$/i, "").replace(/\/+$/, "");
  return folder === "" ? base : `${base}/tree/${ref.trim() === "" ? "main" : ref}/${folder}`;
}

export function githubSourceTooltip(label: string, folder: string, commit: string): string {
  const parts = [folder === "" ? label : `${label}/${folder}`];
  if (commit !== "") parts.push(`Verified commit ${commit.slice(0, 7)}`);
  return parts.join(" · ");
}

// ---------------------------------------------------------------------------
// Import runs. Each handles one skill at a time, in list order, and waits for
// every step before the next; a failed skill records its error and the run
// goes on.

export interface RunOutcome {
  added: string[];
  failed: string[];
  /** Ids of the skills made: library ids, or "<groupId>:<skillId>" in a group. */
  ids: string[];
}

export interface RunTarget {
  key: string;
  name: string;
}

interface RunCommon {
  nowSeconds(): number;
  progress(progress: ImportProgress): void;
  added(key: string): void;
  failed(key: string, text: string): void;
  /** The post-import agent step; its failures are its own. */
  applyAgents(skillId: string, applied: string[]): Promise<void>;
}

export interface GitHubRunDeps extends RunCommon {
  storedReview(key: string): OperationReview | undefined;
  fetchReview(key: string): Promise<OperationReview>;
  storeReview(key: string, review: OperationReview): void;
  apply(request: ApplyOperationRequest): Promise<Record<string, unknown>>;
}

const agentsOf = (review: OperationReview): string[] =>
  Array.isArray(review.agents) ? (review.agents as unknown[]).filter((agent): agent is string => typeof agent === "string") : [];

const idOf = (reply: Record<string, unknown> | null | undefined): string | null =>
  reply && typeof reply.id === "string" && reply.id !== "" ? reply.id : null;

/** The GitHub list's run: fresh reviews where needed, each committed into the personal library. */
export async function runGitHubImport(targets: readonly RunTarget[], deps: GitHubRunDeps): Promise<RunOutcome> {
  const outcome: RunOutcome = { added: [], failed: [], ids: [] };
  for (const [index, target] of targets.entries()) {
    deps.progress({ done: index, total: targets.length, currentName: target.name });
    try {
      let review = deps.storedReview(target.key);
      if (!review || isReviewExpired(review, deps.nowSeconds())) {
        review = await deps.fetchReview(target.key);
        deps.storeReview(target.key, review);
      }
      const reply = await deps.apply({ reviewToken: review.reviewToken });
      const id = idOf(reply);
      if (id !== null) {
        await deps.applyAgents(id, agentsOf(review));
        outcome.ids.push(id);
      }
      outcome.added.push(target.key);
      deps.added(target.key);
    } catch (rejection) {
      outcome.failed.push(target.key);
      deps.failed(target.key, errorText(rejection));
    }
  }
  return outcome;
}

export interface GroupTarget {
  groupId: string;
  visibility: string;
}

export interface FolderRunDeps extends RunCommon {
  storedReview(key: string): OperationReview | undefined;
  /** A fresh review under the import name; stored by the run. */
  fetchReview(key: string, importName: string): Promise<OperationReview>;
  /** Stores a review, or drops the stored one with null. */
  storeReview(key: string, review: OperationReview | null): void;
  reviewedByOpening(key: string): boolean;
  accepted(reviewToken: string): boolean;
  apply(request: ApplyOperationRequest): Promise<Record<string, unknown>>;
  createGroupSkill(request: CreateGroupSkillRequest): Promise<{ skillId?: string }>;
}

export interface FolderRunPlan {
  targets: readonly RunTarget[];
  /** For a group destination: how to get the group, creating it when it is new. Null for the personal library. */
  group: null | { creating: string | null; resolve(): Promise<GroupTarget> };
}

export interface FolderRunOutcome extends RunOutcome {
  groupId: string | null;
  /** A failure outside the per-skill loop (making the group); no skill was tried. */
  footerError: string | null;
}

export const publicReviewExpired = "Preview expired — open and review this skill again before publishing.";
export const publicReviewMissing = "Open and review this skill before adding it to a public group.";
export const secretNotAccepted = "Possible secret detected in this folder — review the findings before uploading.";

/** The folder list's run into the personal library, an existing group or a new one made first. */
export async function runFolderImport(plan: FolderRunPlan, deps: FolderRunDeps): Promise<FolderRunOutcome> {
  const outcome: FolderRunOutcome = { added: [], failed: [], ids: [], groupId: null, footerError: null };
  const total = plan.targets.length;
  let group: GroupTarget | null = null;
  if (plan.group) {
    if (plan.group.creating !== null) deps.progress({ done: 0, total, currentName: `Creating ${plan.group.creating}` });
    try {
      group = await plan.group.resolve();
    } catch (rejection) {
      outcome.footerError = errorText(rejection);
      return outcome;
    }
    outcome.groupId = group.groupId;
  }
  const isPublic = group?.visibility === "public";
  for (const [index, target] of plan.targets.entries()) {
    deps.progress({ done: index, total, currentName: target.name });
    let committing = false;
    try {
      let review = deps.storedReview(target.key);
      const expired = review !== undefined && isReviewExpired(review, deps.nowSeconds());
      if (isPublic) {
        if (!review || !deps.reviewedByOpening(target.key) || expired) throw new Error(expired ? publicReviewExpired : publicReviewMissing);
      } else if (!review || expired) {
        review = await deps.fetchReview(target.key, target.name);
        deps.storeReview(target.key, review);
      }
      const findings = reviewFindings(review).length > 0;
      const accepted = deps.accepted(review.reviewToken);
      if (group && findings && !accepted) throw new Error(secretNotAccepted);
      committing = true;
      if (group) {
        const reply = await deps.createGroupSkill({
          groupId: group.groupId,
          reviewToken: review.reviewToken,
          name: target.name,
          expectedVisibility: group.visibility,
          publicConsent: isPublic,
          sensitiveConsent: findings && accepted,
        });
        outcome.ids.push(`${group.groupId}:${reply?.skillId ?? ""}`);
      } else {
        const reply = await deps.apply({ reviewToken: review.reviewToken, name: target.name });
        const id = idOf(reply);
        if (id !== null) {
          await deps.applyAgents(id, agentsOf(review));
          outcome.ids.push(id);
        }
      }
      deps.storeReview(target.key, null);
      outcome.added.push(target.key);
      deps.added(target.key);
    } catch (rejection) {
      if (committing || isPublic) deps.storeReview(target.key, null);
      outcome.failed.push(target.key);
      deps.failed(target.key, errorText(rejection));
    }
  }
  return outcome;
}

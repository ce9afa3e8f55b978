// The status projection: the front end's one reading of the snapshot. Pure:
// it calls nothing and holds no state; both windows recompute it whenever the
// snapshot or their busy flag changes.
import type {
  AgentAvailability,
  AgentCatalogEntry,
  CloudSkillRecord,
  FollowedGroup,
  GroupSkill,
  LibrarySkill,
  Snapshot,
  SyncSkillRecord,
} from "../shell/snapshot";
import { serviceWebAddress } from "../shell/service";

export type BadgeState =
  | "unavailable"
  | "signedOut"
  | "nothingSyncing"
  | "synced"
  | "syncing"
  | "paused"
  | "offline"
  | "attention";

export interface StatusBadge {
  state: BadgeState;
  title: string;
  /** Null exactly when the user is not signed in. */
  name: string | null;
  lastSyncedMs: number | null;
}

export interface AttentionItem {
  id: string;
  sentence: string;
  url?: string;
}

export type SyncIcon = "cloud-check" | "cloud-sync" | "cloud-alert" | "cloud-off";
export type SyncTone = "good" | "secondary" | "attention";

export interface SkillSyncBadge {
  title: string;
  icon: SyncIcon;
  tone: SyncTone;
  help: string;
}

export interface SkillSyncLabel {
  synced: boolean;
  badge: SkillSyncBadge | null;
}

export interface GroupAgentControl {
  groupId: string;
  skillId: string;
  agents: AgentCatalogEntry[];
  states: Record<string, boolean>;
}

export interface SkillRowState {
  inactiveGroupMessage: string | null;
  isActive: boolean;
  canToggleActive: boolean;
  isInactive: boolean;
  summaryText: string;
  indicatorTone: SyncTone | "inactive" | null;
  indicatorTitle?: string;
}

export interface StatusProjection {
  badge: StatusBadge;
  attentionItems: AttentionItem[];
  paused: boolean;
  canSyncNow: boolean;
  canPauseSync: boolean;
  canResumeSync: boolean;
  arrivingCount: number;
  followedGroupCount: number;
  websiteUrl(path: string): string;
  isFromGroup(skill: LibrarySkill): boolean;
  groupControl(skill: LibrarySkill): GroupAgentControl | null;
  switchAgents(skill: LibrarySkill): AgentCatalogEntry[];
  availability(skill: LibrarySkill, agent: AgentCatalogEntry, busy: boolean): AgentAvailability;
  offersAgentSwitches(skill: LibrarySkill): boolean;
  agentsFixed(skill: LibrarySkill): boolean;
  agentsUsing(skill: LibrarySkill): AgentCatalogEntry[];
  syncLabel(skill: LibrarySkill): SkillSyncLabel;
  skillRowState(skill: LibrarySkill, syncBadge: SkillSyncBadge | null, summary: string): SkillRowState;
  skillWebsiteUrl(skill: LibrarySkill): string;
}

const badgeTitles: Record<BadgeState, string> = {
  unavailable: "Unavailable",
  signedOut: "Signed out",
  nothingSyncing: "Not syncing yet",
  synced: "Up to date",
  syncing: "Syncing...",
  paused: "Paused",
  offline: "Offline",
  attention: "Needs attention",
};

export function badgeTitle(state: BadgeState): string {
  return badgeTitles[state] ?? badgeTitles.attention;
}

export const fallbackAgentCatalog: readonly AgentCatalogEntry[] = [
  { id: "claude", name: "Claude", configured: false, reloadHint: "Restart Claude", supportsGroupToggle: true, skillsDir: ".claude/skills" },
  { id: "codex", name: "Codex", configured: false, reloadHint: "Restart Codex", supportsGroupToggle: true, skillsDir: ".codex/skills" },
  { id: "pi", name: "Pi", configured: false, reloadHint: "Use /reload in Pi", supportsGroupToggle: false, skillsDir: ".pi/agent/skills" },
  {
    id: "antigravity",
    name: "Antigravity",
    configured: false,
    reloadHint: "Updates on your next message",
    supportsGroupToggle: true,
    skillsDir: ".gemini/config/skills",
  },
];

export const unknownAvailability: AgentAvailability = {
  state: "unknown",
  detail: "Update Corvane to verify and change availability for each agent.",
  canChange: false,
};

export const transientSyncCodes: ReadonlySet<string> = new Set([
  "temporarily_unavailable",
  "rate_limited",
  "unavailable",
  "busy",
  "transport_unavailable",
  "paused",
]);
export const accountSyncCodes: ReadonlySet<string> = new Set(["sign_in_required", "recovery_required", "hub_history_restored"]);
export const quietFailureCodes: ReadonlySet<string> = new Set([
  "ambiguous_operation_requires_review",
  "invalid_success_response",
]);

const inactiveSkillDetail = "This skill is inactive on this computer. Activate it to make it available to your agents.";

export const isManagedSkill = (skill: LibrarySkill): boolean => (skill.managed ?? "none") !== "none";
export const isAgentOn = (availability: AgentAvailability): boolean => availability.state === "on";
export const groupSkillNeedsAttention = (skill: GroupSkill): boolean =>
  skill.status === "needsAttention" && !skill.awaitsMerge && !skill.stopped;

export function firstWord(text: string): string {
  const trimmed = text.trim();
  const blank = trimmed.search(/\s/);
  return blank < 0 ? trimmed : trimmed.slice(0, blank);
}

export function normalizeFolderKey(path: string): string {
  return path.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
}

const nonEmpty = (text: string | null | undefined): text is string => typeof text === "string" && text !== "";

/** "{skill}": the name, or "A skill" at the start of a sentence and "a skill" inside one. */
const skillAt = (name: string | null | undefined, start: boolean) => (nonEmpty(name) ? name : start ? "A skill" : "a skill");

type FailureSentence = (lead: string, inside: string, kind: string | null | undefined) => string;

const unsyncableFile: FailureSentence = (lead) => `${lead} has a file that can't be synced.`;
const deletedElsewhere: FailureSentence = (lead, _inside, kind) =>
  nonEmpty(kind) && kind !== "content"
    ? `${lead} was deleted on another computer, so this change wasn't sent.`
    : `${lead} was deleted on another computer but changed here.`;

/**
 * What a change the engine refused says, by its failure code: `lead` is the
 * skill at the start of the sentence, `inside` within it, `kind` the change's.
 */
const skillFailureSentences: Readonly<Record<string, FailureSentence>> = {
  recovery_required: (lead) => `${lead}'s folder was moved or replaced, so its changes aren't sent.`,
  unsafe_filesystem: (lead) => `${lead}'s folder can't be checked safely, so its changes aren't sent.`,
  git_checkout: (lead) => `${lead} is in a Git folder, so its changes aren't sent.`,
  unsupported_entry: unsyncableFile,
  invalid_bundle: unsyncableFile,
  quota_exceeded: (lead) => `${lead} can't be sent because your account is full.`,
  payload_too_large: (lead) => `${lead} is too large to sync. Remove large files from its folder.`,
  hash_mismatch: (lead) => `${lead} didn't arrive intact. Save a change to send it again.`,
  content_removed: (_lead, inside) => `This version of ${inside} was removed for good, so it wasn't sent.`,
  cloud_deleted: deletedElsewhere,
  skill_deleted: deletedElsewhere,
  removed_locally: (lead) => `${lead} was removed from this computer before its change was sent.`,
  stopped_by_user: (lead) => `${lead} has a change that won't send while syncing is off.`,
  name_taken: (lead) => `${lead} has the same name as another skill on this computer.`,
  moved_to_group: (lead) => `${lead} moved to a group from another computer, so the changes made here weren't sent.`,
};

const otherFailure: FailureSentence = (_lead, inside) => `A change to ${inside} can't be sent.`;

export function skillFailureSentence(code: string | null | undefined, name: string | null, kind?: string | null): string {
  const sentence = code != null && Object.hasOwn(skillFailureSentences, code) ? skillFailureSentences[code] : otherFailure;
  return sentence(skillAt(name, true), skillAt(name, false), kind);
}

export function relativeTime(ms: number, nowMs: number = Date.now()): string {
  const seconds = Math.max(0, Math.floor((nowMs - ms) / 1000));
  if (seconds < 45) return "just now";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return minutes === 1 ? "1 minute ago" : `${minutes} minutes ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return hours === 1 ? "1 hour ago" : `${hours} hours ago`;
  const days = Math.round(hours / 24);
  return days === 1 ? "yesterday" : `${days} days ago`;
}

/** The website address builder for a snapshot's issuer. */
export function websiteUrlFor(issuer: string | null | undefined): (path: string) => string {
  const base = (issuer ?? "").replace(/\/+$/, "") || serviceWebAddress;
  return (path) => (path === "" ? base : `${base}/${path.replace(/^\/+/, "")}`);
}

const groupName = (group: FollowedGroup, fallback: string) => group.name?.trim() || fallback;

function groupSkillSentence(group: FollowedGroup, skill: GroupSkill): string {
  const name = groupName(group, "your group");
  const display = skill.displayName ?? "";
  if (skill.failureCode === "sensitive_content") return `A change to ${display} in ${name} looks like it contains a secret key.`;
  if (skill.failureCode === "changed_before_editing") return `${display} in ${name} changed before you could edit.`;
  if (skill.link && nonEmpty(skill.failureDetail)) return skill.failureDetail;
  if (skill.conflictId) return `${display} in ${name} changed in two places at once.`;
  return `${display} in ${name} needs attention.`;
}

/** What needs the user, in order. */
export function buildAttentionItems(snapshot: Snapshot, websiteUrl: (path: string) => string): AttentionItem[] {
  const status = snapshot.status;
  if (!snapshot.hostAvailable || !status) return [];
  const items: AttentionItem[] = [];
  const account = status.account ?? {};
  const signedIn = account.signedIn === true;
  const sync = status.sync;
  const syncSkills = sync?.skills ?? [];
  const cloud = new Map<string, CloudSkillRecord>();
  for (const entry of sync?.cloud ?? []) if (!cloud.has(entry.skillId)) cloud.set(entry.skillId, entry);
  const localNames = new Map<string, string>();
  for (const entry of syncSkills) {
    if (!localNames.has(entry.skillId) && nonEmpty(entry.local?.name)) localNames.set(entry.skillId, entry.local.name);
  }
  const displayName = (skillId: string) => {
    const fromCloud = cloud.get(skillId)?.displayName;
    return nonEmpty(fromCloud) ? fromCloud : (localNames.get(skillId) ?? null);
  };
  const library = websiteUrl("library");

  if (account.signInRequired === true) {
    items.push({
      id: "signed-out",
      sentence: signedIn
        ? "Sign in again to keep syncing on this computer."
        : "You've been signed out. Sign in to keep syncing.",
    });
  }
  if (status.deviceRecoveryRequired === true) {
    items.push({
      id: "earlier-sign-in",
      sentence:
        "This computer kept changes from an earlier sign-in. Continue on the Corvane website to choose what to keep.",
      url: library,
    });
  }
  if (status.groupDetachRequiresRecovery === true) {
    items.push({
      id: "group-disconnect",
      sentence: "This computer didn't finish disconnecting from your groups. Your files are safe.",
      url: library,
    });
  }
  if (signedIn && sync) {
    const receiving = sync.receiving;
    if (receiving?.enabled && nonEmpty(receiving.failureDetail)) {
      items.push({ id: "receiving-folder", sentence: receiving.failureDetail, url: library });
    }
    if (sync.failureCode === "recovery_required") {
      items.push({ id: "interrupted-change", sentence: "A change to a skill folder was interrupted.", url: library });
    }
  }
  if (signedIn) {
    const remembered = new Set<string>();
    for (const entry of syncSkills) {
      const name = displayName(entry.skillId);
      let sentence: string | undefined;
      if (entry.status === "conflict") {
        sentence =
          cloud.get(entry.skillId)?.link && nonEmpty(entry.failureDetail)
            ? entry.failureDetail
            : `${skillAt(name, true)} changed on this computer and another one.`;
      } else if (entry.status === "recoveryRequired" || entry.status === "failed") {
        if (!quietFailureCodes.has(entry.failureCode ?? "")) sentence = skillFailureSentence(entry.failureCode, name);
      } else if (entry.status === "available" && entry.local == null && entry.excluded == null && nonEmpty(entry.failureCode)) {
        sentence = `${skillAt(name, true)} couldn't be added to this computer.`;
        if (nonEmpty(entry.failureDetail)) sentence += ` ${entry.failureDetail}`;
      }
      if (sentence !== undefined) {
        remembered.add(entry.skillId);
        items.push({ id: `skill:${entry.skillId}`, sentence, url: websiteUrl(`library/${entry.skillId}`) });
      }
    }
    for (const pending of sync?.pending ?? []) {
      const { blocked, skillId } = pending;
      if (!nonEmpty(blocked) || !nonEmpty(skillId) || remembered.has(skillId) || quietFailureCodes.has(blocked)) continue;
      remembered.add(skillId);
      const name = displayName(skillId);
      items.push({
        id: `pending:${skillId}`,
        sentence:
          blocked === "sensitive_content"
            ? `A change to ${skillAt(name, false)} looks like it contains a secret key and wasn't sent.`
            : skillFailureSentence(blocked, name, pending.kind),
        url: websiteUrl(`library/${skillId}`),
      });
    }
    const code = sync?.failureCode;
    if (
      nonEmpty(code) &&
      !transientSyncCodes.has(code) &&
      !accountSyncCodes.has(code) &&
      (sync?.nextAttemptAt == null || code === "forbidden")
    ) {
      items.push({ id: "sync-stopped", sentence: "Syncing stopped on this computer.", url: library });
    }
    for (const group of snapshot.follows?.groups ?? []) {
      if (group.following !== true) continue;
      for (const skill of group.skills ?? []) {
        if (!groupSkillNeedsAttention(skill)) continue;
        items.push({
          id: `group:${group.groupId}:${skill.skillId}`,
          sentence: groupSkillSentence(group, skill),
          url: websiteUrl(`groups/${group.groupId}`),
        });
      }
    }
  }
  if (account.cleanupUnconfirmed === true) {
    items.push({
      id: "earlier-connection",
      sentence: "An earlier sign-in on this computer may still be listed in your computers.",
      url: websiteUrl("account"),
    });
  }
  return items;
}

interface GroupLink {
  group: FollowedGroup;
  skill: GroupSkill;
}

/** Derives the badge, attention items, controls and per-skill views from a snapshot. */
export function projectStatus(snapshot: Snapshot, busy: boolean): StatusProjection {
  const status = snapshot.status ?? null;
  const sync = status?.sync ?? null;
  const capabilities = new Set(snapshot.capabilities ?? []);
  const websiteUrl = websiteUrlFor(snapshot.issuer);
  const attentionItems = buildAttentionItems(snapshot, websiteUrl);

  const catalog = snapshot.library?.agentCatalog ?? [];
  const allAgents: readonly AgentCatalogEntry[] = catalog.length > 0 ? catalog : fallbackAgentCatalog;
  const installedAgents = catalog.filter((agent) => agent.configured);
  const installedIds = new Set(installedAgents.map((agent) => agent.id));
  let groupToggleAgents: readonly AgentCatalogEntry[] = installedAgents.filter((a) => a.supportsGroupToggle);
  if (groupToggleAgents.length === 0) groupToggleAgents = allAgents.filter((a) => a.supportsGroupToggle);
  if (groupToggleAgents.length === 0) groupToggleAgents = fallbackAgentCatalog.filter((a) => a.supportsGroupToggle);

  const signedIn = snapshot.hostAvailable && status?.account?.signedIn === true;
  const paused = sync?.paused === true;
  const groups = snapshot.follows?.groups ?? [];
  const followedGroupCount = groups.filter((group) => group.following === true).length;
  const syncSkills = sync?.skills ?? [];
  const arrivingCount = syncSkills.filter((entry) => Boolean(entry.receiving)).length;
  const recoveryBlocked = status?.deviceRecoveryRequired === true || status?.account?.signInRequired === true;

  const hasAttention = attentionItems.some((item) => item.id !== "signed-out") || (signedIn && attentionItems.length > 0);
  const pendingSyncing = (sync?.pending ?? []).some((entry) => entry.blocked !== "sensitive_content");
  const state: BadgeState = !snapshot.hostAvailable
    ? "unavailable"
    : !signedIn
      ? hasAttention
        ? "attention"
        : "signedOut"
      : hasAttention
        ? "attention"
        : status?.offline === true
          ? "offline"
          : paused
            ? "paused"
            : busy || status?.running === true || pendingSyncing || arrivingCount > 0
              ? "syncing"
              : !capabilities.has("sync.receive") && !syncSkills.some((e) => e.enabled === true) && followedGroupCount === 0
                ? "nothingSyncing"
                : "synced";
  const displayName = status?.account?.account?.displayName;
  const badge: StatusBadge = {
    state,
    title: badgeTitle(state),
    name: signedIn ? firstWord(displayName ?? "") || "Signed in" : null,
    lastSyncedMs: sync?.lastCompletedAt ?? null,
  };

  // Lookup tables, so that per-skill questions cost no search of the lists.
  const byCloudId = new Map<string, SyncSkillRecord>();
  const byLocalId = new Map<string, SyncSkillRecord>();
  const byFolder = new Map<string, SyncSkillRecord>();
  for (const entry of syncSkills) {
    if (!byCloudId.has(entry.skillId)) byCloudId.set(entry.skillId, entry);
    const localId = entry.local?.localId;
    if (nonEmpty(localId) && !byLocalId.has(localId)) byLocalId.set(localId, entry);
    const { root, name } = entry.local ?? {};
    if (nonEmpty(root) && nonEmpty(name)) {
      const key = normalizeFolderKey(`${root}/${name}`);
      if (!byFolder.has(key)) byFolder.set(key, entry);
    }
  }
  // Group links by "{groupId}\n{skillId}": the first group with the id, and its first skill with the id.
  const groupLinks = new Map<string, GroupLink>();
  const seenGroups = new Set<string>();
  for (const group of groups) {
    if (seenGroups.has(group.groupId)) continue;
    seenGroups.add(group.groupId);
    for (const skill of group.skills ?? []) {
      const key = `${group.groupId}\n${skill.skillId}`;
      if (!groupLinks.has(key)) groupLinks.set(key, { group, skill });
    }
  }

  const syncEntry = (skill: LibrarySkill): SyncSkillRecord | undefined =>
    (nonEmpty(skill.cloudSkillId) ? byCloudId.get(skill.cloudSkillId) : undefined) ??
    (nonEmpty(skill.localId) ? byLocalId.get(skill.localId) : undefined) ??
    (nonEmpty(skill.folder) ? byFolder.get(normalizeFolderKey(skill.folder)) : undefined);

  const groupLink = (skill: LibrarySkill): GroupLink | undefined => {
    const source = skill.source;
    if (!isManagedSkill(skill) || source?.kind !== "group" || !nonEmpty(source.groupId) || !nonEmpty(source.skillId)) {
      return undefined;
    }
    return groupLinks.get(`${source.groupId}\n${source.skillId}`);
  };

  const inactiveGroupName = (link: GroupLink | undefined): string | null =>
    link && link.group.following === true && !link.group.stopped && link.group.active === false
      ? groupName(link.group, "its group")
      : null;
  const inactiveMessage = (name: string) => `Inactive because ${name} is turned off on this computer`;

  const groupControl = (skill: LibrarySkill): GroupAgentControl | null => {
    if (!capabilities.has("groups.skill.agents")) return null;
    const link = groupLink(skill);
    if (!link || inactiveGroupName(link) !== null) return null;
    const { group, skill: groupSkill } = link;
    if (group.following !== true || group.stopped || groupSkill.stopped || groupSkill.status === "retired") return null;
    const states: Record<string, boolean> = {};
    for (const agent of groupToggleAgents) {
      states[agent.id] = groupSkill.agents?.[agent.id] ?? group.agents?.[agent.id] ?? true;
    }
    return { groupId: group.groupId, skillId: groupSkill.skillId, agents: [...groupToggleAgents], states };
  };

  const syncLabel = (skill: LibrarySkill): SkillSyncLabel => {
    const link = groupLink(skill);
    if (link) {
      const { group, skill: groupSkill } = link;
      const name = groupName(group, "your group");
      const label = (title: string, icon: SyncIcon, tone: SyncTone, help: string): SkillSyncLabel => ({
        synced: false,
        badge: { title, icon, tone, help },
      });
      if (group.following !== true || groupSkill.status === "retired") {
        return label("Not syncing", "cloud-off", "secondary", `${name} no longer syncs this skill here.`);
      }
      if (group.stopped || groupSkill.stopped) {
        return label(
          "Stopped here",
          "cloud-off",
          "secondary",
          `Stopped on this computer. Your other computers keep it in sync with ${name}.`,
        );
      }
      if (groupSkill.awaitsMerge) return label("Syncing...", "cloud-sync", "secondary", `Kept in sync by ${name}.`);
      if (nonEmpty(group.failureCode) || groupSkillNeedsAttention(groupSkill)) {
        return label(
          "Needs attention",
          "cloud-alert",
          "attention",
          nonEmpty(groupSkill.failureDetail)
            ? groupSkill.failureDetail
            : `${name} needs a look at this skill. Open the group on the Corvane website for the details.`,
        );
      }
      if (groupSkill.status === "installed" && groupSkill.upToDate) {
        return paused
          ? label("Sync paused", "cloud-check", "good", `Sync is paused. ${name} keeps this skill.`)
          : label(`Synced · ${name}`, "cloud-check", "good", `Kept in sync by ${name}.`);
      }
      return label("Syncing...", "cloud-sync", "secondary", `Kept in sync by ${name}.`);
    }
    if (isManagedSkill(skill) || !signedIn) return { synced: false, badge: null };
    const entry = syncEntry(skill);
    if (!entry) {
      return {
        synced: false,
        badge: {
          title: "Only on this computer",
          icon: "cloud-off",
          tone: "secondary",
          help: "Only on this computer. Sync it to keep it the same everywhere.",
        },
      };
    }
    switch (entry.status) {
      case "installed":
        return {
          synced: true,
          badge: { title: paused ? "Sync paused" : "Synced", icon: "cloud-check", tone: "good", help: "Kept the same on your computers" },
        };
      case "pending":
        return {
          synced: true,
          badge: { title: "Syncing...", icon: "cloud-sync", tone: "secondary", help: "Changes are waiting to sync" },
        };
      case "conflict":
      case "failed":
      case "recoveryRequired":
        return {
          synced: true,
          badge: {
            title: "Needs attention",
            icon: "cloud-alert",
            tone: "attention",
            help: nonEmpty(entry.failureDetail)
              ? entry.failureDetail
              : "Something needs a look. Check this skill on the Corvane website.",
          },
        };
      default:
        return {
          synced: false,
          badge: {
            title: entry.excluded ? "Stopped here" : "Not syncing",
            icon: "cloud-off",
            tone: "secondary",
            help: "Sync is off for this skill on this computer",
          },
        };
    }
  };

  return {
    badge,
    attentionItems,
    paused,
    canSyncNow: signedIn && !paused && !busy && !recoveryBlocked,
    canPauseSync: signedIn && !paused && !recoveryBlocked,
    canResumeSync: signedIn && paused && !busy && !recoveryBlocked,
    arrivingCount,
    followedGroupCount,
    websiteUrl,
    isFromGroup: (skill) => groupLink(skill) !== undefined,
    groupControl,
    switchAgents: (skill) => groupControl(skill)?.agents ?? [...installedAgents],
    availability: (skill, agent, agentBusy) => {
      const inactive = inactiveGroupName(groupLink(skill));
      if (inactive !== null) return { state: "off", detail: `${inactiveMessage(inactive)}.`, canChange: false };
      const control = groupControl(skill);
      if (control && agent.id in control.states) {
        if (skill.active === false) return { state: "off", detail: inactiveSkillDetail, canChange: false };
        return {
          state: control.states[agent.id] ? "on" : "off",
          detail: `Your choice for this skill on this computer. A change takes effect the next time ${agent.name} starts.`,
          canChange: !agentBusy,
        };
      }
      return skill.agentAvailability?.[agent.id] ?? unknownAvailability;
    },
    offersAgentSwitches: (skill) => {
      if (groupControl(skill)) return true;
      if (isManagedSkill(skill)) return false;
      return installedAgents.some((agent) => skill.agentAvailability?.[agent.id]?.canChange === true);
    },
    agentsFixed: (skill) => isManagedSkill(skill) && groupControl(skill) === null,
    agentsUsing: (skill) => {
      const listed = new Set((skill.agents ?? []).map((agent) => agent.toLowerCase()));
      return allAgents.filter(
        (agent) =>
          (listed.has(agent.id.toLowerCase()) || listed.has(agent.name.toLowerCase())) &&
          (installedAgents.length === 0 || installedIds.has(agent.id)),
      );
    },
    syncLabel,
    skillRowState: (skill, syncBadge, summary) => {
      const inactive = inactiveGroupName(groupLink(skill));
      const isActive = skill.active !== false && inactive === null;
      const canToggleActive = capabilities.has("library.active") && skill.canToggleActive === true && inactive === null;
      const isInactive = !isActive && (canToggleActive || inactive !== null);
      const dimmedSynced = isInactive && syncBadge?.icon === "cloud-check" && syncBadge.tone === "good";
      const row: SkillRowState = {
        inactiveGroupMessage: inactive === null ? null : inactiveMessage(inactive),
        isActive,
        canToggleActive,
        isInactive,
        summaryText: isInactive ? "Inactive" : summary,
        indicatorTone: syncBadge === null ? null : dimmedSynced ? "inactive" : syncBadge.tone,
      };
      if (syncBadge !== null) {
        row.indicatorTitle = dimmedSynced && !paused ? "Synced (inactive on this computer)" : syncBadge.help;
      }
      return row;
    },
    skillWebsiteUrl: (skill) => {
      const link = groupLink(skill);
      if (link) return websiteUrl(`groups/${link.group.groupId}`);
      const entry = syncEntry(skill);
      return websiteUrl(entry ? `library/${entry.skillId}` : "library");
    },
  };
}

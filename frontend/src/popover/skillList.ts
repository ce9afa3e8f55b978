// What the popover's skill list shows, without React: which skills and in
// what order, the filter, which row is open, and the agent tiles of a row with
// their summaries and explanations.
import type { AgentAvailability, AgentCatalogEntry, LibrarySkill } from "../shell/snapshot";
import type { SkillSyncBadge, SkillSyncLabel } from "../status/projection";
import { isAgentOn, isManagedSkill, normalizeFolderKey } from "../status/projection";

/** 0: a synced personal skill; 1: a skill from a followed group; 2: any other. */
export type PopoverSkillRank = 0 | 1 | 2;

export interface PopoverSkillItem {
  id: string;
  skill: LibrarySkill;
  rank: PopoverSkillRank;
  badge: SkillSyncBadge | null;
}

export interface AgentTileState {
  agent: AgentCatalogEntry;
  availability: AgentAvailability;
}

export interface AgentTileModel {
  /** The entries shown as tiles. */
  switchable: AgentTileState[];
  /** Agents that use the skill without a switch. */
  passiveActive: AgentCatalogEntry[];
  /** Entries that are off and cannot be switched. */
  lockedOff: AgentTileState[];
  summary: string;
  hasActiveAgent: boolean;
}

// Digit runs compare as numbers ("skill 2" before "skill 10"); case and accents are ignored.
const nameCollator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** The skills the popover lists, ranked and then sorted by name; managed skills not from a group are left out. */
export function popoverSkillItems(
  skills: readonly LibrarySkill[],
  isFromGroup: (skill: LibrarySkill) => boolean,
  syncLabel: (skill: LibrarySkill) => SkillSyncLabel,
): PopoverSkillItem[] {
  const items: PopoverSkillItem[] = [];
  for (const skill of skills) {
    const fromGroup = isFromGroup(skill);
    if (isManagedSkill(skill) && !fromGroup) continue;
    const label = syncLabel(skill);
    const rank: PopoverSkillRank = label.synced ? 0 : fromGroup ? 1 : 2;
    items.push({ id: skill.id, skill, rank, badge: label.badge });
  }
  return items.sort((a, b) => a.rank - b.rank || nameCollator.compare(a.skill.name, b.skill.name));
}

/** The items whose name or summary holds the trimmed query, ignoring case; all of them for an empty query. */
export function filterPopoverSkills(items: readonly PopoverSkillItem[], query: string): PopoverSkillItem[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [...items];
  return items.filter(
    (item) =>
      item.skill.name.toLowerCase().includes(needle) || (item.skill.summary ?? "").toLowerCase().includes(needle),
  );
}

/** The open row: the only match of a non-empty query, else the row the user opened. */
export function autoExpandedSkill(
  query: string,
  matches: readonly PopoverSkillItem[],
  openedId: string | null,
): string | null {
  if (query.trim() !== "" && matches.length === 1) return matches[0].id;
  return openedId;
}

/** "Off", the one or two names that are on, "All {total}" or "{count} of {total}". */
export function agentSummary(names: readonly string[], total: number): string {
  if (total <= 0) return "";
  if (names.length === 0) return "Off";
  if (names.length <= 2) return names.join(", ");
  if (names.length >= total) return `All ${total}`;
  return `${names.length} of ${total}`;
}

export interface AgentTileInput {
  entries: readonly AgentTileState[];
  offersSwitches: boolean;
  agentsFixed: boolean;
  isGroupSkill: boolean;
  usingAgents: readonly AgentCatalogEntry[];
}

/** Which agents of a row get a tile, which only a line, which are locked off, and the row's summary. */
export function agentTileModel({
  entries,
  offersSwitches,
  agentsFixed,
  isGroupSkill,
  usingAgents,
}: AgentTileInput): AgentTileModel {
  const namesOn = entries.filter((entry) => isAgentOn(entry.availability)).map((entry) => entry.agent.name);
  if (agentsFixed || !offersSwitches) {
    const names = usingAgents.map((agent) => agent.name);
    return {
      switchable: [],
      passiveActive: [...usingAgents],
      lockedOff: [],
      summary: agentSummary(names, Math.max(entries.length, names.length)),
      hasActiveAgent: names.length > 0,
    };
  }
  const summary = agentSummary(namesOn, entries.length);
  if (isGroupSkill) {
    return { switchable: [...entries], passiveActive: [], lockedOff: [], summary, hasActiveAgent: namesOn.length > 0 };
  }
  const fixedEntries = entries.filter((entry) => !entry.availability.canChange);
  return {
    switchable: entries.filter((entry) => entry.availability.canChange),
    passiveActive: fixedEntries.filter((entry) => isAgentOn(entry.availability)).map((entry) => entry.agent),
    lockedOff: fixedEntries.filter((entry) => entry.availability.state === "off"),
    summary,
    hasActiveAgent: namesOn.length > 0,
  };
}

/** "a", "a and b", "a, b and c". */
export function joinAgentNames(agents: readonly { name: string }[]): string {
  const names = agents.map((agent) => agent.name);
  if (names.length <= 1) return names[0] ?? "";
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

export function agentStateLabel(state: string): string {
  switch (state) {
    case "on":
      return "On";
    case "off":
      return "Off";
    case "not_configured":
      return "Not configured";
    default:
      return "Couldn't verify";
  }
}

export interface LockReasonInput {
  skill: LibrarySkill;
  agent: AgentCatalogEntry;
  availability: AgentAvailability;
  agentsFixed: boolean;
  allSkills: readonly LibrarySkill[];
}

/** Why an agent that is off cannot be switched here, or null when it can be (or the row says so already). */
export function lockReason({ skill, agent, availability, agentsFixed, allSkills }: LockReasonInput): string | null {
  if (availability.canChange || agentsFixed) return null;
  if (agent.id === "claude") {
    // Claude finds skills by folder name, so two skills of one name are one switch for it.
    const folder = normalizeFolderKey(skill.folder ?? "");
    const namesake = allSkills.some(
      (other) =>
        other.id !== skill.id &&
        other.name === skill.name &&
        !isManagedSkill(other) &&
        normalizeFolderKey(other.folder ?? "") !== folder,
    );
    if (namesake) {
      return `Another of your skills is also called ${skill.name}, and Claude would switch both. Rename one to choose them separately.`;
    }
  }
  return `${agent.name} decides this from its own settings. Change it in ${agent.name}.`;
}

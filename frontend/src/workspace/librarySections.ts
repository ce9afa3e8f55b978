// How the sidebar sorts the library: the account's synced skills, the ones
// kept on this computer, the account's skills not here yet, one section per
// group, and the skills that came with an agent. Pure: snapshot in, lists out.
import type { AgentCatalogEntry, CloudSkillRecord, LibrarySkill, Snapshot } from "../shell/snapshot";

export type GroupVisibility = "public" | "private";

export interface GroupSection {
  /** The section's id, "group:{groupId}" (also its key in the collapsed set). */
  id: string;
  groupId: string;
  name: string;
  visibility: GroupVisibility | null;
  /** This account's role in the followed group; null when the group is not followed. */
  role: string | null;
  skills: LibrarySkill[];
}

export interface LibrarySections {
  signedIn: boolean;
  /** Personal skills linked to the account (only while signed in). */
  synced: LibrarySkill[];
  /** Every other personal skill. */
  local: LibrarySkill[];
  /** The account's active skills that are not on this computer (only while signed in). */
  account: CloudSkillRecord[];
  groups: GroupSection[];
  builtInActive: LibrarySkill[];
  builtInInactive: LibrarySkill[];
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
export const compareNames = (a: string, b: string) => collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);

const builtInKinds: ReadonlySet<string> = new Set(["plugin", "builtin", "agent"]);
export const isBuiltInSkill = (skill: LibrarySkill) => builtInKinds.has(skill.managed ?? "none");
export const isGroupSkill = (skill: LibrarySkill) => skill.source?.kind === "group";

/** The owner named by a group skill's "Managed by {name}" status, trimmed; none otherwise. */
export function managedByName(detail: string | null | undefined): string | null {
  const match = /^managed by\s+([\s\S]*)$/i.exec(detail ?? "");
  const name = match?.[1].trim();
  return name ? name : null;
}

export function librarySections(snapshot: Snapshot | null): LibrarySections {
  const skills = snapshot?.library?.skills ?? [];
  const signedIn = snapshot?.status?.account?.signedIn === true;
  const followed = new Map((snapshot?.follows?.groups ?? []).map((group) => [group.groupId, group]));
  const sorted = [...skills].sort((a, b) => compareNames(a.name, b.name));
  // A group's name may come from the status of its skill first in the library's own order.
  const firstDetail = new Map<string, string | undefined>();
  for (const skill of skills) {
    const groupId = skill.source?.groupId ?? "";
    if (isGroupSkill(skill) && !firstDetail.has(groupId)) firstDetail.set(groupId, skill.statusDetail);
  }

  const sections: LibrarySections = {
    signedIn,
    synced: [],
    local: [],
    account: [],
    groups: [],
    builtInActive: [],
    builtInInactive: [],
  };
  const groups = new Map<string, GroupSection>();
  for (const skill of sorted) {
    if (isGroupSkill(skill)) {
      const groupId = skill.source?.groupId ?? "";
      let section = groups.get(groupId);
      if (!section) {
        const group = followed.get(groupId);
        const visibility = group?.visibility === "public" || group?.visibility === "private" ? group.visibility : null;
        const name = group?.name || managedByName(firstDetail.get(groupId)) || "Followed group";
        section = { id: `group:${groupId}`, groupId, name, visibility, role: group?.role ?? null, skills: [] };
        groups.set(groupId, section);
      }
      section.skills.push(skill);
    } else if (isBuiltInSkill(skill)) {
      (skill.active !== false ? sections.builtInActive : sections.builtInInactive).push(skill);
    } else if (signedIn && skill.cloudSkillId) {
      sections.synced.push(skill);
    } else {
      sections.local.push(skill);
    }
  }
  sections.groups = [...groups.values()].sort((a, b) => compareNames(a.name, b.name));
  if (signedIn) {
    const here = new Set(skills.map((skill) => skill.cloudSkillId).filter(Boolean));
    sections.account = (snapshot?.status?.sync?.cloud ?? [])
      .filter((entry) => entry.state === "active" && !here.has(entry.skillId))
      .sort((a, b) => compareNames(a.displayName ?? "", b.displayName ?? ""));
  }
  return sections;
}

export type SectionKind = "synced" | "local" | "account" | "group" | "built-in";

export interface SectionHead {
  id: string;
  kind: SectionKind;
  title: string;
  count: number;
  group?: GroupSection;
}

/** The sections the sidebar shows, in order, with their titles and counts. */
export function sectionHeads(sections: LibrarySections): SectionHead[] {
  const heads: SectionHead[] = [];
  const showSynced = sections.signedIn && sections.synced.length > 0;
  if (showSynced) heads.push({ id: "synced", kind: "synced", title: "Synced", count: sections.synced.length });
  if (sections.local.length > 0 || !showSynced) {
    heads.push({ id: "local", kind: "local", title: showSynced ? "Local only" : "Skills", count: sections.local.length });
  }
  if (sections.account.length > 0) {
    heads.push({ id: "account", kind: "account", title: "In your account", count: sections.account.length });
  }
  for (const group of sections.groups) {
    heads.push({ id: group.id, kind: "group", title: group.name, count: group.skills.length, group });
  }
  const { builtInActive: active, builtInInactive: inactive } = sections;
  if (active.length + inactive.length > 0) {
    heads.push({ id: "built-in", kind: "built-in", title: "From agents", count: active.length > 0 ? active.length : inactive.length });
  }
  return heads;
}

// ---- agents ------------------------------------------------------------------

/** Agents known by the folder they keep skills in, tried in this order. */
const agentFolders: readonly (readonly [string, string])[] = [
  [".claude", "claude"],
  [".codex", "codex"],
  [".gemini", "antigravity"],
  ["antigravity", "antigravity"],
  [".pi", "pi"],
  [".cursor", "cursor"],
  [".opencode", "opencode"],
  [".grok", "grok"],
  [".t3", "t3"],
];

/** The agent a skill belongs to: its first agent, its plugin's agent, or the agent folder it lies in. */
export function skillAgentOf(skill: LibrarySkill): string | null {
  const first = skill.agents?.[0];
  if (first) return first;
  if (skill.plugin?.agent) return skill.plugin.agent;
  const segments = new Set((skill.folder ?? "").toLowerCase().split(/[\\/]/));
  for (const [folder, agent] of agentFolders) if (segments.has(folder)) return agent;
  return null;
}

export function agentDisplayName(agentId: string, catalog: readonly AgentCatalogEntry[]): string {
  const entry = catalog.find((agent) => agent.id === agentId);
  return entry?.name || agentId.charAt(0).toUpperCase() + agentId.slice(1);
}

/**
 * The hint that tells apart built-in rows of the same name: which plugin,
 * provider or version, or where the agent found the skill. None when the name
 * is not repeated among `shownNames`.
 */
export function agentRowHint(skill: LibrarySkill, shownNames: ReadonlyMap<string, number>): string | null {
  if ((shownNames.get(skill.name) ?? 0) < 2) return null;
  const plugin = skill.plugin;
  if (plugin?.name) {
    if (plugin.name.toLowerCase() !== skill.name.toLowerCase()) return plugin.name;
    return plugin.provider || plugin.version || null;
  }
  const source = skill.browseSources?.[0]?.trim();
  if (!source) return null;
  const lower = source.toLowerCase();
  if (lower.includes("plugin cache")) return "cache";
  if (lower.includes("built-in") || lower.includes("builtin") || lower.includes("system")) return "built-in";
  return source;
}

/** How many times each name occurs among the rows shown. */
export function nameCounts(skills: readonly LibrarySkill[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const skill of skills) counts.set(skill.name, (counts.get(skill.name) ?? 0) + 1);
  return counts;
}

/** The title of a built-in row: whether and how the agent has the skill. */
export function agentAvailabilityTitle(skill: LibrarySkill, catalog: readonly AgentCatalogEntry[]): string {
  const agentId = skillAgentOf(skill);
  const agent = agentId ? agentDisplayName(agentId, catalog) : null;
  let text: string;
  if (skill.active !== false) text = agent ? `Active in ${agent}` : "Active in agent";
  else if (skill.availability === "older") text = agent ? `Older cached version in ${agent} · not active` : "Older cached version · not active";
  else if (skill.availability === "cached") text = agent ? `Cached in ${agent} · not enabled` : "Cached plugin · not enabled";
  else if (skill.availability === "disabled") text = agent ? `Disabled in ${agent}` : "Disabled";
  else text = agent ? `Not active in ${agent}` : "Not active";
  const plugin = skill.plugin;
  if (plugin?.name) text += plugin.provider ? ` · ${plugin.name}@${plugin.provider}` : ` · ${plugin.name}`;
  return text;
}

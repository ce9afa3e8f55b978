// How many of this computer's active skills each agent reads: the settings
// page's agent rows. A pure function of the snapshot's records, so the row's
// counts and its list of not-linked skills can be checked without a page.
import type { StatusProjection } from "../status/projection";
import type { AgentAvailability, AgentCatalogEntry, FollowedGroup, LibrarySkill } from "../shell/snapshot";

export interface UnlinkedSkill {
  skillId: string;
  skillName: string;
  reason: string;
}

export interface AgentForAllSummary {
  agentId: string;
  /** Active skills linked to the agent. */
  enabledCount: number;
  /** Active skills not linked yet that could be. */
  canEnableCount: number;
  eligibleCount: number;
  /** The skills that are neither, by name. */
  unlinked: UnlinkedSkill[];
}

const nameCollator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/**
 * The group's note on why one of its skills is not linked: an entry of its
 * not-connected list made of the skill's install name, ": " and the reason
 * (the name compared without regard to case). An entry with nothing after the
 * colon stands whole.
 */
export function notConnectedNote(group: FollowedGroup | undefined, installName: string | undefined): string | null {
  const name = (installName ?? "").trim().toLowerCase();
  if (!group || !name) return null;
  const prefix = `${name}: `;
  for (const entry of group.connection?.notConnected ?? []) {
    if (typeof entry !== "string" || !entry.toLowerCase().startsWith(prefix)) continue;
    const rest = entry.slice(prefix.length).trim();
    return rest || entry;
  }
  return null;
}

export function agentForAllSummary(
  agent: Pick<AgentCatalogEntry, "id" | "name">,
  skills: readonly LibrarySkill[],
  groups: readonly FollowedGroup[],
  projection: Pick<StatusProjection, "availability"> | null,
): AgentForAllSummary {
  const groupsById = new Map(groups.map((group) => [group.groupId, group]));
  let enabledCount = 0;
  let canEnableCount = 0;
  const unlinked: UnlinkedSkill[] = [];
  for (const skill of skills) {
    const isGroupSkill = skill.source?.kind === "group";
    if (!isGroupSkill && (skill.managed ?? "none") !== "none") continue;
    if (skill.active === false) continue;
    const group = isGroupSkill && skill.source?.groupId ? groupsById.get(skill.source.groupId) : undefined;
    if (group && group.active === false) continue;

    const availability: AgentAvailability | undefined = projection
      ? projection.availability(skill, agent as AgentCatalogEntry, false)
      : skill.agentAvailability?.[agent.id];
    const enabled = availability ? availability.state === "on" : (skill.agents ?? []).includes(agent.id);
    if (enabled) {
      enabledCount += 1;
    } else if (availability?.canChange === true) {
      canEnableCount += 1;
    } else {
      const note = isGroupSkill ? notConnectedNote(group, skill.installName) : null;
      const reason = (note ?? availability?.detail ?? "").trim();
      unlinked.push({
        skillId: skill.id,
        skillName: skill.name,
        reason: reason || `Not linked to ${agent.name} on this computer.`,
      });
    }
  }
  unlinked.sort((a, b) => nameCollator.compare(a.skillName, b.skillName));
  return { agentId: agent.id, enabledCount, canEnableCount, eligibleCount: enabledCount + canEnableCount, unlinked };
}

// The agents a group's skills can be linked into, and the list sent when one
// of them is turned on or off.
import type { FollowedGroup } from "../shell/snapshot";

export const groupAgentChoices = [
  { id: "claude", name: "Claude", line: "Keep this group's skills available in Claude" },
  { id: "codex", name: "Codex", line: "Keep this group's skills available in Codex" },
  { id: "antigravity", name: "Antigravity", line: "Keep this group's skills available in Antigravity" },
] as const;

export const groupIsActive = (group: FollowedGroup | null | undefined) => !group || group.active !== false;

/** Whether the agent shows as on: the group is active and has not turned it off. */
export const groupAgentOn = (group: FollowedGroup, agentId: string) => groupIsActive(group) && group.agents?.[agentId] !== false;

/** The group's agents after flipping one: an agent turned off leaves the list, one turned on goes last. */
export function agentsAfterToggle(group: FollowedGroup, agentId: string): string[] {
  const enabled = groupAgentChoices.map((choice) => choice.id as string).filter((id) => group.agents?.[id] !== false);
  return enabled.includes(agentId) ? enabled.filter((id) => id !== agentId) : [...enabled, agentId];
}

export const skillCount = (count: number) => `${count} ${count === 1 ? "skill" : "skills"}`;

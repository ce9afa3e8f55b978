// The requests behind the popover's agent tiles and activation switches. A
// skill with a group control changes through its group, which takes the whole
// list of agents that stay on; a personal skill carries the fingerprint the
// popover last saw.
import type { LibrarySkill } from "../shell/snapshot";
import type { SetSkillActiveRequest, SetSkillAgentRequest } from "../shell/libraryTypes";
import type { GroupAgentControl } from "../status/projection";

export function popoverAgentRequest(
  skill: LibrarySkill,
  control: GroupAgentControl | null,
  agentId: string,
  enabled: boolean,
): SetSkillAgentRequest {
  if (control) {
    const staysOn = (id: string) => (id === agentId ? enabled : control.states[id] !== false);
    return {
      kind: "group",
      skillId: control.skillId,
      agentId,
      enabled,
      groupId: control.groupId,
      groupAgents: control.agents.filter((agent) => staysOn(agent.id)).map((agent) => agent.id),
    };
  }
  return { kind: "personal", skillId: skill.id, agentId, enabled, expectedFingerprint: skill.fingerprint };
}

export function popoverActiveRequest(
  skill: LibrarySkill,
  control: GroupAgentControl | null,
  active: boolean,
): SetSkillActiveRequest {
  const fromGroup = skill.source?.kind === "group";
  const groupId = control?.groupId ?? (fromGroup ? skill.source?.groupId : null);
  const groupSkillId = control?.skillId ?? (fromGroup ? skill.source?.skillId : null);
  if (groupId && groupSkillId) return { kind: "group", groupId, skillId: groupSkillId, active };
  return { kind: "personal", skillId: skill.id, active, expectedFingerprint: skill.fingerprint };
}

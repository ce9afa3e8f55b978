// The open skill's switches: active on this computer, and each agent. One
// change at a time; the snapshot is reloaded after each, failures go to the
// error bar.
import { useCallback, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill } from "../shell/snapshot";
import type { StatusProjection } from "../status/projection";
import type { SetSkillActiveRequest, SetSkillAgentRequest } from "../shell/libraryTypes";
import { errorText } from "../shell/errors";
import { useLatest } from "../shell/useBridge";

export interface SkillSwitchesOptions {
  bridge: Bridge;
  selectedSkill: LibrarySkill | null;
  projection: StatusProjection | null;
  refreshSnapshot: () => Promise<void>;
  setDocError: (message: string | null) => void;
}

/** The request that turns a skill on or off; group skills go through their group. */
export function activeRequest(skill: LibrarySkill, projection: StatusProjection | null): SetSkillActiveRequest {
  const control = projection?.groupControl(skill) ?? null;
  const isGroup = control !== null || skill.source?.kind === "group";
  return {
    kind: isGroup ? "group" : "personal",
    skillId: control?.skillId ?? (isGroup ? (skill.source?.skillId ?? skill.id) : skill.id),
    active: skill.active === false,
    expectedFingerprint: skill.fingerprint,
    groupId: control?.groupId ?? skill.source?.groupId ?? null,
  };
}

/** The request that flips one agent of a skill; a group skill sends the agents that stay on. */
export function agentRequest(
  skill: LibrarySkill,
  projection: StatusProjection | null,
  agentId: string,
  currentlyEnabled: boolean,
): SetSkillAgentRequest {
  const enabled = !currentlyEnabled;
  const control = projection?.groupControl(skill) ?? null;
  if (control) {
    return {
      kind: "group",
      skillId: control.skillId,
      agentId,
      enabled,
      expectedFingerprint: skill.fingerprint,
      groupId: control.groupId,
      groupAgents: control.agents
        .filter((agent) => (agent.id === agentId ? enabled : control.states[agent.id] !== false))
        .map((agent) => agent.id),
    };
  }
  if (skill.source?.kind === "group") {
    const others = (skill.agents ?? []).filter((id) => id !== agentId);
    return {
      kind: "group",
      skillId: skill.source.skillId ?? skill.id,
      agentId,
      enabled,
      expectedFingerprint: skill.fingerprint,
      groupId: skill.source.groupId ?? null,
      groupAgents: enabled ? [...others, agentId] : others,
    };
  }
  return {
    kind: "personal",
    skillId: skill.id,
    agentId,
    enabled,
    expectedFingerprint: skill.fingerprint,
    groupId: null,
    groupAgents: null,
  };
}

export function useSkillSwitches({ bridge, selectedSkill, projection, refreshSnapshot, setDocError }: SkillSwitchesOptions) {
  const [savingAgent, setSavingAgent] = useState(false);
  const busy = useRef(false);
  const latest = useLatest({ selectedSkill, projection, refreshSnapshot, setDocError });

  const run = useCallback(
    async (change: (skill: LibrarySkill, projection: StatusProjection | null) => Promise<unknown>) => {
      const { selectedSkill: skill, projection: current } = latest.current;
      if (!skill || busy.current) return;
      busy.current = true;
      setSavingAgent(true);
      latest.current.setDocError(null);
      try {
        await change(skill, current);
        await latest.current.refreshSnapshot();
      } catch (failure) {
        latest.current.setDocError(errorText(failure));
      } finally {
        busy.current = false;
        setSavingAgent(false);
      }
    },
    [latest],
  );

  const toggleActive = useCallback(
    () => void run((skill, current) => bridge.setSkillActive(activeRequest(skill, current))),
    [bridge, run],
  );
  const toggleAgent = useCallback(
    (agentId: string, currentlyEnabled: boolean) =>
      void run((skill, current) => bridge.setSkillAgent(agentRequest(skill, current, agentId, currentlyEnabled))),
    [bridge, run],
  );

  return { savingAgent, toggleActive, toggleAgent };
}

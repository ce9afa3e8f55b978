// The agents an import turns a skill on for: every offered agent at first,
// following the offer until the user toggles one, and the switches the engine
// did not make itself applied after the import.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { AgentCatalogEntry } from "../shell/snapshot";
import { useLatest } from "../shell/useBridge";
import { importAgentChoices, importAgentDiff } from "./importModel";

const sameIds = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, index) => id === b[index]);

export function useImportAgents(agents: readonly AgentCatalogEntry[], defaultAgents: readonly string[], bridge: Pick<Bridge, "setSkillAgent">) {
  const offered = useMemo(() => importAgentChoices(agents), [agents]);
  const offeredIds = useMemo(() => offered.map((agent) => agent.id), [offered]);
  const [selectedAgents, setSelectedAgents] = useState<string[]>(() =>
    offeredIds.length > 0 ? offeredIds : [...defaultAgents],
  );
  const agentsTouched = useRef(false);
  const selected = useLatest(selectedAgents);
  const offeredRef = useLatest(offeredIds);
  useEffect(() => {
    if (!agentsTouched.current && offeredIds.length > 0) {
      setSelectedAgents((current) => (sameIds(current, offeredIds) ? current : offeredIds));
    }
  }, [offeredIds]);
  const toggleAgent = useCallback((agentId: string) => {
    agentsTouched.current = true;
    setSelectedAgents((current) => (current.includes(agentId) ? current.filter((id) => id !== agentId) : [...current, agentId]));
  }, []);
  const rpcAgents = useCallback(() => importAgentDiff(selected.current, offeredRef.current, []).rpcAgents, [selected, offeredRef]);
  /** Switches the agents the engine did not: on for the chosen, off for the rest; failures are ignored. */
  const applyAgentChoices = useCallback(
    async (skillId: string, applied: readonly string[]) => {
      const diff = importAgentDiff(selected.current, offeredRef.current, applied);
      const switches = [
        ...diff.toEnable.map((agentId) => ({ agentId, enabled: true })),
        ...diff.toDisable.map((agentId) => ({ agentId, enabled: false })),
      ];
      await Promise.allSettled(
        switches.map(({ agentId, enabled }) => bridge.setSkillAgent({ kind: "personal", skillId, agentId, enabled })),
      );
    },
    [bridge, selected, offeredRef],
  );
  return { offered, selectedAgents, toggleAgent, rpcAgents, applyAgentChoices };
}

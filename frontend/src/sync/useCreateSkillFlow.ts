// Writing a new skill from the add-skill page: into the personal library with
// the chosen agents, or into a group (made first when the person asked for a
// new one).
import { useCallback, useState } from "react";
import { resolveDestination, slugifyName } from "./importModel";
import type { AddSkillFlowContext } from "./addSkillFlow";

export function useCreateSkillFlow({ latest, bridge, runs, isBusy, agents, destination, editable }: AddSkillFlowContext) {
  const { rpcAgents, applyAgentChoices } = agents;
  const { summaryFor, collides, setDestinationFromResolve } = destination;
  const { run } = runs.page;
  const [createError, setCreateError] = useState<string | null>(null);

  const create = useCallback(async () => {
    const state = latest.current.session.state;
    const name = state.name.trim();
    const slug = slugifyName(name);
    const summary = summaryFor(1, "create");
    if (isBusy() || name === "" || slug === "" || collides(slug)) return;
    if (summary.needsSignIn || summary.needsGroupEditingGrant || summary.needsGroupManageGrant) return;
    if (summary.missingNewGroupName || summary.missingExistingGroup) return;
    const description = state.description.trim();
    await run(
      "creating",
      async () => {
        if (state.destination.kind === "personal") {
          const chosen = rpcAgents();
          const created = await bridge.createSkill({ name, ...(description !== "" ? { description } : {}), agents: chosen });
          await applyAgentChoices(created.id, chosen);
          latest.current.onCreated(created.id);
        } else {
          const group = await resolveDestination(state.destination, editable.current, bridge.createGroup, setDestinationFromResolve);
          const created = await bridge.createGroupSkill({
            groupId: group.groupId,
            name,
            ...(description !== "" ? { description } : {}),
            expectedVisibility: group.visibility,
            publicConsent: group.visibility === "public",
          });
          latest.current.onCreated(`${group.groupId}:${created.skillId}`, 1, group.groupId);
        }
      },
      { error: setCreateError },
    );
  }, [latest, summaryFor, isBusy, collides, run, rpcAgents, bridge, applyAgentChoices, editable, setDestinationFromResolve]);

  return { create, createError, setCreateError };
}

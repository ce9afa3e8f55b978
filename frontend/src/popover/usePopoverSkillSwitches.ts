// The popover's agent tiles and activation switches: one change at a time
// (savingSkillId), the snapshot reloaded after each, a failure to the banner.
import { useCallback, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { AgentCatalogEntry, LibrarySkill } from "../shell/snapshot";
import { errorText } from "../shell/errors";
import { useLatest } from "../shell/useBridge";
import type { StatusProjection } from "../status/projection";
import { popoverActiveRequest, popoverAgentRequest } from "./switchRequests";

export interface PopoverSkillSwitchesOptions {
  bridge: Bridge;
  projection: StatusProjection | null;
  reload: () => Promise<void>;
  setErrorMessage: (message: string | null) => void;
}

export function usePopoverSkillSwitches({ bridge, projection, reload, setErrorMessage }: PopoverSkillSwitchesOptions) {
  const [savingSkillId, setSavingSkillId] = useState<string | null>(null);
  // Read by clicks that arrive before the render that shows the saving state.
  const saving = useRef<string | null>(null);
  const latest = useLatest({ projection, reload, setErrorMessage });

  const save = useCallback(
    async (skill: LibrarySkill, change: (projection: StatusProjection) => Promise<unknown>) => {
      const current = latest.current;
      if (!current.projection || saving.current !== null) return;
      saving.current = skill.id;
      setSavingSkillId(skill.id);
      current.setErrorMessage(null);
      try {
        await change(current.projection);
        await latest.current.reload();
      } catch (failure) {
        latest.current.setErrorMessage(errorText(failure));
      } finally {
        saving.current = null;
        setSavingSkillId(null);
      }
    },
    [latest],
  );

  const toggleAgent = useCallback(
    (skill: LibrarySkill, agent: AgentCatalogEntry, enabled: boolean) =>
      void save(skill, (projected) =>
        bridge.setSkillAgent(popoverAgentRequest(skill, projected.groupControl(skill), agent.id, enabled)),
      ),
    [bridge, save],
  );
  const toggleActive = useCallback(
    (skill: LibrarySkill, active: boolean) =>
      void save(skill, (projected) => bridge.setSkillActive(popoverActiveRequest(skill, projected.groupControl(skill), active))),
    [bridge, save],
  );

  return { savingSkillId, toggleAgent, toggleActive };
}

// Switching from a personal skill to the group version of the same folder
// name: the personal skill is turned off, then the group skill on; when the
// second step fails the personal skill is turned back on, so the agents are
// never left without either.
import type { Bridge } from "../../shell/bridgeTypes";
import type { LibrarySkill } from "../../shell/snapshot";
import { errorText } from "../../shell/errors";

export interface GroupVersionTarget {
  personal: LibrarySkill;
  groupId: string;
  groupSkillId: string;
}

export interface GroupVersionEffects {
  refreshSnapshot: () => Promise<void>;
  flashSaveFeedback: (text: string) => void;
}

/** Throws the sentence to show when the switch did not happen; a failure of the first step as it came. */
export async function switchToGroupVersion(
  bridge: Pick<Bridge, "setSkillActive">,
  { personal, groupId, groupSkillId }: GroupVersionTarget,
  { refreshSnapshot, flashSaveFeedback }: GroupVersionEffects,
): Promise<void> {
  const off = await bridge.setSkillActive({
    kind: "personal",
    skillId: personal.id,
    active: false,
    expectedFingerprint: personal.fingerprint,
  });
  try {
    await bridge.setSkillActive({ kind: "group", skillId: groupSkillId, active: true, groupId });
  } catch (first) {
    const firstText = errorText(first);
    try {
      await bridge.setSkillActive({
        kind: "personal",
        skillId: personal.id,
        active: true,
        expectedFingerprint: off?.fingerprint ?? personal.fingerprint,
      });
    } catch (second) {
      await refreshSnapshot();
      throw new Error(
        `Couldn't enable the group version (${firstText}), and couldn't turn "${personal.name}" back on (${errorText(second)}).`,
      );
    }
    await refreshSnapshot();
    throw new Error(firstText);
  }
  flashSaveFeedback(`Switched to group version for ${personal.name}`);
  await refreshSnapshot();
}

import { describe, expect, it, vi } from "vitest";
import { switchToGroupVersion } from "./switchToGroupVersion";
import type { SetSkillActiveRequest } from "../../shell/libraryTypes";
import type { LibrarySkill } from "../../shell/snapshot";

const personal: LibrarySkill = { id: "skill-style", name: "style", fingerprint: "fp-1", active: true };

/** `setSkillActive` answering each call in turn: a fingerprint, or a refusal. */
function engine(...answers: (string | { refuse: string })[]) {
  const requests: SetSkillActiveRequest[] = [];
  const bridge = {
    setSkillActive: async (request: SetSkillActiveRequest) => {
      requests.push(request);
      const answer = answers.shift();
      if (typeof answer === "object" && answer !== null) throw answer.refuse;
      return { fingerprint: answer ?? null };
    },
  };
  const effects = { refreshSnapshot: vi.fn(async () => {}), flashSaveFeedback: vi.fn() };
  const run = () => switchToGroupVersion(bridge, { personal, groupId: "g1", groupSkillId: "gs-style" }, effects);
  return { requests, effects, run };
}

describe("switching to the group version", () => {
  it("turns the personal skill off and the group skill on", async () => {
    const { requests, effects, run } = engine("fp-2", "x");
    await run();
    expect(requests).toEqual([
      { kind: "personal", skillId: "skill-style", active: false, expectedFingerprint: "fp-1" },
      { kind: "group", skillId: "gs-style", active: true, groupId: "g1" },
    ]);
    expect(effects.flashSaveFeedback).toHaveBeenCalledWith("Switched to group version for style");
    expect(effects.refreshSnapshot).toHaveBeenCalledTimes(1);
  });

  it("stops when the personal skill cannot be turned off", async () => {
    const { requests, effects, run } = engine({ refuse: "Corvane couldn't change that skill." });
    await expect(run()).rejects.toBe("Corvane couldn't change that skill.");
    expect(requests).toHaveLength(1);
    expect(effects.refreshSnapshot).not.toHaveBeenCalled();
  });

  it.each<[string, (string | { refuse: string })[], string, string | null]>([
    ["the roll-back succeeds: the first error", ["fp-2", { refuse: "Group skill not found." }, "fp-3"], "Group skill not found.", "fp-2"],
    [
      "both fail: the combined sentence",
      [null as unknown as string, { refuse: "Group skill not found." }, { refuse: "Skill changed elsewhere." }],
      'Couldn\'t enable the group version (Group skill not found.), and couldn\'t turn "style" back on (Skill changed elsewhere.).',
      "fp-1",
    ],
  ])("a failed second step turns the personal skill back on; %s", async (_name, answers, message, rollbackFingerprint) => {
    const { requests, effects, run } = engine(...answers);
    await expect(run()).rejects.toThrow(message);
    // The roll-back carries the fingerprint the first step returned, else the one it started from.
    expect(requests[2]).toEqual({ kind: "personal", skillId: "skill-style", active: true, expectedFingerprint: rollbackFingerprint });
    expect(effects.refreshSnapshot).toHaveBeenCalledTimes(1);
    expect(effects.flashSaveFeedback).not.toHaveBeenCalled();
  });
});

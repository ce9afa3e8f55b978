// @vitest-environment jsdom
// The workspace's switch to the group version, started from a group's page
// against a bridge that answers `set_skill_active` from a script: the three
// ways it can end, as the page shows them.
import { afterEach, describe, expect, it, vi } from "vitest";
import { GroupPage } from "../groups/GroupPage";
import { switchToGroupVersion } from "./commands/switchToGroupVersion";
import type { FollowedGroup } from "../shell/snapshot";
import type { SetSkillActiveRequest } from "../shell/libraryTypes";
import { button, cleanup, click, personalSkill, render, settle } from "../test/render";

afterEach(cleanup);

const group: FollowedGroup = {
  groupId: "g-design",
  name: "Design",
  role: "member",
  active: true,
  skills: [{ skillId: "gs-tone", installName: "tone", displayName: "Tone" }],
  connection: { notConnected: ["tone: folder taken"] },
};
const blocking = personalSkill({ id: "p-tone", name: "My tone", installName: "tone", fingerprint: "fp-1" });

type Step = (request: SetSkillActiveRequest) => unknown;
const fail = (message: string): Step => () => {
  throw new Error(message);
};

function switchFromPage(script: Step[]) {
  const sent: SetSkillActiveRequest[] = [];
  const effects = { refreshSnapshot: vi.fn(async () => {}), flashSaveFeedback: vi.fn() };
  const setSkillActive = async (request: SetSkillActiveRequest) => {
    sent.push(request);
    return script[sent.length - 1](request) as { fingerprint?: string } | null;
  };
  const unused = () => Promise.reject(new Error("unused"));
  const view = render(
    <GroupPage
      groupId="g-design"
      groupName="Design"
      group={group}
      skills={[]}
      allSkills={[blocking]}
      bridge={{ createGroupInvite: unused, setGroupActive: unused, setGroupAgents: unused, unfollowGroup: unused }}
      canManageGroups
      hasGroupManageGrant
      upgradingGrant={false}
      onRequestGroupManageGrant={() => {}}
      onCancelGrantUpgrade={() => {}}
      onSwitchToGroupVersion={(personal, groupId, groupSkillId) =>
        switchToGroupVersion({ setSkillActive }, { personal, groupId, groupSkillId }, effects)
      }
      onRenamePersonalSkill={() => {}}
      onSelectSkill={() => {}}
      onOpenAllGroups={() => {}}
      onChanged={() => {}}
      onUnfollowed={() => {}}
    />,
  );
  click(button(view.container, "Switch to group version"));
  const errorLine = () => view.container.querySelector('.ws-page > [role="alert"]')?.textContent ?? null;
  return { sent, effects, errorLine };
}

describe("switching to the group version from a group's page", () => {
  it("turns the personal skill off and the group skill on, then a toast and a reload", async () => {
    const { sent, effects, errorLine } = switchFromPage([() => ({ fingerprint: "fp-2" }), () => null]);
    await settle();
    expect(sent).toEqual([
      { kind: "personal", skillId: "p-tone", active: false, expectedFingerprint: "fp-1" },
      { kind: "group", skillId: "gs-tone", active: true, groupId: "g-design" },
    ]);
    expect(effects.flashSaveFeedback).toHaveBeenCalledWith("Switched to group version for My tone");
    expect(effects.refreshSnapshot).toHaveBeenCalledOnce();
    expect(errorLine()).toBeNull();
  });

  it("puts the personal skill back when the group skill cannot be turned on, and shows why", async () => {
    const { sent, effects, errorLine } = switchFromPage([() => ({ fingerprint: "fp-2" }), fail("Group skill is missing."), () => null]);
    await settle();
    expect(sent[2]).toEqual({ kind: "personal", skillId: "p-tone", active: true, expectedFingerprint: "fp-2" });
    expect(errorLine()).toBe("Group skill is missing.");
    expect(effects.refreshSnapshot).toHaveBeenCalledOnce();
    expect(effects.flashSaveFeedback).not.toHaveBeenCalled();
  });

  it("says so when even putting it back fails", async () => {
    const { sent, effects, errorLine } = switchFromPage([() => null, fail("Group skill is missing."), fail("Folder is locked.")]);
    await settle();
    expect(sent[2].expectedFingerprint).toBe("fp-1");
    expect(errorLine()).toBe('Couldn\'t enable the group version (Group skill is missing.), and couldn\'t turn "My tone" back on (Folder is locked.).');
    expect(effects.refreshSnapshot).toHaveBeenCalledOnce();
  });
});

// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GroupsPage } from "./GroupsPage";
import type { GroupsPageProps } from "./GroupsPage";
import { clearInviteLinks } from "./inviteLinkCache";
import type { FollowedGroup } from "../shell/snapshot";
import type { CreatedGroup, CreateGroupRequest } from "../shell/groupsTypes";
import { button, cleanup, click, deferred, render, settle, typeValue } from "../test/render";

beforeEach(clearInviteLinks);
afterEach(cleanup);

const group = (overrides: Partial<FollowedGroup> = {}): FollowedGroup => ({
  groupId: "g-design",
  name: "Design",
  visibility: "private",
  role: "owner",
  active: true,
  agents: { claude: true, codex: true, antigravity: true },
  skills: [{ skillId: "s1", installName: "tone", displayName: "Tone" }],
  ...overrides,
});

/** A bridge that records every call and answers each from the test. */
function scriptedBridge() {
  const calls: unknown[][] = [];
  const replies: ReturnType<typeof deferred<unknown>>[] = [];
  const answer = (...call: unknown[]) => {
    calls.push(call);
    const reply = deferred<unknown>();
    replies.push(reply);
    return reply.promise;
  };
  const bridge: GroupsPageProps["bridge"] = {
    createGroup: (request: CreateGroupRequest) => answer("createGroup", request) as Promise<CreatedGroup>,
    createGroupInvite: (groupId: string, role?: string) => answer("createGroupInvite", groupId, role) as never,
    setGroupActive: (groupId: string, active: boolean) => answer("setGroupActive", groupId, active) as Promise<void>,
    setGroupAgents: (groupId: string, agents: string[]) => answer("setGroupAgents", groupId, agents) as Promise<void>,
    unfollowGroup: (groupId: string) => answer("unfollowGroup", groupId) as Promise<void>,
  };
  return { bridge, calls, replies };
}

function page(bridge: GroupsPageProps["bridge"], overrides: Partial<GroupsPageProps> = {}) {
  const props: GroupsPageProps = {
    signedIn: true,
    groups: [group()],
    bridge,
    canManageGroups: true,
    hasGroupManageGrant: true,
    upgradingGrant: false,
    onRequestGroupManageGrant: vi.fn(),
    onCancelGrantUpgrade: vi.fn(),
    onSelectGroup: vi.fn(),
    onChanged: vi.fn(),
    website: "corvane.test",
    ...overrides,
  };
  return { element: <GroupsPage {...props} />, props };
}

const rows = (container: HTMLElement) => [...container.querySelectorAll<HTMLElement>(".gr-group-row")];
const chips = (row: HTMLElement) => [...row.querySelectorAll<HTMLButtonElement>(".ws-agent-chip")];
const errorLine = (container: HTMLElement) => container.querySelector('.ws-page > [role="alert"]')?.textContent ?? null;

describe("GroupsPage", () => {
  it("signed out shows only the sign-in card", () => {
    const { bridge } = scriptedBridge();
    const { container } = render(page(bridge, { signedIn: false }).element);
    expect(container.textContent).toContain("Sign in to follow groups");
    expect(container.textContent).not.toContain("Following");
    expect(container.textContent).not.toContain("Create a group");
  });

  it("lists each group with its count and visibility, and names the web site when there are none", () => {
    const { bridge } = scriptedBridge();
    const view = render(page(bridge, { groups: [group(), group({ groupId: "g2", name: "Ops", visibility: undefined, skills: [] })] }).element);
    expect(view.container.textContent).toContain("Following (2)");
    expect(rows(view.container).map((row) => row.querySelector(".ws-pref-info span")!.textContent)).toEqual(["1 skill · private", "0 skills"]);
    expect(rows(view.container)[0].querySelector<HTMLButtonElement>(".gr-link")!.title).toBe("Open Design");
    view.rerender(page(bridge, { groups: [] }).element);
    expect(view.container.textContent).toContain("Not following any groups yetCreate a group below or follow one on corvane.test.");
  });

  it("offers Invite in an owner's row only, and only with group management", () => {
    const { bridge } = scriptedBridge();
    const groups = [group(), group({ groupId: "g2", name: "Pub", role: "publisher" }), group({ groupId: "g3", name: "Mem", role: "member" })];
    const view = render(page(bridge, { groups }).element);
    const invites = () => rows(view.container).map((row) => row.querySelector(".gr-invite button")?.textContent ?? null);
    expect(invites()).toEqual(["Invite", null, null]);
    view.rerender(page(bridge, { groups, hasGroupManageGrant: false }).element);
    expect(invites()).toEqual(["Allow invite links…", null, null]);
    view.rerender(page(bridge, { groups, canManageGroups: false }).element);
    expect(invites()).toEqual([null, null, null]);
  });

  it.each([
    ["turning off the only enabled agent sends an empty list", { claude: true, codex: false, antigravity: false }, "Claude", []],
    ["turning one off keeps the others in order", { claude: true, codex: true }, "Claude", ["codex", "antigravity"]],
    ["turning one on appends it after the others", { claude: false, codex: true, antigravity: true }, "Claude", ["codex", "antigravity", "claude"]],
  ])("%s", async (_, agents, clicked, sent) => {
    const { bridge, calls, replies } = scriptedBridge();
    const { element, props } = page(bridge, { groups: [group({ agents })] });
    const { container } = render(element);
    click(chips(rows(container)[0]).find((chip) => chip.textContent === clicked)!);
    expect(calls).toEqual([["setGroupAgents", "g-design", sent]]);
    replies[0].resolve(undefined);
    await settle();
    expect(props.onChanged).toHaveBeenCalledOnce();
  });

  it("shows a paused group's chips off and disabled; its switch turns it back on", async () => {
    const { bridge, calls } = scriptedBridge();
    const { container } = render(page(bridge, { groups: [group({ active: false })] }).element);
    expect(chips(rows(container)[0]).map((chip) => [chip.getAttribute("aria-pressed"), chip.disabled])).toEqual([
      ["false", true],
      ["false", true],
      ["false", true],
    ]);
    const toggle = container.querySelector<HTMLButtonElement>('[aria-label="Toggle Design active"]')!;
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    click(toggle);
    expect(calls).toEqual([["setGroupActive", "g-design", true]]);
  });

  it("runs one action at a time, shows a failure in the error line and clears it with the next action", async () => {
    const { bridge, calls, replies } = scriptedBridge();
    const { element, props } = page(bridge);
    const { container } = render(element);
    click(container.querySelector<HTMLButtonElement>('[aria-label="Toggle Design active"]')!);
    const controls = [...rows(container)[0].querySelectorAll<HTMLButtonElement>(".gr-chips button, [role=switch]"), button(container, "Unfollow")];
    expect(controls.every((control) => control.disabled)).toBe(true);
    replies[0].reject(new Error("Sync is paused. Resume sync to continue."));
    await settle();
    expect(errorLine(container)).toBe("Sync is paused. Resume sync to continue.");
    expect(props.onChanged).not.toHaveBeenCalled();
    click(button(container, "Unfollow"));
    click(button(container, "Confirm"));
    expect(errorLine(container)).toBeNull();
    expect(button(container, "Unfollowing…").disabled).toBe(true);
    replies[1].resolve(undefined);
    await settle();
    expect(calls[1]).toEqual(["unfollowGroup", "g-design"]);
    expect(props.onChanged).toHaveBeenCalledOnce();
    expect(button(container, "Unfollow")).toBeTruthy();
  });

  describe("creating a group", () => {
    const field = (container: HTMLElement) => container.querySelector<HTMLInputElement>(".gr-create input")!;

    it("keeps Create & follow off for a name of spaces, and sends the name trimmed with follow on", async () => {
      const { bridge, calls, replies } = scriptedBridge();
      const { container } = render(page(bridge).element);
      typeValue(field(container), "   ");
      expect(button(container, "Create & follow").disabled).toBe(true);
      typeValue(field(container), "  Platform team ");
      click(button(container, "Public"));
      click(button(container, "Create & follow"));
      expect(calls).toEqual([["createGroup", { name: "Platform team", visibility: "public", follow: true }]]);
      expect(button(container, "Creating…").disabled).toBe(true);
      expect(field(container).disabled).toBe(true);
      replies[0].resolve({ group: { groupId: "g-new", name: "Platform team", visibility: "public" }, followed: true, followError: null });
      await settle();
      expect(field(container).value).toBe("");
      const card = container.querySelector(".gr-ready")!;
      expect(card.textContent).toContain("Platform team is ready");
      expect(card.textContent).toContain("Copy an invite link to share this group with a teammate.");
      expect(card.querySelector<HTMLButtonElement>(".gr-invite button")!.title).toBe("Copies a group invite link for Platform team.");
    });

    it.each([
      ["with the engine's reason", "Follow limit reached.", "Group created, but Follow limit reached."],
      ["without one", null, "Group created, but Couldn't follow automatically."],
    ])("says when the new group could not be followed, %s", async (_, followError, text) => {
      const { bridge, replies } = scriptedBridge();
      const { element, props } = page(bridge);
      const { container } = render(element);
      typeValue(field(container), "Ops");
      click(button(container, "Create & follow"));
      replies[0].resolve({ group: { groupId: "g-ops", name: "", visibility: "" }, followed: false, followError });
      await settle();
      expect(container.querySelector(".gr-ready")!.textContent).toContain(`Ops is ready${text}`);
      click(button(container, "Open"));
      expect(props.onSelectGroup).toHaveBeenCalledWith("g-ops");
      expect(props.onChanged).toHaveBeenCalledOnce();
    });

    it("asks for group management first", () => {
      const { bridge } = scriptedBridge();
      const { element, props } = page(bridge, { hasGroupManageGrant: false });
      const view = render(element);
      click(button(view.container, "Allow group creation…"));
      expect(props.onRequestGroupManageGrant).toHaveBeenCalledOnce();
      view.rerender(page(bridge, { hasGroupManageGrant: false, upgradingGrant: true, onCancelGrantUpgrade: props.onCancelGrantUpgrade }).element);
      expect(button(view.container, "Waiting for approval…").disabled).toBe(true);
      click(button(view.container, "Cancel"));
      expect(props.onCancelGrantUpgrade).toHaveBeenCalledOnce();
    });
  });
});

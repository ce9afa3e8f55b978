// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GroupPage } from "./GroupPage";
import type { GroupPageProps } from "./GroupPage";
import { clearInviteLinks } from "./inviteLinkCache";
import type { FollowedGroup, LibrarySkill } from "../shell/snapshot";
import { button, cleanup, click, deferred, personalSkill, render, settle } from "../test/render";

beforeEach(clearInviteLinks);
afterEach(cleanup);

const group = (overrides: Partial<FollowedGroup> = {}): FollowedGroup => ({
  groupId: "g-design",
  name: "Design",
  visibility: "public",
  role: "owner",
  active: true,
  agents: { claude: true, codex: false },
  skills: [
    { skillId: "gs-tone", installName: "tone", displayName: "Tone of voice" },
    { skillId: "gs-grid", installName: "grid", displayName: "" },
  ],
  connection: { notConnected: ["Tone: a personal skill uses this folder", "GRID:   "] } as FollowedGroup["connection"],
  ...overrides,
});

const groupSkill = (id: string, name: string, summary = ""): LibrarySkill =>
  personalSkill({ id, name, summary, source: { kind: "group", groupId: "g-design", skillId: id } });

function scriptedBridge() {
  const calls: unknown[][] = [];
  const replies: ReturnType<typeof deferred<void>>[] = [];
  const answer = (...call: unknown[]) => {
    calls.push(call);
    const reply = deferred<void>();
    replies.push(reply);
    return reply.promise;
  };
  const bridge: GroupPageProps["bridge"] = {
    createGroupInvite: () => Promise.reject(new Error("unused")),
    setGroupActive: (groupId: string, active: boolean) => answer("setGroupActive", groupId, active),
    setGroupAgents: (groupId: string, agents: string[]) => answer("setGroupAgents", groupId, agents),
    unfollowGroup: (groupId: string) => answer("unfollowGroup", groupId),
  };
  return { bridge, calls, replies };
}

function page(bridge: GroupPageProps["bridge"], overrides: Partial<GroupPageProps> = {}) {
  const props: GroupPageProps = {
    groupId: "g-design",
    groupName: "Design",
    group: group(),
    skills: [groupSkill("gs-tone", "Tone of voice", "Write like us")],
    allSkills: [],
    bridge,
    canManageGroups: true,
    hasGroupManageGrant: true,
    upgradingGrant: false,
    onRequestGroupManageGrant: vi.fn(),
    onCancelGrantUpgrade: vi.fn(),
    onSwitchToGroupVersion: vi.fn(async () => {}),
    onRenamePersonalSkill: vi.fn(),
    onSelectSkill: vi.fn(),
    onOpenAllGroups: vi.fn(),
    onChanged: vi.fn(),
    onUnfollowed: vi.fn(),
    ...overrides,
  };
  return { element: <GroupPage {...props} />, props };
}

const section = (container: HTMLElement, label: string) => container.querySelector<HTMLElement>(`section[aria-label="${label}"]`);

describe("GroupPage", () => {
  it("shows the header, the skills and the manage section of an owner", () => {
    const { bridge } = scriptedBridge();
    const { element, props } = page(bridge);
    const { container } = render(element);
    expect(container.querySelector("h1")!.textContent).toBe("Designpublic");
    expect(container.querySelector(".ws-page-sub")!.textContent).toMatch(/^1 skill synced from this group\./);
    const skills = section(container, "Skills in Design")!;
    expect(skills.textContent).toContain("Tone of voiceWrite like us›");
    click(skills.querySelector(".gr-skill-row")!);
    expect(props.onSelectSkill).toHaveBeenCalledWith("gs-tone");
    const manage = section(container, "Manage")!;
    expect(manage.textContent).toContain("Invite someoneCopy a shareable invitation link to add a teammate to Design.");
    expect(manage.querySelector(".gr-invite button")!.className).toContain("ws-btn-primary");
    click(button(manage, "All groups…"));
    expect(props.onOpenAllGroups).toHaveBeenCalledOnce();
  });

  it.each([
    ["publisher", false],
    ["member", false],
    ["owner", true],
  ])("a %s sees the invitation: %s", (role, shown) => {
    const { bridge } = scriptedBridge();
    const { container } = render(page(bridge, { group: group({ role, visibility: "private" }) }).element);
    expect(section(container, "Manage")!.textContent!.includes("Invite someone")).toBe(shown);
  });

  it("without a followed group record: the given name, no status, agents or unfollow", () => {
    const { bridge } = scriptedBridge();
    const { container } = render(page(bridge, { group: null, groupName: "Derived", skills: [] }).element);
    expect(container.querySelector("h1")!.textContent).toBe("Derived");
    expect(section(container, "Status")).toBeNull();
    expect(section(container, "Agents")).toBeNull();
    expect(container.textContent).toContain("No skills synced yetSkills shared into this group will appear here after the next sync.");
    expect(section(container, "Manage")!.textContent).not.toContain("Unfollow");
  });

  it("sends the agent list when one is turned on, and ignores agents while paused", async () => {
    const { bridge, calls, replies } = scriptedBridge();
    const view = render(page(bridge).element);
    click(view.container.querySelector('[aria-label="Toggle Codex for Design"]')!);
    expect(calls).toEqual([["setGroupAgents", "g-design", ["claude", "antigravity", "codex"]]]);
    replies[0].resolve();
    await settle();

    const paused = page(bridge, { group: group({ active: false }) });
    view.rerender(paused.element);
    expect(section(view.container, "Status")!.textContent).toContain("Paused on this computer. Turn on to re-enable for your agents.");
    const switches = [...section(view.container, "Agents")!.querySelectorAll<HTMLButtonElement>("[role=switch]")];
    expect(switches.map((control) => [control.getAttribute("aria-checked"), control.disabled])).toEqual([
      ["false", true],
      ["false", true],
      ["false", true],
    ]);
    switches[0].disabled = false;
    click(switches[0]);
    expect(calls).toHaveLength(1);
  });

  it("unfollows after confirmation, then reloads and leaves the page", async () => {
    const { bridge, calls, replies } = scriptedBridge();
    const order: string[] = [];
    const { container } = render(
      page(bridge, { onChanged: () => void order.push("changed"), onUnfollowed: () => void order.push("unfollowed") }).element,
    );
    click(button(container, "Unfollow"));
    click(button(container, "Confirm unfollow"));
    expect(button(container, "Unfollowing…").disabled).toBe(true);
    expect(container.querySelector<HTMLButtonElement>('[aria-label="Toggle Design active"]')!.disabled).toBe(true);
    replies[0].resolve();
    await settle();
    expect(calls).toEqual([["unfollowGroup", "g-design"]]);
    expect(order).toEqual(["changed", "unfollowed"]);
  });

  describe("folder-name conflicts", () => {
    const blocking = personalSkill({ id: "p-tone", name: "My tone", installName: "tone", fingerprint: "fp-1" });

    it("lists each group skill that could not be linked, with the skill in its way or the reason", () => {
      const { bridge } = scriptedBridge();
      const { container } = render(page(bridge, { allSkills: [blocking] }).element);
      const rows = [...section(container, "Folder name conflicts")!.querySelectorAll(".gr-collision")];
      expect(rows.map((row) => row.querySelector(".ws-pref-info")!.textContent)).toEqual([
        "Tone of voice isn’t linked yetYour personal skill “My tone” uses the folder name “tone” on this computer.",
        "grid isn’t linked yetGRID:   ",
      ]);
      expect(rows[0].querySelectorAll("button")).toHaveLength(2);
      expect(rows[1].querySelectorAll("button")).toHaveLength(0);
    });

    it("holds the page's other actions while switching", async () => {
      const { bridge, calls } = scriptedBridge();
      const pending = deferred<void>();
      const { container } = render(page(bridge, { allSkills: [blocking], onSwitchToGroupVersion: () => pending.promise }).element);
      click(button(container, "Switch to group version"));
      const toggle = container.querySelector<HTMLButtonElement>('[aria-label="Toggle Design active"]')!;
      expect(toggle.disabled).toBe(true);
      expect(button(container, "Switching…").disabled).toBe(true);
      pending.resolve();
      await settle();
      expect(toggle.disabled).toBe(false);
      click(toggle);
      expect(calls).toEqual([["setGroupActive", "g-design", false]]);
    });
  });
});

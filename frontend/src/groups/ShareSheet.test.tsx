// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SECRETS_REFUSAL, ShareSheet, editableGroups, publicLibraryAddress } from "./ShareSheet";
import type { ShareSheetProps } from "./ShareSheet";
import { clearInviteLinks } from "./inviteLinkCache";
import type { FollowedGroup, LibrarySkill } from "../shell/snapshot";
import type { CreateGroupRequest, ShareSkillToGroupRequest } from "../shell/groupsTypes";
import { button, cleanup, click, deferred, mouseDown, personalSkill, render, settle, typeValue } from "../test/render";

beforeEach(clearInviteLinks);
afterEach(cleanup);

const synced = personalSkill({ id: "p-tone", name: "Tone", installName: "tone-folder", cloudSkillId: "cs-tone" });
const groups: FollowedGroup[] = [
  { groupId: "g-priv", name: "Design", visibility: "private", role: "owner" },
  { groupId: "g-mem", name: "Readers", visibility: "private", role: "member" },
  { groupId: "g-pub", name: "Open", visibility: "public", role: "publisher" },
  { groupId: "g-norole", name: "Legacy" },
];

function scriptedBridge() {
  const calls: unknown[][] = [];
  const replies: ReturnType<typeof deferred<unknown>>[] = [];
  const answer = (...call: unknown[]) => {
    calls.push(call);
    const reply = deferred<unknown>();
    replies.push(reply);
    return reply.promise as never;
  };
  const bridge: ShareSheetProps["bridge"] = {
    createGroup: (request: CreateGroupRequest) => answer("createGroup", request),
    createGroupInvite: (groupId: string) => answer("createGroupInvite", groupId),
    shareSkillToGroup: (request: ShareSkillToGroupRequest) => answer("shareSkillToGroup", request),
    getHostedVisibility: (skillId: string) => answer("getHostedVisibility", skillId),
    makeSkillPrivate: (skillId: string) => answer("makeSkillPrivate", skillId),
  };
  /** The reply to the latest call of that kind. */
  const reply = (kind: string) => replies[calls.map((call) => call[0]).lastIndexOf(kind)];
  return { bridge, calls, reply, of: (kind: string) => calls.filter((call) => call[0] === kind) };
}

function sheet(bridge: ShareSheetProps["bridge"], overrides: Partial<ShareSheetProps> = {}) {
  const props: ShareSheetProps = {
    open: true,
    initialTab: "group",
    skill: synced,
    signedIn: true,
    groups,
    websiteBaseUrl: "https://corvane.test/",
    bridge,
    canManageGroups: true,
    hasGroupManageGrant: true,
    hasGroupEditGrant: true,
    upgradingGrant: false,
    onRequestGroupManageGrant: vi.fn(),
    onRequestGroupEditGrant: vi.fn(),
    onCancelGrantUpgrade: vi.fn(),
    onStartSync: vi.fn(),
    onGroupCreated: vi.fn(),
    onDone: vi.fn(),
    onOpenExternal: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  };
  return { element: <ShareSheet {...props} />, props };
}

const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
const title = () => dialog()?.querySelector("h2")?.textContent;
const select = () => dialog()!.querySelector<HTMLSelectElement>("select")!;
const consentBox = () => dialog()!.querySelector<HTMLInputElement>('input[type="checkbox"]');
const errorLine = () => dialog()!.querySelector('[role="alert"]')?.textContent ?? null;
function choose(value: string) {
  act(() => {
    select().value = value;
    select().dispatchEvent(new Event("change", { bubbles: true }));
  });
}
function tick(box: HTMLInputElement) {
  click(box);
}

describe("the share sheet's helpers", () => {
  it("lists the groups the user edits, in snapshot order, then the ones made here that the snapshot lacks", () => {
    const made: FollowedGroup[] = [
      { groupId: "g-priv", name: "Design", role: "owner" },
      { groupId: "g-new", name: "New", role: "owner" },
    ];
    expect(editableGroups(groups, made).map((group) => group.groupId)).toEqual(["g-priv", "g-pub", "g-norole", "g-new"]);
  });

  it.each([
    ["https://corvane.test/", "cs-1", "https://corvane.test/library/cs-1"],
    ["https://corvane.test", "cs-1", "https://corvane.test/library/cs-1"],
    ["https://corvane.test/", null, "https://corvane.test/library"],
  ])("public address of %s and %s", (base, id, address) => {
    expect(publicLibraryAddress(base, id)).toBe(address);
  });
});

describe("ShareSheet", () => {
  it("offers the editable groups, shows each with its visibility, and moves the skill into a private group", async () => {
    const { bridge, of, reply } = scriptedBridge();
    const { element, props } = sheet(bridge);
    render(element);
    expect(dialog()!.getAttribute("aria-label")).toBe("Share Tone");
    expect(title()).toBe("Move to group · Tone");
    expect([...select().options].map((option) => option.textContent)).toEqual(["Design (private)", "Open (public)", "Legacy (private)"]);
    expect(consentBox()).toBeNull();
    click(button(dialog()!, "Move to group"));
    expect(of("shareSkillToGroup")).toEqual([["shareSkillToGroup", { mode: "move", groupId: "g-priv", skillId: "cs-tone", installName: "tone-folder" }]]);
    expect(button(dialog()!, "Moving…").disabled).toBe(true);
    reply("shareSkillToGroup").resolve(undefined);
    await settle();
    expect(props.onDone).toHaveBeenCalledWith("Moved Tone to Design.");
    expect(dialog()!.textContent).toContain("Moved Tone to Design. This computer’s folder now syncs with the group.");
    expect(dialog()!.textContent).toContain("Invite someone to DesignCopy a private invitation link to send directly.");
    click(button(dialog()!, "Done"));
    expect(props.onClose).toHaveBeenCalledOnce();
  });

  it("asks consent for a public group, withdraws it when the group changes, and sends publicConsent only then", async () => {
    const { bridge, of, reply } = scriptedBridge();
    const { element, props } = sheet(bridge, { skill: { ...synced, installName: undefined } });
    render(element);
    choose("g-pub");
    const primary = () => button(dialog()!, "Move to group");
    expect(primary().disabled).toBe(true);
    expect(dialog()!.textContent).toContain("I understand Open is a public group and this version will be visible to everyone.");
    tick(consentBox()!);
    expect(primary().disabled).toBe(false);
    // Switching the mode keeps the consent; changing the group withdraws it.
    click(button(dialog()!, "Copy"));
    expect(consentBox()!.checked).toBe(true);
    choose("g-priv");
    choose("g-pub");
    expect(consentBox()!.checked).toBe(false);
    expect(button(dialog()!, "Share copy").disabled).toBe(true);
    tick(consentBox()!);
    click(button(dialog()!, "Share copy"));
    expect(of("shareSkillToGroup")[0][1]).toEqual({ mode: "copy", groupId: "g-pub", skillId: "cs-tone", installName: "Tone", publicConsent: true });
    reply("shareSkillToGroup").resolve(undefined);
    await settle();
    expect(props.onDone).toHaveBeenCalledWith("Shared a copy of Tone to Open.");
    // A publisher who is not the owner gets no invite row.
    expect(dialog()!.textContent).toContain("Your personal skill stays separate.");
    expect(dialog()!.textContent).not.toContain("Invite someone");
  });

  it("asks for the person's word when the engine finds possible secrets, and sends it only once given", async () => {
    const { bridge, of, reply } = scriptedBridge();
    const { element, props } = sheet(bridge);
    render(element);
    click(button(dialog()!, "Move to group"));
    reply("shareSkillToGroup").reject(new Error(SECRETS_REFUSAL));
    await settle();
    // A question, not a failure: nothing in the error line, the primary button held until answered.
    expect(errorLine()).toBeNull();
    expect(dialog()!.textContent).toContain("Tone may hold secrets, such as a key or a password.");
    expect(button(dialog()!, "Move to group").disabled).toBe(true);
    tick(consentBox()!);
    click(button(dialog()!, "Move to group"));
    expect(of("shareSkillToGroup").map((call) => call[1])).toEqual([
      { mode: "move", groupId: "g-priv", skillId: "cs-tone", installName: "tone-folder" },
      { mode: "move", groupId: "g-priv", skillId: "cs-tone", installName: "tone-folder", sensitiveConsent: true },
    ]);
    reply("shareSkillToGroup").resolve(undefined);
    await settle();
    expect(props.onDone).toHaveBeenCalledWith("Moved Tone to Design.");
  });

  it("shows a failed share in its error line, kept across tabs, and lets the user retry", async () => {
    const { bridge, of, reply } = scriptedBridge();
    render(sheet(bridge).element);
    click(button(dialog()!, "Move to group"));
    reply("shareSkillToGroup").reject(new Error("That skill changed just now. Refresh and try again."));
    await settle();
    expect(errorLine()).toBe("That skill changed just now. Refresh and try again.");
    click(button(dialog()!, "Publish on corvane.test"));
    expect(title()).toBe("Share · Tone");
    expect(errorLine()).toBe("That skill changed just now. Refresh and try again.");
    click(button(dialog()!, "Group"));
    click(button(dialog()!, "Move to group"));
    expect(of("shareSkillToGroup")).toHaveLength(2);
  });

  describe("creating a group on the way", () => {
    it("adds the new group once, selects it, resets the consent and tells the shell", async () => {
      const { bridge, of, reply } = scriptedBridge();
      const view = render(sheet(bridge).element);
      choose("g-pub");
      tick(consentBox()!);
      click(button(dialog()!, "+ New group"));
      const field = dialog()!.querySelector<HTMLInputElement>("input")!;
      expect(field.placeholder).toBe("Design team");
      typeValue(field, "  ");
      expect(button(dialog()!, "Create group").disabled).toBe(true);
      typeValue(field, "  Team  ");
      click(button(dialog()!, "Public"));
      click(button(dialog()!, "Create group"));
      expect(of("createGroup")[0][1]).toEqual({ name: "Team", visibility: "public", follow: true });
      reply("createGroup").resolve({ group: { groupId: "g-team", name: "", visibility: "public" }, followed: false, followError: "Follow limit reached." });
      await settle();
      expect(errorLine()).toBe("Group created, but Follow limit reached.");
      expect(select().value).toBe("g-team");
      expect([...select().options].map((option) => option.textContent)).toContain("Team (public)");
      expect(consentBox()!.checked).toBe(false);
      // The snapshot now lists it too: still one entry.
      view.rerender(sheet(bridge, { groups: [...groups, { groupId: "g-team", name: "Team", visibility: "public", role: "owner" }] }).element);
      expect([...select().options].filter((option) => option.value === "g-team")).toHaveLength(1);
    });

    it("keeps the form and its input when creating fails; a reply without a group selects nothing", async () => {
      const { bridge, reply } = scriptedBridge();
      const { element, props } = sheet(bridge, { groups: [] });
      render(element);
      expect(dialog()!.textContent).toContain("No groups you edit yet");
      click(button(dialog()!, "New group…"));
      typeValue(dialog()!.querySelector<HTMLInputElement>("input")!, "Ops");
      click(button(dialog()!, "Create group"));
      reply("createGroup").reject(new Error("Corvane can't reach corvane.test right now. Check your connection and try again."));
      await settle();
      expect(errorLine()).toMatch(/^Corvane can't reach/);
      expect(dialog()!.querySelector<HTMLInputElement>("input")!.value).toBe("Ops");
      click(button(dialog()!, "Create group"));
      expect(errorLine()).toBeNull();
      reply("createGroup").resolve({ followed: true });
      await settle();
      expect(errorLine()).toBeNull();
      expect(dialog()!.textContent).toContain("No groups you edit yet");
      expect(props.onGroupCreated).toHaveBeenCalledOnce();
    });

    it("asks for group management without the grant", () => {
      const { bridge } = scriptedBridge();
      const { element, props } = sheet(bridge, { groups: [], hasGroupManageGrant: false });
      const view = render(element);
      click(button(dialog()!, "New group…"));
      expect(dialog()!.textContent).toContain("Allow group creationApprove group management once in your browser to create groups here.");
      click(button(dialog()!, "Allow…"));
      expect(props.onRequestGroupManageGrant).toHaveBeenCalledOnce();
      view.rerender(sheet(bridge, { groups: [], hasGroupManageGrant: false, upgradingGrant: true, onCancelGrantUpgrade: props.onCancelGrantUpgrade }).element);
      expect(button(dialog()!, "Waiting…").disabled).toBe(true);
      click(button(dialog()!, "Cancel"));
      expect(props.onCancelGrantUpgrade).toHaveBeenCalledOnce();
    });
  });

  it("asks for group editing before a skill can go into a group, and moves it once the grant is held", async () => {
    const { bridge, of, reply } = scriptedBridge();
    const { element, props } = sheet(bridge, { hasGroupEditGrant: false });
    const view = render(element);
    const strip = () => dialog()!.querySelector('[role="status"]')?.textContent ?? null;
    expect(strip()).toBe("Allow group editingApprove group editing in your browser once to add skills directly to a group.Allow…");
    expect(button(dialog()!, "Move to group").disabled).toBe(true);
    click(button(dialog()!, "Move to group"));
    expect(of("shareSkillToGroup")).toEqual([]);

    click(button(dialog()!, "Allow…"));
    expect(props.onRequestGroupEditGrant).toHaveBeenCalledOnce();
    expect(props.onRequestGroupManageGrant).not.toHaveBeenCalled();
    view.rerender(sheet(bridge, { ...props, upgradingGrant: true }).element);
    expect(button(dialog()!, "Waiting…").disabled).toBe(true);
    const cancels = [...dialog()!.querySelectorAll('[role="status"] button')].filter((entry) => entry.textContent === "Cancel");
    expect(cancels).toHaveLength(1);
    click(cancels[0]);
    expect(props.onCancelGrantUpgrade).toHaveBeenCalledOnce();

    // The reloaded snapshot carries the scope: the strip goes and the move is sent.
    view.rerender(sheet(bridge, { ...props, hasGroupEditGrant: true, upgradingGrant: false }).element);
    expect(strip()).toBeNull();
    click(button(dialog()!, "Move to group"));
    expect(of("shareSkillToGroup")).toHaveLength(1);
    reply("shareSkillToGroup").resolve({});
    await settle();
    expect(props.onDone).toHaveBeenCalledWith("Moved Tone to Design.");
  });

  it("starts over on reopening: mode, visibility, created groups, error and done view", async () => {
    const { bridge, reply } = scriptedBridge();
    const view = render(sheet(bridge).element);
    click(button(dialog()!, "Copy"));
    click(button(dialog()!, "Share copy"));
    reply("shareSkillToGroup").reject(new Error("Nope."));
    await settle();
    click(button(dialog()!, "+ New group"));
    click(button(dialog()!, "Public"));
    typeValue(dialog()!.querySelector<HTMLInputElement>("input")!, "Made here");
    click(button(dialog()!, "Create group"));
    reply("createGroup").resolve({ group: { groupId: "g-made", name: "Made here", visibility: "public" }, followed: true });
    await settle();
    tick(consentBox()!);
    click(button(dialog()!, "Share copy"));
    reply("shareSkillToGroup").resolve(undefined);
    await settle();
    expect(dialog()!.textContent).toContain("Shared a copy of Tone to Made here.");

    view.rerender(sheet(bridge, { open: false }).element);
    expect(dialog()).toBeNull();
    view.rerender(sheet(bridge).element);
    expect(errorLine()).toBeNull();
    expect(button(dialog()!, "Move to group")).toBeTruthy();
    expect([...select().options].map((option) => option.value)).toEqual(["g-priv", "g-pub", "g-norole"]);
    click(button(dialog()!, "+ New group"));
    expect(button(dialog()!, "Private").getAttribute("aria-pressed")).toBe("true");
  });

  it("keeps the skill it opened with while open, and closes from the backdrop unless busy", () => {
    const { bridge } = scriptedBridge();
    const { element, props } = sheet(bridge);
    const view = render(element);
    view.rerender(sheet(bridge, { skill: personalSkill({ id: "other", name: "Other", cloudSkillId: "cs-o" }), onClose: props.onClose }).element);
    expect(title()).toBe("Move to group · Tone");
    click(button(dialog()!, "Move to group"));
    mouseDown(document.querySelector(".ws-overlay")!);
    expect(props.onClose).not.toHaveBeenCalled();
    click(button(dialog()!, "Close"));
    expect(props.onClose).toHaveBeenCalledOnce();
  });

  describe("not in the account", () => {
    it.each([["group" as const], ["publish" as const]])("a skill only on this computer, opened on %s, offers syncing", (tab) => {
      const { bridge, of } = scriptedBridge();
      const { element, props } = sheet(bridge, { initialTab: tab, skill: personalSkill({ id: "local", name: "Local" }) });
      render(element);
      expect(title()).toBe(tab === "group" ? "Move to group · Local" : "Share · Local");
      expect(dialog()!.textContent).toContain("This skill is only on this computer. Sync it to your account first, then move it into a group.");
      const order: string[] = [];
      vi.mocked(props.onClose).mockImplementation(() => void order.push("close"));
      vi.mocked(props.onStartSync!).mockImplementation((skill: LibrarySkill) => void order.push(`sync ${skill.id}`));
      click(button(dialog()!, "Sync this skill…"));
      expect(order).toEqual(["close", "sync local"]);
      expect(of("getHostedVisibility")).toEqual([]);
    });

    it("signed out: the sign-in sentence and no Sync button", () => {
      const { bridge } = scriptedBridge();
      render(sheet(bridge, { signedIn: false }).element);
      expect(dialog()!.textContent).toContain("Sign in and sync this skill first before moving it into a group or publishing it on corvane.test.");
      expect([...dialog()!.querySelectorAll("button")].map((entry) => entry.textContent)).toEqual(["✕", "Cancel"]);
    });
  });

  describe("the Publish tab", () => {
    it("a public skill: view its page, make it private", async () => {
      const { bridge, of, reply } = scriptedBridge();
      const { element, props } = sheet(bridge, { initialTab: "publish" });
      render(element);
      expect(of("getHostedVisibility")).toEqual([["getHostedVisibility", "cs-tone"]]);
      expect(dialog()!.textContent).toContain("Checking publication status…");
      reply("getHostedVisibility").resolve({ visibility: "public", page: "https://corvane.test/u/tone" });
      await settle();
      expect(dialog()!.textContent).toContain("This skill is currently published on your public corvane.test profile.");
      click(button(dialog()!, "View public page"));
      expect(props.onOpenExternal).toHaveBeenCalledWith("https://corvane.test/u/tone");
      click(button(dialog()!, "Make private"));
      expect(button(dialog()!, "Updating…").disabled).toBe(true);
      reply("makeSkillPrivate").resolve(undefined);
      await settle();
      expect(of("makeSkillPrivate")).toEqual([["makeSkillPrivate", "cs-tone"]]);
      expect(props.onDone).toHaveBeenCalledWith("Tone is now private.");
      expect(dialog()!.textContent).toContain("This skill is private.");
    });

    it("a private skill, or an unknown state, offers publishing on the web site", async () => {
      const { bridge, reply } = scriptedBridge();
      const { element, props } = sheet(bridge, { initialTab: "publish" });
      render(element);
      reply("getHostedVisibility").reject(new Error("unavailable"));
      await settle();
      expect(errorLine()).toBeNull();
      click(button(dialog()!, "Review & publish on corvane.test"));
      expect(props.onOpenExternal).toHaveBeenCalledWith("https://corvane.test/library/cs-tone");
    });
  });
});

// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { InviteLinkControl, inviteTooltip } from "./InviteLinkControl";
import type { InviteLinkControlProps } from "./InviteLinkControl";
import { clearInviteLinks, inviteLinkLifetimeMs } from "./inviteLinkCache";
import type { GroupInvite } from "../shell/groupsTypes";
import { cleanup, click, deferred, render, settle } from "../test/render";

const start = Date.UTC(2026, 0, 5, 9, 0, 0);
let written: string[] = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
  vi.setSystemTime(start);
  clearInviteLinks();
  written = [];
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: { writeText: async (text: string) => void written.push(text) },
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  Reflect.deleteProperty(navigator, "clipboard");
});

/** A bridge that mints invite N as "…/invite/N", expiring `lifetimeS` seconds after it was made. */
function inviteBridge(lifetimeS = 7 * 24 * 3600) {
  const calls: { groupId: string; role?: string }[] = [];
  const bridge = {
    createGroupInvite: async (groupId: string, role?: string): Promise<GroupInvite> => {
      calls.push({ groupId, role });
      return {
        invite: { inviteId: `inv-${calls.length}`, role: "member", status: "open", expiresAt: Math.floor(Date.now() / 1000) + lifetimeS, reusable: true },
        acceptUrl: `https://corvane.test/invite/${calls.length}`,
      };
    },
  };
  return { bridge, calls };
}

const control = (bridge: InviteLinkControlProps["bridge"], overrides: Partial<InviteLinkControlProps> = {}) => (
  <InviteLinkControl
    groupId="g1"
    groupName="Design"
    visibility="private"
    bridge={bridge}
    canManageGroups
    hasGroupManageGrant
    onRequestGroupManageGrant={() => {}}
    {...overrides}
  />
);

const copyButton = (container: HTMLElement) => container.querySelector<HTMLButtonElement>("button")!;

describe("the invite link cache", () => {
  it("two controls of one group in the window make one invite and copy the same link", async () => {
    const { bridge, calls } = inviteBridge();
    const first = render(control(bridge));
    const second = render(control(bridge, { label: "Invite" }));
    click(copyButton(first.container));
    await settle();
    click(copyButton(second.container));
    await settle();
    expect(calls).toEqual([{ groupId: "g1", role: "member" }]);
    expect(written).toEqual(["https://corvane.test/invite/1", "https://corvane.test/invite/1"]);
    // Another group has its own link.
    const other = render(control(bridge, { groupId: "g2" }));
    click(copyButton(other.container));
    await settle();
    expect(calls.map((call) => call.groupId)).toEqual(["g1", "g2"]);
  });

  it("keeps a link for six hours, and outlives the control that made it", async () => {
    const { bridge, calls } = inviteBridge();
    const first = render(control(bridge));
    click(copyButton(first.container));
    await settle();
    first.unmount();
    vi.setSystemTime(start + inviteLinkLifetimeMs - 1);
    const later = render(control(bridge));
    click(copyButton(later.container));
    await settle();
    expect(calls).toHaveLength(1);
    vi.setSystemTime(start + inviteLinkLifetimeMs);
    act(() => vi.advanceTimersByTime(2_500));
    click(copyButton(later.container));
    await settle();
    expect(calls).toHaveLength(2);
    expect(written).toEqual(["https://corvane.test/invite/1", "https://corvane.test/invite/1", "https://corvane.test/invite/2"]);
  });

  it("makes a new invite once the kept one has expired, within the six hours", async () => {
    const { bridge, calls } = inviteBridge(3600);
    const { container } = render(control(bridge));
    click(copyButton(container));
    await settle();
    vi.setSystemTime(start + 3_600_000);
    act(() => vi.advanceTimersByTime(2_500));
    click(copyButton(container));
    await settle();
    expect(calls).toHaveLength(2);
    expect(written).toEqual(["https://corvane.test/invite/1", "https://corvane.test/invite/2"]);
  });

  it("two clicks on different controls while the invite is being made still make one", async () => {
    const reply = deferred<GroupInvite>();
    let made = 0;
    const bridge = {
      createGroupInvite: () => {
        made += 1;
        return reply.promise;
      },
    };
    const first = render(control(bridge));
    const second = render(control(bridge));
    click(copyButton(first.container));
    click(copyButton(second.container));
    reply.resolve({ invite: { inviteId: "i", role: "member", status: "open", expiresAt: 0, reusable: true }, acceptUrl: "https://x/i" });
    await settle();
    expect(made).toBe(1);
    expect(written).toEqual(["https://x/i", "https://x/i"]);
  });
});

describe("InviteLinkControl", () => {
  it("shows Creating link…, then Copied for 2.5 seconds, and ignores clicks while creating", async () => {
    const reply = deferred<GroupInvite>();
    let made = 0;
    const bridge = {
      createGroupInvite: () => {
        made += 1;
        return reply.promise;
      },
    };
    const { container } = render(control(bridge));
    const button = copyButton(container);
    expect(button.textContent).toBe("Copy invite link");
    expect(button.title).toBe("Copies a private invite link for Design.");
    click(button);
    expect(button.textContent?.trim()).toBe("Creating link…");
    click(button);
    reply.resolve({ invite: { inviteId: "i", role: "member", status: "open", expiresAt: 0, reusable: true }, acceptUrl: "https://x/i" });
    await settle();
    expect(made).toBe(1);
    expect(button.textContent).toContain("Copied");
    act(() => vi.advanceTimersByTime(2_499));
    expect(button.textContent).toContain("Copied");
    act(() => vi.advanceTimersByTime(1));
    expect(button.textContent).toBe("Copy invite link");
  });

  describe("where the page takes a clipboard item whose text comes later", () => {
    class FakeClipboardItem {
      constructor(readonly items: Record<string, Promise<Blob>>) {}
    }
    const writes: Promise<string>[] = [];
    beforeEach(() => {
      writes.length = 0;
      vi.stubGlobal("ClipboardItem", FakeClipboardItem);
      Object.defineProperty(navigator, "clipboard", {
        configurable: true,
        value: {
          writeText: async () => {
            throw new Error("writeText used");
          },
          write: (items: FakeClipboardItem[]) => {
            // What lands on the clipboard once the page's promise settles; fails with it.
            const text = items[0].items["text/plain"].then((blob) => blob.text());
            writes.push(text);
            return text.then((value) => void written.push(value));
          },
        },
      });
    });
    afterEach(() => vi.unstubAllGlobals());

    it("starts the write in the click, before the invite exists, and fills it with the link", async () => {
      const reply = deferred<GroupInvite>();
      const { container } = render(control({ createGroupInvite: () => reply.promise }));
      click(copyButton(container));
      expect(writes).toHaveLength(1);
      expect(written).toEqual([]);
      reply.resolve({ invite: { inviteId: "i", role: "member", status: "open", expiresAt: 0, reusable: true }, acceptUrl: "https://x/i" });
      await settle();
      await settle();
      expect(written).toEqual(["https://x/i"]);
      expect(copyButton(container).textContent).toContain("Copied");
    });

    it("shows the invite's failure rather than the clipboard's", async () => {
      const { container } = render(control({ createGroupInvite: () => Promise.reject(new Error("Sign in to keep syncing on this computer.")) }));
      click(copyButton(container));
      await settle();
      await settle();
      expect(container.querySelector('[role="alert"]')?.textContent).toBe("Sign in to keep syncing on this computer.");
      expect(written).toEqual([]);
    });
  });

  it("says so when the page has no clipboard, and makes no invite", async () => {
    Reflect.deleteProperty(navigator, "clipboard");
    const { bridge, calls } = inviteBridge();
    const { container } = render(control(bridge));
    click(copyButton(container));
    await settle();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe("Clipboard isn't available here.");
    expect(calls).toHaveLength(0);
    expect(copyButton(container).textContent).toBe("Copy invite link");
  });

  it("shows the command's failure under the button; a refused clipboard keeps the link for the next click", async () => {
    const failing = { createGroupInvite: () => Promise.reject(new Error("This computer doesn't have permission for that action.")) };
    const { container } = render(control(failing));
    click(copyButton(container));
    await settle();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe("This computer doesn't have permission for that action.");

    cleanup();
    const { bridge, calls } = inviteBridge();
    let refuse = true;
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: {
        writeText: async (text: string) => {
          if (refuse) throw new Error("Write permission denied.");
          written.push(text);
        },
      },
    });
    const view = render(control(bridge));
    click(copyButton(view.container));
    await settle();
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe("Write permission denied.");
    refuse = false;
    click(copyButton(view.container));
    await settle();
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
    expect(calls).toHaveLength(1);
    expect(written).toEqual(["https://corvane.test/invite/1"]);
  });

  it("asks for the permission first, and shows nothing without group management", () => {
    const { bridge } = inviteBridge();
    const request = vi.fn();
    const cancel = vi.fn();
    const view = render(control(bridge, { hasGroupManageGrant: false, onRequestGroupManageGrant: request, onCancelGrantUpgrade: cancel }));
    click(copyButton(view.container));
    expect(request).toHaveBeenCalledOnce();
    view.rerender(control(bridge, { hasGroupManageGrant: false, upgradingGrant: true, onCancelGrantUpgrade: cancel }));
    const buttons = [...view.container.querySelectorAll("button")];
    expect(buttons.map((button) => [button.textContent, button.disabled])).toEqual([
      ["Waiting for approval…", true],
      ["Cancel", false],
    ]);
    click(buttons[1]);
    expect(cancel).toHaveBeenCalledOnce();
    view.rerender(control(bridge, { canManageGroups: false }));
    expect(view.container.innerHTML).toBe("");
  });

  it.each([
    ["public", "Design", "Copies a group invite link for Design."],
    ["private", "", "Copies a private invite link."],
    [undefined, "Ops", "Copies a private invite link for Ops."],
  ])("tooltip for a %s group named %j", (visibility, name, text) => {
    expect(inviteTooltip(name, visibility)).toBe(text);
  });
});

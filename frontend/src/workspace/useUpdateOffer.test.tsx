// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import type { UpdateInfo } from "../shell/appTypes";
import type { Bridge } from "../shell/bridgeTypes";
import { useUpdateOffer, type UpdateNotice, type UpdateOffer } from "./useUpdateOffer";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** The bridge's two update calls, with the install's answer chosen by the test. */
function updateBridge() {
  let deliver: ((update: UpdateInfo) => void) | null = null;
  const installs: { resolve: () => void; reject: (error: unknown) => void }[] = [];
  const bridge: Pick<Bridge, "onUpdateAvailable" | "installUpdate"> = {
    onUpdateAvailable: async (callback) => {
      deliver = callback;
      return () => {
        deliver = null;
      };
    },
    installUpdate: () => new Promise<void>((resolve, reject) => installs.push({ resolve, reject })),
  };
  const announce = (update: UpdateInfo) => act(async () => deliver?.(update));
  return { bridge, installs, announce };
}

/** The toast capsule: one notice at a time, replaced by key. */
function notices() {
  const shown: (UpdateNotice | null)[] = [];
  let current: UpdateNotice | null = null;
  return {
    shown,
    current: () => current,
    showNotice: (notice: UpdateNotice) => {
      current = notice;
      shown.push(notice);
      return shown.length;
    },
    clearNoticeByKey: (key: string) => {
      if (current?.key === key) current = null;
      shown.push(null);
    },
  };
}

let container: HTMLDivElement;
let root: Root;
let offer: UpdateOffer;

beforeEach(() => {
  container = document.createElement("div");
  root = createRoot(container);
});
afterEach(async () => {
  await act(async () => root.unmount());
});

async function mount(bridge: Pick<Bridge, "onUpdateAvailable" | "installUpdate">, toasts: ReturnType<typeof notices>) {
  function Probe() {
    offer = useUpdateOffer(bridge, toasts);
    return null;
  }
  await act(async () => root.render(<Probe />));
}

describe("useUpdateOffer", () => {
  it("offers the update in a persistent toast whose action installs it", async () => {
    const { bridge, installs, announce } = updateBridge();
    const toasts = notices();
    await mount(bridge, toasts);
    await announce({ version: "0.18.0", notes: null });
    expect(offer.availableUpdate).toEqual({ version: "0.18.0", notes: null });
    expect(toasts.current()).toMatchObject({
      tone: "info",
      key: "app-update",
      message: "Update 0.18.0 ready",
      persist: true,
      dismissible: true,
    });
    expect(toasts.current()!.action!.label).toBe("Install & restart");

    await act(async () => toasts.current()!.action!.onClick());
    expect(offer.installingUpdate).toBe(true);
    expect(toasts.current()).toMatchObject({ tone: "busy", key: "app-update", message: "Installing update…" });
    // A second request while one runs starts nothing.
    await act(async () => void offer.installUpdate());
    expect(installs).toHaveLength(1);
  });

  it("a second offer replaces the first", async () => {
    const { bridge, announce } = updateBridge();
    const toasts = notices();
    await mount(bridge, toasts);
    await announce({ version: "0.18.0", notes: null });
    await announce({ version: "0.18.1", notes: "Notes" });
    expect(offer.availableUpdate!.version).toBe("0.18.1");
    expect(toasts.current()!.message).toBe("Update 0.18.1 ready");
  });

  it("a failed install warns with the sentence and keeps the offer for another attempt", async () => {
    const { bridge, installs, announce } = updateBridge();
    const toasts = notices();
    await mount(bridge, toasts);
    await announce({ version: "0.18.0", notes: null });
    const running = act(async () => offer.installUpdate());
    installs[0].reject("Corvane couldn't install the update right now.");
    await running;
    expect(offer.installingUpdate).toBe(false);
    expect(offer.availableUpdate!.version).toBe("0.18.0");
    expect(toasts.current()).toMatchObject({ tone: "warn", key: "app-update", message: "Corvane couldn't install the update right now." });

    const again = act(async () => offer.installUpdate());
    expect(installs).toHaveLength(2);
    installs[1].resolve();
    await again;
  });

  it("an answer means the offer was stale: the offer and the busy state go, and the toast says it is up to date", async () => {
    const { bridge, installs, announce } = updateBridge();
    const toasts = notices();
    await mount(bridge, toasts);
    await announce({ version: "0.18.0", notes: null });
    const running = act(async () => offer.installUpdate());
    installs[0].resolve();
    await running;
    expect(offer.installingUpdate).toBe(false);
    expect(offer.availableUpdate).toBeNull();
    expect(toasts.current()).toMatchObject({ tone: "good", key: "app-update", message: "You're on the latest version." });
  });

  it("keeps the settings page's pending check until the page clears it", async () => {
    const { bridge } = updateBridge();
    await mount(bridge, notices());
    expect(offer.pendingCheckUpdates).toBe(false);
    await act(async () => offer.requestCheckUpdates());
    expect(offer.pendingCheckUpdates).toBe(true);
    await act(async () => offer.clearPendingCheckUpdates());
    expect(offer.pendingCheckUpdates).toBe(false);
  });
});

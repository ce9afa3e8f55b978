// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { Device, HubPairingReview } from "../shell/accountTypes";
import { button, cleanup, click, deferred, render, settle, typeValue } from "../test/render";
import { createHostBridge } from "../shell/bridge";
import { scriptedApplication } from "../test/scriptedHost";
import { DevicesPage } from "./DevicesPage";
import type { DevicesBridge } from "./DevicesPage";

const now = Date.parse("2026-03-10T12:00:00Z");

const devices: Device[] = [
  { deviceId: "d-here", name: "Workstation", lastSeenAt: now - 10_000, status: "active", platform: "linux", isCurrent: true },
  { deviceId: "d-laptop", name: "Laptop", lastSeenAt: now - 3 * 3_600_000, status: "active", platform: "linux" },
  { deviceId: "d-old", name: "Old box", lastSeenAt: now - 60_000, status: "revoked", platform: "linux" },
  { deviceId: "d-bare", name: "<b>Spare</b>", status: "active" },
];

type Calls = { method: string; args: unknown[] }[];

function scripted(answers: Partial<{ [K in keyof DevicesBridge]: (...args: Parameters<DevicesBridge[K]>) => ReturnType<DevicesBridge[K]> }>) {
  const calls: Calls = [];
  const bridge = new Proxy({} as DevicesBridge, {
    get: (_target, method: keyof DevicesBridge) => (...args: never[]) => {
      calls.push({ method, args });
      const answer = answers[method] as ((...a: unknown[]) => Promise<unknown>) | undefined;
      return answer ? answer(...args) : Promise.reject(new Error(`unscripted ${method}`));
    },
  });
  return { bridge, calls };
}

const rows = (container: HTMLElement) =>
  [...container.querySelectorAll(".acct-device")].map((row) => [
    row.querySelector("strong")!.textContent,
    row.querySelector(".ws-pref-info span")!.textContent,
    [...row.querySelectorAll("button")].map((b) => b.textContent).join("|"),
  ]);
const rowOf = (container: HTMLElement, id: string) => container.querySelector<HTMLElement>(`[data-device-id="${id}"]`)!;
const alertIn = (container: HTMLElement, section: string) =>
  container.querySelector(`section[aria-label="${section}"] [role="alert"]`)?.textContent ?? null;

afterEach(cleanup);

describe("DevicesPage list", () => {
  it("lists the devices in the reply's order with their last-seen text, platform and buttons", async () => {
    const { bridge, calls } = scripted({ listDevices: async () => ({ items: devices }) });
    const view = render(<DevicesPage signedIn bridge={bridge} now={() => now} />);
    expect(view.container.textContent).toContain("Loading connected devices…");
    await settle();
    expect(calls).toEqual([{ method: "listDevices", args: [null] }]);
    expect(rows(view.container)).toEqual([
      ["Workstation (This computer)", "Active now · linux", ""],
      ["Laptop", "3h ago · linux", "Disconnect"],
      ["Old box", "Disconnected", ""],
      ["<b>Spare</b>", "Recently", "Disconnect"],
    ]);
    // Names are text, never markup.
    expect(view.container.querySelector(".acct-device b")).toBeNull();
  });

  it("signed out: nothing is loaded; signing in loads; a load that ends after signing out again is dropped", async () => {
    const loads: ReturnType<typeof deferred<{ items: Device[] }>>[] = [];
    const { bridge } = scripted({
      listDevices: () => {
        const load = deferred<{ items: Device[] }>();
        loads.push(load);
        return load.promise;
      },
    });
    const view = render(<DevicesPage signedIn={false} bridge={bridge} now={() => now} />);
    expect(view.container.textContent).toContain("Not signed in");
    expect(view.container.textContent).toContain("Sign in to view and manage computers connected to your account.");
    expect(loads).toHaveLength(0);

    view.rerender(<DevicesPage signedIn bridge={bridge} now={() => now} />);
    view.rerender(<DevicesPage signedIn={false} bridge={bridge} now={() => now} />);
    view.rerender(<DevicesPage signedIn bridge={bridge} now={() => now} />);
    expect(loads).toHaveLength(2);
    // The second load answers first; the stale first one must not replace it.
    await act(async () => loads[1].resolve({ items: [devices[1]] }));
    await act(async () => loads[0].resolve({ items: devices }));
    expect(rows(view.container).map((row) => row[0])).toEqual(["Laptop"]);
  });

  it("loads the list again when the window comes back to the front, so rows changed elsewhere do not stay", async () => {
    const replies = [devices, devices.filter((device) => device.deviceId !== "d-laptop")];
    const { bridge, calls } = scripted({ listDevices: async () => ({ items: replies.shift() ?? [] }) });
    const view = render(<DevicesPage signedIn bridge={bridge} now={() => now} />);
    await settle();
    expect(rows(view.container).map((row) => row[0])).toContain("Laptop");
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    expect(view.container.textContent).not.toContain("Loading connected devices…");
    await settle();
    expect(calls.filter((call) => call.method === "listDevices")).toHaveLength(2);
    expect(rows(view.container).map((row) => row[0])).toEqual(["Workstation (This computer)", "Old box", "<b>Spare</b>"]);
  });

  it("a failed load shows its sentence above 'No devices found'; an empty reply shows the same card", async () => {
    const { bridge } = scripted({ listDevices: () => Promise.reject("Sign in to keep syncing on this computer.") });
    const view = render(<DevicesPage signedIn bridge={bridge} />);
    await settle();
    expect(alertIn(view.container, "Connected computers")).toBe("Sign in to keep syncing on this computer.");
    expect(view.container.textContent).toContain("No devices found");
    expect(view.container.textContent).toContain("Signed-in computers appear here once they connect.");

    cleanup();
    const empty = scripted({ listDevices: async () => ({}) as { items: Device[] } });
    const second = render(<DevicesPage signedIn bridge={empty.bridge} />);
    await settle();
    expect(second.container.textContent).toContain("No devices found");
  });
});

describe("DevicesPage disconnect", () => {
  it("takes two presses; Cancel and another device move the mark; success shows Disconnected", async () => {
    const revoke = deferred<void>();
    const { bridge, calls } = scripted({ listDevices: async () => ({ items: devices }), revokeDevice: () => revoke.promise });
    const view = render(<DevicesPage signedIn bridge={bridge} now={() => now} />);
    await settle();
    click(button(rowOf(view.container, "d-laptop"), "Disconnect"));
    expect(rows(view.container)[1][2]).toBe("Cancel|Disconnect");
    expect(calls.filter((call) => call.method === "revokeDevice")).toEqual([]);
    click(button(rowOf(view.container, "d-laptop"), "Cancel"));
    expect(rows(view.container)[1][2]).toBe("Disconnect");

    click(button(rowOf(view.container, "d-laptop"), "Disconnect"));
    click(button(rowOf(view.container, "d-bare"), "Disconnect"));
    expect(rows(view.container).map((row) => row[2])).toEqual(["", "Disconnect", "", "Cancel|Disconnect"]);
    click(button(rowOf(view.container, "d-laptop"), "Disconnect"));
    const confirm = rowOf(view.container, "d-laptop").querySelector<HTMLButtonElement>(".ws-btn-danger")!;
    click(confirm);
    expect(confirm.textContent).toBe("Removing…");
    expect(confirm.disabled).toBe(true);
    await act(async () => revoke.resolve());
    expect(calls.filter((call) => call.method === "revokeDevice").map((call) => call.args)).toEqual([["d-laptop"]]);
    expect(rows(view.container)[1]).toEqual(["Laptop", "Disconnected", ""]);
    // Not reloaded after a disconnection.
    expect(calls.filter((call) => call.method === "listDevices")).toHaveLength(1);
  });

  it("a failed disconnection shows its sentence and keeps the mark", async () => {
    const { bridge } = scripted({
      listDevices: async () => ({ items: devices }),
      revokeDevice: () => Promise.reject("That computer isn't connected to your account."),
    });
    const view = render(<DevicesPage signedIn bridge={bridge} now={() => now} />);
    await settle();
    click(button(rowOf(view.container, "d-laptop"), "Disconnect"));
    click(rowOf(view.container, "d-laptop").querySelector(".ws-btn-danger")!);
    await settle();
    expect(alertIn(view.container, "Connected computers")).toBe("That computer isn't connected to your account.");
    expect(rows(view.container)[1][2]).toBe("Cancel|Disconnect");
  });
});

describe("DevicesPage hub pairing", () => {
  const review: HubPairingReview = {
    hubName: "Skills Hub",
    fingerprint: "SHA256:abc",
    reviewToken: "hp-1",
    instance: "i-1",
    expiresAt: 0,
  };

  it("inspects the trimmed destination, pairs only after the fingerprint is confirmed, then empties the field", async () => {
    const { bridge, calls } = scripted({
      inspectHubPairing: async () => review,
      confirmHubPairing: async () => ({ deviceId: "d", hub: { name: "Skills Hub", fingerprint: "SHA256:abc" } }),
    });
    const view = render(<DevicesPage signedIn={false} bridge={bridge} />);
    const field = view.container.querySelector<HTMLInputElement>('input[aria-label="SSH destination"]')!;
    typeValue(field, "   ");
    expect(button(view.container, "Inspect hub").disabled).toBe(true);
    typeValue(field, "  you@hub.example ");
    click(button(view.container, "Inspect hub"));
    await settle();
    expect(calls).toEqual([{ method: "inspectHubPairing", args: ["you@hub.example"] }]);
    expect(view.container.textContent).toContain("Confirm fingerprint for Skills Hub");
    expect(view.container.querySelector(".acct-fingerprint")!.textContent).toBe("SHA256:abc");

    click(button(view.container, "Confirm & pair"));
    await settle();
    expect(calls[1]).toEqual({ method: "confirmHubPairing", args: [{ reviewToken: "hp-1", confirmedFingerprint: "SHA256:abc" }] });
    expect(view.container.querySelector('section[aria-label="Private SSH Hub"] [role="status"]')!.textContent).toBe("Paired with Skills Hub.");
    expect(field.value).toBe("");
    expect(view.container.textContent).not.toContain("Confirm fingerprint");
  });

  it("a refused pairing keeps the review; Cancel drops it and keeps the destination; a new inspection clears the messages", async () => {
    let inspections = 0;
    const { bridge } = scripted({
      inspectHubPairing: async () => {
        inspections += 1;
        if (inspections === 2) throw "Corvane couldn't reach a hub at nowhere.example over SSH.";
        return review;
      },
      confirmHubPairing: () => Promise.reject("The hub's key changed since it was inspected."),
    });
    const view = render(<DevicesPage signedIn={false} bridge={bridge} />);
    const field = view.container.querySelector<HTMLInputElement>('input[aria-label="SSH destination"]')!;
    typeValue(field, "you@hub.example");
    click(button(view.container, "Inspect hub"));
    await settle();
    click(button(view.container, "Confirm & pair"));
    await settle();
    expect(alertIn(view.container, "Private SSH Hub")).toBe("The hub's key changed since it was inspected.");
    expect(view.container.textContent).toContain("Confirm fingerprint for Skills Hub");
    click(button(view.container, "Cancel"));
    expect(view.container.textContent).not.toContain("Confirm fingerprint");
    expect(field.value).toBe("you@hub.example");

    click(button(view.container, "Inspect hub"));
    await settle();
    expect(alertIn(view.container, "Private SSH Hub")).toBe("Corvane couldn't reach a hub at nowhere.example over SSH.");
  });

  it("while a pairing runs the inspect form is closed, so the pairing's outcome stays with its hub", async () => {
    const confirming = deferred<unknown>();
    const app = scriptedApplication({
      inspect_hub_pairing: (args) =>
        args.destination === "you@hub.example" ? review : { ...review, hubName: "Other Hub", fingerprint: "SHA256:zzz", reviewToken: "hp-2" },
      confirm_hub_pairing: () => confirming.promise,
    });
    const view = render(<DevicesPage signedIn={false} bridge={createHostBridge(app.host)} />);
    const field = view.container.querySelector<HTMLInputElement>('input[aria-label="SSH destination"]')!;
    const form = view.container.querySelector<HTMLFormElement>('form[aria-label="Pair a self-hosted hub"]')!;
    typeValue(field, "you@hub.example");
    click(button(view.container, "Inspect hub"));
    await settle();
    click(button(view.container, "Confirm & pair"));
    await settle();
    expect([button(view.container, "Inspect hub").disabled, field.disabled]).toEqual([true, true]);
    // Return in the form (or any other submit) inspects nothing either.
    act(() => void form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    await settle();
    expect(app.count("inspect_hub_pairing")).toBe(1);

    await act(async () => confirming.reject("The hub's key changed since it was inspected."));
    await settle();
    expect(alertIn(view.container, "Private SSH Hub")).toBe("The hub's key changed since it was inspected.");
    expect(view.container.querySelector(".acct-hub-review")?.getAttribute("aria-label")).toBe("Confirm fingerprint for Skills Hub");
    expect(view.container.querySelector(".acct-fingerprint")!.textContent).toBe("SHA256:abc");
    expect(button(view.container, "Inspect hub").disabled).toBe(false);
  });
});

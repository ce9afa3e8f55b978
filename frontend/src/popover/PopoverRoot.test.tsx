// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import type { CorvaneHost } from "../shell/host";
import { createHostBridge } from "../shell/bridge";
import { previewSnapshot } from "../shell/preview/samples";
import { PopoverRoot, popoverHeight } from "./PopoverRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const start = Date.UTC(2025, 0, 6, 9, 0, 0);

/** The application side of the page: answers commands, emits events. */
function application(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const host: CorvaneHost = {
    invoke: async (command, args = {}) => {
      calls.push({ command, args });
      const answer = answers[command];
      if (answer) return answer(args);
      return command === "load_snapshot" ? previewSnapshot("default", Date.now()) : null;
    },
    listen: (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
  };
  const emit = async (event: string, payload: unknown = null) => {
    await act(async () => {
      for (const handler of handlers.get(event) ?? []) handler(payload);
    });
  };
  const named = (command: string) => calls.filter((call) => call.command === command);
  return { host, calls, emit, named };
}

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(start);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(async () => {
  await act(async () => root.unmount());
  container.remove();
  vi.useRealTimers();
});

async function mount(app: ReturnType<typeof application>) {
  await act(async () => root.render(<PopoverRoot bridge={createHostBridge(app.host)} />));
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

describe("PopoverRoot", () => {
  it("loads once on mount and shows the status", async () => {
    const app = application();
    await mount(app);
    expect(app.named("load_snapshot").map((call) => call.args)).toEqual([{ includeService: false }]);
    expect(container.textContent).toContain("Up to date");
    expect(container.textContent).toContain("Sample · Synced 2 minutes ago");
    expect(container.textContent).toContain("3 skills synced · 2 groups followed");
  });

  it("reloads once, 200 ms after the last of a burst of changes", async () => {
    const app = application();
    await mount(app);
    for (let i = 0; i < 5; i++) {
      await app.emit("corvane://updated", { reason: "library.save" });
      await advance(100);
    }
    expect(app.named("load_snapshot")).toHaveLength(1);
    await advance(100);
    expect(app.named("load_snapshot")).toHaveLength(2);
  });

  it("syncs on opening at most once in 30 seconds, then reloads with the service", async () => {
    const app = application({
      load_snapshot: () => {
        const snapshot = previewSnapshot("default", Date.now());
        snapshot.status!.sync!.lastCompletedAt = start - 60 * 60_000;
        return snapshot;
      },
    });
    await mount(app);
    await app.emit("corvane://popover-opened");
    await advance(0);
    await app.emit("corvane://popover-opened");
    await advance(0);
    expect(app.named("sync_now")).toHaveLength(1);
    expect(app.named("load_snapshot").map((call) => call.args.includeService)).toEqual([false, true, true]);
  });

  it("never syncs on opening while signed out", async () => {
    const app = application({ load_snapshot: () => previewSnapshot("signed-out", Date.now()) });
    await mount(app);
    await app.emit("corvane://popover-opened");
    await advance(0);
    expect(app.named("sync_now")).toHaveLength(0);
    expect(container.textContent).toContain("Sign In to Sync");
  });

  it("ignores the end of another window's sign-in and shows a failed one's message", async () => {
    const app = application({
      load_snapshot: () => previewSnapshot("signed-out", Date.now()),
      sign_in_start: () => ({ attemptId: "mine", authorizationUrl: "https://corvane.app/auth" }),
    });
    await mount(app);
    const button = [...container.querySelectorAll("button")].find((b) => b.textContent === "Sign In to Sync")!;
    await act(async () => button.click());
    expect(container.textContent).toContain("Waiting for browser...");
    await app.emit("corvane://sign-in-finished", { attemptId: "theirs", state: "complete", message: null });
    expect(container.textContent).toContain("Waiting for browser...");
    await app.emit("corvane://sign-in-finished", { attemptId: "mine", state: "failed", message: "The browser sign-in expired." });
    expect(container.textContent).toContain("The browser sign-in expired.");
    expect(container.textContent).toContain("Sign In to Sync");
  });

  it("shows a failed sync's sentence unchanged", async () => {
    const app = application({
      sync_now: () => Promise.reject("Corvane couldn't reach the sync engine."),
    });
    await mount(app);
    const button = container.querySelector<HTMLButtonElement>('button[aria-label="Sync Now"]')!;
    await act(async () => button.click());
    await advance(0);
    expect(container.querySelector('[role="alert"]')!.textContent).toContain("Corvane couldn't reach the sync engine.");
  });

  it("puts the returned service status into the snapshot without a reload", async () => {
    const app = application({
      set_launch_at_signin: (args) => ({ available: true, installed: args.enabled, running: false, otherOwner: null }),
    });
    await mount(app);
    const toggle = container.querySelector<HTMLButtonElement>('button[aria-label="Keep syncing when Corvane is closed"]')!;
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    await act(async () => toggle.click());
    expect(app.named("set_launch_at_signin").map((call) => call.args)).toEqual([{ enabled: false }]);
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    expect(app.named("load_snapshot")).toHaveLength(1);
  });

  it("offers an update, keeps it while the install fails and drops it when the offer was stale", async () => {
    let answer: () => Promise<unknown> = () => Promise.reject("Corvane couldn't install the update right now.");
    const app = application({ install_update: () => answer() });
    await mount(app);
    await app.emit("corvane://update-available", { version: "0.18.0", notes: null });
    const install = () => [...container.querySelectorAll("button")].find((b) => b.textContent === "Install Update");
    expect(container.textContent).toContain("Corvane 0.18.0 is ready.");

    await act(async () => install()!.click());
    await advance(0);
    expect(container.querySelector('[role="alert"]')!.textContent).toContain("Corvane couldn't install the update right now.");
    expect(install()).toBeDefined();

    answer = async () => null;
    await act(async () => install()!.click());
    await advance(0);
    expect(app.named("install_update")).toHaveLength(2);
    expect(container.textContent).not.toContain("0.18.0");
    expect(container.textContent).not.toContain("Installing update...");
  });

  it("asks for a window height within 160 to 640 pixels", () => {
    expect([popoverHeight(100), popoverHeight(300.2), popoverHeight(900)]).toEqual([160, 301, 640]);
  });
});

describe("PopoverRoot skill list", () => {
  const buttonNamed = (name: string) =>
    [...container.querySelectorAll<HTMLButtonElement>("button")].find(
      (b) => b.getAttribute("aria-label") === name || b.textContent === name,
    );
  const openRow = async (name: string) => {
    const header = [...container.querySelectorAll<HTMLButtonElement>(".skill-row-header")].find(
      (b) => b.querySelector(".skill-name")?.textContent === name,
    )!;
    await act(async () => header.click());
  };

  it("saves one switch at a time, reloads after it and shows a failure in the banner", async () => {
    let finish: (outcome: { fail?: string }) => void = () => {};
    const app = application({
      set_skill_agent: () =>
        new Promise((resolve, reject) => {
          finish = ({ fail }) => (fail ? reject(fail) : resolve(null));
        }),
    });
    await mount(app);
    await openRow("sql-safety");
    await openRow("review-pr");
    await act(async () => buttonNamed("review-pr, Codex: On")!.click());
    expect(app.named("set_skill_agent").map((call) => call.args)).toEqual([
      {
        request: { kind: "personal", skillId: "skill-review-pr", agentId: "codex", enabled: false, expectedFingerprint: "fp-review-pr" },
      },
    ]);
    // The saving row's tiles are disabled and it shows the spinner.
    expect(buttonNamed("review-pr, Claude: On")!.disabled).toBe(true);
    expect(container.querySelector('[role="status"][aria-label="Saving"]')).not.toBeNull();
    // Another row's switch stays enabled, but its click waits for nothing: it is dropped.
    const other = buttonNamed("sql-safety active on this computer")!;
    expect(other.disabled).toBe(false);
    await act(async () => other.click());
    expect(app.named("set_skill_active")).toHaveLength(0);

    await act(async () => finish({}));
    await advance(0);
    expect(app.named("load_snapshot")).toHaveLength(2);
    expect(buttonNamed("review-pr, Claude: On")!.disabled).toBe(false);

    await act(async () => buttonNamed("review-pr, Pi: On")!.click());
    await act(async () => finish({ fail: "Corvane couldn't reach the sync engine." }));
    await advance(0);
    expect(container.querySelector('[role="alert"]')!.textContent).toContain("Corvane couldn't reach the sync engine.");
    expect(app.named("load_snapshot")).toHaveLength(2);
    expect(container.querySelector('[aria-label="Saving"]')).toBeNull();
  });

  it("turns a group skill off through its group and reloads", async () => {
    const app = application();
    await mount(app);
    await act(async () => buttonNamed("incident-notes active on this computer")!.click());
    await advance(0);
    expect(app.named("set_skill_active").map((call) => call.args)).toEqual([
      { request: { kind: "group", groupId: "group-ops", skillId: "gskill-incident", active: false } },
    ]);
    expect(app.named("load_snapshot")).toHaveLength(2);
  });

  it("opens a skill's own folder from its row", async () => {
    const app = application();
    await mount(app);
    await openRow("deploy-check");
    await act(async () => buttonNamed("Show folder")!.click());
    expect(app.named("open_skills_folder").map((call) => call.args)).toEqual([
      { path: "C:\\Users\\Sample\\.agents\\skills\\deploy-check" },
    ]);
  });

  it.each([
    ["default", true],
    ["empty", false],
    ["unavailable", false],
  ] as const)("in the %s sample the list is shown: %s", async (state, shown) => {
    const app = application({ load_snapshot: () => previewSnapshot(state, Date.now()) });
    await mount(app);
    expect(container.querySelector('section[aria-label="Skills on this computer"]') !== null).toBe(shown);
  });

  it("drops a stale update offer when installing answers instead of restarting", async () => {
    const app = application({ install_update: () => null });
    await mount(app);
    await app.emit("corvane://update-available", { version: "9.9.9", notes: "" });
    expect(container.textContent).toContain("Corvane 9.9.9 is ready.");
    await act(async () => buttonNamed("Install Update")!.click());
    await advance(0);
    expect(app.named("install_update")).toHaveLength(1);
    expect(container.textContent).not.toContain("Corvane 9.9.9 is ready.");
    expect(container.textContent).not.toContain("Installing update...");
  });
});


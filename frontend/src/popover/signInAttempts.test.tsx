// @vitest-environment jsdom
// Which attempt's end the popover takes, by id, empty ids included: the
// popover root over the real bridge, the application side scripted.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createHostBridge } from "../shell/bridge";
import { cleanup, render, settle } from "../test/render";
import { scriptedApplication } from "../test/scriptedHost";
import { PopoverRoot } from "./PopoverRoot";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const finished = (attemptId: unknown, state = "failed", message: string | null = "Sign-in timed out. Try again.") =>
  attemptId === undefined ? { state, message } : { attemptId, state, message };

describe("the popover takes an attempt's end unless both ids are non-empty and differ", () => {
  it.each<[string, string | null, unknown, boolean]>([
    ["its own attempt", "A", "A", true],
    ["another attempt while it waits for its own", "A", "B", false],
    ["an end without an id", "A", "", true],
    ["an end with no id at all", "A", undefined, true],
    ["an end with a null id", "A", null, true],
    ["its own attempt's id was empty", "", "B", true],
    ["both empty", "", "", true],
    ["no attempt of its own (begun in the workspace)", null, "B", true],
  ])("%s", async (_name, own, eventId, accepted) => {
    const app = scriptedApplication({ sign_in_start: () => ({ attemptId: own, authorizationUrl: null }) });
    const view = render(<PopoverRoot bridge={createHostBridge(app.host)} />);
    await settle();
    if (own !== null) {
      const signIn = [...view.container.querySelectorAll("button")].find((b) => b.textContent === "Sign In to Sync")!;
      await act(async () => signIn.click());
      await settle();
      expect(view.container.querySelector('[aria-label="Signing in"]')).not.toBeNull();
    }
    const loads = app.count("load_snapshot");
    await app.emit("corvane://sign-in-finished", finished(eventId));

    const spinning = view.container.querySelector('[aria-label="Signing in"]') !== null;
    expect(spinning).toBe(own !== null && !accepted);
    expect(app.count("load_snapshot") - loads).toBe(accepted ? 1 : 0);
    expect(view.container.textContent?.includes("Sign-in timed out. Try again.")).toBe(accepted);
  });

  it("a cancelled attempt's later end is taken, shows nothing and reloads", async () => {
    const app = scriptedApplication({ sign_in_start: () => ({ attemptId: "A", authorizationUrl: null }) });
    const view = render(<PopoverRoot bridge={createHostBridge(app.host)} />);
    await settle();
    const find = (text: string) => [...view.container.querySelectorAll("button")].find((b) => b.textContent === text)!;
    await act(async () => find("Sign In to Sync").click());
    await settle();
    await act(async () => find("Cancel").click());
    await settle();
    const loads = app.count("load_snapshot");
    await app.emit("corvane://sign-in-finished", finished("A", "cancelled", null));
    expect(app.count("sign_in_cancel")).toBe(1);
    expect(app.count("load_snapshot") - loads).toBe(1);
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
  });
});


// @vitest-environment jsdom
// The sync and account actions against the preview backend, whose sign-in and
// approval end with `corvane://sign-in-finished` after their delays; the clock is fake.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import type { PreviewState } from "../../shell/mode";
import { createPreviewBridge } from "../../shell/preview/backend";
import { createPreviewWorld } from "../../shell/preview/world";
import { useSubscription } from "../../shell/useBridge";
import { cleanup, render } from "../../test/render";
import { useSyncActions } from "./useSyncActions";

const start = Date.UTC(2025, 0, 6, 9, 0, 0);
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(start);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(state: PreviewState = "default", change: (bridge: Bridge) => void = () => {}) {
  const bridge = createPreviewBridge(state, { world: createPreviewWorld(start) });
  change(bridge);
  const seen = { current: null as ReturnType<typeof useSyncActions> | null };
  const errors: (string | null)[] = [];
  const toasts: string[] = [];
  const reloads: boolean[] = [];
  function Harness() {
    const sync = useSyncActions({
      bridge,
      selectedSkill: { id: "skill-review-pr", localId: "skill-review-pr", name: "review-pr", cloudSkillId: "cloud-review-pr" },
      projection: null,
      refreshSnapshot: async (includeService = false) => {
        reloads.push(includeService);
      },
      flashSaveFeedback: (text) => toasts.push(text),
      setDocError: (message) => errors.push(message),
    });
    useSubscription(() => bridge.onSignInFinished(sync.onSignInFinished), [bridge, sync.onSignInFinished]);
    seen.current = sync;
    return null;
  }
  render(<Harness />);
  return { bridge, sync: () => seen.current!, errors, toasts, reloads };
}

async function run(operation: () => unknown = () => {}, ms = 0) {
  await act(async () => {
    await Promise.resolve(operation());
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe("sync controls", () => {
  it("sync now shows as syncing until it ends, and a second press meanwhile does nothing", async () => {
    let calls = 0;
    const { sync, reloads } = mount("default", (bridge) => {
      const syncNow = bridge.syncNow;
      bridge.syncNow = () => {
        calls += 1;
        return syncNow();
      };
    });
    await run(() => void sync().syncNow());
    expect(sync().syncing).toBe(true);
    await run(() => void sync().syncNow());
    await run(() => {}, 1000);
    expect([calls, sync().syncing, reloads]).toEqual([1, false, [false]]);
  });

  it.each<[string, "pauseSync" | "resumeSync" | "syncNow"]>([
    ["pause", "pauseSync"],
    ["resume", "resumeSync"],
    ["sync now", "syncNow"],
  ])("a refused %s shows its sentence and stops syncing", async (_name, handler) => {
    const method = { pauseSync: "syncPause", resumeSync: "syncResume", syncNow: "syncNow" }[handler] as "syncNow";
    const { sync, errors, reloads } = mount("default", (bridge) => {
      bridge[method] = () => Promise.reject("Corvane couldn't reach the sync engine.");
    });
    await run(() => sync()[handler]());
    expect(errors.at(-1)).toBe("Corvane couldn't reach the sync engine.");
    expect([sync().syncing, reloads]).toEqual([false, []]);
  });
});

describe("signing in and permissions", () => {
  it("sign-in stays on until the attempt ends, then reloads", async () => {
    const { sync, reloads } = mount("signed-out");
    await run(() => sync().signIn());
    expect(sync().signingIn).toBe(true);
    await run(() => {}, 2000);
    expect(sync().signingIn).toBe(false);
    expect(reloads).toEqual([false]);
  });

  it("a sign-in that cannot start shows why; cancelling never does", async () => {
    const { sync, errors } = mount("signed-out", (bridge) => {
      bridge.signInStart = () => Promise.reject("Corvane couldn't open the browser.");
      bridge.signInCancel = () => Promise.reject("nothing to cancel");
    });
    await run(() => sync().signIn());
    expect([sync().signingIn, errors.at(-1)]).toEqual([false, "Corvane couldn't open the browser."]);
    await run(() => sync().cancelSignIn());
    expect(errors.at(-1)).toBe("Corvane couldn't open the browser.");
  });

  it("a failed attempt shows the event's message; a completed or cancelled one nothing", async () => {
    const { sync, errors, reloads } = mount();
    await run(() => sync().onSignInFinished({ attemptId: "a1", state: "failed", message: "The browser sign-in expired." }));
    await run(() => sync().onSignInFinished({ attemptId: "a2", state: "cancelled", message: "Cancelled." }));
    await run(() => sync().onSignInFinished({ attemptId: "a3", state: "failed", message: "" }));
    expect(errors).toEqual(["The browser sign-in expired."]);
    expect(reloads).toEqual([false, false, false]);
  });

  it("a second grant request while one waits is dropped; the approval's end clears it", async () => {
    let requests = 0;
    const { sync } = mount("default", (bridge) => {
      const upgrade = bridge.authUpgradeStart;
      bridge.authUpgradeStart = (grant) => {
        requests += 1;
        return upgrade(grant);
      };
    });
    await run(() => sync().requestGrant("groupManagement"));
    await run(() => sync().requestGrant("groupManagement"));
    expect([requests, sync().upgradingGrant]).toEqual([1, true]);
    await run(() => {}, 1000);
    expect(sync().upgradingGrant).toBe(false);
    await run(() => sync().requestGrant("groupEditing"));
    expect(requests).toBe(2);
    await run(() => sync().cancelGrant());
    expect(sync().upgradingGrant).toBe(false);
  });
});

describe("the account's skills", () => {
  it("reviews the enrolment, then applies it and says so", async () => {
    const { sync, toasts, reloads } = mount();
    await run(() => sync().startEnrollReview());
    expect(sync().enrollSkillName).toBe("review-pr");
    expect(sync().enrollReview?.reviewToken).toBeTruthy();
    await run(() => sync().confirmEnroll());
    expect([sync().enrollReview, sync().enrolling, sync().enrollError]).toEqual([null, false, null]);
    expect(toasts).toContain("Syncing to account");
    expect(reloads).toEqual([false]);
  });

  it.each<[string, unknown, Record<string, unknown>]>([
    ["with possible secrets carries the consent", { findings: [{ path: "SKILL.md", line: 3, label: "API key" }] }, { sensitiveConsent: true }],
    ["without them asks nothing more", null, {}],
    ["with an empty list asks nothing more", { findings: [] }, {}],
  ])("confirming an enrolment %s", async (_name, sensitive, extra) => {
    const sent: unknown[] = [];
    const { sync } = mount("default", (bridge) => {
      const review = bridge.reviewEnrollSkill;
      bridge.reviewEnrollSkill = async (id) => ({ ...(await review(id)), sensitive }) as Awaited<ReturnType<typeof review>>;
      bridge.applyOperation = async (request) => {
        sent.push(request);
        return {};
      };
    });
    await run(() => sync().startEnrollReview());
    const token = sync().enrollReview?.reviewToken;
    await run(() => sync().confirmEnroll());
    expect(sent).toEqual([{ reviewToken: token, ...extra }]);
  });

  it("a refused enrolment stays in its dialog", async () => {
    const { sync, errors } = mount("default", (bridge) => {
      bridge.applyOperation = () => Promise.reject("This review expired. Review the skill again.");
    });
    await run(() => sync().startEnrollReview());
    await run(() => sync().confirmEnroll());
    expect(sync().enrollError).toBe("This review expired. Review the skill again.");
    expect(sync().enrollReview).not.toBeNull();
    expect(errors.filter(Boolean)).toEqual([]);
  });

  it.each<[string, "includeCloudSkill" | "stopSyncing", string]>([
    ["Sync here", "includeCloudSkill", "Adding skill to this computer"],
    ["Keep separate local copy", "stopSyncing", "Kept as separate local copy"],
  ])("%s says so and reloads", async (_name, handler, toast) => {
    const { sync, toasts, reloads } = mount();
    await run(() => (handler === "includeCloudSkill" ? sync().includeCloudSkill("cloud-review-pr") : sync().stopSyncing()));
    expect(toasts).toEqual([toast]);
    expect(reloads).toEqual([false]);
  });

  it("the background-sync switch reloads with the service status", async () => {
    const { sync, reloads } = mount();
    await run(() => sync().toggleBackgroundSync(false));
    expect([sync().updatingLaunch, reloads]).toEqual([false, [true]]);
  });
});

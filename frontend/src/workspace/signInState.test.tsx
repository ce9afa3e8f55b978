// @vitest-environment jsdom
// The workspace takes every attempt's end, whatever its id (empty or none
// included), and the signed-in link and grant requests: the sync actions over
// the real bridge, the application side scripted.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createHostBridge } from "../shell/bridge";
import { useSubscription } from "../shell/useBridge";
import { cleanup, render, settle } from "../test/render";
import { scriptedApplication } from "../test/scriptedHost";
import { useSyncActions } from "./commands/useSyncActions";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const finished = (attemptId: unknown, state = "failed", message: string | null = "Sign-in timed out. Try again.") =>
  attemptId === undefined ? { state, message } : { attemptId, state, message };

describe("the workspace takes every attempt's end", () => {
  function mount(app: ReturnType<typeof scriptedApplication>) {
    const bridge = createHostBridge(app.host);
    const seen = { sync: null as ReturnType<typeof useSyncActions> | null, errors: [] as (string | null)[], reloads: [] as boolean[] };
    function Harness() {
      const sync = useSyncActions({
        bridge,
        selectedSkill: null,
        projection: null,
        refreshSnapshot: async (includeService = false) => void seen.reloads.push(includeService),
        flashSaveFeedback: () => {},
        setDocError: (message) => void seen.errors.push(message),
      });
      useSubscription(() => bridge.onSignInFinished(sync.onSignInFinished), [bridge, sync.onSignInFinished]);
      seen.sync = sync;
      return null;
    }
    render(<Harness />);
    return seen;
  }

  it.each<[string, unknown, string, string | null, string | null]>([
    ["a failed attempt with an id", "A", "failed", "Permission approval timed out. Try again.", "Permission approval timed out. Try again."],
    ["a failed attempt with an empty id", "", "failed", "Sign-in didn't finish. Try again.", "Sign-in didn't finish. Try again."],
    ["an attempt with no id at all", undefined, "failed", "Sign-in timed out. Try again.", "Sign-in timed out. Try again."],
    ["a failed attempt without a message", "B", "failed", "", null],
    ["a complete attempt", "C", "complete", null, null],
    ["a cancelled attempt", "D", "cancelled", "cancelled by you", null],
  ])("%s: both spinners stop and the snapshot reloads", async (_name, attemptId, state, message, shown) => {
    const app = scriptedApplication({
      sign_in_start: () => ({ attemptId: "sign-in", authorizationUrl: null }),
      auth_upgrade_start: () => ({ attemptId: "approval", authorizationUrl: null }),
    });
    const seen = mount(app);
    await settle();
    await act(async () => {
      await seen.sync!.signIn();
      await seen.sync!.requestGrant("groupManagement");
    });
    expect([seen.sync!.signingIn, seen.sync!.upgradingGrant]).toEqual([true, true]);
    seen.errors.length = 0;

    await app.emit("corvane://sign-in-finished", finished(attemptId, state, message));
    expect([seen.sync!.signingIn, seen.sync!.upgradingGrant, seen.sync!.signInSettling]).toEqual([false, false, false]);
    expect(seen.errors).toEqual(shown === null ? [] : [shown]);
    expect(seen.reloads).toEqual([false]);
  });

  it("the signed-in link stops the sign-in spinner, keeps a grant request and reloads with the service status", async () => {
    const app = scriptedApplication({
      sign_in_start: () => ({ attemptId: "A", authorizationUrl: null }),
      auth_upgrade_start: () => ({ attemptId: "B", authorizationUrl: null }),
    });
    const seen = mount(app);
    await act(async () => {
      await seen.sync!.signIn();
      await seen.sync!.requestGrant("groupEditing");
    });
    await act(async () => seen.sync!.onSignedInLink());
    expect([seen.sync!.signingIn, seen.sync!.upgradingGrant, seen.reloads]).toEqual([false, true, [true]]);
  });

  it("a second grant request while one waits sends nothing; a refused one shows its sentence", async () => {
    const app = scriptedApplication({
      auth_upgrade_start: (args) => (args.grant === "groupEditing" ? { attemptId: "A", authorizationUrl: null } : Promise.reject("Unsupported permission request.")),
    });
    const seen = mount(app);
    await act(async () => {
      await seen.sync!.requestGrant("groupEditing");
      await seen.sync!.requestGrant("groupManagement");
    });
    expect(app.count("auth_upgrade_start")).toBe(1);
    await act(async () => seen.sync!.cancelGrant());
    await act(async () => seen.sync!.requestGrant("Publishing"));
    expect([seen.sync!.upgradingGrant, seen.errors.at(-1)]).toEqual([false, "Unsupported permission request."]);
  });
});

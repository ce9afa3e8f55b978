// @vitest-environment jsdom
// The walkthrough as a person meets it, with a workspace stand-in that flips
// its sign-in flag and swaps snapshots the way the workspace root does, and a
// bridge scripted per skill for the enrolment's review and apply.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, useState } from "react";
import type { LibrarySkill, Snapshot } from "../shell/snapshot";
import type { ApplyOperationRequest, OperationReview } from "../shell/syncTypes";
import { accountSnapshot, button, cleanup, click, deferred, personalSkill, render, settle } from "../test/render";
import { WelcomeFlow, copiedUrlMs } from "./WelcomeFlow";
import type { WelcomeFlowProps } from "./WelcomeFlow";
import type { WelcomeStage } from "./welcomeModel";

const skill = (name: string, cloud = false): LibrarySkill =>
  personalSkill({ id: `id-${name}`, localId: `local-${name}`, name, summary: `${name} summary`, cloudSkillId: cloud ? `cloud-${name}` : null });


const sectionsOf = (snapshot: Snapshot) => {
  const signedIn = snapshot.status?.account?.signedIn === true;
  const skills = snapshot.library?.skills ?? [];
  return {
    synced: skills.filter((s) => signedIn && s.cloudSkillId),
    local: skills.filter((s) => !(signedIn && s.cloudSkillId)),
    builtIn: [],
  };
};

type Step = { review: Partial<OperationReview> | Error; apply?: Error };

/** The bridge's two enrolment calls, answered per skill from `script`, each call recorded. */
function scriptedBridge(script: Record<string, Step>) {
  const calls: string[] = [];
  const pending = new Map<string, ReturnType<typeof deferred<void>>>();
  const bridge: WelcomeFlowProps["bridge"] = {
    reviewEnrollSkill: async (localId) => {
      calls.push(`review ${localId}`);
      await pending.get(localId)?.promise;
      const step = script[localId];
      if (step.review instanceof Error) throw step.review;
      return { reviewToken: `token-${localId}`, kind: "enroll", sensitive: null, ...step.review };
    },
    applyOperation: async (request: ApplyOperationRequest) => {
      calls.push(`apply ${JSON.stringify(request)}`);
      const localId = request.reviewToken.replace(/^token-/, "");
      const failure = script[localId]?.apply;
      if (failure) throw failure;
      return { skillId: `cloud-${localId}`, queued: true };
    },
  };
  /** Holds the review of `localId` until the returned function is called. */
  const hold = (localId: string) => {
    const gate = deferred<void>();
    pending.set(localId, gate);
    return () => gate.resolve();
  };
  return { bridge, calls, hold };
}

interface Seen {
  finished: number;
  synced: number;
  signIns: number;
  cancels: number;
  newSkill: number;
  findings: { skill: string; review: OperationReview }[];
  opened: string[];
}

function mount(options: {
  stage: WelcomeStage;
  snapshot: Snapshot;
  bridge?: WelcomeFlowProps["bridge"];
  /** What opening an address in the browser settles with: a failure's sentence, or null. */
  opening?: string | null;
}) {
  const seen: Seen = { finished: 0, synced: 0, signIns: 0, cancels: 0, newSkill: 0, findings: [], opened: [] };
  const control = {
    setSnapshot: (_s: Snapshot) => {},
    setSigningIn: (_on: boolean) => {},
    setOpen: (_on: boolean) => {},
    setError: (_text: string | null) => {},
  };
  function Workspace() {
    const [snapshot, setSnapshot] = useState(options.snapshot);
    const [signingIn, setSigningIn] = useState(false);
    const [open, setOpen] = useState(true);
    const [error, setError] = useState<string | null>(null);
    control.setSnapshot = setSnapshot;
    control.setSigningIn = setSigningIn;
    control.setOpen = setOpen;
    control.setError = setError;
    return (
      <WelcomeFlow
        open={open}
        initialStage={options.stage}
        snapshot={snapshot}
        sections={sectionsOf(snapshot)}
        signingIn={signingIn}
        workspaceError={error}
        bridge={options.bridge ?? scriptedBridge({}).bridge}
        onSignIn={() => {
          seen.signIns += 1;
          setSigningIn(true);
        }}
        onCancelSignIn={() => {
          seen.cancels += 1;
          setSigningIn(false);
        }}
        onNewSkill={() => void (seen.newSkill += 1)}
        onOpenExternal={async (url) => {
          seen.opened.push(url);
          return options.opening ?? null;
        }}
        onSecretFindings={(found, review) => void seen.findings.push({ skill: found.name, review })}
        onSynced={() => void (seen.synced += 1)}
        onFinish={() => {
          seen.finished += 1;
          setOpen(false);
        }}
      />
    );
  }
  const view = render(<Workspace />);
  const act_ = (run: () => void) => act(run);
  return {
    seen,
    container: view.container,
    text: () => view.container.textContent ?? "",
    setSnapshot: (s: Snapshot) => act_(() => control.setSnapshot(s)),
    setSigningIn: (on: boolean) => act_(() => control.setSigningIn(on)),
    setOpen: (on: boolean) => act_(() => control.setOpen(on)),
    /** The workspace's end of an attempt: its error bar's text, and its sign-in flag off. */
    endSignIn: (error: string | null) =>
      act_(() => {
        control.setError(error);
        control.setSigningIn(false);
      }),
  };
}

const ticked = (container: HTMLElement) =>
  [...container.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')].map((box) => box.checked);
const alertText = (container: HTMLElement) => container.querySelector('[role="alert"]')?.textContent ?? null;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the choose stage's enrolment", () => {
  const three = [skill("alpha"), skill("beta"), skill("gamma")];

  it("checks each skill in turn and hands the one with findings to the review dialog, leaving the rest alone", async () => {
    const findings = { findings: [{ path: "SKILL.md", line: 4, label: "Cloud key" }] };
    const scripted = scriptedBridge({
      "local-alpha": { review: {} },
      "local-beta": { review: { sensitive: findings } },
      "local-gamma": { review: {} },
    });
    const release = scripted.hold("local-alpha");
    const page = mount({ stage: "choose", snapshot: accountSnapshot(true, three), bridge: scripted.bridge });
    expect(ticked(page.container)).toEqual([true, true, true]);

    click(button(page.container, "Sync 3 skills"));
    await settle();
    expect(button(page.container, "Checking alpha (1 of 3)…").disabled).toBe(true);
    expect(button(page.container, "Not now").disabled).toBe(true);
    expect(ticked(page.container)).toEqual([true, true, true]);
    release();
    await settle();

    expect(scripted.calls).toEqual(['review local-alpha', 'apply {"reviewToken":"token-local-alpha"}', "review local-beta"]);
    expect(page.seen.findings.map((entry) => [entry.skill, entry.review.sensitive])).toEqual([["beta", findings]]);
    expect([page.seen.finished, page.seen.synced]).toEqual([1, 0]);
    expect(page.container.querySelector('[role="dialog"]')).toBeNull();
  });

  it("a failing apply shows its sentence and stays, keeping what went in before it", async () => {
    const scripted = scriptedBridge({
      "local-alpha": { review: {} },
      "local-beta": { review: {}, apply: new Error("Corvane couldn't reach the sync engine.") },
      "local-gamma": { review: {} },
    });
    const page = mount({ stage: "choose", snapshot: accountSnapshot(true, three), bridge: scripted.bridge });
    click(button(page.container, "Sync 3 skills"));
    await settle();

    expect(scripted.calls).toEqual([
      "review local-alpha",
      'apply {"reviewToken":"token-local-alpha"}',
      "review local-beta",
      'apply {"reviewToken":"token-local-beta"}',
    ]);
    expect(alertText(page.container)).toBe("Corvane couldn't reach the sync engine.");
    expect(page.text()).toContain("Choose skills to keep in sync.");
    expect([page.seen.finished, page.seen.synced, page.seen.findings.length]).toEqual([0, 0, 0]);

    // The reloaded snapshot shows alpha in the account: a new attempt leaves it out.
    page.setSnapshot(accountSnapshot(true, [skill("alpha", true), skill("beta"), skill("gamma")]));
    scripted.calls.length = 0;
    click(button(page.container, "Clear"));
    expect(button(page.container, "Sync 0 skills").disabled).toBe(true);
    click(button(page.container, "Select all"));
    expect(ticked(page.container)).toEqual([true, true]);
  });

  it("a failing review shows its sentence and touches nothing after it", async () => {
    const scripted = scriptedBridge({ "local-alpha": { review: new Error("That skill changed on disk. Try again.") } });
    const page = mount({ stage: "choose", snapshot: accountSnapshot(true, three), bridge: scripted.bridge });
    click(button(page.container, "Sync 3 skills"));
    await settle();
    expect(scripted.calls).toEqual(["review local-alpha"]);
    expect(alertText(page.container)).toBe("That skill changed on disk. Try again.");
    expect(button(page.container, "Sync 3 skills").disabled).toBe(false);
  });

  it("syncs every ticked skill, then tells the workspace and finishes; Skip meanwhile does not stop it", async () => {
    const scripted = scriptedBridge({ "local-alpha": { review: {} }, "local-gamma": { review: {} } });
    const release = scripted.hold("local-alpha");
    const page = mount({ stage: "choose", snapshot: accountSnapshot(true, three), bridge: scripted.bridge });
    click(page.container.querySelectorAll('input[type="checkbox"]')[1]);
    click(button(page.container, "Sync 2 skills"));
    await settle();
    click(button(page.container, "Skip"));
    expect(page.seen.finished).toBe(1);
    release();
    await settle();
    expect(scripted.calls.filter((call) => call.startsWith("review"))).toEqual(["review local-alpha", "review local-gamma"]);
    expect([page.seen.synced, page.seen.finished]).toEqual([1, 2]);
  });

  it("when sync cannot run it offers to keep skills local and finishes without a call", async () => {
    const scripted = scriptedBridge({});
    const offline = { ...accountSnapshot(true, three), status: { ...accountSnapshot(true, three).status, offline: true } };
    const page = mount({ stage: "choose", snapshot: offline, bridge: scripted.bridge });
    expect(page.text()).toContain("Sync can’t start right now. You can start syncing from Library anytime.");
    click(button(page.container, "Keep local & continue"));
    expect([scripted.calls, page.seen.finished]).toEqual([[], 1]);
  });
});

describe("signing in from the discover stage", () => {
  const local = [skill("alpha"), skill("beta")];

  it.each<[string, Snapshot, string | null, number]>([
    ["signed in with local skills: to the choose stage, all ticked", accountSnapshot(true, local), "Choose skills to keep in sync.", 0],
    ["signed in with everything synced: finished", accountSnapshot(true, [skill("alpha", true)]), null, 1],
    ["still signed out (failed or cancelled): the discover stage again", accountSnapshot(false, local), "Sign in to sync your skills", 0],
  ])("%s", (_name, after, shown, finished) => {
    const page = mount({ stage: "discover", snapshot: accountSnapshot(false, local) });
    click(button(page.container, "Sign in to sync your skills"));
    expect(page.seen.signIns).toBe(1);
    expect(button(page.container, "Waiting for sign-in…").disabled).toBe(true);
    // A reload while the attempt runs changes nothing.
    page.setSnapshot(after);
    expect(page.text()).toContain("Waiting for sign-in…");
    page.setSigningIn(false);
    expect(page.seen.finished).toBe(finished);
    if (shown) expect(page.text()).toContain(shown);
    if (shown === "Choose skills to keep in sync.") expect(ticked(page.container)).toEqual([true, true]);
  });

  it.each<[string, string | null]>([
    ["a failed sign-in shows the workspace's sentence, which the dialog would hide", "Corvane couldn't reach the sync engine."],
    ["a cancelled sign-in shows nothing", null],
  ])("%s", (_name, failure) => {
    const page = mount({ stage: "discover", snapshot: accountSnapshot(false, local) });
    click(button(page.container, "Sign in to sync your skills"));
    page.endSignIn(failure);
    expect(alertText(page.container)).toBe(failure);
    expect(button(page.container, "Sign in to sync your skills").disabled).toBe(false);
    // The next press starts over without it.
    click(button(page.container, "Sign in to sync your skills"));
    expect(alertText(page.container)).toBeNull();
  });

  it("the snapshot that arrives after the end still moves the main button", () => {
    const page = mount({ stage: "discover", snapshot: accountSnapshot(false, local) });
    click(button(page.container, "Sign in to sync your skills"));
    page.setSigningIn(false);
    page.setSnapshot(accountSnapshot(true, local));
    click(button(page.container, "Choose skills to sync (2)"));
    expect(ticked(page.container)).toEqual([true, true]);
  });

  it("Cancel sign-in stops waiting and cancels the workspace's attempt", () => {
    const page = mount({ stage: "discover", snapshot: accountSnapshot(false, []) });
    click(button(page.container, "Already use Corvane? Sign in to bring your skills"));
    click(button(page.container, "Cancel sign-in"));
    expect([page.seen.signIns, page.seen.cancels]).toEqual([1, 1]);
    expect(button(page.container, "Create your first skill").disabled).toBe(false);
    click(button(page.container, "Create your first skill"));
    expect([page.seen.finished, page.seen.newSkill]).toEqual([1, 1]);
  });

  it("a sign-in started elsewhere in the workspace shows as waiting too", () => {
    const page = mount({ stage: "discover", snapshot: accountSnapshot(false, local) });
    page.setSigningIn(true);
    expect(button(page.container, "Waiting for sign-in…").disabled).toBe(true);
    page.setSigningIn(false);
    expect(button(page.container, "Sign in to sync your skills").disabled).toBe(false);
  });
});

describe("the discover stage", () => {
  it("Copy URL copies the MCP address and reads Copied URL for a while, restarted by each copy", async () => {
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => void written.push(text) },
    });
    const page = mount({ stage: "discover", snapshot: accountSnapshot(false, [skill("alpha")]) });
    click(button(page.container, "Copy URL"));
    await settle();
    expect(written).toEqual(["https://hub.example/mcp"]);
    expect(page.text()).toContain("Copied URL");
    await act(async () => void vi.advanceTimersByTime(copiedUrlMs - 100));
    click(button(page.container, "Copied URL"));
    await settle();
    await act(async () => void vi.advanceTimersByTime(copiedUrlMs - 100));
    expect(page.text()).toContain("Copied URL");
    await act(async () => void vi.advanceTimersByTime(100));
    expect(page.text()).toContain("Copy URL");
    click(button(page.container, "Setup guide ↗"));
    expect(page.seen.opened).toEqual(["https://hub.example/connect?method=agent"]);
    await settle();
    expect(alertText(page.container)).toBeNull();
    Reflect.deleteProperty(navigator, "clipboard");
  });

  it("a setup guide that cannot be opened says so in the dialog, which covers the workspace's error bar", async () => {
    const page = mount({
      stage: "discover",
      snapshot: accountSnapshot(false, [skill("alpha")]),
      opening: "Corvane couldn't open your browser.",
    });
    click(button(page.container, "Setup guide ↗"));
    await settle();
    expect(alertText(page.container)).toBe("Corvane couldn't open your browser.");
  });

  it("shows six skills with their labels, the rest as a count, and the detected agents", () => {
    const skills = [skill("s1", true), ...["s2", "s3", "s4", "s5", "s6", "s7", "s8"].map((name) => skill(name))];
    const page = mount({ stage: "discover", snapshot: accountSnapshot(true, skills) });
    const rows = [...page.container.querySelectorAll(".wf-skill-row")].map((row) => row.textContent);
    expect(rows).toEqual([
      "s1s1 summarySynced",
      ...["s2", "s3", "s4", "s5", "s6"].map((name) => `${name}${name} summaryLocal`),
    ]);
    expect(page.text()).toContain("+2 more skills in your library");
    expect(page.text()).toContain("Signed in as Ada. Nothing has been moved");
    const agents = page.container.querySelector('[aria-label="Detected agents on this computer"]');
    expect(agents?.textContent).toBe("Detected agentsClaudeCodex");
  });
});

describe("the story", () => {
  const key = (name: string) =>
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: name, cancelable: true }));
    });

  it("moves by Continue, the step tabs and the arrow keys, then opens the discover stage", () => {
    const page = mount({ stage: "story", snapshot: accountSnapshot(false, []) });
    const tabs = () => [...page.container.querySelectorAll('[role="tab"]')].map((tab) => [tab.getAttribute("aria-label"), tab.getAttribute("aria-selected")]);
    expect(tabs()).toEqual([
      ["Step 1 of 3: The same skills on every computer.", "true"],
      ["Step 2 of 3: One library for every agent.", "false"],
      ["Step 3 of 3: Every change is kept.", "false"],
    ]);
    key("ArrowLeft");
    expect(page.text()).toContain("The same skills on every computer.");
    click(button(page.container, "Continue"));
    key("ArrowRight");
    expect(page.text()).toContain("Every change is kept.");
    key("ArrowLeft");
    expect(page.text()).toContain("One library for every agent.");
    click(page.container.querySelectorAll('[role="tab"]')[2]);
    expect(button(page.container, "Get started")).toBeTruthy();
    key("Enter");
    expect(page.text()).toContain("Ready for your first skill.");
  });

  it("the agents toy never turns off its last lit tile", () => {
    const page = mount({ stage: "story", snapshot: accountSnapshot(false, []) });
    click(button(page.container, "Continue"));
    for (const name of ["Claude", "Codex", "Pi", "Antigravity", "Cursor"]) click(button(page.container, name));
    expect(button(page.container, "Cursor").getAttribute("aria-pressed")).toBe("true");
    expect(page.text()).toContain("1 agent");
    click(button(page.container, "Pi"));
    expect(page.text()).toContain("2 agents");
    expect(button(page.container, "Pi").title).toBe("Try toggling Pi");
  });

  it("the history toy shows the chosen version's lines", () => {
    const page = mount({ stage: "story", snapshot: accountSnapshot(false, []) });
    click(page.container.querySelectorAll('[role="tab"]')[2]);
    const diff = () => page.container.querySelector(".wf-diff")?.textContent;
    expect(diff()).toBe("−Focus on correctness and clarity.+Focus on **correctness**, edge cases, and clear diffs.");
    click(page.container.querySelectorAll('[role="option"]')[1]);
    expect(diff()).toBe("+- [x] Verify tests fail before the fix and pass after");
  });

  it("every opening starts over", () => {
    const page = mount({ stage: "story", snapshot: accountSnapshot(false, []) });
    click(button(page.container, "Continue"));
    click(button(page.container, "Skip"));
    expect(page.seen.finished).toBe(1);
    page.setOpen(true);
    expect(page.text()).toContain("The same skills on every computer.");
  });
});

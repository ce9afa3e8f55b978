import { describe, expect, it } from "vitest";
import type { LibrarySkill, Snapshot } from "../shell/snapshot";
import type { PreferenceStorage } from "../shell/preferences";
import { personalSkill, catalogue } from "../test/render";
import {
  afterSignIn,
  chooseMainButton,
  discoverHeading,
  discoverList,
  discoverMainButton,
  discoverSecondaryLink,
  discoverText,
  sensitiveFindings,
  welcomeFacts,
  welcomeGate,
} from "./welcomeModel";
import type { WelcomeSections } from "./welcomeModel";

const skill = (name: string, cloud = false): LibrarySkill =>
  personalSkill({ id: `id-${name}`, name, cloudSkillId: cloud ? `cloud-${name}` : null });

interface World {
  signedIn?: boolean;
  synced?: number;
  local?: number;
  builtIn?: number;
  name?: string;
  offline?: boolean;
  paused?: boolean;
  recovery?: boolean;
  hostAvailable?: boolean;
  issuer?: string;
}

function world(w: World) {
  const sections: WelcomeSections = {
    synced: Array.from({ length: w.synced ?? 0 }, (_, i) => skill(`synced-${i}`, true)),
    local: Array.from({ length: w.local ?? 0 }, (_, i) => skill(`local-${i}`)),
    builtIn: Array.from({ length: w.builtIn ?? 0 }, (_, i) => skill(`built-in-${i}`)),
  };
  const snapshot: Snapshot = {
    hostAvailable: w.hostAvailable ?? true,
    hostError: null,
    issuer: w.issuer,
    status: {
      account: { signedIn: w.signedIn ?? false, account: w.name === undefined ? null : { displayName: w.name } },
      offline: w.offline,
      deviceRecoveryRequired: w.recovery,
      sync: { paused: w.paused },
    },
    library: { agentCatalog: catalogue, skills: [...sections.synced, ...sections.local, ...sections.builtIn] },
    follows: null,
    service: null,
  };
  return welcomeFacts(snapshot, sections);
}

describe("the discover stage's main button and link", () => {
  it.each<[string, World, boolean, boolean, string, string, string]>([
    ["waiting for its own sign-in", { local: 2 }, true, false, "Waiting for sign-in…", "none", "Cancel sign-in"],
    ["a sign-in runs in the workspace", { local: 0 }, false, true, "Waiting for sign-in…", "none", "Cancel sign-in"],
    ["nothing on this computer, signed out", {}, false, false, "Create your first skill", "create", "Already use Corvane? Sign in to bring your skills"],
    ["nothing on this computer, signed in", { signedIn: true }, false, false, "Create your first skill", "create", "Just look around first"],
    ["everything synced", { signedIn: true, synced: 3 }, false, false, "Open your library", "finish", "Just look around first"],
    ["signed in with local skills", { signedIn: true, synced: 1, local: 4 }, false, false, "Choose skills to sync (4)", "choose", "Just look around first"],
    ["one local skill, signed out", { local: 1 }, false, false, "Sign in to sync your skill", "sign-in", "Just look around first"],
    ["several local skills, signed out", { local: 3 }, false, false, "Sign in to sync your skills", "sign-in", "Just look around first"],
  ])("%s", (_name, w, waiting, signingIn, label, action, link) => {
    const facts = world(w);
    const button = discoverMainButton(facts, waiting, signingIn);
    expect([button.label, button.action, button.disabled]).toEqual([label, action, action === "none"]);
    expect(discoverSecondaryLink(facts, waiting, signingIn).label).toBe(link);
  });
});

describe("where the end of a sign-in leads", () => {
  it.each<[string, World, string]>([
    ["signed in with local skills: choose them", { signedIn: true, local: 2 }, "choose"],
    ["signed in with nothing local: finish", { signedIn: true, synced: 2 }, "finish"],
    ["signed in with nothing at all: finish", { signedIn: true }, "finish"],
    ["not signed in (failed, cancelled, or not shown yet): stay", { local: 2 }, "stay"],
  ])("%s", (_name, w, expected) => {
    expect(afterSignIn(world(w))).toBe(expected);
  });

  it("a sign-in the engine still asks for does not count", () => {
    const facts = world({ signedIn: true, local: 1 });
    const snapshot = { hostAvailable: true, hostError: null, status: { account: { signedIn: true, signInRequired: true } }, library: null, follows: null, service: null };
    expect(afterSignIn(welcomeFacts(snapshot, facts.sections))).toBe("stay");
  });
});

describe("the discover stage's texts", () => {
  it.each<[World, string, string]>([
    [{}, "Ready for your first skill.", "Create a skill locally in plain Markdown, import one from GitHub, or sign in to bring skills from another computer."],
    [{ local: 1 }, "Found 1 skill on this computer.", "Nothing has been moved or uploaded. Everything stays private until you choose what to sync."],
    [{ signedIn: true, synced: 1, local: 1, name: "  Ada  " }, "Found 2 skills on this computer.", "Signed in as Ada. Nothing has been moved or uploaded. Everything stays private until you choose what to sync."],
    [{ signedIn: true, local: 1, name: " " }, "Found 1 skill on this computer.", "Nothing has been moved or uploaded. Everything stays private until you choose what to sync."],
  ])("%j", (w, heading, text) => {
    const facts = world(w);
    expect([discoverHeading(facts), discoverText(facts)]).toEqual([heading, text]);
  });

  it("lists six skills, synced first, and counts the rest", () => {
    const { shown, more } = discoverList(world({ signedIn: true, synced: 2, local: 7 }));
    expect(shown.map((s) => s.name)).toEqual(["synced-0", "synced-1", "local-0", "local-1", "local-2", "local-3"]);
    expect(more).toBe(3);
    expect(discoverList(world({ local: 6 })).more).toBe(0);
  });

  it("the MCP address and setup guide come from the issuer, without its trailing slash, else the service's own", () => {
    expect(world({ issuer: "https://hub.example/" }).mcpUrl).toBe("https://hub.example/mcp");
    expect(world({ issuer: "https://hub.example" }).setupGuideUrl).toBe("https://hub.example/connect?method=agent");
    expect(world({ issuer: "" }).mcpUrl).toBe("https://corvane.app/mcp");
  });
});

describe("the choose stage's main button", () => {
  it.each<[string, World, boolean, string, number, string, boolean, string]>([
    ["syncing without progress yet", { signedIn: true }, true, "", 2, "Starting sync…", true, "enroll"],
    ["syncing with progress", { signedIn: true }, true, "Checking a (1 of 2)…", 2, "Checking a (1 of 2)…", true, "enroll"],
    ["one ticked", { signedIn: true }, false, "", 1, "Sync 1 skill", false, "enroll"],
    ["three ticked", { signedIn: true }, false, "", 3, "Sync 3 skills", false, "enroll"],
    ["nothing ticked", { signedIn: true }, false, "", 0, "Sync 0 skills", true, "enroll"],
    ["offline", { signedIn: true, offline: true }, false, "", 2, "Keep local & continue", false, "finish"],
    ["paused", { signedIn: true, paused: true }, false, "", 2, "Keep local & continue", false, "finish"],
    ["recovery required", { signedIn: true, recovery: true }, false, "", 2, "Keep local & continue", false, "finish"],
    ["engine unavailable", { signedIn: true, hostAvailable: false }, false, "", 2, "Keep local & continue", false, "finish"],
    ["signed out, nothing ticked", {}, false, "", 0, "Keep local & continue", false, "finish"],
  ])("%s", (_name, w, syncing, progress, ticked, label, disabled, action) => {
    expect(chooseMainButton(world(w), syncing, progress, ticked)).toEqual({ label, disabled, action });
  });
});

describe("findings in a review", () => {
  it.each<[string, unknown, number]>([
    ["none", null, 0],
    ["absent", undefined, 0],
    ["the engine's record", { findings: [{ path: "SKILL.md", line: 3 }] }, 1],
    ["an empty record", { findings: [] }, 0],
    ["a bare list", [{ path: "a" }, { path: "b" }], 2],
    ["something else", "yes", 0],
  ])("%s", (_name, sensitive, count) => {
    expect(sensitiveFindings({ reviewToken: "t", kind: "enroll", sensitive }).length).toBe(count);
  });
});

describe("whether a window opens the walkthrough by itself", () => {
  const storage = (seen: string | null, writes: string[] = []): PreferenceStorage => ({
    getItem: () => seen,
    setItem: (_key, value) => void writes.push(value),
  });
  const refusing: PreferenceStorage = {
    getItem: () => {
      throw new Error("denied");
    },
    setItem: () => {},
  };
  const snap = (change: Partial<Snapshot> & { signedIn?: boolean; cloud?: boolean; groups?: number } = {}): Snapshot => ({
    hostAvailable: true,
    hostError: null,
    status: { account: { signedIn: change.signedIn ?? false } },
    library: { skills: [personalSkill({ cloudSkillId: change.cloud ? "cloud-a" : null })] },
    follows: { groups: Array.from({ length: change.groups ?? 0 }, (_, i) => ({ groupId: `g${i}` })) },
    service: null,
  });

  it.each<[string, Snapshot, boolean, string, PreferenceStorage | undefined, string | null, boolean]>([
    ["a first run opens at the story", snap(), false, "", storage(null), "story", false],
    ["seen before", snap(), false, "", storage("1"), null, false],
    ["another value does not count as seen", snap(), false, "", storage("yes"), "story", false],
    ["storage that cannot be read", snap(), false, "", refusing, null, false],
    ["no storage at all", snap(), false, "", undefined, null, false],
    ["signed in: marked seen, not shown", snap({ signedIn: true }), false, "", storage(null), null, true],
    ["a skill in the account: marked seen", snap({ cloud: true }), false, "", storage(null), null, true],
    ["a followed group: marked seen", snap({ groups: 1 }), false, "", storage(null), null, true],
    ["preview without the query", snap(), true, "?preview", storage(null), null, false],
    ["preview at discover, even when seen", snap({ signedIn: true }), true, "?preview&welcome=discover", storage("1"), "discover", false],
    ["preview at choose", snap(), true, "?preview=signed-out&welcome=choose", storage(null), "choose", false],
    ["preview with an unknown stage", snap(), true, "?preview&welcome=intro", storage(null), null, false],
  ])("%s", (_name, snapshot, isPreview, query, store, open, markSeen) => {
    expect(welcomeGate(snapshot, isPreview, query, store)).toEqual({ open, markSeen });
  });
});

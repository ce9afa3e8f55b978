import { describe, expect, it } from "vitest";
import type { OperationReview } from "../shell/syncTypes";
import { slugifyName } from "./importModel";
import {
  consentHolds,
  defaultCheckedPaths,
  filterDiscovered,
  folderFooterStatus,
  folderImportBlocked,
  folderNameChecks,
  folderSelectButton,
  gatherFindings,
  githubConfirmLabel,
  githubFooterStatus,
  githubSelectButton,
  githubSourceAddress,
  githubSourceTooltip,
  pendingPublicReviews,
  publicReviewExpired,
  publicReviewMissing,
  runFolderImport,
  runGitHubImport,
  secretNotAccepted,
} from "./importLists";
import type { FolderFooterInput, FolderRunDeps, GitHubRunDeps } from "./importLists";

const now = 1_800_000_000;
const review = (token: string, extra: Partial<OperationReview> = {}): OperationReview => ({
  reviewToken: token,
  kind: "importFolder",
  expiresAt: now + 300,
  files: [{ path: "SKILL.md", size: 10 }],
  ...extra,
});

describe("filter and selection", () => {
  const skills = [
    { name: "Review-PR", folder: "skills/review-pr" },
    { name: "triage", folder: "skills/bugs/triage" },
    { name: "deploy", folder: "ops/deploy" },
  ];
  it.each([
    ["", 3],
    ["   ", 3],
    [" REVIEW ", 1],
    ["bugs", 1],
    ["skills", 2],
    ["nothing", 0],
  ])("filter %j shows %i skills", (filter, count) => {
    expect(filterDiscovered(skills, filter)).toHaveLength(count);
  });

  it("the GitHub select button checks what passes the filter, then clears it, leaving other checks alone", () => {
    const added = new Set(["c"]);
    const select = githubSelectButton(["a", "b", "c"], added, ["x"], false);
    expect(select.label).toBe("Select all");
    const all = select.press(["x"]);
    expect(all).toEqual(["x", "a", "b"]);
    const again = githubSelectButton(["a", "b", "c"], added, all, false);
    expect(again.label).toBe("Clear");
    expect(again.press(all)).toEqual(["x"]);
    expect(githubSelectButton([], added, [], false).disabled).toBe(true);
    expect(githubSelectButton(["a"], added, [], true).disabled).toBe(true);
  });

  it("the folder select button leaves out colliding skills and is disabled when none is left", () => {
    const select = folderSelectButton(["a", "b"], new Set(), new Set(["b"]), [], false);
    expect(select.press([])).toEqual(["a"]);
    expect(folderSelectButton(["a", "b"], new Set(), new Set(["b"]), ["a"], false).label).toBe("Clear");
    expect(folderSelectButton(["b"], new Set(), new Set(["b"]), [], false).disabled).toBe(true);
  });
});

describe("folder names", () => {
  const skills = [
    { path: "/r/one", name: "One", slug: "one" },
    { path: "/r/two", name: "Two", slug: "two" },
    { path: "/r/three", name: "Three", slug: "three" },
  ];

  it("a skill collides when its effective slug is taken; a rename moves it out", () => {
    const taken = new Set(["one", "renamed"]);
    expect([...folderNameChecks(skills, {}, taken, [], new Set(), slugifyName).colliding]).toEqual(["/r/one"]);
    const renamed = folderNameChecks(skills, { "/r/one": "  Fresh Name " }, taken, [], new Set(), slugifyName);
    expect(renamed.colliding.size).toBe(0);
    expect(renamed.slugs.get("/r/one")).toBe("fresh-name");
    // A blank override falls back to the discovered slug.
    expect(folderNameChecks(skills, { "/r/one": "   " }, taken, [], new Set(), slugifyName).colliding.has("/r/one")).toBe(true);
    expect(folderNameChecks(skills, { "/r/two": "Renamed!" }, taken, [], new Set(), slugifyName).colliding.has("/r/two")).toBe(true);
  });

  it("repeated slugs among checked skills count from the second one, in discovery order", () => {
    const overrides = { "/r/two": "THREE", "/r/one": "three" };
    const checks = folderNameChecks(skills, overrides, new Set(), ["/r/three", "/r/two", "/r/one"], new Set(), slugifyName);
    expect([...checks.duplicates]).toEqual(["/r/two", "/r/three"]);
    // Unchecked or added skills do not count.
    expect(folderNameChecks(skills, overrides, new Set(), ["/r/three", "/r/two"], new Set(["/r/two"]), slugifyName).duplicates.size).toBe(0);
  });

  it("the checked list starts with every skill not added and not colliding", () => {
    expect(defaultCheckedPaths(skills, new Set(["/r/two"]), new Set(["/r/three"]))).toEqual(["/r/one"]);
  });
});

describe("public reviews and secrets", () => {
  it("a target needs a review without one, without opening, or when it expires within 15 seconds", () => {
    const reviews = new Map([
      ["a", review("ta")],
      ["b", review("tb")],
      ["c", review("tc", { expiresAt: now + 15 })],
      ["d", review("td", { expiresAt: now + 16 })],
    ]);
    const opened = new Set(["a", "c", "d"]);
    expect(pendingPublicReviews(["a", "b", "c", "d", "e"], reviews, opened, now)).toEqual(["b", "c", "e"]);
  });

  it("findings are named after their skill only when several skills are checked; consent needs every token", () => {
    const finding = { path: "config.env", line: 3, label: "API key" };
    const reviews = new Map([
      ["a", review("ta", { sensitive: { findings: [finding] } })],
      ["b", review("tb", { sensitive: null })],
    ]);
    const one = gatherFindings([{ path: "a", name: "alpha" }], reviews);
    expect(one.findings).toEqual([finding]);
    const two = gatherFindings(
      [
        { path: "a", name: "alpha" },
        { path: "b", name: "beta" },
      ],
      reviews,
    );
    expect(two).toEqual({ findings: [{ ...finding, skillName: "alpha" }], tokens: ["ta"] });
    expect(consentHolds([], new Set())).toBe(false);
    expect(consentHolds(["ta", "tc"], new Set(["ta"]))).toBe(false);
    expect(consentHolds(["ta"], new Set(["ta", "old"]))).toBe(true);
  });
});

describe("footers and labels", () => {
  const idle: FolderFooterInput = {
    busy: false,
    progress: null,
    footerError: null,
    failedCount: 0,
    targetCount: 2,
    collidingTargets: 0,
    duplicateCount: 0,
    pendingReviews: 0,
    findingCount: 0,
    consent: false,
    summary: {
      isGroup: false,
      isPublic: false,
      needsSignIn: false,
      needsGroupEditingGrant: false,
      needsGroupManageGrant: false,
      missingNewGroupName: false,
      missingExistingGroup: false,
    },
  };
  const group = { ...idle.summary, isGroup: true };
  const publicGroup = { ...group, isPublic: true };

  it.each<[string, Partial<FolderFooterInput>, string, boolean]>([
    ["ready", {}, "2 selected", false],
    ["nothing checked", { targetCount: 0 }, "0 selected", true],
    ["busy with progress", { busy: true, progress: { done: 1, total: 3, currentName: "beta" } }, "Adding 2 of 3 · beta…", true],
    ["footer error", { footerError: "Could not create the group right now." }, "Could not create the group right now.", false],
    ["one failed", { failedCount: 1 }, "1 skill could not be added.", false],
    ["collision", { collidingTargets: 1 }, "1 selected skill matches an existing name", true],
    ["collisions", { collidingTargets: 2, duplicateCount: 1 }, "2 selected skills match an existing name", true],
    ["duplicate", { duplicateCount: 1 }, "Two selected skills share the same name", true],
    ["public, one to review", { summary: publicGroup, pendingReviews: 1 }, "Review 1 remaining skill before publishing", true],
    ["public, reviewed", { summary: publicGroup }, "2 selected", false],
    ["group with findings", { summary: group, findingCount: 1 }, "2 selected", true],
    ["group with accepted findings", { summary: group, findingCount: 1, consent: true }, "2 selected", false],
    ["personal with findings", { findingCount: 1 }, "2 selected", false],
    ["grant missing", { summary: { ...group, needsGroupEditingGrant: true } }, "2 selected", true],
    ["group gone", { summary: { ...group, missingExistingGroup: true } }, "2 selected", true],
    ["new group without a name", { summary: { ...group, missingNewGroupName: true } }, "2 selected", true],
    ["signed out", { summary: { ...group, needsSignIn: true } }, "2 selected", true],
  ])("%s", (_name, change, text, blocked) => {
    const input = { ...idle, ...change };
    expect(folderFooterStatus(input).text).toBe(text);
    expect(folderImportBlocked(input)).toBe(blocked);
  });

  it.each<[boolean, number, number, string]>([
    [false, 0, 0, "Read-only preview · Nothing written to disk yet"],
    [false, 0, 1, "1 skill selected"],
    [false, 0, 3, "3 skills selected"],
    [false, 2, 3, "2 skills could not be added. Select a highlighted skill to see why."],
  ])("GitHub footer (busy %s, failed %i, checked %i)", (busy, failed, checked, text) => {
    expect(githubFooterStatus(busy, null, failed, checked).text).toBe(text);
  });

  it.each<[boolean, string[], string | null, string]>([
    [false, ["a", "b"], "open", "Add 2 skills"],
    [false, ["a"], "open", "Add a"],
    [false, [], "open", "Add open"],
    [false, [], null, "Add to library"],
    [true, ["a", "b"], null, "Adding…"],
  ])("GitHub confirm label (busy %s, checked %j, open %j)", (busy, targets, open, label) => {
    expect(githubConfirmLabel(busy, targets.map((name) => ({ name })), open === null ? null : { name: open })).toBe(label);
  });

  it("the GitHub pill opens the skill's folder at its ref and names the verified commit", () => {
    expect(githubSourceAddress("https://github.com/acme/skills.GIT", "", "skills/review")).toBe("https://github.com/acme/skills/tree/main/skills/review");
    expect(githubSourceAddress("https://github.com/acme/skills//", "v2", "")).toBe("https://github.com/acme/skills");
    expect(githubSourceTooltip("acme/skills · v2", "skills/review", "4f2c9e1a7b3d")).toBe("acme/skills · v2/skills/review · Verified commit 4f2c9e1");
    expect(githubSourceTooltip("acme/skills", "", "")).toBe("acme/skills");
  });
});

/** A scripted engine for the runs: every call recorded, answers by key. */
function recorder() {
  const calls: string[] = [];
  const stored = new Map<string, OperationReview>();
  const errors = new Map<string, string>();
  const added: string[] = [];
  const progress: string[] = [];
  return { calls, stored, errors, added, progress };
}

describe("the GitHub run", () => {
  function deps(record: ReturnType<typeof recorder>, failApply: Set<string>, clock = { now }): GitHubRunDeps {
    return {
      nowSeconds: () => clock.now,
      progress: (p) => record.progress.push(`${p.done}/${p.total} ${p.currentName}`),
      storedReview: (key) => record.stored.get(key),
      fetchReview: async (key) => {
        record.calls.push(`review ${key}`);
        return review(`fresh-${key}`, { agents: ["claude"] });
      },
      storeReview: (key, value) => record.stored.set(key, value),
      apply: async (request) => {
        record.calls.push(`apply ${request.reviewToken}`);
        if (failApply.has(request.reviewToken)) throw new Error("Corvane couldn't reach the sync engine.");
        return request.reviewToken === "fresh-c" ? {} : { id: `id-${request.reviewToken}` };
      },
      applyAgents: async (id, agents) => {
        record.calls.push(`agents ${id} ${agents.join(",")}`);
      },
      added: (key) => record.added.push(key),
      failed: (key, text) => record.errors.set(key, text),
    };
  }

  it("goes on past a failed skill, fetches missing and expiring reviews, and collects the ids it got", async () => {
    const record = recorder();
    record.stored.set("a", review("kept-a"));
    record.stored.set("b", review("old-b", { expiresAt: now + 10 }));
    const outcome = await runGitHubImport(
      ["a", "b", "c", "d"].map((key) => ({ key, name: key.toUpperCase() })),
      deps(record, new Set(["fresh-b"])),
    );
    expect(record.calls).toEqual([
      "apply kept-a",
      "agents id-kept-a ",
      "review b",
      "apply fresh-b",
      "review c",
      "apply fresh-c",
      "review d",
      "apply fresh-d",
      "agents id-fresh-d claude",
    ]);
    expect(outcome).toEqual({ added: ["a", "c", "d"], failed: ["b"], ids: ["id-kept-a", "id-fresh-d"] });
    expect(record.errors.get("b")).toBe("Corvane couldn't reach the sync engine.");
    expect(record.progress).toEqual(["0/4 A", "1/4 B", "2/4 C", "3/4 D"]);
    expect(record.stored.get("b")?.reviewToken).toBe("fresh-b");
  });
});

describe("the folder run", () => {
  function deps(
    record: ReturnType<typeof recorder>,
    options: { accepted?: Set<string>; opened?: Set<string>; fail?: Set<string>; findings?: Set<string> } = {},
  ): FolderRunDeps {
    return {
      nowSeconds: () => now,
      progress: (p) => record.progress.push(`${p.done}/${p.total} ${p.currentName}`),
      storedReview: (key) => record.stored.get(key),
      fetchReview: async (key, name) => {
        record.calls.push(`review ${key} as ${name}`);
        const findings = options.findings?.has(key) ? { findings: [{ path: ".env", label: "token" }] } : null;
        return review(`fresh-${key}`, { agents: ["codex"], sensitive: findings });
      },
      storeReview: (key, value) => {
        if (value === null) record.stored.delete(key);
        else record.stored.set(key, value);
      },
      reviewedByOpening: (key) => options.opened?.has(key) ?? false,
      accepted: (token) => options.accepted?.has(token) ?? false,
      apply: async (request) => {
        record.calls.push(`apply ${request.reviewToken} ${request.name}`);
        if (options.fail?.has(request.reviewToken)) throw new Error("name_taken");
        return { id: `id-${request.name}` };
      },
      createGroupSkill: async (request) => {
        record.calls.push(`group ${request.groupId} ${request.reviewToken} ${request.name} ${request.expectedVisibility} ${request.publicConsent} ${request.sensitiveConsent}`);
        if (options.fail?.has(request.reviewToken ?? "")) throw new Error("Corvane couldn't add the skill to the group.");
        return { skillId: `s-${request.name}` };
      },
      applyAgents: async (id, agents) => {
        record.calls.push(`agents ${id} ${agents.join(",")}`);
      },
      added: (key) => record.added.push(key),
      failed: (key, text) => record.errors.set(key, text),
    };
  }

  it("imports into the library under the import names, dropping used reviews", async () => {
    const record = recorder();
    record.stored.set("/a", review("open-a", { agents: ["claude"] }));
    const outcome = await runFolderImport(
      { targets: [{ key: "/a", name: "alpha" }, { key: "/b", name: "beta" }], group: null },
      deps(record),
    );
    expect(record.calls).toEqual([
      "apply open-a alpha",
      "agents id-alpha claude",
      "review /b as beta",
      "apply fresh-/b beta",
      "agents id-beta codex",
    ]);
    expect(outcome).toMatchObject({ added: ["/a", "/b"], ids: ["id-alpha", "id-beta"], groupId: null, footerError: null });
    expect(record.stored.size).toBe(0);
  });

  it("creates a new group once, before any skill, and reports into it", async () => {
    const record = recorder();
    let creations = 0;
    const plan = {
      targets: [{ key: "/a", name: "alpha" }],
      group: {
        creating: "Team",
        resolve: async () => {
          creations += 1;
          return { groupId: "g1", visibility: "private" };
        },
      },
    };
    const outcome = await runFolderImport(plan, deps(record));
    expect(creations).toBe(1);
    expect(record.progress).toEqual(["0/1 Creating Team", "0/1 alpha"]);
    expect(record.calls).toEqual(["review /a as alpha", "group g1 fresh-/a alpha private false false"]);
    expect(outcome).toMatchObject({ ids: ["g1:s-alpha"], groupId: "g1" });
  });

  it("stops before any skill when the group cannot be made", async () => {
    const record = recorder();
    const outcome = await runFolderImport(
      {
        targets: [{ key: "/a", name: "alpha" }],
        group: {
          creating: "Team",
          resolve: () => Promise.reject(new Error("Could not create the group right now.")),
        },
      },
      deps(record),
    );
    expect(outcome.footerError).toBe("Could not create the group right now.");
    expect(record.calls).toEqual([]);
  });

  it("into a public group, fails skills not reviewed by opening or expiring, and commits the rest with consent", async () => {
    const record = recorder();
    record.stored.set("/opened", review("t-open"));
    record.stored.set("/unopened", review("t-run"));
    record.stored.set("/expiring", review("t-exp", { expiresAt: now + 5 }));
    const outcome = await runFolderImport(
      {
        targets: ["/opened", "/unopened", "/expiring", "/missing"].map((key) => ({ key, name: key.slice(1) })),
        group: { creating: null, resolve: async () => ({ groupId: "pub", visibility: "public" }) },
      },
      deps(record, { opened: new Set(["/opened", "/expiring"]) }),
    );
    expect(record.calls).toEqual(["group pub t-open opened public true false"]);
    expect(outcome.failed).toEqual(["/unopened", "/expiring", "/missing"]);
    expect(record.errors.get("/unopened")).toBe(publicReviewMissing);
    expect(record.errors.get("/expiring")).toBe(publicReviewExpired);
    expect(record.errors.get("/missing")).toBe(publicReviewMissing);
    // Reviews bound for a public group are dropped on failure, so the skill must be opened again.
    expect(record.stored.size).toBe(0);
  });

  it("into a group, a fresh review with findings fails even when the old review's findings were accepted", async () => {
    const record = recorder();
    record.stored.set("/a", review("old", { expiresAt: now + 1, sensitive: { findings: [{ path: ".env" }] } }));
    record.stored.set("/b", review("ok", { sensitive: { findings: [{ path: "key.pem" }] } }));
    const outcome = await runFolderImport(
      {
        targets: [{ key: "/a", name: "alpha" }, { key: "/b", name: "beta" }],
        group: { creating: null, resolve: async () => ({ groupId: "g", visibility: "private" }) },
      },
      deps(record, { accepted: new Set(["old", "ok"]), findings: new Set(["/a"]) }),
    );
    expect(record.errors.get("/a")).toBe(secretNotAccepted);
    expect(record.calls).toEqual(["review /a as alpha", "group g ok beta private false true"]);
    expect(outcome.added).toEqual(["/b"]);
    // Not committed, not public: the fresh review stays for the next attempt.
    expect(record.stored.get("/a")?.reviewToken).toBe("fresh-/a");
  });

  it("a failed commit drops its review so that the next run fetches a fresh one", async () => {
    const record = recorder();
    record.stored.set("/a", review("t-a"));
    const outcome = await runFolderImport({ targets: [{ key: "/a", name: "alpha" }], group: null }, deps(record, { fail: new Set(["t-a"]) }));
    expect(outcome.failed).toEqual(["/a"]);
    expect(record.errors.get("/a")).toBe("name_taken");
    expect(record.stored.has("/a")).toBe(false);
  });
});

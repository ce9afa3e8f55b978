// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { button, cleanup, click, deferred, render, settle } from "../test/render";
import { ConflictReviewDialog } from "./ConflictReviewDialog";
import type { ConflictBridge, ConflictReview } from "./ConflictReviewDialog";
import { EnrollReviewDialog, findingLine } from "./EnrollReviewDialog";

afterEach(cleanup);

const accountText = "# Review\nFocus on correctness.\n";
const localText = "# Review\nFocus on speed.\n";

/** A bridge that answers from a script and records every call. */
function scriptedBridge(review: Partial<ConflictReview> = {}, overrides: Partial<ConflictBridge> = {}) {
  const calls: string[] = [];
  const bridge: ConflictBridge = {
    listSyncConflicts: async (skillId) => {
      calls.push(`list ${skillId}`);
      return { conflicts: [{ conflictId: `c-${skillId}`, createdAt: 1, deviceName: "Laptop", summary: "" }] };
    },
    reviewConflict: async (skillId, conflictId) => {
      calls.push(`review ${skillId} ${conflictId}`);
      return {
        reviewToken: `token-${skillId}`,
        kind: "conflict",
        skillId,
        conflictId,
        canUseAccount: true,
        link: null,
        changes: [{ path: "SKILL.md", change: "changed" }, { path: "notes.md" }],
        ...review,
      };
    },
    readReviewFile: async (token, path) => {
      calls.push(`read-review ${token} ${path}`);
      return { path, size: 1, offset: 0, length: 1, complete: true, executable: false, sha256: "", text: accountText };
    },
    readSkill: async (id) => {
      calls.push(`read-skill ${id}`);
      return { id, text: `local text of ${id}`, revision: "r", contentHash: "", files: [], folder: "", managed: "none" };
    },
    useSyncedVersion: async (skillId, groupId, conflictId) => {
      calls.push(`use-synced ${skillId} ${groupId} ${conflictId}`);
      return { outcome: "used", message: "" };
    },
    applyOperation: async (request) => {
      calls.push(`apply ${request.reviewToken} ${request.choice}`);
      return { ok: true };
    },
    ...overrides,
  };
  return { bridge, calls };
}

function mount(bridge: ConflictBridge, extra: { localText?: string | null; localSkillId?: string | null; cloudSkillId?: string } = {}) {
  const events: string[] = [];
  const element = (cloudSkillId: string) => (
    <ConflictReviewDialog
      open
      cloudSkillId={cloudSkillId}
      skillName="review-pr"
      localText={extra.localText === undefined ? localText : extra.localText}
      localSkillId={extra.localSkillId ?? null}
      bridge={bridge}
      onResolved={(message) => events.push(`resolved ${message}`)}
      onClose={() => events.push("close")}
    />
  );
  const rendered = render(element(extra.cloudSkillId ?? "cloud-1"));
  return { ...rendered, events, show: (id: string) => rendered.rerender(element(id)) };
}

const buttonNames = (container: HTMLElement) =>
  [...container.querySelectorAll(".ws-dialog-actions button")].map((node) => node.textContent);

describe("ConflictReviewDialog", () => {
  it("shows the changed files and the account text against this computer's, and keeps this computer's version", async () => {
    const { bridge, calls } = scriptedBridge();
    const { container, events } = mount(bridge);
    expect(container.textContent).toContain("Comparing both versions…");
    await settle();
    expect(calls).toEqual(["list cloud-1", "review cloud-1 c-cloud-1", "read-review token-cloud-1 SKILL.md"]);
    expect(container.textContent).toContain("Resolve conflict · review-pr");
    expect(container.textContent).toContain("notes.mdchanged");
    expect(container.textContent).toContain("Account version (−) vs this computer (+)");
    expect([...container.querySelectorAll(".sv-diff-row--removed")].map((row) => row.textContent)).toEqual(["−Focus on correctness."]);
    expect(buttonNames(container)).toEqual(["Decide later", "Use account version", "Keep this computer's version"]);

    click(button(container, "Keep this computer's version"));
    await settle();
    expect(calls.at(-1)).toBe("apply token-cloud-1 candidate");
    expect(events).toEqual(["resolved Kept this computer's version of review-pr.", "close"]);
  });

  it.each<[string, Partial<ConflictReview>, string[], string, string]>([
    [
      "repository-linked",
      { link: { repository: "https://github.com/o/r" } },
      ["Decide later", "Use repository version"],
      "use-synced cloud-1 null c-cloud-1",
      "resolved Updated review-pr to the repository's version.",
    ],
    [
      "not linked",
      {},
      ["Decide later", "Use account version", "Keep this computer's version"],
      "apply token-cloud-1 account",
      "resolved Updated review-pr to the account version.",
    ],
  ])("a %s skill offers its choices and takes the account side its own way", async (_name, review, names, call, report) => {
    const { bridge, calls } = scriptedBridge(review);
    const { container, events } = mount(bridge);
    await settle();
    expect(buttonNames(container)).toEqual(names);
    expect(container.textContent).toContain(
      review.link ? "synced one-way from its GitHub repository" : "Choose which version to keep",
    );
    click(button(container, names[1]));
    await settle();
    expect(calls.at(-1)).toBe(call);
    expect(calls.some((line) => line.startsWith(review.link ? "apply" : "use-synced"))).toBe(false);
    expect(events).toEqual([report, "close"]);
  });

  it("offers only Decide later and Keep without canUseAccount", async () => {
    const { bridge } = scriptedBridge({ canUseAccount: false });
    const { container } = mount(bridge);
    await settle();
    expect(buttonNames(container)).toEqual(["Decide later", "Keep this computer's version"]);
  });

  it("says when no conflict remains and reviews nothing", async () => {
    const { bridge, calls } = scriptedBridge({}, { listSyncConflicts: async () => ({ conflicts: [] }) });
    const { container } = mount(bridge);
    await settle();
    expect(container.querySelector("[role=alert]")?.textContent).toBe("No unresolved conflict remains for this skill.");
    expect(calls).toEqual([]);
  });

  it("shows no diff when the account text cannot be read, but still the files and choices", async () => {
    const { bridge } = scriptedBridge({}, { readReviewFile: () => Promise.reject(new Error("gone")) });
    const { container } = mount(bridge);
    await settle();
    expect(container.querySelector(".sv-diff")).toBeNull();
    expect(container.querySelector("[role=alert]")).toBeNull();
    expect(buttonNames(container)).toContain("Keep this computer's version");
  });

  it("drops the load of the previous skill when the id changes during it", async () => {
    const firstList = deferred<{ conflicts: { conflictId: string; createdAt: number; deviceName: string; summary: string }[] }>();
    const { bridge, calls } = scriptedBridge();
    const listed = bridge.listSyncConflicts;
    bridge.listSyncConflicts = (skillId) => (skillId === "cloud-1" ? firstList.promise : listed(skillId));
    const { container, show } = mount(bridge);
    show("cloud-2");
    await settle();
    firstList.resolve({ conflicts: [{ conflictId: "stale", createdAt: 1, deviceName: "", summary: "" }] });
    await settle();
    expect(calls.filter((line) => line.startsWith("review"))).toEqual(["review cloud-2 c-cloud-2"]);
    click(button(container, "Keep this computer's version"));
    await settle();
    expect(calls.at(-1)).toBe("apply token-cloud-2 candidate");
  });

  it("keeps the dialog with the error after a failed choice, and blocks closing while a choice runs", async () => {
    const applying = deferred<unknown>();
    const { bridge } = scriptedBridge({}, { applyOperation: () => applying.promise as Promise<never> });
    const { container, events } = mount(bridge);
    await settle();
    click(button(container, "Use account version"));
    expect(buttonNames(container)).toEqual(["Decide later", "Updating…", "Keep this computer's version"]);
    expect([...container.querySelectorAll("button")].every((node) => node.disabled)).toBe(true);
    click(button(container, "Close conflict review"));
    click(container.querySelector(".ws-overlay")!);
    applying.reject("That skill changed just now. Refresh and try again.");
    await settle();
    expect(events).toEqual([]);
    expect(container.querySelector("[role=alert]")?.textContent).toBe("That skill changed just now. Refresh and try again.");
    expect(container.textContent).toContain("Resolve conflict · review-pr");
    click(button(container, "Close conflict review"));
    expect(events).toEqual(["close"]);
  });

  it("reads this computer's side from the skill itself when the editor holds another file", async () => {
    const { bridge, calls } = scriptedBridge();
    const { container } = mount(bridge, { localText: null, localSkillId: "skill-review" });
    await settle();
    expect(calls).toContain("read-skill skill-review");
    expect([...container.querySelectorAll(".sv-diff-row--added")].map((row) => row.textContent)).toEqual(["+local text of skill-review"]);
  });

  it("shows no diff without a copy on this computer", async () => {
    const { bridge, calls } = scriptedBridge();
    const { container } = mount(bridge, { localText: null, localSkillId: null });
    await settle();
    expect(calls.some((line) => line.startsWith("read-skill"))).toBe(false);
    expect(container.querySelector(".sv-diff")).toBeNull();
    expect(container.textContent).toContain("Changed files");
  });
});

describe("EnrollReviewDialog", () => {
  const review = (sensitive: unknown) => ({
    reviewToken: "t",
    kind: "enroll",
    files: [
      { path: "SKILL.md", size: 1536 },
      { path: "run.sh", size: 12 },
    ],
    totalBytes: 1548,
    sensitive,
  });

  it.each([
    [null, "Start syncing"],
    [{ findings: [] }, "Start syncing"],
    [{ findings: [{ path: "config.env", line: 3, summary: "Looks like an API token", kind: "token" }] }, "Sync anyway"],
  ])("labels the confirm button by the findings (%#)", (sensitive, label) => {
    const { container } = render(
      <EnrollReviewDialog review={review(sensitive)} skillName="deploy" applying={false} error={null} onConfirm={() => {}} onClose={() => {}} />,
    );
    expect(container.querySelector("[role=dialog]")?.getAttribute("aria-label")).toBe("Sync deploy to your account");
    expect(container.textContent).toContain("Sync “deploy” to your account");
    expect(container.textContent).toContain("Files to sync (2 · 1.5 KB)");
    expect(container.textContent).toContain("run.sh12 B");
    expect(button(container, label)).toBeTruthy();
    expect(container.textContent?.includes("Possible sensitive content found")).toBe(label === "Sync anyway");
  });

  it.each([
    [{ path: "a.env", line: 3, summary: "Token", kind: "token" }, "a.env:3 — Token"],
    [{ path: "a.env", line: 0, kind: "token" }, "a.env — token"],
    [{ path: "a.env" }, "a.env — Check file"],
  ])("writes a finding as %j", (finding, line) => {
    expect(findingLine(finding)).toBe(line);
  });

  it("disables both buttons while applying and shows the error", () => {
    const { container } = render(
      <EnrollReviewDialog review={review(null)} skillName="deploy" applying error="Nope." onConfirm={() => {}} onClose={() => {}} />,
    );
    expect(button(container, "Starting sync…").disabled).toBe(true);
    expect(button(container, "Cancel").disabled).toBe(true);
    expect(container.querySelector("[role=alert]")?.textContent).toBe("Nope.");
  });
});

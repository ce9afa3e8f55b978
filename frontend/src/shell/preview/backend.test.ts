import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Bridge } from "../bridgeTypes";
import type { PreviewState } from "../mode";
import { createPreviewBridge } from "./backend";
import { previewDelays } from "./context";
import { createPreviewWorld } from "./world";

const start = Date.UTC(2025, 0, 6, 9, 0, 0);

function preview(state: PreviewState = "default") {
  const world = createPreviewWorld(start);
  const opened: string[] = [];
  const bridge = createPreviewBridge(state, { world, openUrl: (url) => opened.push(url) });
  const updates = vi.fn();
  void bridge.onUpdated(updates);
  return { bridge, world, updates, opened };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(start);
});
afterEach(() => vi.useRealTimers());

/** Settles a call that waits on the preview's timers. */
async function settle<T>(pending: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return pending;
}

describe("snapshot", () => {
  it("hands out deep copies", async () => {
    const { bridge } = preview();
    const first = await bridge.loadSnapshot();
    first.library!.skills!.length = 0;
    first.status!.sync!.paused = true;
    const second = await bridge.loadSnapshot();
    expect(second.library!.skills).toHaveLength(7);
    expect(second.status!.sync!.paused).toBe(false);
  });

  it("never answers in the loading state", async () => {
    const { bridge } = preview("loading");
    const answered = vi.fn();
    void bridge.loadSnapshot().then(answered);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(answered).not.toHaveBeenCalled();
    expect(bridge.isPreview).toBe(true);
  });
});

describe("sign-in", () => {
  it("signs in 1,500 ms later, telling sign-in and update listeners once", async () => {
    const { bridge, updates } = preview("signed-out");
    const finished = vi.fn();
    await bridge.onSignInFinished(finished);
    const attemptId = await bridge.signInStart();
    expect(attemptId).toBe("preview-1");
    await vi.advanceTimersByTimeAsync(previewDelays.signIn - 1);
    expect(finished).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(finished).toHaveBeenCalledWith({ attemptId: "preview-1", state: "complete" });
    expect(updates).toHaveBeenCalledTimes(1);
    expect((await bridge.loadSnapshot()).status!.account!.signedIn).toBe(true);
  });

  it("never finishes an attempt that was cancelled or replaced", async () => {
    const { bridge, updates } = preview("signed-out");
    const finished = vi.fn();
    await bridge.onSignInFinished(finished);
    await bridge.signInStart();
    await vi.advanceTimersByTimeAsync(1000);
    await bridge.signInCancel();
    await vi.advanceTimersByTimeAsync(5000);
    expect(finished).not.toHaveBeenCalled();
    expect(updates).not.toHaveBeenCalled();
    expect((await bridge.loadSnapshot()).status!.account!.signedIn).toBe(false);

    await bridge.signInStart();
    await vi.advanceTimersByTimeAsync(1000);
    const second = await bridge.signInStart();
    await vi.advanceTimersByTimeAsync(5000);
    expect(finished.mock.calls).toEqual([[{ attemptId: second, state: "complete" }]]);
  });

  it("adds the granted scope once after an approval", async () => {
    const { bridge } = preview();
    const finished = vi.fn();
    await bridge.onSignInFinished(finished);
    expect(await bridge.authUpgradeStart("publishing")).toBe("preview-upgrade-1");
    await bridge.authUpgradeStart("publishing");
    await vi.advanceTimersByTimeAsync(previewDelays.approval);
    const scopes = (await bridge.loadSnapshot()).status!.account!.scopes!;
    expect(scopes.filter((scope) => scope === "skills:publish")).toHaveLength(1);
    expect(finished).toHaveBeenCalledTimes(2);
  });

  it("signs out into the signed-out world", async () => {
    const { bridge, updates } = preview();
    await bridge.signOut();
    const snapshot = await bridge.loadSnapshot();
    expect(snapshot.status!.account!.signedIn).toBe(false);
    expect(snapshot.follows!.groups).toEqual([]);
    expect(updates).toHaveBeenCalledTimes(1);
  });
});

describe("skills and files", () => {
  it("reads the sample skill with fresh revision ids and an unknown skill as untitled", async () => {
    const { bridge } = preview();
    const skill = await bridge.readSkill("skill-review-pr");
    expect(skill.files.map((file) => file.path)).toEqual(["SKILL.md", "checklist.md", "scripts/diff-summary.sh"]);
    expect(skill.files.find((file) => file.path.endsWith(".sh"))!.executable).toBe(true);
    expect(skill.revision).toBe("preview-rev-2");
    expect(skill.contentHash).toBe(skill.revision);
    expect(skill.text).toContain("Focus on **correctness**");
    const unknown = await bridge.readSkill("nope");
    expect(unknown.text).toContain("name: untitled-skill");
    expect(unknown).toMatchObject({ folder: "~/.corvane/skills/untitled-skill", managed: "none" });
  });

  it("puts each different saved text at the front of the history, and none for the same text", async () => {
    const { bridge, updates } = preview();
    const before = await bridge.listSkillRevisions("skill-sql-safety");
    expect(before.revisions).toHaveLength(2);
    const original = (await bridge.readSkill("skill-sql-safety")).text;
    const first = await bridge.saveSkill({ id: "skill-sql-safety", text: "one", expectedRevision: "x" });
    await bridge.saveSkill({ id: "skill-sql-safety", text: "two", expectedRevision: first.revision });
    await bridge.saveSkill({ id: "skill-sql-safety", text: "two", expectedRevision: "whatever" });
    const history = (await bridge.listSkillRevisions("skill-sql-safety")).revisions;
    expect(history).toHaveLength(4);
    expect((await bridge.readSkillRevision("skill-sql-safety", history[0].revisionId)).text).toBe("one");
    expect((await bridge.readSkillRevision("skill-sql-safety", history[1].revisionId)).text).toBe(original);
    expect(updates).toHaveBeenCalledTimes(3);
  });

  it("keeps only the review sample's oldest history different from its text", async () => {
    const { bridge } = preview();
    const review = await bridge.readSkill("skill-review-pr");
    const [recent] = (await bridge.listSkillRevisions("skill-review-pr")).revisions;
    const text = (await bridge.readSkillRevision("skill-review-pr", recent.revisionId)).text;
    expect(text).not.toBe(review.text);
    expect(text).toContain("Focus on correctness and clarity");
  });

  it("moves, removes and removes folders of files", async () => {
    const { bridge } = preview();
    await bridge.saveSkillFile({ id: "skill-review-pr", path: "notes/a.md", text: "A" });
    await bridge.saveSkillFile({ id: "skill-review-pr", path: "notes/b.md", base64: "Qg==" });
    expect((await bridge.readSkillFile("skill-review-pr", "notes/b.md")).text).toBe("");
    await bridge.renameSkillFile("skill-review-pr", "notes/a.md", "moved.md");
    expect((await bridge.readSkillFile("skill-review-pr", "moved.md")).text).toBe("A");
    await bridge.removeSkillFolder("skill-review-pr", "notes//");
    await bridge.removeSkillFile("skill-review-pr", "checklist.md");
    const files = (await bridge.readSkill("skill-review-pr")).files.map((file) => file.path);
    expect(files).toEqual(["SKILL.md", "scripts/diff-summary.sh", "moved.md"]);
  });

  it("creates a skill at the front of the library by the creation rule", async () => {
    const { bridge } = preview();
    const created = await bridge.createSkill({ name: "  My New Skill!! ", agents: ["codex"] });
    expect(created).toEqual({ id: `skill-my-new-skill-${start}`, folder: "C:\\Users\\Sample\\.agents\\skills\\my-new-skill" });
    const [first] = (await bridge.loadSnapshot()).library!.skills!;
    expect(first).toMatchObject({
      id: created.id,
      name: "my-new-skill",
      summary: "Describe when agents should use this skill",
      fingerprint: "fp-my-new-skill",
      agentAvailability: {
        claude: { state: "off", detail: "Turned off", canChange: true },
        codex: { state: "on", detail: "Enabled in Codex", canChange: true },
      },
    });
    expect((await bridge.readSkill(created.id)).text).toBe(
      "---\nname: my-new-skill\ndescription: Describe when agents should use this skill\n---\n\n# my-new-skill\n",
    );
  });

  it("renames and duplicates, rewriting the name line", async () => {
    const { bridge } = preview();
    await bridge.renameSkill({ id: "skill-sql-safety", name: "SQL Guard" });
    expect((await bridge.readSkill("skill-sql-safety")).text).toMatch(/^---\nname: sql-guard\n/);
    const copy = await bridge.duplicateSkill({ id: "skill-sql-safety", name: "" });
    const text = (await bridge.readSkill(copy.id)).text;
    expect(text).toMatch(/^---\nname: sql-guard-copy\n/);
    const skills = (await bridge.loadSnapshot()).library!.skills!;
    expect(skills[0]).toMatchObject({ name: "sql-guard-copy", agents: ["claude", "codex"] });
  });

  it("turns every configured agent off and locked when a skill is deactivated", async () => {
    const { bridge } = preview();
    const reply = await settle(bridge.setSkillActive({ kind: "personal", skillId: "skill-claude-notes", active: false }));
    expect(reply).toEqual({ fingerprint: "fp-claude-notes" });
    const skill = (await bridge.loadSnapshot()).library!.skills!.find((s) => s.id === "skill-claude-notes")!;
    expect(skill.active).toBe(false);
    expect(skill.agents).toEqual([]);
    expect(skill.agentAvailability!.claude).toEqual({
      state: "off",
      detail: "This skill is inactive on this computer. Activate it to make it available to your agents.",
      canChange: false,
    });
    expect(skill.agentAvailability!.codex.state).toBe("not_configured");
  });

  it("gives a skill its agents back when it is activated again", async () => {
    const { bridge } = preview();
    const before = (await bridge.loadSnapshot()).library!.skills!.find((s) => s.id === "skill-review-pr")!;
    await settle(bridge.setSkillActive({ kind: "personal", skillId: "skill-review-pr", active: false }));
    await settle(bridge.setSkillActive({ kind: "personal", skillId: "skill-review-pr", active: false }));
    await settle(bridge.setSkillActive({ kind: "personal", skillId: "skill-review-pr", active: true }));
    const after = (await bridge.loadSnapshot()).library!.skills!.find((s) => s.id === "skill-review-pr")!;
    expect(after.active).toBe(true);
    expect(after.agents).toEqual(before.agents);
    expect(after.agentAvailability).toEqual(before.agentAvailability);
  });

  it("answers null for a group activation and switches the library copy", async () => {
    const { bridge } = preview();
    const reply = await settle(bridge.setSkillActive({ kind: "group", skillId: "gskill-style", groupId: "group-eng", active: false }));
    expect(reply).toBeNull();
    const skills = (await bridge.loadSnapshot()).library!.skills!;
    expect(skills.find((s) => s.name === "team-style")!.active).toBe(false);
  });

  it("switches group agents by the list sent and personal agents one by one", async () => {
    const { bridge } = preview();
    await settle(
      bridge.setSkillAgent({ kind: "group", skillId: "gskill-incident", groupId: "group-ops", agentId: "codex", enabled: true, groupAgents: ["codex"] }),
    );
    await settle(bridge.setSkillAgent({ kind: "personal", skillId: "skill-local-scratch", agentId: "codex", enabled: true }));
    const snapshot = await bridge.loadSnapshot();
    const ops = snapshot.follows!.groups!.find((g) => g.groupId === "group-ops")!;
    expect(ops.skills![0].agents).toEqual({ claude: false, codex: true, antigravity: false });
    const scratch = snapshot.library!.skills!.find((s) => s.id === "skill-local-scratch")!;
    expect(scratch.agentAvailability!.codex).toEqual({ state: "on", detail: "Enabled in codex", canChange: true });
    expect(scratch.agents).toContain("codex");
  });

  it("switches an agent for all active skills that may change it", async () => {
    const { bridge } = preview();
    const result = await bridge.setAgentForAll("codex", false);
    expect(result.changed.map((c) => c.id)).toEqual(["skill-review-pr", "skill-sql-safety"]);
    expect(result.alreadyInState).toBe(1);
    expect(result.skipped).toEqual([]);
  });

  it("restores a removed skill once", async () => {
    const { bridge } = preview();
    const created = await bridge.restoreRemovedSkill("removed-old-release-notes");
    expect(created.folder).toBe("C:\\Users\\Sample\\.agents\\skills\\release-notes");
    expect((await bridge.listRemovedSkills()).items).toEqual([]);
  });
});

describe("sync, review and import", () => {
  it("records a sync 450 ms later and pauses in place", async () => {
    const { bridge, updates } = preview();
    const done = bridge.syncNow();
    await vi.advanceTimersByTimeAsync(previewDelays.syncNow);
    await done;
    expect((await bridge.loadSnapshot()).status!.sync!.lastCompletedAt).toBe(start + previewDelays.syncNow);
    await bridge.syncPause();
    expect((await bridge.loadSnapshot()).status!.sync).toMatchObject({ paused: true, userPaused: true });
    expect(updates).toHaveBeenCalledTimes(2);
  });

  it("lists a conflict only for a skill in conflict and resolves it with the account's text", async () => {
    const { bridge } = preview("attention");
    expect((await bridge.listSyncConflicts("cloud-sql-safety")).conflicts).toEqual([]);
    const [conflict] = (await bridge.listSyncConflicts("cloud-review-pr")).conflicts;
    expect(conflict).toMatchObject({ conflictId: "conflict-cloud-review-pr", createdAt: start - 14 * 60_000 });
    const review = await bridge.reviewConflict("cloud-review-pr", conflict.conflictId);
    const account = await bridge.readReviewFile(review.reviewToken, "SKILL.md");
    expect(account.text).toContain("security boundaries, and rollback safety");
    expect(account.sha256).toBe("preview-account-sha");
    expect(await bridge.applyOperation({ reviewToken: review.reviewToken, choice: "account" })).toEqual({
      skillId: "cloud-review-pr",
      resolved: true,
    });
    expect((await bridge.readSkill("skill-review-pr")).text).toBe(account.text);
    const record = (await bridge.loadSnapshot()).status!.sync!.skills!.find((s) => s.skillId === "cloud-review-pr");
    expect(record!.status).toBe("installed");
  });

  it("enrols a local skill into sync", async () => {
    const { bridge } = preview();
    const review = await bridge.reviewEnrollSkill("skill-local-scratch");
    expect(review).toMatchObject({ kind: "enroll", localId: "skill-local-scratch", sensitive: null, ignored: [] });
    expect(review.expiresAt).toBe(start / 1000 + 300);
    expect(await bridge.applyOperation({ reviewToken: review.reviewToken })).toEqual({
      skillId: "skill-local-scratch",
      queued: true,
    });
    const snapshot = await bridge.loadSnapshot();
    expect(snapshot.library!.skills!.find((s) => s.id === "skill-local-scratch")!.cloudSkillId).toBe("cloud-local-scratch");
    expect(snapshot.status!.sync!.skills!.at(-1)).toMatchObject({ skillId: "cloud-local-scratch", status: "installed" });
    expect(await bridge.applyOperation({ reviewToken: review.reviewToken })).toEqual({ ok: true });
  });

  it("refuses a folder whose name a personal skill holds unless asked to allow it", async () => {
    const { bridge } = preview();
    const request = { path: "/Users/Sample/Desktop/Deploy-Check", agents: ["claude"] };
    await expect(bridge.reviewImportFolder(request)).rejects.toThrow("deploy-check already exists; choose another name");
    const review = await bridge.reviewImportFolder({ ...request, allowExisting: true });
    expect(review).toMatchObject({ slug: "deploy-check", nameTaken: true, destination: "/Users/Sample/.agents/skills/deploy-check" });
    expect(review.files!.map((f) => [f.path, f.executable])).toEqual([
      ["SKILL.md", false],
      ["scripts/verify-deploy.sh", true],
    ]);
    const created = await bridge.applyOperation({ reviewToken: review.reviewToken, name: "  shipped " });
    expect(created).toMatchObject({ folder: "C:\\Users\\Sample\\.agents\\skills\\shipped" });
  });

  it("discovers the sample repository listing or a single folder", async () => {
    const { bridge } = preview();
    const listing = await bridge.discoverGitHubSkills({ repository: "https://github.com/acme/skills/tree/dev/skills" });
    expect(listing).toMatchObject({ repository: "https://github.com/acme/skills", folder: "skills", ref: "dev" });
    expect(listing!.skills).toHaveLength(12);
    expect(listing!.skills[0]).toEqual({ folder: "skills/architect", name: "architect", fileCount: 1, totalBytes: 1240 });
    const single = await bridge.discoverGitHubSkills({ repository: "acme/skills", folder: "/tools/lint/ ", gitRef: " v1 " });
    expect(single).toMatchObject({ folder: "tools/lint", ref: "v1", skills: [{ folder: "tools/lint", name: "lint", fileCount: 1 }] });
    await expect(bridge.discoverGitHubSkills({ repository: "not a repo" })).rejects.toThrow(
      "Enter a GitHub repository, folder, or SKILL.md URL.",
    );
  });

  it("reviews a GitHub import with its five extra files and applies it", async () => {
    const { bridge } = preview();
    const review = await bridge.reviewImportGitHub({ repository: "acme/tools", folder: "skills/Review PR", agents: ["codex"] });
    expect(review).toMatchObject({ kind: "importGitHub", repository: "https://github.com/acme/tools", ref: "main" });
    expect(review.files!.map((f) => f.path)).toEqual([
      "SKILL.md",
      "checklist.md",
      "references/performance.md",
      "references/security.md",
      "scripts/check.sh",
      "templates/review-comment.md",
    ]);
    expect(review.files![0].sha256).toBe("preview-sha-skill");
    expect(review.destination).toBe("C:\\Users\\Sample\\.agents\\skills\\review-pr");
    const shared = await bridge.reviewSharedSkillLink({ link: "https://github.com/acme/x/tree/main/architect", agents: [], name: "ignored" });
    expect(shared.files!.map((f) => f.path)).toEqual(["SKILL.md"]);
  });

  it("inspects a community skill and imports it from the hosted review", async () => {
    const { bridge } = preview();
    const inspection = await bridge.inspectPublicSkill({ releaseId: "rel-2" });
    expect(inspection).toMatchObject({ inspectionId: "preview-inspect-rel-2", complete: true, release: { slug: "changelog-writer" } });
    const file = await bridge.readPublicInspectFile(inspection.inspectionId, "SKILL.md");
    expect(file.text).toContain("# changelog-writer");
    const review = await bridge.reviewHostedImport({ inspectionId: inspection.inspectionId, root: "/skills", name: "changelog" });
    expect(review).toMatchObject({ kind: "hostedImport", destination: "/skills/changelog" });
    const created = await bridge.applyOperation({ reviewToken: review.reviewToken });
    const skill = (await bridge.loadSnapshot()).library!.skills!.find((s) => s.id === created.id)!;
    expect(skill.summary).toBe("Imported from community (Sample Publisher B)");
  });

  it("suggests a group name from the dropped folder", async () => {
    const { bridge } = preview();
    expect((await bridge.discoverLocalFolders(["/home/me/team_shared-skills"])).suggestedGroupName).toBe("Team Shared Skills");
    expect((await bridge.discoverLocalFolders([])).roots).toEqual(["/Users/Sample/Desktop/sample-skills"]);
  });
});

describe("groups", () => {
  it("refuses a public group without consent and a changed visibility", async () => {
    const { bridge } = preview();
    const { group } = await bridge.createGroup({ name: " Public Docs ", visibility: "public" });
    await expect(bridge.createGroupSkill({ groupId: group.groupId, name: "x" })).rejects.toThrow(
      "This group is public, so the skill becomes public too; confirm to continue.",
    );
    await expect(bridge.createGroupSkill({ groupId: group.groupId, expectedVisibility: "private" })).rejects.toThrow(
      "This group is now public; review again before adding.",
    );
    await expect(bridge.createGroupSkill({ groupId: "missing" })).rejects.toThrow("Group not found.");
    const created = await bridge.createGroupSkill({ groupId: group.groupId, name: "Style Guide", publicConsent: true });
    expect(created.installName).toBe("style-guide");
    await expect(bridge.createGroupSkill({ groupId: group.groupId, name: "STYLE guide", publicConsent: true })).rejects.toThrow(
      "style-guide already exists in this group; choose another name",
    );
    const skills = (await bridge.loadSnapshot()).library!.skills!;
    expect(skills.at(-1)).toMatchObject({ id: `${group.groupId}:${created.skillId}`, managed: "follow", statusDetail: "Synced with Public Docs" });
  });

  it("unfollows a group with its skills and makes invites", async () => {
    const { bridge } = preview();
    const invite = await bridge.createGroupInvite("group-eng");
    expect(invite.invite.inviteId).toMatch(/^inv-up-eng-[0-9a-z]{4}$/);
    expect(invite.invite).toMatchObject({ role: "member", status: "open", reusable: true });
    await bridge.unfollowGroup("group-eng");
    const snapshot = await bridge.loadSnapshot();
    expect(snapshot.follows!.groups!.map((g) => g.groupId)).toEqual(["group-ops"]);
    expect(snapshot.library!.skills!.some((s) => s.name === "team-style")).toBe(false);
  });

  it("accepts group file changes with the next version", async () => {
    const { bridge } = preview();
    const change = { groupId: "g", skillId: "s", path: "a.md", expectedVersion: 4, expectedRevisionId: "r4", membershipVersion: 1, expectedVisibility: "private" };
    expect(await bridge.editGroupSkillFile({ ...change, contentBase64: "" })).toEqual({
      outcome: "accepted",
      head: { skillId: "s", installName: "preview", version: 5, currentRevisionId: "r4" },
    });
  });
});

describe("account, devices and the application", () => {
  it("revokes a device and reviews a hub by its host name", async () => {
    const { bridge } = preview();
    await bridge.revokeDevice("dev-mini");
    const devices = (await bridge.listDevices()).items;
    expect(devices.map((d) => d.status)).toEqual(["active", "revoked", "active"]);
    expect(devices[0].lastSeenAt).toBe(start - 30_000);
    expect((await bridge.inspectHubPairing(" admin@hub.example ")).hubName).toBe("hub.example Hub");
    expect((await bridge.inspectHubPairing("hub")).hubName).toBe("hub Hub");
  });

  it("stores a GitHub token status only for a non-blank token", async () => {
    const { bridge } = preview();
    expect(await bridge.githubTokenSet("   ")).toEqual({ stored: false, login: "sample-user" });
    expect(await bridge.githubTokenSet("ghp_x")).toEqual({ stored: true, login: "sample-user" });
    expect(await bridge.githubTokenClear()).toEqual({ stored: false, login: null });
  });

  it("turns background sync off in the snapshot's service record", async () => {
    const { bridge } = preview();
    expect(await bridge.setLaunchAtSignin(false)).toEqual({
      available: true,
      installed: false,
      ownedByThisApp: false,
      running: false,
      otherOwner: null,
    });
    expect((await bridge.loadSnapshot()).service!.installed).toBe(false);
  });

  it("opens external addresses through the page and answers the window commands with nothing", async () => {
    const { bridge, opened } = preview();
    await bridge.openExternalUrl("https://corvane.app/library");
    expect(opened).toEqual(["https://corvane.app/library"]);
    expect(await bridge.checkForUpdate()).toBeNull();
    expect(await bridge.takePendingDeepLink()).toBeNull();
    await expect(bridge.resizePopover(300)).resolves.toBeUndefined();
  });

  it("ends an update subscription and keeps the other events silent", async () => {
    const { bridge } = preview();
    const updates = vi.fn();
    const end = await bridge.onUpdated(updates);
    await bridge.runRecovery();
    end();
    await bridge.runRecovery();
    expect(updates).toHaveBeenCalledTimes(1);
    const events: (keyof Bridge)[] = [
      "onPopoverOpened",
      "onOpenSkill",
      "onOpenSettings",
      "onUpdateAvailable",
      "onNavigate",
      "onDeepLink",
      "onRuntimeSwitching",
      "onDragDrop",
    ];
    for (const event of events) {
      const unsubscribe = await (bridge[event] as (cb: () => void) => Promise<() => void>)(() => {});
      expect(() => unsubscribe()).not.toThrow();
    }
  });
});

describe("update offer", () => {
  it.each([
    ["the query's offer reaches each listener once", { version: "2.0.0", notes: null }, false, [[{ version: "2.0.0", notes: null }]]],
    ["no offer without the query", null, false, []],
    ["a listener gone before the event hears nothing", { version: "2.0.0", notes: null }, true, []],
  ])("%s", async (_, updateOffer, unsubscribeAtOnce, heard) => {
    const bridge = createPreviewBridge("default", { world: createPreviewWorld(start), updateOffer });
    const listener = vi.fn();
    const unsubscribe = await bridge.onUpdateAvailable(listener);
    if (unsubscribeAtOnce) unsubscribe();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(listener.mock.calls).toEqual(heard);
  });
});

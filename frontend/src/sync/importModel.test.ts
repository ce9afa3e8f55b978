import { describe, expect, it } from "vitest";
import type { FollowedGroup, LibrarySkill } from "../shell/snapshot";
import type { CreatedGroup } from "../shell/groupsTypes";
import {
  describeDestination,
  destinationBlocked,
  destinationTriggerLabel,
  findingPlace,
  grantToRequest,
  groupsUserCanEdit,
  importAgentChoices,
  importAgentDiff,
  isReviewExpired,
  isRunnableScript,
  repositoryLabel,
  resolveDestination,
  reviewedSkillMeta,
  folderNameNote,
  slugifyName,
  sortReviewFiles,
  takenNames,
} from "./importModel";
import type { DestinationSummary, FolderNameNote, ImportDestination, ImportMode } from "./importModel";

const group = (groupId: string, name: string, visibility: string, role: string, installNames: string[] = []): FollowedGroup => ({
  groupId,
  name,
  visibility,
  role,
  skills: installNames.map((installName, index) => ({ skillId: `${groupId}-${index}`, installName })),
});

const engineering = group("g-eng", "Engineering", "private", "owner", ["Review-PR", "deploy"]);
const commons = group("g-pub", "Commons", "public", "publisher", ["lint"]);
const readers = group("g-read", "Readers", "private", "member", ["notes"]);
const editable = groupsUserCanEdit([engineering, readers, commons]);

describe("groupsUserCanEdit", () => {
  it("keeps owners and publishers in snapshot order", () => {
    expect(editable.map((entry) => entry.groupId)).toEqual(["g-eng", "g-pub"]);
    expect(groupsUserCanEdit(undefined)).toEqual([]);
  });
});

describe("describeDestination", () => {
  const personal: ImportDestination = { kind: "personal" };
  const existing: ImportDestination = { kind: "group", groupId: "g-eng" };
  const existingPublic: ImportDestination = { kind: "group", groupId: "g-pub" };
  const gone: ImportDestination = { kind: "group", groupId: "g-read" };
  const newPrivate: ImportDestination = { kind: "new-group", name: "  Platform ", visibility: "private" };
  const newPublic: ImportDestination = { kind: "new-group", name: "Open tools", visibility: "public" };
  const newBlank: ImportDestination = { kind: "new-group", name: "   ", visibility: "private" };

  type Account = "signed-out" | "no-grants" | "edit-only" | "both";
  const account = (which: Account) => ({
    signedIn: which !== "signed-out",
    hasGroupEditGrant: which === "edit-only" || which === "both",
    hasGroupManageGrant: which === "both",
  });
  const describe_ = (destination: ImportDestination, mode: ImportMode, count: number, who: Account = "both", singleName?: string) =>
    describeDestination({ destination, editableGroups: editable, count, mode, singleName, website: "corvane.app", ...account(who) });

  it.each<[string, ImportDestination, ImportMode, number, string | undefined, string, string, string]>([
    ["personal, create", personal, "create", 1, undefined, "Personal library", "Create skill", "Creating…"],
    ["personal, one unnamed import", personal, "import", 1, undefined, "Personal library", "Add to library", "Adding…"],
    ["personal, one named import", personal, "import", 1, " review-pr ", "Personal library", "Add review-pr", "Adding…"],
    ["personal, three imports", personal, "import", 3, "ignored", "Personal library", "Add 3 skills to library", "Adding…"],
    ["private group, create", existing, "create", 1, undefined, "Engineering", "Create in Engineering", "Creating…"],
    ["private group, one import", existing, "import", 1, undefined, "Engineering", "Add to Engineering", "Adding…"],
    ["private group, three imports", existing, "import", 3, undefined, "Engineering", "Add 3 to Engineering", "Adding…"],
    ["public group, create", existingPublic, "create", 1, undefined, "Commons", "Create in public group", "Creating…"],
    ["public group, one import", existingPublic, "import", 1, undefined, "Commons", "Add to public group", "Adding…"],
    ["public group, two imports", existingPublic, "import", 2, undefined, "Commons", "Add 2 to public group", "Adding…"],
    ["group not editable", gone, "import", 2, undefined, "group", "Choose a group", "Adding…"],
    ["new private group, create", newPrivate, "create", 1, undefined, "Platform", "Create group & skill", "Creating group…"],
    ["new private group, one import", newPrivate, "import", 1, undefined, "Platform", "Create group & add", "Creating group…"],
    ["new private group, four imports", newPrivate, "import", 4, undefined, "Platform", "Create group & add 4 skills", "Creating group…"],
    ["new public group, create", newPublic, "create", 1, undefined, "Open tools", "Create public group & skill", "Creating group…"],
    ["new public group, imports", newPublic, "import", 5, undefined, "Open tools", "Create public group & add", "Creating group…"],
    ["new group without a name", newBlank, "create", 1, undefined, "New group", "Create group & skill", "Creating group…"],
  ])("%s", (_name, destination, mode, count, singleName, targetName, ctaLabel, ctaBusyLabel) => {
    const summary = describe_(destination, mode, count, "both", singleName);
    expect([summary.targetName, summary.ctaLabel, summary.ctaBusyLabel]).toEqual([targetName, ctaLabel, ctaBusyLabel]);
  });

  const flags = (summary: DestinationSummary) => ({
    isGroup: summary.isGroup,
    isPublic: summary.isPublic,
    signIn: summary.needsSignIn,
    edit: summary.needsGroupEditingGrant,
    manage: summary.needsGroupManageGrant,
    noName: summary.missingNewGroupName,
    noGroup: summary.missingExistingGroup,
  });
  const none = { signIn: false, edit: false, manage: false, noName: false, noGroup: false };

  it.each<[string, ImportDestination, Account, Partial<ReturnType<typeof flags>>, string | null]>([
    ["personal needs nothing, even signed out", personal, "signed-out", { isGroup: false, isPublic: false }, null],
    ["a group signed out needs sign-in only", existing, "signed-out", { isGroup: true, signIn: true }, null],
    ["a group without the editing grant asks for it", existing, "no-grants", { edit: true }, "groupEditing"],
    ["a group with the editing grant is ready", existing, "edit-only", {}, null],
    ["a new group without grants asks to manage first", newPrivate, "no-grants", { edit: true, manage: true }, "groupManagement"],
    ["a new group with editing asks to manage", newPrivate, "edit-only", { manage: true }, "groupManagement"],
    ["a new group with both grants is ready", newPrivate, "both", {}, null],
    ["a new group signed out needs sign-in, no grant", newPrivate, "signed-out", { signIn: true }, null],
    ["a blank new group name is missing", newBlank, "both", { noName: true }, null],
    ["a group no longer editable is missing", gone, "both", { noGroup: true }, null],
    ["a public group is public", existingPublic, "both", { isPublic: true }, null],
    ["a new public group is public", newPublic, "both", { isPublic: true }, null],
  ])("%s", (_name, destination, who, expected, grant) => {
    const summary = describe_(destination, "import", 1, who);
    const want = { ...none, isGroup: destination.kind !== "personal", isPublic: false, ...expected };
    expect(flags(summary)).toEqual(want);
    expect(grantToRequest(summary)).toBe(grant);
    const blocked = want.signIn || want.edit || want.manage || want.noName || want.noGroup;
    expect(destinationBlocked(summary)).toBe(blocked);
  });

  it.each<[ImportDestination, number, string | null]>([
    [existingPublic, 1, "Commons is public. Anyone on corvane.app can view and install this skill once added."],
    [existingPublic, 3, "Commons is public. Anyone on corvane.app can view and install these skills once added."],
    [newPublic, 1, "Open tools will be created as a public group. Anyone on corvane.app can view and install this skill."],
    [newPublic, 2, "Open tools will be created as a public group. Anyone on corvane.app can view and install these skills."],
    [existing, 1, null],
    [newPrivate, 1, null],
    [personal, 1, null],
  ])("public warning of %j for %i skills", (destination, count, warning) => {
    expect(describe_(destination, "import", count).publicWarning).toBe(warning);
  });

  it("points at the editable group it names", () => {
    expect(describe_(existing, "import", 1).targetGroup?.groupId).toBe("g-eng");
    expect(describe_(gone, "import", 1).targetGroup).toBeNull();
  });
});

describe("destinationTriggerLabel", () => {
  it.each<[ImportDestination, string]>([
    [{ kind: "personal" }, "Personal library"],
    [{ kind: "group", groupId: "g-eng" }, "Engineering"],
    [{ kind: "group", groupId: "g-read" }, "Choose group"],
    [{ kind: "new-group", name: " Platform ", visibility: "private" }, "Platform (New)"],
    [{ kind: "new-group", name: " ", visibility: "public" }, "New group (New)"],
  ])("%j → %s", (destination, label) => {
    expect(destinationTriggerLabel(destination, editable)).toBe(label);
  });
});

describe("takenNames", () => {
  const skill = (folder: string, name: string, extra: Partial<LibrarySkill> = {}): LibrarySkill => ({
    id: folder,
    folder,
    name,
    managed: "none",
    ...extra,
  });
  const skills = [
    skill("/home/a/.skills/review-pr/", "Review PR"),
    skill("C:\\skills\\Deploy_Tool", "Ship it!"),
    skill("/home/a/.skills/plugin-thing", "Plugin thing", { managed: "plugin" }),
    skill("/home/a/.skills/group-copy", "Group copy", { source: { kind: "group", groupId: "g-eng" } }),
    skill("/home/a/.skills/agent-one", "Agent one", { managed: "agent" }),
  ];

  it.each<[string, ImportDestination, string[]]>([
    [
      "personal: folder and name slugs, without plugin-managed and group skills",
      { kind: "personal" },
      ["review-pr", "deploy-tool", "ship-it", "agent-one"],
    ],
    ["an editable group: its install names lower-cased", { kind: "group", groupId: "g-eng" }, ["review-pr", "deploy"]],
    ["a group not editable: nothing", { kind: "group", groupId: "g-read" }, []],
    ["a new group: nothing", { kind: "new-group", name: "x", visibility: "private" }, []],
  ])("%s", (_name, destination, names) => {
    expect([...takenNames(destination, skills, editable)].sort()).toEqual([...names].sort());
  });
});

describe("slugifyName", () => {
  it.each<[string, string]>([
    ["Review PR!", "review-pr"],
    ["  --Deploy__to   prod--  ", "deploy-to-prod"],
    ["v2.0 notes", "v2-0-notes"],
    ["Ünïcödé Straße", "ünïcödé-straße"],
    ["日本語 スキル", "日本語-スキル"],
    ["Привет, мир", "привет-мир"],
    ["١٢٣ numbers", "١٢٣-numbers"],
    ["!!! ... ???", ""],
    ["", ""],
    ["😀 🎉", ""],
    // Cut as the engine cuts: at 64 characters (and 200 bytes), between characters, never ending in "-".
    ["a".repeat(70) + " b", "a".repeat(64)],
    ["a".repeat(63) + " b", "a".repeat(63)],
    ["x".repeat(80), "x".repeat(64)],
    ["語".repeat(70), "語".repeat(64)],
    ["𝒜".repeat(70), "𝒜".repeat(50)],
  ])("%j → %j", (text, slug) => {
    expect(slugifyName(text)).toBe(slug);
  });
});

describe("folderNameNote", () => {
  it.each<[string, FolderNameNote]>([
    ["  ", { kind: "blank" }],
    ["review-pr", { kind: "same", slug: "review-pr" }],
    ["Review PR", { kind: "changed", slug: "review-pr", cut: false }],
    ["x".repeat(65), { kind: "changed", slug: "x".repeat(64), cut: true }],
    ["🚀", { kind: "unusable", text: "Enter a name containing letters or numbers." }],
  ])("%j", (name, note) => {
    expect(folderNameNote(name)).toEqual(note);
  });
});

describe("importAgentChoices and importAgentDiff", () => {
  const agent = (id: string, configured = true) => ({ id, name: id, configured, reloadHint: "", supportsGroupToggle: true, skillsDir: "" });

  it("offers the configured agents but Cursor, in catalogue order", () => {
    const offered = importAgentChoices([agent("pi"), agent("cursor"), agent("claude"), agent("grok", false), agent("codex")]);
    expect(offered.map((entry) => entry.id)).toEqual(["pi", "claude", "codex"]);
    expect(importAgentChoices(undefined)).toEqual([]);
  });

  const offered = ["claude", "pi", "codex", "grok"];
  it.each<[string, string[], string[], { rpcAgents: string[]; toEnable: string[]; toDisable: string[] }]>([
    ["a new skill: engine agents go with the request, the rest after", ["grok", "claude", "pi"], [], {
      rpcAgents: ["claude"],
      toEnable: ["claude", "pi", "grok"],
      toDisable: [],
    }],
    ["after creation with the rpc agents applied", ["pi", "claude"], ["claude"], {
      rpcAgents: ["claude"],
      toEnable: ["pi"],
      toDisable: [],
    }],
    ["the engine applied an agent the user did not choose", ["pi"], ["claude", "codex"], {
      rpcAgents: [],
      toEnable: ["pi"],
      toDisable: ["claude", "codex"],
    }],
    ["agents outside the offered list are ignored", ["cursor", "codex"], ["cursor", "codex"], {
      rpcAgents: ["codex"],
      toEnable: [],
      toDisable: [],
    }],
    ["nothing selected, nothing applied", [], [], { rpcAgents: [], toEnable: [], toDisable: [] }],
  ])("%s", (_name, selected, applied, diff) => {
    expect(importAgentDiff(selected, offered, applied)).toEqual(diff);
  });
});

describe("sortReviewFiles", () => {
  it("puts SKILL.md first in any case, then paths by locale without case or accents", () => {
    const files = ["scripts/run.sh", "b.md", "Skill.md", "Zeta.md", "alpha.md", "Éclair.md", "assets/logo.png"].map((path) => ({ path }));
    expect(sortReviewFiles(files).map((file) => file.path)).toEqual([
      "Skill.md",
      "alpha.md",
      "assets/logo.png",
      "b.md",
      "Éclair.md",
      "scripts/run.sh",
      "Zeta.md",
    ]);
    expect(files[0].path).toBe("scripts/run.sh");
  });
});

describe("repositoryLabel", () => {
  it.each<[string, string | null, string]>([
    ["https://github.com/acme/skills", "main", "acme/skills · main"],
    ["HTTP://GitHub.com/acme/skills.git/", "  ", "acme/skills"],
    ["  https://www.github.com/acme/skills.GIT ", " v1.2 ", "acme/skills · v1.2"],
    ["acme/skills", null, "acme/skills"],
    ["https://gitlab.com/acme/skills", "dev", "https://gitlab.com/acme/skills · dev"],
  ])("%j at %j → %j", (repository, ref, label) => {
    expect(repositoryLabel(repository, ref)).toBe(label);
  });
});

describe("isRunnableScript", () => {
  it.each<[string, boolean, boolean]>([
    ["scripts/run.sh", false, true],
    ["tool.PY", false, true],
    ["bin/tool", true, true],
    ["README.md", false, false],
    ["archive.tar.gz", false, false],
    ["Makefile", false, false],
    ["lib/x.mts", false, true],
    ["setup.ps1", false, true],
    ["run.BAT", false, true],
    ["notes.sh.txt", false, false],
    [".bashrc", false, false],
    ["dir.sh/readme", false, false],
  ])("%s (executable %s) → %s", (path, executable, runnable) => {
    expect(isRunnableScript(path, executable)).toBe(runnable);
  });
});

describe("reviewedSkillMeta", () => {
  it.each<[string | null, { name: string; description: string; body: string }]>([
    [null, { name: "fallback", description: "fallback text", body: "" }],
    ["---\nname: Review PR\ndescription: ' Reads diffs '\n---\n\n# Body\n", { name: "Review PR", description: "Reads diffs", body: "# Body\n" }],
    ["---\nname:   \n---\nBody only", { name: "fallback", description: "fallback text", body: "Body only" }],
    ["# No front matter\n", { name: "fallback", description: "fallback text", body: "# No front matter\n" }],
  ])("%j", (text, meta) => {
    expect(reviewedSkillMeta(text, "fallback", "fallback text")).toEqual(meta);
  });

  it("defaults the fallback description to empty", () => {
    expect(reviewedSkillMeta(undefined, "x").description).toBe("");
  });
});

describe("isReviewExpired", () => {
  const now = 1_000_000;
  it.each<[unknown, boolean]>([
    [now + 10, true],
    [now + 15, true],
    [now + 16, false],
    [now - 100, true],
    [0, false],
    [-5, false],
    [undefined, false],
    ["2026-12-16T12:00:00Z", false],
  ])("expiresAt %j", (expiresAt, expired) => {
    expect(isReviewExpired({ expiresAt }, now)).toBe(expired);
  });
});

describe("findingPlace", () => {
  it.each<[object, string]>([
    [{ path: "a.env", line: 3 }, "a.env:3"],
    [{ path: "a.env", line: 0 }, "a.env"],
    [{ path: "a.env" }, "a.env"],
    [{ path: "a.env", line: 7, skillName: "deploy" }, "deploy/a.env:7"],
  ])("%j → %s", (finding, place) => {
    expect(findingPlace(finding as { path: string })).toBe(place);
  });
});

describe("resolveDestination", () => {
  const created = (group: Partial<CreatedGroup["group"]> | undefined) =>
    ({ group, followed: true, followError: null }) as unknown as CreatedGroup;

  it("creates a new group once with the trimmed name, then re-points the destination at it", async () => {
    const requests: unknown[] = [];
    const changes: ImportDestination[] = [];
    const result = await resolveDestination(
      { kind: "new-group", name: "  Platform  ", visibility: "public" },
      editable,
      async (request) => {
        requests.push(request);
        return created({ groupId: "g-new", name: "Platform", visibility: "public" });
      },
      (next) => changes.push(next),
    );
    expect(result).toEqual({ groupId: "g-new", visibility: "public" });
    expect(requests).toEqual([{ name: "Platform", visibility: "public", follow: true }]);
    expect(changes).toEqual([{ kind: "group", groupId: "g-new" }]);
  });

  it.each<[string, string, "private" | "public"]>([
    ["a reply visibility of private wins", "private", "private"],
    ["an unknown reply visibility falls back to the requested", "secret", "public"],
    ["a missing reply visibility falls back to the requested", "", "public"],
  ])("%s", async (_name, replyVisibility, visibility) => {
    const result = await resolveDestination(
      { kind: "new-group", name: "X", visibility: "public" },
      editable,
      async () => created({ groupId: "g-new", visibility: replyVisibility || undefined }),
      () => {},
    );
    expect(result.visibility).toBe(visibility);
  });

  it.each<[string, CreatedGroup]>([
    ["a reply without a group", created(undefined)],
    ["a group without an id", created({ name: "X" })],
  ])("%s fails and leaves the destination alone", async (_name, reply) => {
    const changes: ImportDestination[] = [];
    await expect(
      resolveDestination({ kind: "new-group", name: "X", visibility: "private" }, editable, async () => reply, (next) => changes.push(next)),
    ).rejects.toThrow("Could not create the group right now.");
    expect(changes).toEqual([]);
  });

  it("passes a failure of the create-group command on with its text", async () => {
    const changes: ImportDestination[] = [];
    await expect(
      resolveDestination(
        { kind: "new-group", name: "X", visibility: "private" },
        editable,
        () => Promise.reject("Sign in to keep syncing on this computer."),
        (next) => changes.push(next),
      ),
    ).rejects.toBe("Sign in to keep syncing on this computer.");
    expect(changes).toEqual([]);
  });

  it.each<[string, string, "private" | "public"]>([
    ["an editable private group", "g-eng", "private"],
    ["an editable public group", "g-pub", "public"],
    ["a group that is not editable counts as private", "g-read", "private"],
    ["a group that is not followed counts as private", "g-missing", "private"],
  ])("%s", async (_name, groupId, visibility) => {
    let calls = 0;
    const result = await resolveDestination(
      { kind: "group", groupId },
      editable,
      async () => {
        calls += 1;
        return created({ groupId: "never" });
      },
      () => {},
    );
    expect(result).toEqual({ groupId, visibility });
    expect(calls).toBe(0);
  });
});

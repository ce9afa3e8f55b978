import { describe, expect, it } from "vitest";
import { derivedGroupName, viewLabel } from "./viewLabels";
import type { ViewLabelContext } from "./viewLabels";
import type { LibrarySkill } from "../shell/snapshot";
import type { WorkspaceView } from "./workspaceView";
import { repositoryLabel } from "../shell/repository";

const skill = (id: string, name: string, overrides: Partial<LibrarySkill> = {}): LibrarySkill => ({ id, name, ...overrides });
const review = skill("s1", "review-pr");
const context = (overrides: Partial<ViewLabelContext> = {}): ViewLabelContext => ({
  skills: [review, skill("s2", "sql-safety")],
  selectedSkill: review,
  followedGroups: [{ groupId: "g-eng", name: "Engineering" }],
  shownGroup: null,
  addSkill: null,
  ...overrides,
});

describe("viewLabel", () => {
  it.each<[string, WorkspaceView, Partial<ViewLabelContext>, string, string]>([
    ["editor", { kind: "editor" }, {}, "review-pr", "review-pr"],
    ["editor without a skill", { kind: "editor" }, { selectedSkill: null }, "Editor", "Editor"],
    ["editor entry of another skill and file", { kind: "editor", skillId: "s2", filePath: "notes.md" }, {}, "review-pr", "sql-safety / notes.md"],
    ["editor entry of a gone skill", { kind: "editor", skillId: "gone", filePath: "SKILL.md" }, {}, "review-pr", "review-pr"],
    ["history", { kind: "history", skillId: "s2" }, {}, "sql-safety · History", "sql-safety history"],
    ["history of a gone skill", { kind: "history", skillId: "gone" }, {}, "Version history", "Version history"],
    ["settings", { kind: "settings" }, {}, "Settings", "Settings"],
    ["groups", { kind: "groups" }, {}, "Groups", "Groups"],
    ["removed", { kind: "removed" }, {}, "Recently removed", "Recently removed"],
    ["sync", { kind: "sync" }, {}, "Sync & Account", "Sync & Account"],
    ["devices", { kind: "devices" }, {}, "Devices & Hub", "Devices & Hub"],
    ["a followed group", { kind: "group", groupId: "g-eng" }, {}, "Engineering", "Engineering"],
    ["the group shown, by its derived name", { kind: "group", groupId: "g-x" }, { shownGroup: { groupId: "g-x", name: "Ops" } }, "Ops", "Ops"],
    ["another group than the one shown, by its id", { kind: "group", groupId: "g-y" }, { shownGroup: { groupId: "g-x", name: "Ops" } }, "g-y", "g-y"],
    ["add skill", { kind: "add-skill", step: "entry" }, {}, "Add skill", "Add skill"],
    ["discover without a source", { kind: "add-skill", step: "discover" }, {}, "Discovered skills", "Discovered skills"],
    [
      "discover of a repository",
      { kind: "add-skill", step: "discover" },
      { addSkill: { tab: "github", githubDiscovered: { repository: "https://github.com/acme/skills.git/", ref: " main " }, githubReview: null, hostedInspect: null } },
      "acme/skills · main",
      "acme/skills · main",
    ],
    [
      "review on GitHub: the folder's last segment",
      { kind: "add-skill", step: "review" },
      { addSkill: { tab: "github", githubDiscovered: null, githubReview: { folder: "skills/triage/" }, hostedInspect: null } },
      "triage",
      "triage",
    ],
    [
      "review on GitHub of a skill at the repository's root",
      { kind: "add-skill", step: "review" },
      { addSkill: { tab: "github", githubDiscovered: null, githubReview: { folder: "" }, hostedInspect: null } },
      "Preview skill",
      "Preview skill",
    ],
    [
      "review of a single folder on the GitHub tab",
      { kind: "add-skill", step: "review" },
      { addSkill: { tab: "github", githubDiscovered: null, githubReview: null, hostedInspect: null } },
      "Preview skill",
      "Preview skill",
    ],
    [
      "review of a single folder on the Create tab",
      { kind: "add-skill", step: "review" },
      { addSkill: { tab: "create", githubDiscovered: null, githubReview: null, hostedInspect: null } },
      "Preview skill",
      "Preview skill",
    ],
    [
      "review of a community release",
      { kind: "add-skill", step: "review" },
      { addSkill: { tab: "community", githubDiscovered: null, githubReview: null, hostedInspect: { release: { title: "triage-bug" } } } },
      "triage-bug",
      "triage-bug",
    ],
    [
      "review of the community tab without a release",
      { kind: "add-skill", step: "review" },
      { addSkill: { tab: "community", githubDiscovered: null, githubReview: null, hostedInspect: null } },
      "Preview skill",
      "Preview skill",
    ],
  ])("%s", (_, view, overrides, page, entry) => {
    expect(viewLabel(view, context(overrides), "page")).toBe(page);
    expect(viewLabel(view, context(overrides), "entry")).toBe(entry);
  });

  it("derives an unfollowed group's name from its first skill by name", () => {
    const skills = [
      skill("b", "beta", { statusDetail: "Managed by Later", source: { kind: "group", groupId: "g" } }),
      skill("a", "Alpha", { statusDetail: "managed by  Ops ", source: { kind: "group", groupId: "g" } }),
      skill("c", "aaa", { statusDetail: "Managed by Other", source: { kind: "group", groupId: "h" } }),
    ];
    expect(derivedGroupName("g", skills)).toBe("Ops");
    expect(derivedGroupName("none", skills)).toBeNull();
  });

  it.each([
    ["https://github.com/acme/skills", "", "acme/skills"],
    ["https://www.github.com/acme/skills.git", null, "acme/skills"],
    ["acme/skills/", "dev", "acme/skills · dev"],
  ])("repositoryLabel(%s, %j) is %s", (repository, ref, label) => {
    expect(repositoryLabel(repository, ref)).toBe(label);
  });
});

// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Sidebar, fileRowTitle } from "./Sidebar";
import type { SidebarProps } from "./Sidebar";
import type { LibrarySkill, Snapshot } from "../shell/snapshot";
import type { SkillFileEntry } from "../shell/libraryTypes";
import { previewSnapshot } from "../shell/preview/samples";
import { button, cleanup, click, render } from "../test/render";

afterEach(cleanup);
beforeEach(() => localStorage.clear());

const files = (...paths: string[]): SkillFileEntry[] => paths.map((path) => ({ path, size: 1, executable: false, sha256: path }));

function setup(overrides: Partial<SidebarProps> = {}) {
  const calls: string[] = [];
  const props: SidebarProps = {
    snapshot: previewSnapshot("default", 0),
    loading: false,
    selectedSkillId: "skill-review-pr",
    selectedFilePath: "SKILL.md",
    editorActive: true,
    activeGroupId: null,
    settingsActive: false,
    openSkillFiles: files("SKILL.md", "checklist.md", "scripts/diff-summary.sh"),
    dirty: false,
    onSelectSkill: (id) => calls.push(`skill ${id}`),
    onSelectFile: (path) => calls.push(`file ${path}`),
    onNewSkill: () => calls.push("new"),
    onOpenSettings: () => calls.push("settings"),
    ...overrides,
  };
  const rendered = render(<Sidebar {...props} />);
  return { calls, props, rendered, rerender: (next: Partial<SidebarProps>) => rendered.rerender(<Sidebar {...props} {...next} />) };
}

const heads = () =>
  [...document.querySelectorAll(".ws-nav-section-head")].map(
    (head) => `${head.querySelector(".ws-nav-section-title")!.textContent} ${head.querySelector(".ws-nav-count")!.textContent}`,
  );
const rowNames = () => [...document.querySelectorAll(".ws-nav-btn .ws-nav-name")].map((name) => name.textContent);
const fileRows = () => [...document.querySelectorAll(".ws-file-btn, .ws-folder-btn")].map((row) => row.textContent);
const row = (name: string) =>
  [...document.querySelectorAll<HTMLButtonElement>(".ws-nav-btn")].find((b) => b.querySelector(".ws-nav-name")?.textContent === name)!;

describe("Sidebar", () => {
  it("shows the sections with their counts, the open skill's tree and its files", () => {
    setup();
    expect(heads()).toEqual(["Synced 3", "Local only 2", "Engineering 1", "Operations 1"]);
    expect(rowNames()).toEqual(["deploy-check", "review-pr", "sql-safety", "claude-notes", "local-scratch", "team-style", "incident-notes"]);
    expect(fileRows()).toEqual(["SKILL.md", "checklist.md", "scripts", "diff-summary.sh"]);
    expect(document.querySelector(".ws-file-list")?.getAttribute("aria-label")).toBe("Files in review-pr");
    expect(row("review-pr").className).toContain("ws-nav-btn--active");
  });

  it("folds a section, stores the set, and reads it back in a new sidebar", () => {
    setup();
    click(document.querySelector(".ws-nav-section-head")!);
    expect(localStorage.getItem("corvane:sidebar-collapsed")).toBe('["built-in","synced"]');
    expect(rowNames()).not.toContain("review-pr");
    cleanup();
    setup();
    expect(document.querySelector(".ws-nav-section-head")!.getAttribute("aria-expanded")).toBe("false");
  });

  it("shows nothing while the engine is unavailable, and a skeleton while loading", () => {
    setup({ snapshot: previewSnapshot("unavailable", 0) });
    expect(heads()).toEqual([]);
    cleanup();
    setup({ snapshot: null, loading: true });
    expect(document.querySelector("[role=status]")?.getAttribute("aria-label")).toBe("Loading skills");
  });

  it("folds the open skill's tree on a second click and unfolds it when another skill is chosen", () => {
    const { calls } = setup({ selectedFilePath: "checklist.md" });
    expect(row("review-pr").className).not.toContain("ws-nav-btn--active");
    click(row("review-pr"));
    expect(fileRows()).toEqual([]);
    expect(row("review-pr").className).toContain("ws-nav-btn--active");
    expect(calls).toEqual([]);
    click(row("review-pr"));
    expect(fileRows()).toHaveLength(4);
    click(row("sql-safety"));
    expect(calls).toEqual(["skill skill-sql-safety"]);
  });

  it("folds a folder with its count and title, and selects files", () => {
    const { calls } = setup();
    const folder = document.querySelector<HTMLButtonElement>(".ws-folder-btn")!;
    expect(folder.title).toBe("scripts/ (1 file)");
    click(folder);
    expect(fileRows()).toEqual(["SKILL.md", "checklist.md", "scripts1"]);
    click(button(document.body, "checklist.md"));
    expect(calls).toEqual(["file checklist.md"]);
  });

  it("shows no tree for a skill with one visible file", () => {
    setup({ openSkillFiles: files("SKILL.md", ".DS_Store", ".git/HEAD") });
    expect(fileRows()).toEqual([]);
  });

  it("marks the open skill while its document is dirty", () => {
    setup({ dirty: true });
    expect(row("review-pr").querySelector(".ws-dirty-dot")?.getAttribute("aria-label")).toBe("Unsaved changes");
    expect(document.querySelectorAll(".ws-dirty-dot")).toHaveLength(1);
  });

  it("gives the footer New skill and Settings, pressed while settings shows", () => {
    const { calls } = setup({ settingsActive: true });
    click(button(document.body, "Open Settings"));
    click([...document.querySelectorAll("button")].find((b) => b.textContent?.startsWith("New skill"))!);
    expect(calls).toEqual(["settings", "new"]);
    expect(button(document.body, "Open Settings").getAttribute("aria-pressed")).toBe("true");
  });

  it("puts the drop attributes where drops are allowed and titles group headers", () => {
    setup({ canDropOnSkill: (skill) => skill.source?.kind !== "group", activeDropGroupId: "group-eng" });
    expect(row("review-pr").dataset).toMatchObject({ dropSkillId: "skill-review-pr", dropFolderPrefix: "", dropKey: "skill:skill-review-pr" });
    expect(row("team-style").dataset.dropSkillId).toBeUndefined();
    expect(document.querySelector<HTMLElement>(".ws-folder-btn")!.dataset).toMatchObject({
      dropFolderPrefix: "scripts/",
      dropKey: "folder:skill-review-pr:scripts",
    });
    const [eng, ops] = [...document.querySelectorAll<HTMLElement>("[aria-expanded]")].filter((head) =>
      head.className.includes("ws-nav-section-head"),
    ).slice(2);
    expect(eng.dataset.dropGroupId).toBe("group-eng");
    expect(ops.dataset.dropGroupId).toBeUndefined();
    expect(eng.querySelector(".ws-nav-count")?.textContent).toBe("Drop");
    expect(eng.title).toBe("Private group · Click to collapse · Right-click for Engineering settings");
  });

  it("lists the account's skills not on this computer with Sync here", () => {
    const snapshot = previewSnapshot("default", 0);
    snapshot.status!.sync!.cloud!.push({ skillId: "cloud-away", displayName: "away-skill", state: "active" });
    const included: string[] = [];
    setup({ snapshot, onIncludeCloudSkill: (entry) => included.push(entry.skillId) });
    expect(heads()).toContain("In your account 1");
    const sync = button(document.body, "Sync here");
    expect(sync.title).toBe("Add away-skill to this computer");
    click(sync);
    expect(included).toEqual(["cloud-away"]);
  });
});

describe("Sidebar agent rows", () => {
  const builtIn = (id: string, name: string, overrides: Partial<LibrarySkill> = {}): LibrarySkill => ({
    id,
    name,
    folder: `/home/a/.claude/skills/${name}`,
    managed: "plugin",
    ...overrides,
  });
  const snapshotWith = (skills: LibrarySkill[]): Snapshot => ({ ...previewSnapshot("signed-out", 0), library: { skills } });

  it("folds From agents at first; shows hints for repeated names, marks and the inactive list", () => {
    localStorage.setItem("corvane:sidebar-collapsed", "not json");
    setup({
      selectedSkillId: null,
      openSkillFiles: [],
      snapshot: snapshotWith([
        builtIn("a", "review", { plugin: { name: "toolkit" } }),
        builtIn("b", "review", { plugin: { name: "review", provider: "acme" } }),
        builtIn("c", "old", { active: false, availability: "cached" }),
      ]),
    });
    expect(heads()).toEqual(["Skills 0", "From agents 2"]);
    const agents = [...document.querySelectorAll<HTMLElement>(".ws-nav-section-head")][1];
    expect(agents.getAttribute("aria-expanded")).toBe("false");
    expect(agents.title).toBe("2 active · 1 cached or inactive");
    click(agents);
    expect([...document.querySelectorAll(".ws-nav-hint")].map((hint) => hint.textContent)).toEqual(["toolkit", "acme"]);
    expect(document.querySelectorAll("img.agent-mark")).toHaveLength(2);
    expect(row("review").title).toBe("Active in Claude · toolkit");
    const toggle = button(document.body, "1 cached & inactive");
    expect(rowNames()).not.toContain("old");
    click(toggle);
    expect(row("old").title).toBe("Cached in Claude · not enabled");
    expect(row("old").className).toContain("ws-nav-btn--inactive");
    expect(document.querySelector(".ws-nav-list--muted img.agent-mark-dimmed")).not.toBeNull();
  });

  it("opens the inactive list when none is active or the selected skill is in it", () => {
    localStorage.setItem("corvane:sidebar-collapsed", "[]");
    setup({ selectedSkillId: "c", openSkillFiles: [], snapshot: snapshotWith([builtIn("a", "on"), builtIn("c", "old", { active: false })]) });
    expect(rowNames()).toEqual(["on", "old"]);
    cleanup();
    setup({ selectedSkillId: null, openSkillFiles: [], snapshot: snapshotWith([builtIn("c", "old", { active: false })]) });
    expect(heads()).toEqual(["Skills 0", "From agents 1"]);
    expect(rowNames()).toEqual(["old"]);
    expect(document.querySelector(".ws-nav-subtoggle")).toBeNull();
  });

  it("draws the rows in view of a long section, each placed in the whole set, and clicks reach them", () => {
    localStorage.setItem("corvane:sidebar-collapsed", "[]");
    const many = Array.from({ length: 2000 }, (_, i) => ({ id: `p${i}`, name: `mine ${String(i).padStart(4, "0")}`, managed: "none" }) as LibrarySkill);
    const { calls } = setup({ selectedSkillId: null, openSkillFiles: [], snapshot: snapshotWith(many) });
    expect(heads()).toEqual(["Skills 2000"]);
    const drawn = rowNames();
    expect(drawn.length).toBeGreaterThan(10);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn.slice(0, 2)).toEqual(["mine 0000", "mine 0001"]);
    const items = [...document.querySelectorAll(".ws-nav-item")];
    expect(items[1].getAttribute("aria-posinset")).toBe("2");
    expect(items[1].getAttribute("aria-setsize")).toBe("2000");
    const spacer = document.querySelector<HTMLElement>(".ws-nav-list > .ws-nav-gap")!;
    expect(spacer.getAttribute("aria-hidden")).toBe("true");
    expect(spacer.style.height).toBe(`${(2000 - drawn.length) * 28}px`);
    click(row("mine 0001"));
    expect(calls).toEqual(["skill p1"]);
  });

  it("titles personal inactive rows and marks them Off", () => {
    localStorage.setItem("corvane:sidebar-collapsed", "[]");
    setup({ selectedSkillId: null, openSkillFiles: [], snapshot: snapshotWith([{ id: "p", name: "mine", managed: "none", active: false }]) });
    expect(row("mine").title).toBe("Inactive on this computer");
    expect(row("mine").querySelector(".ws-nav-off")?.textContent).toBe("Off");
  });

  it.each([
    [[], "notes.md"],
    [[{ name: "Ada", color: "#f00" }], "Ada is viewing notes.md"],
    [[{ name: "Ada", color: "#f00" }, { name: "Lin", color: "#0f0" }], "Ada, Lin are viewing notes.md"],
  ])("a file row with peers %j is titled %s", (peers, title) => {
    expect(fileRowTitle("notes.md", peers)).toBe(title);
  });
});

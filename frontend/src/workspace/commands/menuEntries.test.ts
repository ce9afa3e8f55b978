import { describe, expect, it, vi } from "vitest";
import type { LibrarySkill } from "../../shell/snapshot";
import {
  fileMenuEntries,
  folderMenuEntries,
  folderPrefixOf,
  groupMenuEntries,
  joinSkillPath,
  skillActionsMenuEntries,
  skillMenuEntries,
  topBarOffers,
} from "./menuEntries";
import type { ContextMenuEntry, MenuContext } from "./menuEntries";
import type { RunCommand } from "./commandRegistry";

const skill = (overrides: Partial<LibrarySkill> = {}): LibrarySkill => ({
  id: "skill-a",
  name: "alpha",
  folder: "/home/me/.agents/skills/alpha",
  managed: "none",
  active: true,
  canToggleActive: true,
  source: null,
  ...overrides,
});
const group = { kind: "group", groupId: "g1", skillId: "gs1" };

const kinds: Record<string, LibrarySkill> = {
  personal: skill(),
  synced: skill({ cloudSkillId: "cloud-a" }),
  group: skill({ source: group, cloudSkillId: "gs1" }),
  plugin: skill({ managed: "plugin", canToggleActive: false }),
  builtin: skill({ managed: "builtin", canToggleActive: false }),
  inactive: skill({ active: false }),
};

const signedIn: MenuContext = { signedIn: true, isMac: false, editableLiveGroupSkill: false, website: "skills.example:8443" };
const signedOut: MenuContext = { ...signedIn, signedIn: false };
const liveEditable: MenuContext = { ...signedIn, editableLiveGroupSkill: true };

function recordingActions() {
  const calls: [string, ...unknown[]][] = [];
  const actions: RunCommand = (id, ...args) => void calls.push([id, ...args]);
  return { actions, calls };
}

const labels = (entries: ContextMenuEntry[]) =>
  entries.map((entry) => (entry.kind === "separator" ? "—" : `${entry.id}:${entry.label}${entry.danger ? "!" : ""}`));

describe("the skill menu", () => {
  it.each<[string, LibrarySkill, MenuContext, string[]]>([
    [
      "personal, signed in",
      kinds.personal,
      signedIn,
      ["ctx-active:Turn off", "ctx-enroll:Sync to account…", "ctx-move-group:Move to group…", "—", "ctx-history:Version history",
        "ctx-add-file:New file…", "ctx-rename:Rename…", "ctx-duplicate:Duplicate…", "ctx-reveal:Reveal folder", "ctx-copy-path:Copy path",
        "—", "ctx-remove:Remove skill…!"],
    ],
    [
      "personal, signed out",
      kinds.personal,
      signedOut,
      ["ctx-active:Turn off", "—", "ctx-history:Version history", "ctx-add-file:New file…", "ctx-rename:Rename…", "ctx-duplicate:Duplicate…",
        "ctx-reveal:Reveal folder", "ctx-copy-path:Copy path", "—", "ctx-remove:Remove skill…!"],
    ],
    [
      "inactive personal",
      kinds.inactive,
      signedOut,
      ["ctx-active:Turn on", "—", "ctx-history:Version history", "ctx-add-file:New file…", "ctx-rename:Rename…", "ctx-duplicate:Duplicate…",
        "ctx-reveal:Reveal folder", "ctx-copy-path:Copy path", "—", "ctx-remove:Remove skill…!"],
    ],
    [
      "synced and signed in",
      kinds.synced,
      signedIn,
      ["ctx-active:Turn off", "ctx-move-group:Move to group…", "ctx-share:Publish on skills.example:8443…", "ctx-stop-sync:Keep separate local copy", "—",
        "ctx-history:Version history", "ctx-add-file:New file…", "ctx-rename:Rename…", "ctx-duplicate:Duplicate…",
        "ctx-reveal:Reveal folder", "ctx-copy-path:Copy path", "—", "ctx-remove:Remove skill…!"],
    ],
    [
      "group skill not open for live editing (locked)",
      kinds.group,
      signedIn,
      ["ctx-active:Turn off", "ctx-share:Publish on skills.example:8443…", "ctx-stop-sync:Keep separate local copy", "—", "ctx-history:Version history",
        "ctx-duplicate:Make editable copy…", "ctx-reveal:Reveal folder", "ctx-copy-path:Copy path"],
    ],
    [
      "group skill open for live editing",
      kinds.group,
      liveEditable,
      ["ctx-active:Turn off", "ctx-share:Publish on skills.example:8443…", "ctx-stop-sync:Keep separate local copy", "—", "ctx-history:Version history",
        "ctx-add-file:New file…", "ctx-duplicate:Duplicate…", "ctx-reveal:Reveal folder", "ctx-copy-path:Copy path"],
    ],
    [
      "plugin (locked, no switch)",
      kinds.plugin,
      signedIn,
      ["ctx-history:Version history", "ctx-duplicate:Make editable copy…", "ctx-reveal:Reveal folder", "ctx-copy-path:Copy path"],
    ],
    [
      "built-in: not locked, but not movable",
      kinds.builtin,
      signedIn,
      ["ctx-enroll:Sync to account…", "—", "ctx-history:Version history", "ctx-add-file:New file…", "ctx-rename:Rename…",
        "ctx-duplicate:Duplicate…", "ctx-reveal:Reveal folder", "ctx-copy-path:Copy path", "—", "ctx-remove:Remove skill…!"],
    ],
  ])("%s", (_name, target, context, expected) => {
    expect(labels(skillMenuEntries(target, context, recordingActions().actions))).toEqual(expected);
  });

  it("offers none of the editing entries on a locked group skill", () => {
    const ids = labels(skillMenuEntries(kinds.group, signedIn, recordingActions().actions)).join(" ");
    for (const label of ["New file…", "Rename…", "Sync to account…", "Move to group…", "Remove skill…"]) {
      expect(ids).not.toContain(`:${label}`);
    }
    expect(ids).toContain("Make editable copy…");
  });

  it("names Finder on macOS", () => {
    const entries = skillMenuEntries(kinds.personal, { ...signedIn, isMac: true }, recordingActions().actions);
    expect(labels(entries)).toContain("ctx-reveal:Reveal in Finder");
  });

  it("binds each entry to the skill it was opened on", () => {
    const { actions, calls } = recordingActions();
    const entries = skillMenuEntries(kinds.synced, signedIn, actions);
    for (const entry of entries) if (entry.kind === "item") entry.run();
    const target = kinds.synced;
    expect(calls).toEqual([
      ["skill.toggleActive", target],
      ["skill.share", target, "group"],
      ["skill.share", target, "publish"],
      ["skill.stopSync", target],
      ["skill.history", target.id],
      ["file.add", target, ""],
      ["skill.rename", target],
      ["skill.duplicate", target],
      ["folder.reveal", target.folder],
      ["path.copy", target.folder],
      ["skill.remove", target],
    ]);
  });
});

describe("the file menu", () => {
  it.each<[string, LibrarySkill, string, MenuContext, string[]]>([
    [
      "a supporting file",
      kinds.personal,
      "references/notes.md",
      signedIn,
      ["ctx-file-open:Open file", "ctx-file-new:New file…", "—", "ctx-file-reveal:Reveal folder", "ctx-file-copy:Copy path", "—",
        "ctx-file-rename:Rename file…", "ctx-file-delete:Delete file…!"],
    ],
    [
      "SKILL.md in any case",
      kinds.personal,
      "skill.MD",
      signedIn,
      ["ctx-file-open:Open file", "ctx-file-new:New file…", "—", "ctx-file-reveal:Reveal folder", "ctx-file-copy:Copy path"],
    ],
    [
      "a file of a locked group skill",
      kinds.group,
      "notes.md",
      signedIn,
      ["ctx-file-open:Open file", "—", "ctx-file-reveal:Reveal folder", "ctx-file-copy:Copy path"],
    ],
    [
      "a file of the live group skill",
      kinds.group,
      "notes.md",
      liveEditable,
      ["ctx-file-open:Open file", "ctx-file-new:New file…", "—", "ctx-file-reveal:Reveal folder", "ctx-file-copy:Copy path", "—",
        "ctx-file-rename:Rename file…", "ctx-file-delete:Delete file…!"],
    ],
  ])("%s", (_name, target, path, context, expected) => {
    expect(labels(fileMenuEntries(target, path, context, recordingActions().actions))).toEqual(expected);
  });

  it("starts the new file in the file's folder, copies the full path and renames and deletes that file", () => {
    const { actions, calls } = recordingActions();
    const target = skill({ folder: "/s/alpha/" });
    for (const entry of fileMenuEntries(target, "scripts\\lib\\run.sh", signedIn, actions)) if (entry.kind === "item") entry.run();
    expect(calls).toEqual([
      ["file.open", "scripts/lib/run.sh"],
      ["file.add", target, "scripts/lib/"],
      ["folder.reveal", "/s/alpha/"],
      ["path.copy", "/s/alpha/scripts/lib/run.sh"],
      ["file.rename", target, "scripts/lib/run.sh"],
      ["entry.delete", { kind: "file", skill: { id: target.id, name: target.name }, path: "scripts/lib/run.sh" }],
    ]);
  });
});

describe("the folder menu", () => {
  it.each<[string, LibrarySkill, MenuContext, string[]]>([
    ["personal", kinds.personal, signedIn, ["ctx-folder-new:New file…", "—", "ctx-folder-reveal:Reveal folder", "ctx-folder-copy:Copy path", "—", "ctx-folder-delete:Delete folder…!"]],
    ["locked group", kinds.group, signedIn, ["ctx-folder-reveal:Reveal folder", "ctx-folder-copy:Copy path"]],
    ["live group: new files but no folder deletion", kinds.group, liveEditable, ["ctx-folder-new:New file…", "—", "ctx-folder-reveal:Reveal folder", "ctx-folder-copy:Copy path"]],
    ["plugin", kinds.plugin, signedIn, ["ctx-folder-reveal:Reveal folder", "ctx-folder-copy:Copy path"]],
  ])("%s", (_name, target, context, expected) => {
    expect(labels(folderMenuEntries(target, { path: "refs", fileCount: 2 }, context, recordingActions().actions))).toEqual(expected);
  });

  it("works on the folder's full path", () => {
    const { actions, calls } = recordingActions();
    const target = skill({ folder: "C:\\skills\\alpha" });
    for (const entry of folderMenuEntries(target, { path: "refs/deep/", fileCount: 3 }, signedIn, actions)) {
      if (entry.kind === "item") entry.run();
    }
    expect(calls).toEqual([
      ["file.add", target, "refs/deep/"],
      ["folder.reveal", "C:\\skills\\alpha\\refs\\deep\\"],
      ["path.copy", "C:\\skills\\alpha\\refs\\deep\\"],
      ["entry.delete", { kind: "folder", skill: { id: target.id, name: target.name }, path: "refs/deep/", fileCount: 3 }],
    ]);
  });
});

describe("the group menu", () => {
  const target = (expanded: boolean) => ({ groupId: "g1", name: "Eng", expanded, toggleCollapse: vi.fn() });
  it.each<[string, boolean, { active?: boolean } | null, string[]]>([
    ["followed, active, expanded", true, { active: true }, ["ctx-group-open:Open group settings", "ctx-group-collapse:Collapse", "—", "ctx-group-toggle:Pause group"]],
    ["followed without a flag counts as active", false, {}, ["ctx-group-open:Open group settings", "ctx-group-collapse:Expand", "—", "ctx-group-toggle:Pause group"]],
    ["followed, paused", true, { active: false }, ["ctx-group-open:Open group settings", "ctx-group-collapse:Collapse", "—", "ctx-group-toggle:Activate group"]],
    ["not followed", true, null, ["ctx-group-open:Open group settings", "ctx-group-collapse:Collapse"]],
  ])("%s", (_name, expanded, followed, expected) => {
    expect(labels(groupMenuEntries(target(expanded), followed, recordingActions().actions))).toEqual(expected);
  });

  it("pauses an active group and activates a paused one", () => {
    const { actions, calls } = recordingActions();
    for (const followed of [{ active: true }, { active: false }]) {
      const entry = groupMenuEntries(target(true), followed, actions).at(-1)!;
      if (entry.kind === "item") entry.run();
    }
    expect(calls).toEqual([["group.setActive", "g1", false], ["group.setActive", "g1", true]]);
  });
});

describe("the top bar's skill actions", () => {
  const noop: RunCommand = () => {};
  const state = (target: LibrarySkill, overrides: Partial<Parameters<typeof skillActionsMenuEntries>[1]> = {}) => {
    const readOnly = overrides.readOnly ?? target.managed !== "none";
    const offers = topBarOffers(target, readOnly, overrides.signedIn ?? true);
    return {
      isMac: false,
      signedIn: true,
      filePath: "SKILL.md",
      isMarkdown: true,
      markdownMode: "live" as const,
      readOnly,
      canEnroll: offers.canEnroll,
      canRemove: offers.canRemove,
      ...overrides,
    };
  };
  it.each<[string, LibrarySkill, Partial<Parameters<typeof skillActionsMenuEntries>[1]>, string[]]>([
    [
      "personal SKILL.md in live mode",
      kinds.personal,
      {},
      ["menu-mode:Edit raw Markdown", "—", "menu-new-file:New file…", "menu-history:Version history", "menu-enroll:Sync to account…", "—",
        "menu-rename:Rename…", "menu-duplicate:Duplicate…", "menu-reveal:Reveal folder", "—", "menu-remove:Remove skill…!"],
    ],
    [
      "a script of a synced skill",
      kinds.synced,
      { filePath: "scripts/check.sh", isMarkdown: false },
      ["menu-new-file:New file…", "menu-delete-file:Delete check.sh…!", "menu-history:Version history", "menu-share:Share or publish…",
        "menu-stop-sync:Keep separate local copy", "—", "menu-rename:Rename…", "menu-duplicate:Duplicate…", "menu-reveal:Reveal folder"],
    ],
    [
      "a read-only plugin skill in raw mode",
      kinds.plugin,
      { markdownMode: "raw" },
      ["menu-mode:Live preview", "—", "menu-history:Version history", "—", "menu-duplicate:Make editable copy…", "menu-reveal:Reveal folder"],
    ],
    [
      "a group skill (read-only)",
      kinds.group,
      { readOnly: true, signedIn: false },
      ["menu-mode:Edit raw Markdown", "—", "menu-history:Version history", "—", "menu-duplicate:Make editable copy…", "menu-reveal:Reveal folder"],
    ],
  ])("%s", (_name, target, overrides, expected) => {
    expect(labels(skillActionsMenuEntries(target, state(target, overrides), noop))).toEqual(expected);
  });
});

describe("paths", () => {
  it.each([
    ["notes.md", ""],
    ["refs/notes.md", "refs/"],
    ["refs\\deep\\notes.md", "refs/deep/"],
    ["/notes.md", ""],
  ])("the folder of %s is %j", (path, prefix) => {
    expect(folderPrefixOf(path)).toBe(prefix);
  });

  it.each([
    ["/s/alpha", "refs/notes.md", "/s/alpha/refs/notes.md"],
    ["/s/alpha//", "refs//notes.md", "/s/alpha/refs/notes.md"],
    ["C:\\s\\alpha\\", "refs/notes.md", "C:\\s\\alpha\\refs\\notes.md"],
  ])("%s joined with %s", (folder, path, full) => {
    expect(joinSkillPath(folder, path)).toBe(full);
  });
});

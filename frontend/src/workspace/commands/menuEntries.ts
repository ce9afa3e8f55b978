// What the workspace's menus offer: the right-click menus of skills, files,
// folders and group headers, and the top bar's skill actions menu. Pure: each
// takes the skill and what the workspace knows; each entry names the registry
// command it runs.
import type { LibrarySkill } from "../../shell/snapshot";
import type { RunCommand } from "./commandRegistry";
import type { ContextMenuEntry } from "./ContextMenu";

export const skillMdPath = "SKILL.md";

export type { ContextMenuEntry, ContextMenuRequest } from "./ContextMenu";

export const isGroupSkill = (skill: LibrarySkill) => skill.source?.kind === "group";

/**
 * A skill is locked for editing actions when it is a group skill other than the
 * open, editable live group skill, or when a plugin manages it.
 */
export function isLockedSkill(skill: LibrarySkill, editableLiveGroupSkill: boolean): boolean {
  return (isGroupSkill(skill) && !editableLiveGroupSkill) || skill.managed === "plugin";
}

export const isSkillMd = (path: string) => path.toUpperCase() === "SKILL.MD";

export const revealLabel = (isMac: boolean) => (isMac ? "Reveal in Finder" : "Reveal folder");

/** The skill menu's entry that publishes on the service's website, named as the share sheet names it. */
export const publishLabel = (website: string) => `Publish on ${website}…`;

/** The folder part of a skill-relative path ("a/b/c.md" → "a/b/"), empty at the top or for "/x". */
export function folderPrefixOf(path: string): string {
  const normal = path.replace(/\\/g, "/");
  const last = normal.lastIndexOf("/");
  return last > 0 ? normal.slice(0, last + 1) : "";
}

/** A path inside a skill folder as a full path, in the separator the folder uses. */
export function joinSkillPath(folder: string, path: string): string {
  const separator = folder.includes("\\") ? "\\" : "/";
  const base = folder.replace(/[/\\]+$/, "");
  return `${base}${separator}${path.replace(/[/\\]+/g, separator)}`;
}

export interface MenuContext {
  signedIn: boolean;
  isMac: boolean;
  /** The skill is the open group skill and may be edited live. */
  editableLiveGroupSkill: boolean;
  /** The host name of the service's web site: the snapshot's issuer, else the default address. */
  website: string;
}

type Item = Extract<ContextMenuEntry, { kind: "item" }>;
const item = (id: string, label: string, run: () => void, extra: Partial<Item> = {}): ContextMenuEntry => ({
  kind: "item",
  id,
  label,
  run,
  ...extra,
});
const separator: ContextMenuEntry = { kind: "separator" };

export function skillMenuEntries(skill: LibrarySkill, context: MenuContext, run: RunCommand): ContextMenuEntry[] {
  const locked = isLockedSkill(skill, context.editableLiveGroupSkill);
  const group = isGroupSkill(skill);
  const synced = Boolean(skill.cloudSkillId) && context.signedIn;
  const entries: ContextMenuEntry[] = [];
  if (skill.canToggleActive !== false) {
    entries.push(item("ctx-active", skill.active === false ? "Turn on" : "Turn off", () => run("skill.toggleActive", skill)));
  }
  if (!locked && context.signedIn && !group && !skill.cloudSkillId) {
    entries.push(item("ctx-enroll", "Sync to account…", () => run("skill.enroll", skill)));
  }
  if (!locked && !group && (skill.managed ?? "none") === "none" && context.signedIn) {
    entries.push(item("ctx-move-group", "Move to group…", () => run("skill.share", skill, "group")));
  }
  if (synced) {
    entries.push(item("ctx-share", publishLabel(context.website), () => run("skill.share", skill, "publish")));
    entries.push(item("ctx-stop-sync", "Keep separate local copy", () => run("skill.stopSync", skill)));
  }
  if (entries.length > 0) entries.push(separator);
  entries.push(item("ctx-history", "Version history", () => run("skill.history", skill.id)));
  if (!locked) entries.push(item("ctx-add-file", "New file…", () => run("file.add", skill, "")));
  if (!locked && !group) entries.push(item("ctx-rename", "Rename…", () => run("skill.rename", skill)));
  entries.push(item("ctx-duplicate", locked ? "Make editable copy…" : "Duplicate…", () => run("skill.duplicate", skill)));
  const folder = skill.folder ?? "";
  entries.push(item("ctx-reveal", revealLabel(context.isMac), () => run("folder.reveal", folder)));
  entries.push(item("ctx-copy-path", "Copy path", () => run("path.copy", folder)));
  if (!locked && !group) {
    entries.push(separator, item("ctx-remove", "Remove skill…", () => run("skill.remove", skill), { danger: true }));
  }
  return entries;
}

export function fileMenuEntries(
  skill: LibrarySkill,
  rawPath: string,
  context: MenuContext,
  run: RunCommand,
): ContextMenuEntry[] {
  const path = rawPath.replace(/\\/g, "/");
  const locked = isLockedSkill(skill, context.editableLiveGroupSkill);
  const folder = skill.folder ?? "";
  const entries: ContextMenuEntry[] = [item("ctx-file-open", "Open file", () => run("file.open", path))];
  if (!locked) entries.push(item("ctx-file-new", "New file…", () => run("file.add", skill, folderPrefixOf(path))));
  entries.push(
    separator,
    item("ctx-file-reveal", revealLabel(context.isMac), () => run("folder.reveal", folder)),
    item("ctx-file-copy", "Copy path", () => run("path.copy", joinSkillPath(folder, path))),
  );
  if (!locked && !isSkillMd(path)) {
    entries.push(
      separator,
      item("ctx-file-rename", "Rename file…", () => run("file.rename", skill, path)),
      item("ctx-file-delete", "Delete file…", () => run("entry.delete", { kind: "file", path, skill: { id: skill.id, name: skill.name } }), { danger: true }),
    );
  }
  return entries;
}

export function folderMenuEntries(
  skill: LibrarySkill,
  target: { path: string; fileCount: number },
  context: MenuContext,
  run: RunCommand,
): ContextMenuEntry[] {
  const locked = isLockedSkill(skill, context.editableLiveGroupSkill);
  const fullPath = joinSkillPath(skill.folder ?? "", target.path);
  const entries: ContextMenuEntry[] = [];
  if (!locked) {
    const prefix = `${target.path.replace(/\/+$/, "")}/`;
    entries.push(item("ctx-folder-new", "New file…", () => run("file.add", skill, prefix)), separator);
  }
  entries.push(
    item("ctx-folder-reveal", revealLabel(context.isMac), () => run("folder.reveal", fullPath)),
    item("ctx-folder-copy", "Copy path", () => run("path.copy", fullPath)),
  );
  if (!locked && !isGroupSkill(skill)) {
    entries.push(
      separator,
      item(
        "ctx-folder-delete",
        "Delete folder…",
        () => run("entry.delete", { kind: "folder", path: target.path, fileCount: target.fileCount, skill: { id: skill.id, name: skill.name } }),
        { danger: true },
      ),
    );
  }
  return entries;
}

export interface GroupMenuTarget {
  groupId: string;
  name: string;
  expanded: boolean;
  toggleCollapse: () => void;
}

/** `followed` is the followed group's record, none for a group that is not followed. */
export function groupMenuEntries(
  target: GroupMenuTarget,
  followed: { active?: boolean } | null,
  run: RunCommand,
): ContextMenuEntry[] {
  const entries: ContextMenuEntry[] = [
    item("ctx-group-open", "Open group settings", () => run("view.open", { kind: "group", groupId: target.groupId })),
    item("ctx-group-collapse", target.expanded ? "Collapse" : "Expand", target.toggleCollapse),
  ];
  if (followed) {
    const active = followed.active !== false;
    entries.push(
      separator,
      item("ctx-group-toggle", active ? "Pause group" : "Activate group", () => run("group.setActive", target.groupId, !active)),
    );
  }
  return entries;
}

/** What the top bar's skill actions menu reads of the open document. */
export interface SkillActionsState {
  isMac: boolean;
  signedIn: boolean;
  filePath: string;
  isMarkdown: boolean;
  markdownMode: "live" | "raw";
  readOnly: boolean;
  canEnroll: boolean;
  canRemove: boolean;
}

/** Whether the selected skill may be offered "Sync to account…" and "Remove skill…" in the top bar. */
export function topBarOffers(skill: LibrarySkill, readOnly: boolean, signedIn: boolean) {
  const group = isGroupSkill(skill);
  return {
    canEnroll: !readOnly && signedIn && !group && !skill.cloudSkillId,
    canRemove: !readOnly && !group && !skill.cloudSkillId,
  };
}

const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export function skillActionsMenuEntries(skill: LibrarySkill, state: SkillActionsState, run: RunCommand): ContextMenuEntry[] {
  const entries: ContextMenuEntry[] = [];
  if (state.isMarkdown) {
    entries.push(
      item("menu-mode", state.markdownMode === "live" ? "Edit raw Markdown" : "Live preview", () => run("markdown.toggleMode"), {
        shortcut: "⌘E",
      }),
      separator,
    );
  }
  if (!state.readOnly) entries.push(item("menu-new-file", "New file…", () => run("file.add", null, "")));
  if (!state.readOnly && state.filePath !== skillMdPath) {
    entries.push(item("menu-delete-file", `Delete ${fileName(state.filePath)}…`, () => run("entry.delete", { kind: "file", path: state.filePath, skill: { id: skill.id, name: skill.name } }), {
      danger: true,
    }));
  }
  entries.push(item("menu-history", "Version history", () => run("skill.history", skill.id)));
  if (state.canEnroll) entries.push(item("menu-enroll", "Sync to account…", () => run("skill.enroll")));
  if (skill.cloudSkillId && state.signedIn) {
    entries.push(
      item("menu-share", "Share or publish…", () => run("skill.share", null, "group")),
      item("menu-stop-sync", "Keep separate local copy", () => run("skill.stopSync")),
    );
  }
  entries.push(separator);
  if (!state.readOnly && !isGroupSkill(skill)) entries.push(item("menu-rename", "Rename…", () => run("skill.rename", null)));
  entries.push(item("menu-duplicate", state.readOnly ? "Make editable copy…" : "Duplicate…", () => run("skill.duplicate", null)));
  entries.push(item("menu-reveal", revealLabel(state.isMac), () => run("folder.reveal", skill.folder ?? "")));
  if (state.canRemove) entries.push(separator, item("menu-remove", "Remove skill…", () => run("skill.remove", null), { danger: true }));
  return entries;
}

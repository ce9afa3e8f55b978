// What the command palette offers: one row per library skill, with the badge
// that says where it lives, and the workspace's commands in their fixed order,
// led by the headings of the open Markdown document. The rows are data naming
// registry commands; what a row runs and whether it applies is the registry's.
import type { AgentCatalogEntry, FollowedGroup, LibrarySkill } from "../../shell/snapshot";
import type { Theme } from "../../shell/preferences";
import type { MarkdownMode } from "../../library/documentView";
import type { OutlineHeading } from "../../library/frontmatter";
import type { PaletteItem } from "./paletteRanking";
import type { CommandArgs, CommandId, CommandRegistry, CommandState } from "./commandRegistry";
import { agentDisplayName, isGroupSkill, skillAgentOf } from "../librarySections";
import { keyHint } from "../../shell/keyHints";

const isPluginSkill = (skill: LibrarySkill) => skill.managed === "plugin";
const isInactive = (skill: LibrarySkill) => skill.active === false;

/** Where a skill lives, as the palette's badge says it. */
export function skillBadge(
  skill: LibrarySkill,
  followedGroups: readonly FollowedGroup[],
  agents: readonly AgentCatalogEntry[],
): string {
  if (isGroupSkill(skill)) {
    const group = followedGroups.find((entry) => entry.groupId === skill.source?.groupId);
    return group?.name || "Group";
  }
  if (isPluginSkill(skill)) {
    const agent = skillAgentOf(skill);
    const name = agent ? agentDisplayName(agent, agents) : "Agent";
    return isInactive(skill) ? `${name} · inactive` : name;
  }
  return skill.cloudSkillId ? "Synced" : "Local";
}

export function skillPaletteItems(
  skills: readonly LibrarySkill[],
  followedGroups: readonly FollowedGroup[],
  agents: readonly AgentCatalogEntry[],
  onSelectSkill: (skillId: string) => void,
): PaletteItem[] {
  return skills.map((skill) => {
    const hint = skill.summary || (isGroupSkill(skill) ? skill.statusDetail : undefined) || undefined;
    return {
      id: `skill:${skill.id}`,
      label: skill.name,
      hint,
      badge: skillBadge(skill, followedGroups, agents),
      kind: "skill",
      scopeRank: isPluginSkill(skill) ? (isInactive(skill) ? 3 : 2) : 0,
      run: () => onSelectSkill(skill.id),
    };
  });
}

/** What the palette's rows read of the workspace for their labels and hints. */
export interface CommandContext extends CommandState {
  isMac: boolean;
  markdownMode: MarkdownMode;
  sidebarOpen: boolean;
  focusMode: boolean;
  theme: Theme;
  /** The status projection's badge title, none before the first snapshot. */
  badgeTitle: string | null;
  followedGroups: readonly FollowedGroup[];
  /** The headings of the open document; empty unless it is Markdown. */
  documentHeadings: readonly OutlineHeading[];
}

/** A row's command and its arguments; none leaves the row out. */
type Call = { [Id in CommandId]: [Id, ...CommandArgs[Id]] }[CommandId];

/** One row of the palette's command table: its texts and the command it names. */
interface PaletteRow {
  id: string;
  label: (context: CommandContext) => string;
  hint?: (context: CommandContext) => string | undefined;
  call: (context: CommandContext) => Call | null;
  kind?: "command" | "heading";
  /** The command whose key the row hints, when it is not the row's own. */
  keyOf?: CommandId;
}

const row = (
  id: string,
  label: string | ((context: CommandContext) => string),
  call: (context: CommandContext) => Call | null,
  hint?: string | ((context: CommandContext) => string | undefined),
  keyOf?: CommandId,
): PaletteRow => ({
  id,
  label: typeof label === "string" ? () => label : label,
  hint: typeof hint === "string" ? () => hint : hint,
  call,
  keyOf,
});

const selectedName = (context: CommandContext) => context.selectedSkill?.name;
const badgeOr = (fallback: string) => (context: CommandContext) => context.badgeTitle || fallback;
const historyShown = (context: CommandContext) =>
  context.activeView.kind === "history" && context.activeView.skillId === context.selectedSkill?.id;

/** The commands, in their order: each names a command; rows whose command does not apply are left out. */
const commandRows = (context: CommandContext): PaletteRow[] => [
  ...context.documentHeadings.map<PaletteRow>((heading) => ({
    id: `heading:${heading.line}:${heading.text}`,
    label: () => heading.text,
    hint: () => `Heading ${heading.level}`,
    kind: "heading",
    call: () => ["editor.focusLine", heading.line],
  })),
  row("cmd:new-skill", "Add skill (New · GitHub · Community)", () => ["skill.new"], "Create a skill or import from GitHub"),
  row("cmd:add-file", "Add file to skill", () => ["file.add", null, ""], (c) => `Create a supporting file in ${selectedName(c)}`),
  row(
    "cmd:history",
    (c) => (historyShown(c) ? "Back to editor" : "View version history"),
    (c) => (!c.selectedSkill ? null : historyShown(c) ? ["view.back"] : ["skill.history", c.selectedSkill.id]),
    selectedName,
  ),
  row("cmd:nav-back", "Go back", () => ["nav.back"]),
  row("cmd:nav-forward", "Go forward", () => ["nav.forward"]),
  row("cmd:toggle-mode", (c) => (c.markdownMode === "live" ? "Edit raw Markdown" : "Switch to live preview"), () => ["markdown.toggleMode"]),
  row("cmd:toggle-sidebar", (c) => (c.sidebarOpen ? "Hide sidebar" : "Show sidebar"), () => ["sidebar.toggle"]),
  row("cmd:sync-sheet", "Sync & Account", () => ["view.open", { kind: "sync" }], badgeOr("Check sync status")),
  ...context.followedGroups.map((group) => {
    const count = group.skills?.length ?? 0;
    return row(
      `cmd:group:${group.groupId}`,
      `Group: ${group.name || group.groupId}`,
      () => ["view.open", { kind: "group", groupId: group.groupId }],
      `${group.active === false ? "Paused" : "Active"} · ${count} ${count === 1 ? "skill" : "skills"}`,
    );
  }),
  row("cmd:groups", "Followed groups", () => ["view.open", { kind: "groups" }], "Manage group sync, agents, or create a group"),
  row("cmd:devices-hub", "Devices & Private Hub", () => ["view.open", { kind: "devices" }], "Manage connected computers or pair an SSH Hub"),
  row("cmd:focus", (c) => (c.focusMode ? "Turn off Focus mode" : "Turn on Focus mode"), () => ["focus.toggle"], "Dim surrounding paragraphs while writing"),
  row("cmd:removed", "Recently removed skills", () => ["view.open", { kind: "removed" }], "Restore a previously removed skill"),
  row("cmd:settings", "Settings", () => ["view.open", { kind: "settings" }], "Appearance, agents, GitHub token, updates, and recovery", "settings.toggle"),
  row("cmd:welcome", "Show welcome walkthrough", () => ["welcome.open"], "Replay the onboarding tour and skill sync setup"),
  row("cmd:share", "Share or publish skill", () => ["skill.share", null, "group"], selectedName),
  row("cmd:sync", "Sync now", () => ["sync.now"], badgeOr("Check for updates")),
  row("cmd:theme", (c) => `Appearance: ${c.theme} (cycle)`, () => ["theme.cycle"]),
  row(
    "cmd:open-folder",
    "Reveal skill folder",
    (c) => (c.selectedSkill ? ["folder.reveal", c.selectedSkill.folder ?? ""] : null),
    (c) => c.selectedSkill?.folder || undefined,
  ),
];

/** The commands, in their order; rows that do not apply now are left out. */
export function workspaceCommandItems(context: CommandContext, commands: CommandRegistry): PaletteItem[] {
  return commandRows(context).flatMap((entry) => {
    const call = entry.call(context);
    if (!call) return [];
    const [id, ...args] = call;
    const run = commands.run as (id: CommandId, ...args: unknown[]) => void;
    const applies = commands.applies as (id: CommandId, ...args: unknown[]) => boolean;
    if (!applies(id, ...args)) return [];
    const shortcut = commands.shortcut(entry.keyOf ?? id);
    const item: PaletteItem = { id: entry.id, label: entry.label(context), kind: entry.kind ?? "command", run: () => run(id, ...args) };
    const hint = entry.hint?.(context);
    if (hint !== undefined) item.hint = hint;
    if (shortcut) item.shortcut = keyHint(shortcut, context.isMac);
    return [item];
  });
}

// What the command palette offers: one row per library skill, with the badge
// that says where it lives, and the workspace's commands in their fixed order,
// led by the headings of the open Markdown document.
import type { AgentCatalogEntry, FollowedGroup, LibrarySkill } from "../shell/snapshot";
import type { Theme } from "../shell/preferences";
import type { MarkdownMode } from "../library/documentView";
import type { OutlineHeading } from "../library/frontmatter";
import type { PaletteItem } from "./paletteRanking";
import type { NavigationDirection, NavigationHistory } from "./navigationHistory";
import { canGoBack, canGoForward } from "./navigationHistory";
import type { WorkspaceView } from "./workspaceView";
import { agentDisplayName, isGroupSkill, skillAgentOf } from "./librarySections";
import { keyHint } from "../shell/keyHints";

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

/** What the commands do; the root's operations. */
export interface CommandActions {
  focusLine(line: number): void;
  openAddSkill(): void;
  /** None while the workspace has no file prompt to open. */
  openAddFile?: () => void;
  goBackView(): void;
  openHistory(skillId: string): void;
  navigate(direction: NavigationDirection): void;
  toggleMarkdownMode(): void;
  toggleSidebar(): void;
  openPage(view: WorkspaceView): void;
  toggleFocusMode(): void;
  /** None while the workspace has no welcome walkthrough to show. */
  openWelcome?: () => void;
  /** None while the workspace has no share sheet to open. */
  openShareSheet?: () => void;
  syncNow(): void;
  cycleTheme(): void;
  revealFolder(folder: string): void;
}

export interface CommandContext {
  isMac: boolean;
  selectedSkill: LibrarySkill | null;
  readOnly: boolean;
  activeView: WorkspaceView;
  navHistory: NavigationHistory;
  markdownMode: MarkdownMode;
  sidebarOpen: boolean;
  focusMode: boolean;
  theme: Theme;
  /** The status projection's badge title, none before the first snapshot. */
  badgeTitle: string | null;
  followedGroups: readonly FollowedGroup[];
  /** The headings of the open document; empty unless it is Markdown. */
  documentHeadings: readonly OutlineHeading[];
  actions: CommandActions;
}

const command = (id: string, label: string, run: () => void, extra: Partial<PaletteItem> = {}): PaletteItem => ({
  id,
  label,
  kind: "command",
  run,
  ...extra,
});

/** The commands, in their order; rows that do not apply now are left out. */
export function workspaceCommandItems(context: CommandContext): PaletteItem[] {
  const { selectedSkill: skill, actions, isMac } = context;
  const shortcut = (hint: string) => keyHint(hint, isMac);
  const items: PaletteItem[] = context.documentHeadings.map((heading) => ({
    id: `heading:${heading.line}:${heading.text}`,
    label: heading.text,
    hint: `Heading ${heading.level}`,
    kind: "heading",
    run: () => actions.focusLine(heading.line),
  }));

  items.push(
    command("cmd:new-skill", "Add skill (New · GitHub · Community)", actions.openAddSkill, {
      hint: "Create a skill or import from GitHub",
      shortcut: shortcut("⌘N"),
    }),
  );
  if (skill && !context.readOnly && actions.openAddFile) {
    items.push(command("cmd:add-file", "Add file to skill", actions.openAddFile, { hint: `Create a supporting file in ${skill.name}` }));
  }
  if (skill) {
    const historyShown = context.activeView.kind === "history" && context.activeView.skillId === skill.id;
    items.push(
      command(
        "cmd:history",
        historyShown ? "Back to editor" : "View version history",
        historyShown ? actions.goBackView : () => actions.openHistory(skill.id),
        { hint: skill.name },
      ),
    );
  }
  if (canGoBack(context.navHistory)) {
    items.push(command("cmd:nav-back", "Go back", () => actions.navigate("back"), { shortcut: shortcut("⌘[") }));
  }
  if (canGoForward(context.navHistory)) {
    items.push(command("cmd:nav-forward", "Go forward", () => actions.navigate("forward"), { shortcut: shortcut("⌘]") }));
  }
  items.push(
    command(
      "cmd:toggle-mode",
      context.markdownMode === "live" ? "Edit raw Markdown" : "Switch to live preview",
      actions.toggleMarkdownMode,
      { shortcut: shortcut("⌘E") },
    ),
    command("cmd:toggle-sidebar", context.sidebarOpen ? "Hide sidebar" : "Show sidebar", actions.toggleSidebar, {
      shortcut: shortcut("⌘\\"),
    }),
    command("cmd:sync-sheet", "Sync & Account", () => actions.openPage({ kind: "sync" }), {
      hint: context.badgeTitle || "Check sync status",
    }),
  );
  for (const group of context.followedGroups) {
    const count = group.skills?.length ?? 0;
    items.push(
      command(`cmd:group:${group.groupId}`, `Group: ${group.name || group.groupId}`, () =>
        actions.openPage({ kind: "group", groupId: group.groupId }), {
        hint: `${group.active === false ? "Paused" : "Active"} · ${count} ${count === 1 ? "skill" : "skills"}`,
      }),
    );
  }
  items.push(
    command("cmd:groups", "Followed groups", () => actions.openPage({ kind: "groups" }), {
      hint: "Manage group sync, agents, or create a group",
    }),
    command("cmd:devices-hub", "Devices & Private Hub", () => actions.openPage({ kind: "devices" }), {
      hint: "Manage connected computers or pair an SSH Hub",
    }),
    command("cmd:focus", context.focusMode ? "Turn off Focus mode" : "Turn on Focus mode", actions.toggleFocusMode, {
      hint: "Dim surrounding paragraphs while writing",
    }),
    command("cmd:removed", "Recently removed skills", () => actions.openPage({ kind: "removed" }), {
      hint: "Restore a previously removed skill",
    }),
    command("cmd:settings", "Settings", () => actions.openPage({ kind: "settings" }), {
      hint: "Appearance, agents, GitHub token, updates, and recovery",
      shortcut: shortcut("⌘,"),
    }),
  );
  if (actions.openWelcome) {
    items.push(
      command("cmd:welcome", "Show welcome walkthrough", actions.openWelcome, {
        hint: "Replay the onboarding tour and skill sync setup",
      }),
    );
  }
  if (skill?.cloudSkillId && actions.openShareSheet) {
    items.push(command("cmd:share", "Share or publish skill", actions.openShareSheet, { hint: skill.name }));
  }
  items.push(
    command("cmd:sync", "Sync now", actions.syncNow, { hint: context.badgeTitle || "Check for updates" }),
    command("cmd:theme", `Appearance: ${context.theme} (cycle)`, actions.cycleTheme),
  );
  if (skill) {
    const folder = skill.folder ?? "";
    items.push(command("cmd:open-folder", "Reveal skill folder", () => actions.revealFolder(folder), { hint: folder || undefined }));
  }
  return items;
}

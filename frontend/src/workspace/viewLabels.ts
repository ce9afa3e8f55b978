// What the top bar and the history buttons call each view of the main area.
import type { FollowedGroup, LibrarySkill } from "../shell/snapshot";
import { repositoryLabel } from "../shell/repository";
import type { WorkspaceView } from "./workspaceView";
import { compareNames, managedByName } from "./librarySections";

/** What the add-skill form holds that names its steps. */
export interface AddSkillLabelSource {
  tab: string;
  githubDiscovered: { repository: string; ref?: string | null } | null;
  githubReview: { folder: string } | null;
  hostedInspect: { release: { title?: string | null } } | null;
}

export interface ViewLabelContext {
  skills: readonly LibrarySkill[];
  selectedSkill: LibrarySkill | null;
  followedGroups: readonly FollowedGroup[];
  /** The group view shown now, with the name derived for it (none when it has none). */
  shownGroup: { groupId: string; name: string | null } | null;
  addSkill: AddSkillLabelSource | null;
}

const fixedLabels = {
  settings: "Settings",
  groups: "Groups",
  removed: "Recently removed",
  sync: "Sync & Account",
  devices: "Devices & Hub",
} as const;

/** The name of a group that is not followed: its first skill by name says "Managed by {name}". */
export function derivedGroupName(groupId: string, skills: readonly LibrarySkill[]): string | null {
  const first = skills
    .filter((skill) => skill.source?.kind === "group" && skill.source.groupId === groupId)
    .sort((a, b) => compareNames(a.name, b.name))[0];
  return managedByName(first?.statusDetail);
}

function addSkillLabel(step: string, source: AddSkillLabelSource | null): string {
  if (step === "discover") {
    const found = source?.githubDiscovered;
    return found ? repositoryLabel(found.repository, found.ref) : "Discovered skills";
  }
  if (step === "review") {
    if (source?.tab === "github" && source.githubReview) {
      const segments = source.githubReview.folder.split("/").filter((segment) => segment.trim() !== "");
      return segments[segments.length - 1] ?? "Preview skill";
    }
    if (source?.tab === "community") return source.hostedInspect?.release.title || "Preview skill";
    // The single folder review, on whichever tab the folder was chosen or dropped.
    return "Preview skill";
  }
  return "Add skill";
}

function groupLabel(groupId: string, context: ViewLabelContext): string {
  const followed = context.followedGroups.find((group) => group.groupId === groupId);
  if (followed?.name) return followed.name;
  if (context.shownGroup?.groupId === groupId && context.shownGroup.name) return context.shownGroup.name;
  return groupId;
}

/**
 * The label of a view: `page` for the view shown now (the top bar's tab),
 * `entry` for an entry of the navigation history (the back and forward titles).
 */
export function viewLabel(view: WorkspaceView, context: ViewLabelContext, as: "page" | "entry"): string {
  switch (view.kind) {
    case "editor": {
      if (as === "page") return context.selectedSkill?.name ?? "Editor";
      const skill = context.skills.find((entry) => entry.id === view.skillId) ?? context.selectedSkill;
      const name = skill?.name ?? "Editor";
      return view.filePath && view.filePath !== "SKILL.md" ? `${name} / ${view.filePath}` : name;
    }
    case "add-skill":
      return addSkillLabel(view.step ?? "entry", context.addSkill);
    case "history": {
      const skill = context.skills.find((entry) => entry.id === view.skillId);
      if (!skill) return "Version history";
      return as === "page" ? `${skill.name} · History` : `${skill.name} history`;
    }
    case "group":
      return groupLabel(view.groupId, context);
    default:
      return fixedLabels[view.kind];
  }
}

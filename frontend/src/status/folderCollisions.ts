// Group skills that could not be linked into the agents because the folder
// name is taken, and the user's own skill that takes it.
import type { FollowedGroup, LibrarySkill } from "../shell/snapshot";

export interface FolderNameCollision {
  group: FollowedGroup;
  groupSkillId: string;
  installName: string;
  displayName: string;
  /** Why the group's connection could not link it. */
  reason: string;
  /** The user's active personal skill that holds the folder name, or none. */
  blockingPersonalSkill: LibrarySkill | null;
}

/** The group connection's reason for an install name ("{installName}: {reason}" entries), or none. */
export function notConnectedReason(group: FollowedGroup, installName: string | undefined): string | null {
  const name = installName?.trim();
  const entries = group.connection?.notConnected ?? [];
  if (!name || entries.length === 0) return null;
  const prefix = `${name.toLowerCase()}: `;
  const entry = entries.find((text) => text.toLowerCase().startsWith(prefix));
  if (entry === undefined) return null;
  return entry.slice(prefix.length).trim() || entry;
}

const lastFolderComponent = (folder: string | undefined) =>
  (folder ?? "").replace(/\\/g, "/").replace(/\/+$/, "").split("/").pop()?.toLowerCase() ?? "";

/** The personal, active, switchable skill that uses the install name as its folder name. */
export function blockingPersonalSkill(skills: readonly LibrarySkill[], installName: string | undefined): LibrarySkill | null {
  const name = installName?.trim().toLowerCase();
  if (!name) return null;
  const candidates = skills.filter(
    (skill) =>
      skill.source?.kind !== "group" &&
      (skill.managed ?? "none") === "none" &&
      skill.active !== false &&
      skill.canToggleActive !== false,
  );
  return (
    candidates.find((skill) => skill.installName?.trim().toLowerCase() === name) ??
    candidates.find(
      (skill) =>
        !skill.installName && (lastFolderComponent(skill.folder) === name || skill.name.trim().toLowerCase() === name),
    ) ??
    null
  );
}

export function folderNameCollisions(group: FollowedGroup | null | undefined, skills: readonly LibrarySkill[]): FolderNameCollision[] {
  if (!group) return [];
  const collisions: FolderNameCollision[] = [];
  for (const groupSkill of group.skills ?? []) {
    const reason = notConnectedReason(group, groupSkill.installName);
    if (reason === null) continue;
    const installName = groupSkill.installName ?? "";
    collisions.push({
      group,
      groupSkillId: groupSkill.skillId,
      installName,
      displayName: groupSkill.displayName || installName,
      reason,
      blockingPersonalSkill: blockingPersonalSkill(skills, installName),
    });
  }
  return collisions;
}

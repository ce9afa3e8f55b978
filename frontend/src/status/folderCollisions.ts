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

/** A personal, unmanaged skill that is on and may be turned off. */
const isCandidate = (skill: LibrarySkill) =>
  skill.source?.kind !== "group" && (skill.managed ?? "none") === "none" && skill.active !== false && skill.canToggleActive !== false;

/** The personal, active, switchable skill that uses the install name as its folder name. */
export function blockingPersonalSkill(skills: readonly LibrarySkill[], installName: string | undefined): LibrarySkill | null {
  const name = installName?.trim().toLowerCase();
  if (!name) return null;
  const candidates = skills.filter(isCandidate);
  return (
    candidates.find((skill) => skill.installName?.trim().toLowerCase() === name) ??
    candidates.find(
      (skill) =>
        !skill.installName && (lastFolderComponent(skill.folder) === name || skill.name.trim().toLowerCase() === name),
    ) ??
    null
  );
}

/**
 * The group's skills that could not be linked, in group order. Looks every
 * skill up in indexes built once, so a large group against a large library
 * stays one pass over each list; the answer is the one the two helpers above
 * give for each skill.
 */
export function folderNameCollisions(group: FollowedGroup | null | undefined, skills: readonly LibrarySkill[]): FolderNameCollision[] {
  if (!group) return [];
  // Lower-cased install name -> reason, from the first entry of that name; an
  // entry is indexed at every ": " so that names holding one still match.
  const reasons = new Map<string, string>();
  for (const entry of group.connection?.notConnected ?? []) {
    const lowered = entry.toLowerCase();
    for (let at = lowered.indexOf(": "); at >= 0; at = lowered.indexOf(": ", at + 1)) {
      const key = lowered.slice(0, at);
      if (!reasons.has(key)) reasons.set(key, entry.slice(at + 2).trim() || entry);
    }
  }
  if (reasons.size === 0) return [];
  // The candidates by install name, and those without one by folder and by name; the first wins.
  const byInstallName = new Map<string, LibrarySkill>();
  const byFolderOrName = new Map<string, LibrarySkill>();
  for (const skill of skills) {
    if (!isCandidate(skill)) continue;
    if (skill.installName) {
      const key = skill.installName.trim().toLowerCase();
      if (!byInstallName.has(key)) byInstallName.set(key, skill);
      continue;
    }
    for (const key of [lastFolderComponent(skill.folder), skill.name.trim().toLowerCase()]) {
      if (!byFolderOrName.has(key)) byFolderOrName.set(key, skill);
    }
  }
  const collisions: FolderNameCollision[] = [];
  for (const groupSkill of group.skills ?? []) {
    const installName = groupSkill.installName ?? "";
    const name = installName.trim().toLowerCase();
    const reason = name ? reasons.get(name) : undefined;
    if (reason === undefined) continue;
    collisions.push({
      group,
      groupSkillId: groupSkill.skillId,
      installName,
      displayName: groupSkill.displayName || installName,
      reason,
      blockingPersonalSkill: byInstallName.get(name) ?? byFolderOrName.get(name) ?? null,
    });
  }
  return collisions;
}

// folderNameCollisions on a group of 1,000 skills that could none of them be
// linked, against a library of 5,000 skills. The baseline is one pass that
// indexes the "not connected" entries and the personal skills' folder names
// first and then looks each group skill up; the ratio between the two shows
// what the per-skill scans of the helper cost at this size.
import { bench, describe } from "vitest";
import { blockingPersonalSkill, folderNameCollisions } from "../src/status/folderCollisions";
import type { FolderNameCollision } from "../src/status/folderCollisions";
import type { FollowedGroup, LibrarySkill } from "../src/shell/snapshot";

const groupSkills = 1_000;
const librarySkills = 5_000;

const group: FollowedGroup = {
  groupId: "g-bench",
  name: "Bench",
  skills: Array.from({ length: groupSkills }, (_, i) => ({ skillId: `gs-${i}`, installName: `skill-${i}`, displayName: `Skill ${i}` })),
  connection: {
    notConnected: Array.from({ length: groupSkills }, (_, i) => `Skill-${i}: a personal skill uses this folder`),
  } as FollowedGroup["connection"],
};

// Every other group skill meets a personal skill of its name: half by install name, half by folder.
const library: LibrarySkill[] = Array.from({ length: librarySkills }, (_, i) => ({
  id: `p-${i}`,
  name: `personal ${i}`,
  folder: `/home/user/.agents/skills/skill-${i}`,
  managed: "none",
  active: true,
  canToggleActive: true,
  fingerprint: `fp-${i}`,
  ...(i % 4 === 0 ? { installName: `skill-${i}` } : {}),
  source: null,
})) as LibrarySkill[];

const lastComponent = (folder: string | undefined) =>
  (folder ?? "").replace(/\\/g, "/").replace(/\/+$/, "").split("/").pop()?.toLowerCase() ?? "";

/** The same answer in one pass over each list. */
function indexedCollisions(target: FollowedGroup, skills: readonly LibrarySkill[]): FolderNameCollision[] {
  const reasons = new Map<string, string>();
  for (const entry of target.connection?.notConnected ?? []) {
    const split = entry.indexOf(": ");
    if (split < 0) continue;
    const key = entry.slice(0, split).toLowerCase();
    if (!reasons.has(key)) reasons.set(key, entry.slice(split + 2).trim() || entry);
  }
  const byInstallName = new Map<string, LibrarySkill>();
  const byFolderOrName = new Map<string, LibrarySkill>();
  for (const skill of skills) {
    if (skill.source?.kind === "group" || (skill.managed ?? "none") !== "none" || skill.active === false || skill.canToggleActive === false) continue;
    if (skill.installName) {
      const key = skill.installName.trim().toLowerCase();
      if (!byInstallName.has(key)) byInstallName.set(key, skill);
    } else {
      for (const key of new Set([lastComponent(skill.folder), skill.name.trim().toLowerCase()])) {
        if (!byFolderOrName.has(key)) byFolderOrName.set(key, skill);
      }
    }
  }
  const found: FolderNameCollision[] = [];
  for (const skill of target.skills ?? []) {
    const name = skill.installName?.trim().toLowerCase();
    if (!name) continue;
    const reason = reasons.get(name);
    if (reason === undefined) continue;
    found.push({
      group: target,
      groupSkillId: skill.skillId,
      installName: skill.installName ?? "",
      displayName: skill.displayName || (skill.installName ?? ""),
      reason,
      blockingPersonalSkill: byInstallName.get(name) ?? byFolderOrName.get(name) ?? null,
    });
  }
  return found;
}

// Both answer the same, or the comparison means nothing.
const expected = folderNameCollisions(group, library);
const indexed = indexedCollisions(group, library);
if (
  expected.length !== groupSkills ||
  JSON.stringify(expected.map((c) => [c.reason, c.blockingPersonalSkill?.id])) !==
    JSON.stringify(indexed.map((c) => [c.reason, c.blockingPersonalSkill?.id])) ||
  blockingPersonalSkill(library, "skill-1")?.id !== "p-1"
) {
  throw new Error("the indexed pass and folderNameCollisions disagree");
}

describe("folder-name collisions: 1,000 group skills against 5,000 library skills", () => {
  bench("one pass that indexes the names (baseline)", () => {
    indexedCollisions(group, library);
  });
  bench("folderNameCollisions", () => {
    folderNameCollisions(group, library);
  });
});

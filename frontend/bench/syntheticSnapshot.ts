// A large signed-in snapshot for the projection benchmark: personal skills
// (synced, pending, in conflict, local only) and skills of followed groups.
import type { FollowedGroup, LibrarySkill, Snapshot, SyncSkillRecord } from "../src/shell/snapshot";
import { previewSnapshot } from "../src/shell/preview/samples";

export function syntheticSnapshot(skillCount: number): Snapshot {
  const base = previewSnapshot("default", Date.UTC(2025, 0, 6));
  const skills: LibrarySkill[] = [];
  const records: SyncSkillRecord[] = [];
  const groups: FollowedGroup[] = Array.from({ length: 20 }, (_, g) => ({
    groupId: `group-${g}`,
    name: `Group ${g}`,
    following: true,
    active: g % 7 !== 0,
    agents: { claude: true, codex: g % 2 === 0, antigravity: true },
    skills: [],
  }));
  const template = base.library!.skills![0];
  for (let i = 0; i < skillCount; i++) {
    const name = `skill-${i}`;
    if (i % 5 === 4) {
      const group = groups[i % groups.length];
      group.skills!.push({ skillId: `gs-${i}`, displayName: name, status: i % 50 === 4 ? "needsAttention" : "installed", upToDate: true });
      skills.push({
        ...template,
        id: `path:${group.groupId}/${name}`,
        localId: null,
        name,
        managed: "collection",
        cloudSkillId: null,
        agentAvailability: {},
        source: { kind: "group", groupId: group.groupId, skillId: `gs-${i}` },
      });
      continue;
    }
    const synced = i % 5 !== 3;
    skills.push({ ...template, id: `skill-${i}`, localId: `skill-${i}`, folder: `C:\\skills\\${name}`, name, cloudSkillId: synced ? `cloud-${i}` : null });
    if (synced) {
      records.push({
        skillId: `cloud-${i}`,
        status: i % 97 === 0 ? "conflict" : i % 31 === 0 ? "pending" : "installed",
        enabled: true,
        local: { localId: `skill-${i}`, root: "C:\\skills", name },
      });
    }
  }
  base.library!.skills = skills;
  base.status!.sync!.skills = records;
  base.status!.sync!.cloud = records.map((r) => ({ skillId: r.skillId, displayName: r.local?.name ?? null }));
  base.follows!.groups = groups;
  return base;
}

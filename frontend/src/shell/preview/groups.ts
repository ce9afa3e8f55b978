// The preview's groups: following, agents, invites, group skills and their
// live files and history.
import type { CommandMethods } from "../bridgeTypes";
import type { FollowedGroup } from "../snapshot";
import type { PreviewContext } from "./context";
import { serviceWebAddress } from "../service";
import { installSlug, randomSuffix } from "./context";

export function groupsCommands(preview: PreviewContext) {
  function groupFileChange(request: { skillId: string; expectedVersion: number; expectedRevisionId: string }) {
    return {
      outcome: "accepted",
      head: {
        skillId: request.skillId,
        installName: "preview",
        version: request.expectedVersion + 1,
        currentRevisionId: request.expectedRevisionId,
      },
    };
  }

  return {
    createGroup: async (request) => {
      const group: FollowedGroup = {
        groupId: `group-${preview.clock.now()}`,
        name: request.name.trim(),
        visibility: request.visibility ?? "private",
        role: "owner",
        following: request.follow !== false,
        stopped: false,
        active: true,
        failureCode: null,
        agents: { claude: true, codex: true, antigravity: true },
        connection: { links: 0, codexOff: 0, notConnected: [] },
        skills: [],
      };
      if (preview.snapshot.follows) preview.snapshot.follows.groups = [...preview.groups(), group];
      preview.notify();
      return {
        group: { groupId: group.groupId, name: group.name ?? "", visibility: group.visibility ?? "private" },
        followed: group.following === true,
        followError: null,
      };
    },

    followGroup: async (_groupId: string) => {
      preview.notify();
    },

    unfollowGroup: async (groupId: string) => {
      if (preview.snapshot.follows) preview.snapshot.follows.groups = preview.groups().filter((g) => g.groupId !== groupId);
      if (preview.snapshot.library) {
        preview.snapshot.library.skills = preview.skills().filter(
          (skill) => !(skill.source?.kind === "group" && skill.source.groupId === groupId),
        );
      }
      preview.notify();
    },

    setGroupActive: async (groupId: string, active: boolean) => {
      const group = preview.groups().find((g) => g.groupId === groupId);
      if (group) group.active = active;
      for (const skill of preview.skills()) {
        if (skill.source?.kind === "group" && skill.source.groupId === groupId) skill.active = active;
      }
      preview.notify();
    },

    setGroupAgents: async (groupId: string, agents: string[]) => {
      const group = preview.groups().find((g) => g.groupId === groupId);
      if (group) group.agents = preview.groupAgentMap(agents);
      preview.notify();
    },

    createGroupInvite: async (groupId: string, role?: string) => {
      const inviteId = `inv-${groupId.slice(-6)}-${randomSuffix()}`;
      return {
        invite: {
          inviteId,
          role: role ?? "member",
          status: "open",
          expiresAt: Math.floor(preview.clock.now() / 1000) + 7 * 24 * 60 * 60,
          reusable: true,
        },
        acceptUrl: `${serviceWebAddress}/invite/${inviteId}`,
      };
    },

    createGroupSkill: async (request) => {
      const group = preview.groups().find((g) => g.groupId === request.groupId);
      if (!group) throw new Error("Group not found.");
      const visibility = group.visibility ?? "private";
      if (request.expectedVisibility && request.expectedVisibility !== visibility) {
        throw new Error(`This group is now ${visibility}; review again before adding.`);
      }
      if (visibility === "public" && !request.publicConsent) {
        throw new Error("This group is public, so the skill becomes public too; confirm to continue.");
      }
      const review = request.reviewToken ? preview.world.importReviews.get(request.reviewToken) : undefined;
      if (request.reviewToken) preview.world.importReviews.delete(request.reviewToken);
      const displayName = request.name?.trim() || review?.name || "new-skill";
      const installName = installSlug(displayName);
      const taken = (group.skills ?? []).some((s) => (s.installName ?? "").toLowerCase() === installName);
      if (taken) throw new Error(`${installName} already exists in this group; choose another name`);
      const now = preview.clock.now();
      const skillId = `group-skill-${now}-${randomSuffix()}`;
      const folder = `/Users/Sample/.corvane/groups/preview/${group.groupId}/${skillId}`;
      group.skills = [
        ...(group.skills ?? []),
        {
          skillId,
          installName,
          displayName,
          status: "installed",
          folder,
          upToDate: true,
          agents: { claude: true, codex: true, antigravity: true },
        },
      ];
      if (preview.snapshot.library) {
        preview.snapshot.library.skills = [
          ...preview.skills(),
          {
            id: `${group.groupId}:${skillId}`,
            localId: null,
            folder,
            skillFile: `${folder}/SKILL.md`,
            name: installName,
            summary: request.description?.trim() || `Added to ${group.name ?? ""}`,
            agents: ["claude", "codex", "antigravity"],
            managed: "follow",
            statusDetail: `Synced with ${group.name ?? ""}`,
            cloudSkillId: null,
            fingerprint: `fp-${skillId}`,
            agentAvailability: {},
            source: { kind: "group", groupId: group.groupId, skillId },
            active: true,
            canToggleActive: true,
            installName,
          },
        ];
      }
      preview.notify();
      return { operationId: `preview-group-create-${now}`, groupId: group.groupId, skillId, installName };
    },

    shareSkillToGroup: async (request) => {
      const group = preview.groups().find((g) => g.groupId === request.groupId);
      if (group) {
        group.skills = [
          ...(group.skills ?? []),
          {
            skillId: `gskill-${preview.clock.now()}`,
            installName: request.installName,
            displayName: request.installName,
            status: "installed",
            folder: `C:\\Users\\Sample\\.agents\\groups\\${(group.name ?? "").toLowerCase()}\\${request.installName}`,
            upToDate: true,
            agents: { claude: true, codex: true, antigravity: true },
          },
        ];
      }
      preview.notify();
    },

    getGroupLiveTicket: async (_groupId: string, skillId: string, _file: string) => ({
      canEdit: false,
      live: false,
      reason: "preview",
      accountId: "preview-account",
      role: "member",
      membershipVersion: 1,
      visibility: "private",
      version: 1,
      revisionId: skillId,
      installName: "preview",
      displayName: "Preview",
    }),

    refreshGroupLiveFile: async (_groupId: string, _skillId: string, _file: string) => ({ file: null }),

    editGroupSkillFile: async (request) => groupFileChange(request),

    renameGroupSkillFile: async (request) => groupFileChange(request),

    removeGroupSkillFile: async (request) => groupFileChange(request),

    listGroupSkillHistory: async (_groupId: string, _skillId: string) => ({ revisions: [] }),

    readGroupSkillRevision: async (_groupId: string, _skillId: string, revisionId: string, path?: string | null) => ({
      path: path ?? "SKILL.md",
      revision: revisionId,
      text: "",
      size: 0,
      offset: 0,
      length: 0,
      complete: true,
      executable: false,
      sha256: "",
      binary: false,
    }),

    readGroupSkillRevisionManifest: async (_groupId: string, _skillId: string, _revisionId: string) => ({ files: [] }),

    compareGroupSkillRevision: async (_groupId: string, _skillId: string, from: string | null | undefined, to?: string | null) => ({
      from: from ?? null,
      to: to ?? "local",
      changes: [],
    }),

    restoreGroupSkillRevision: async () => ({ ok: true }),

    removeGroupSkillRevision: async (_groupId: string, _skillId: string, _revisionId: string) => {},
  } satisfies Partial<CommandMethods>;
}

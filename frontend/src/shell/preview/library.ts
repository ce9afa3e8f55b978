// The preview's skill library: documents, files, revisions, removed skills,
// agents and activation.
import type { CommandMethods } from "../bridgeTypes";
import type { LibrarySkill, Snapshot } from "../snapshot";
import type { PreviewContext } from "./context";
import { clone, fileResult, previewDelays, previewSlug, windowsSkillsRoot } from "./context";

const inactiveDetail = "This skill is inactive on this computer. Activate it to make it available to your agents.";

const rewriteNameLine = (text: string, name: string) => {
  const lines = text.split("\n");
  const index = lines.findIndex((line) => line.startsWith("name:"));
  if (index >= 0) lines[index] = `name: ${name}`;
  return lines.join("\n");
};

export function libraryCommands(preview: PreviewContext) {
  // What an active skill's agents were, by skill id, so that activating it again brings them back.
  const beforeInactive = new Map<string, Pick<LibrarySkill, "agents" | "agentAvailability">>();
  return {
    loadSnapshot: (_includeService?: boolean): Promise<Snapshot> => {
      if (preview.state === "loading") return new Promise(() => {});
      return Promise.resolve(clone(preview.snapshot));
    },

    readSkill: async (id: string) => preview.document(id),

    readSkillFile: async (id: string, path: string) => {
      const files = preview.files(id);
      return fileResult(path, files.texts.get(path) ?? "", files.revisions.get(path) ?? preview.world.nextRevisionId());
    },

    saveSkill: async (request) => {
      const revision = preview.storeSkillMd(request.id, request.text);
      preview.notify({ reason: "library.save", skillId: request.id, path: "SKILL.md" });
      return { revision };
    },

    saveSkillFile: async (request) => {
      const files = preview.files(request.id);
      const revision = preview.world.nextRevisionId();
      files.texts.set(request.path, request.text ?? "");
      files.revisions.set(request.path, revision);
      preview.notify({ reason: "library.saveFile", skillId: request.id, path: request.path });
      return { revision };
    },

    renameSkillFile: async (id: string, path: string, newPath: string) => {
      const files = preview.files(id);
      const text = files.texts.get(path);
      if (text !== undefined) {
        const revision = files.revisions.get(path) ?? preview.world.nextRevisionId();
        files.texts.delete(path);
        files.revisions.delete(path);
        files.texts.set(newPath, text);
        files.revisions.set(newPath, revision);
      }
      preview.notify();
      return { path: newPath };
    },

    removeSkillFile: async (id: string, path: string) => {
      const files = preview.files(id);
      files.texts.delete(path);
      files.revisions.delete(path);
      preview.notify();
      return { removed: path };
    },

    removeSkillFolder: async (id: string, path: string) => {
      const files = preview.files(id);
      const prefix = `${path.replace(/\/+$/, "")}/`;
      for (const file of [...files.texts.keys()]) {
        if (file.startsWith(prefix)) {
          files.texts.delete(file);
          files.revisions.delete(file);
        }
      }
      preview.notify();
      return { removed: path };
    },

    createSkill: async (request) => {
      const created = preview.createLocalSkill(request.name, request.description, request.text, request.agents ?? []);
      preview.notify();
      return created;
    },

    renameSkill: async (request) => {
      const name = request.name ? previewSlug(request.name) : "renamed-skill";
      const folder = `${windowsSkillsRoot}\\${name}`;
      const skill = preview.skill(request.id);
      const files = preview.files(request.id);
      if (skill) {
        skill.name = name;
        skill.folder = folder;
        skill.skillFile = `${folder}\\SKILL.md`;
      }
      files.texts.set("SKILL.md", rewriteNameLine(files.texts.get("SKILL.md") ?? "", name));
      preview.notify();
      return { id: request.id, folder };
    },

    duplicateSkill: async (request) => {
      const source = preview.describe(request.id);
      const name = request.name ? previewSlug(request.name) : `${source.name}-copy`;
      const text = rewriteNameLine(preview.files(request.id).texts.get("SKILL.md") ?? "", name);
      const created = preview.createLocalSkill(name, source.summary, text, request.agents ?? ["claude", "codex"]);
      preview.notify();
      return created;
    },

    removeSkill: async (id: string) => {
      if (preview.snapshot.library) {
        preview.snapshot.library.skills = preview.skills().filter((skill) => skill.id !== id);
      }
      preview.world.skillFiles.delete(id);
      preview.notify();
      return { removedId: `removed-${id}` };
    },

    listSkillRevisions: async (id: string) => ({
      revisions: preview.files(id).history.map(({ revisionId, savedAt, text }) => ({
        revisionId,
        savedAt,
        bytes: text.length,
      })),
    }),

    readSkillRevision: async (id: string, revisionId: string) => ({
      text: preview.files(id).history.find((entry) => entry.revisionId === revisionId)?.text ?? "",
    }),

    listRemovedSkills: async () => ({ items: clone(preview.world.removed) }),

    restoreRemovedSkill: async (removedId: string) => {
      const index = preview.world.removed.findIndex((entry) => entry.removedId === removedId);
      const [entry] = index >= 0 ? preview.world.removed.splice(index, 1) : [];
      const created = preview.createLocalSkill(
        entry?.name || "restored-skill",
        "Restored from Recently Removed",
        undefined,
        ["claude", "codex"],
      );
      preview.notify();
      return created;
    },

    getHostedVisibility: async (skillId: string) =>
      clone(preview.world.hostedVisibility.get(skillId) ?? { visibility: "private", page: null }),

    makeSkillPrivate: async (skillId: string) => {
      preview.world.hostedVisibility.set(skillId, { visibility: "private", page: null });
      preview.notify();
    },

    setSkillAgent: async (request) => {
      await preview.wait(previewDelays.agentChange);
      if (request.kind === "group" && request.groupId) {
        const group = preview.groups().find((g) => g.groupId === request.groupId);
        const groupSkill = group?.skills?.find((s) => s.skillId === request.skillId);
        if (groupSkill) groupSkill.agents = preview.groupAgentMap(request.groupAgents ?? []);
      } else {
        const skill = preview.skill(request.skillId);
        if (skill) preview.setPersonalAgent(skill, request.agentId, request.enabled);
      }
      preview.notify();
    },

    setSkillActive: async (request) => {
      await preview.wait(previewDelays.agentChange);
      const target =
        request.kind === "group"
          ? preview.skills().find(
              (skill) =>
                skill.source?.kind === "group" &&
                skill.source.groupId === request.groupId &&
                skill.source.skillId === request.skillId,
            )
          : preview.skill(request.skillId);
      if (target && request.active && target.active === false) {
        target.active = true;
        const before = beforeInactive.get(target.id);
        beforeInactive.delete(target.id);
        if (before) Object.assign(target, clone(before));
      } else if (target && !request.active && target.active !== false) {
        beforeInactive.set(target.id, clone({ agents: target.agents, agentAvailability: target.agentAvailability }));
        target.active = false;
        target.agents = [];
        for (const [agentId, availability] of Object.entries(target.agentAvailability ?? {})) {
          if (availability.state !== "not_configured") {
            target.agentAvailability![agentId] = { state: "off", detail: inactiveDetail, canChange: false };
          }
        }
      }
      preview.notify();
      const replied = preview.skill(request.skillId);
      return replied ? { fingerprint: replied.fingerprint ?? null } : null;
    },

    setAgentForAll: async (agentId: string, enabled: boolean, _includeGroups?: boolean) => {
      const changed: { id: string; name: string }[] = [];
      let alreadyInState = 0;
      for (const skill of preview.skills()) {
        const availability = skill.agentAvailability?.[agentId];
        if (skill.active === false || !availability || !availability.canChange) continue;
        if ((availability.state === "on") === enabled) {
          alreadyInState += 1;
        } else {
          preview.setPersonalAgent(skill, agentId, enabled);
          changed.push({ id: skill.id, name: skill.name });
        }
      }
      preview.notify();
      return { agent: agentId, enabled, changed, alreadyInState, skipped: [] };
    },

    openSkillsFolder: async (_path?: string | null) => {},
  } satisfies Partial<CommandMethods>;
}

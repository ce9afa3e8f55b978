import { describe, expect, it } from "vitest";
import type { LibrarySkill } from "../shell/snapshot";
import { previewSnapshot } from "../shell/preview/samples";
import { projectStatus } from "../status/projection";
import type { GroupAgentControl } from "../status/projection";
import { popoverActiveRequest, popoverAgentRequest } from "./switchRequests";

// The default sample world: review-pr is personal; incident-notes comes from Operations with
// Claude and Antigravity on and Codex off. Without the capability `groups.skill.agents` a group
// skill has no control.
const withControls = previewSnapshot("default", 0);
const withoutControls = previewSnapshot("default", 0);
withoutControls.capabilities = (withoutControls.capabilities ?? []).filter((c) => c !== "groups.skill.agents");

const skillNamed = (name: string) => withControls.library!.skills!.find((s) => s.name === name)!;
const controlOf = (skill: LibrarySkill, controls: boolean) =>
  projectStatus(controls ? withControls : withoutControls, false).groupControl(skill);

describe("agent tile requests", () => {
  it.each([
    {
      case: "personal: the skill's id and fingerprint",
      skill: "review-pr",
      controls: true,
      agent: "codex",
      enabled: false,
      request: { kind: "personal", skillId: "skill-review-pr", agentId: "codex", enabled: false, expectedFingerprint: "fp-review-pr" },
    },
    {
      case: "group: turning Codex on sends every agent of the control, in its order",
      skill: "incident-notes",
      controls: true,
      agent: "codex",
      enabled: true,
      request: {
        kind: "group",
        skillId: "gskill-incident",
        agentId: "codex",
        enabled: true,
        groupId: "group-ops",
        groupAgents: ["claude", "codex", "antigravity"],
      },
    },
    {
      case: "group: turning Claude off leaves the others as they are",
      skill: "incident-notes",
      controls: true,
      agent: "claude",
      enabled: false,
      request: { kind: "group", skillId: "gskill-incident", agentId: "claude", enabled: false, groupId: "group-ops", groupAgents: ["antigravity"] },
    },
    {
      case: "group skill without a control goes as personal",
      skill: "incident-notes",
      controls: false,
      agent: "claude",
      enabled: false,
      request: {
        kind: "personal",
        skillId: "path:C:\\Users\\Sample\\.agents\\groups\\ops\\incident-notes",
        agentId: "claude",
        enabled: false,
        expectedFingerprint: null,
      },
    },
  ])("$case", ({ skill, controls, agent, enabled, request }) => {
    const found = skillNamed(skill);
    expect(popoverAgentRequest(found, controlOf(found, controls), agent, enabled)).toEqual(request);
  });

  it("counts an agent missing from the control's states as on", () => {
    const agent = (id: string) => ({ id, name: id, configured: true, reloadHint: "", supportsGroupToggle: true, skillsDir: "" });
    const control: GroupAgentControl = {
      groupId: "g",
      skillId: "gs",
      agents: [agent("grok"), agent("claude"), agent("codex")],
      states: { claude: false },
    };
    expect(popoverAgentRequest(skillNamed("team-style"), control, "codex", false).groupAgents).toEqual(["grok"]);
  });
});

describe("activation switch requests", () => {
  const path = "path:C:\\Users\\Sample\\.agents\\groups\\ops\\incident-notes";
  it.each([
    ["personal", "review-pr", true, false, { kind: "personal", skillId: "skill-review-pr", active: false, expectedFingerprint: "fp-review-pr" }],
    ["group with a control", "incident-notes", true, false, { kind: "group", groupId: "group-ops", skillId: "gskill-incident", active: false }],
    ["group without a control, from its source", "incident-notes", false, true, { kind: "group", groupId: "group-ops", skillId: "gskill-incident", active: true }],
  ])("%s", (_case, name, controls, active, request) => {
    const found = skillNamed(name);
    expect(popoverActiveRequest(found, controlOf(found, controls), active)).toEqual(request);
  });

  it("a group source without its ids goes as personal", () => {
    const found: LibrarySkill = { ...skillNamed("incident-notes"), source: { kind: "group", groupId: "group-ops", skillId: "" } };
    expect(popoverActiveRequest(found, null, false)).toEqual({ kind: "personal", skillId: path, active: false, expectedFingerprint: null });
  });
});

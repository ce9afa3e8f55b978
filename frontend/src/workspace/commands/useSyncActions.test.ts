import { describe, expect, it } from "vitest";
import { activeRequest, agentRequest } from "./useSyncActions";
import type { LibrarySkill } from "../../shell/snapshot";
import type { GroupAgentControl, StatusProjection } from "../../status/projection";

const personal: LibrarySkill = { id: "skill-a", name: "a", fingerprint: "fp-a", agents: ["claude"], active: true };
const groupSkill: LibrarySkill = {
  id: "path:/groups/eng/style",
  name: "style",
  fingerprint: null,
  agents: ["claude", "codex"],
  active: false,
  source: { kind: "group", groupId: "group-eng", skillId: "gskill-style" },
};
const agents = ["claude", "codex", "antigravity"].map((id) => ({ id, name: id, configured: true, reloadHint: "", supportsGroupToggle: true, skillsDir: "" }));
const control: GroupAgentControl = { groupId: "group-eng", skillId: "gskill-style", agents, states: { claude: true, codex: false, antigravity: true } };
const withControl = { groupControl: () => control } as unknown as StatusProjection;
const withoutControl = { groupControl: () => null } as unknown as StatusProjection;

describe("turning a skill on or off", () => {
  it.each([
    ["a personal skill", personal, null, { kind: "personal", skillId: "skill-a", active: false, expectedFingerprint: "fp-a", groupId: null }],
    ["a group skill without a control", groupSkill, withoutControl, { kind: "group", skillId: "gskill-style", active: true, expectedFingerprint: null, groupId: "group-eng" }],
    ["a skill under a group control", personal, withControl, { kind: "group", skillId: "gskill-style", active: false, expectedFingerprint: "fp-a", groupId: "group-eng" }],
  ] as const)("%s", (_name, skill, projection, request) => {
    expect(activeRequest(skill, projection)).toEqual(request);
  });
});

describe("switching one agent", () => {
  it.each([
    ["personal, on to off", personal, null, "claude", true, { kind: "personal", skillId: "skill-a", agentId: "claude", enabled: false, expectedFingerprint: "fp-a", groupId: null, groupAgents: null }],
    ["group control, enabling codex", groupSkill, withControl, "codex", false, { kind: "group", skillId: "gskill-style", agentId: "codex", enabled: true, expectedFingerprint: null, groupId: "group-eng", groupAgents: ["claude", "codex", "antigravity"] }],
    ["group control, disabling claude", groupSkill, withControl, "claude", true, { kind: "group", skillId: "gskill-style", agentId: "claude", enabled: false, expectedFingerprint: null, groupId: "group-eng", groupAgents: ["antigravity"] }],
    ["group skill, disabling codex", groupSkill, withoutControl, "codex", true, { kind: "group", skillId: "gskill-style", agentId: "codex", enabled: false, expectedFingerprint: null, groupId: "group-eng", groupAgents: ["claude"] }],
    ["group skill, enabling claude once", groupSkill, withoutControl, "claude", false, { kind: "group", skillId: "gskill-style", agentId: "claude", enabled: true, expectedFingerprint: null, groupId: "group-eng", groupAgents: ["codex", "claude"] }],
  ] as const)("%s", (_name, skill, projection, agentId, current, request) => {
    expect(agentRequest(skill, projection, agentId, current)).toEqual(request);
  });
});

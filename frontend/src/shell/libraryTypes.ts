// Request records and replies of the skill library's commands.

export interface SaveSkillRequest {
  id: string;
  text: string;
  expectedRevision: string;
}

export interface CreateSkillRequest {
  name: string;
  description?: string;
  text?: string;
  agents: string[];
}

export interface RenameSkillRequest {
  id: string;
  name: string;
}

export interface DuplicateSkillRequest {
  id: string;
  name: string;
  agents?: string[];
}

export interface SaveSkillFileRequest {
  id: string;
  path: string;
  text?: string;
  base64?: string;
  expectedRevision?: string | null;
}

export interface SetSkillAgentRequest {
  kind: "personal" | "group";
  skillId: string;
  agentId: string;
  enabled: boolean;
  expectedFingerprint?: string | null;
  groupId?: string | null;
  groupAgents?: string[] | null;
}

export interface SetSkillActiveRequest {
  kind: "personal" | "group";
  skillId: string;
  active: boolean;
  expectedFingerprint?: string | null;
  groupId?: string | null;
}

/** One file's content as the engine reads it; `sha256` is also its revision. */
export interface FileReadResult {
  path: string;
  size: number;
  offset: number;
  length: number;
  complete: boolean;
  executable: boolean;
  sha256: string;
  text?: string;
  base64?: string;
}

export interface SkillFileEntry {
  path: string;
  size: number;
  executable: boolean;
  sha256: string;
}

export interface SkillDocument {
  id: string;
  text: string;
  revision: string;
  contentHash: string;
  files: SkillFileEntry[];
  folder: string;
  managed: string;
}

export interface SavedRevision {
  revision: string;
}

export interface SkillLocation {
  id: string;
  folder: string;
}

export interface SkillRevisionEntry {
  revisionId: string;
  savedAt: number;
  bytes: number;
  /** Another file of the skill than SKILL.md: which one. */
  path?: string;
  /** That file was deleted, and this is the copy kept of it. */
  removed?: boolean;
}

export interface RemovedSkill {
  removedId: string;
  name?: string;
  removedAt?: number;
  folder?: string;
  id?: string;
  cloudSkillId?: string | null;
  reason?: string;
}

export interface HostedVisibility {
  visibility: string;
  page: string | null;
}

export interface AgentForAllResult {
  agent: string;
  enabled: boolean;
  changed: { id: string; name: string }[];
  alreadyInState: number;
  skipped: unknown[];
}

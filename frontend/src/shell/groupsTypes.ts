// Request records and replies of groups and live group editing.

export interface CreateGroupRequest {
  name: string;
  description?: string;
  visibility?: string;
  follow?: boolean;
}

export interface CreateGroupSkillRequest {
  groupId: string;
  name?: string;
  description?: string;
  text?: string;
  reviewToken?: string;
  expectedVisibility?: string;
  publicConsent?: boolean;
  sensitiveConsent?: boolean;
}

export interface ShareSkillToGroupRequest {
  mode: string;
  groupId: string;
  skillId: string;
  installName: string;
  publicConsent?: boolean;
  sensitiveConsent?: boolean;
}

interface GroupFileChange {
  groupId: string;
  skillId: string;
  path: string;
  expectedVersion: number;
  expectedRevisionId: string;
  membershipVersion: number;
  expectedVisibility: string;
  operationKey?: string;
}

export interface EditGroupSkillFileRequest extends GroupFileChange {
  contentBase64: string;
}

export interface RenameGroupSkillFileRequest extends GroupFileChange {
  newPath: string;
}

export type RemoveGroupSkillFileRequest = GroupFileChange;

export interface RestoreGroupSkillRevisionRequest {
  groupId: string;
  skillId: string;
  revisionId: string;
  expectedRevisionId?: string;
  expectedVisibility?: string;
}

export interface CreatedGroup {
  group: { groupId: string; name: string; visibility: string };
  followed: boolean;
  followError: string | null;
}

export interface GroupInvite {
  invite: { inviteId: string; role: string; status: string; expiresAt: number; reusable: boolean };
  acceptUrl: string;
}

export interface CreatedGroupSkill {
  operationId: string;
  groupId: string;
  skillId: string;
  installName: string;
}

export interface LiveTicket {
  canEdit: boolean;
  live: boolean;
  wsPath?: string;
  reason: string | null;
  accountId: string;
  personName?: string;
  role: string;
  membershipVersion: number | null;
  visibility: string;
  version: number;
  revisionId: string;
  installName: string;
  displayName: string;
}

export interface GroupFileHead {
  skillId: string;
  installName: string;
  version: number;
  currentRevisionId: string;
}

export interface GroupFileChangeResult {
  outcome: string;
  head: GroupFileHead;
}

export interface GroupRevisionFile {
  path: string;
  revision: string;
  text: string;
  size: number;
  offset: number;
  length: number;
  complete: boolean;
  executable: boolean;
  sha256: string;
  binary: boolean;
}

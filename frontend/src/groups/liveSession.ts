// The live session's pure rules: what is kept of a ticket, whether the account
// may edit group skills, whether the workspace shows the connecting state, and
// what the open skill is as a group skill.
import type { LiveTicket } from "../shell/groupsTypes";
import type { LibrarySkill, Snapshot } from "../shell/snapshot";
import type { LiveConnectionState } from "./liveRoom";

/** What the session keeps of a ticket, with the three values it was asked for. */
export interface LiveMeta {
  groupId: string;
  skillId: string;
  file: string;
  accountId: string;
  personName: string | null;
  role: string;
  membershipVersion: number | null;
  visibility: string;
  version: number;
  revisionId: string;
  installName: string;
  canEdit: boolean;
  live: boolean;
  reason: string | null;
}

/** The ticket's fields the session keeps; its socket path is held apart, for one use. */
export function liveTicketMeta(ticket: LiveTicket, groupId: string, skillId: string, file: string): LiveMeta {
  return {
    groupId,
    skillId,
    file,
    accountId: ticket.accountId,
    personName: ticket.personName ?? null,
    role: ticket.role,
    membershipVersion: ticket.membershipVersion ?? null,
    visibility: ticket.visibility,
    version: ticket.version,
    revisionId: ticket.revisionId,
    installName: ticket.installName,
    canEdit: ticket.canEdit === true,
    live: ticket.live === true,
    reason: ticket.reason ?? null,
  };
}

export const liveSessionKey = (groupId: string, skillId: string, file: string) => `${groupId}:${skillId}:${file}`;

/** The account may edit group skills: it publishes to groups and writes skills. */
export function scopesAllowGroupEditing(scopes: readonly string[] | null | undefined): boolean {
  if (!scopes || scopes.length === 0) return false;
  return scopes.includes("groups:publish") && (scopes.includes("skills:write") || scopes.includes("skills:edit"));
}

export interface LiveConnectingInput {
  isGroupSkill: boolean;
  eligible: boolean;
  checking: boolean;
  liveSharedPresent: boolean;
  ticketCanEdit: boolean;
  ticketLive: boolean;
  cachedGroupRole: string | null;
  accountScopes: readonly string[] | null;
  connectionState: LiveConnectionState;
}

/** Whether the workspace shows the live "connecting" state for the open file. */
export function shouldShowLiveConnecting(input: LiveConnectingInput): boolean {
  if (!input.isGroupSkill || !input.eligible || input.liveSharedPresent) return false;
  if (input.checking) {
    const mayPublish = input.cachedGroupRole === "owner" || input.cachedGroupRole === "publisher";
    return mayPublish && scopesAllowGroupEditing(input.accountScopes);
  }
  if (!input.ticketCanEdit || !input.ticketLive) return false;
  return input.connectionState !== "offline";
}

/** The open skill as a group skill: its group, its id in the group, its followed group and its link. */
export interface GroupSkillContext {
  groupId: string | null;
  skillId: string | null;
  groupName: string | null;
  role: string | null;
  repositoryLinked: boolean;
}

export function groupSkillContext(skill: LibrarySkill | null, snapshot: Snapshot | null): GroupSkillContext | null {
  if (!skill || skill.source?.kind !== "group") return null;
  const groupId = skill.source.groupId ?? null;
  const skillId = skill.source.skillId ?? skill.cloudSkillId ?? null;
  const group = groupId === null ? undefined : snapshot?.follows?.groups?.find((entry) => entry.groupId === groupId);
  const entry = skillId === null ? undefined : group?.skills?.find((item) => item.skillId === skillId);
  return {
    groupId,
    skillId,
    groupName: group?.name ?? null,
    role: group?.role ?? null,
    repositoryLinked: entry?.link !== undefined && entry.link !== null,
  };
}

const mayEditAs = (role: string | null) => role === "owner" || role === "publisher";

/** A group's role as the open file last saw it. */
export interface SeenRole {
  groupId: string | null;
  groupName: string | null;
  role: string | null;
}

/**
 * What the open file says when the person's role in its group changed while it
 * was open and took editing away; null for any other change (another group, a
 * role that still edits, a group no longer followed).
 */
export function roleChangeNotice(before: SeenRole | null, now: SeenRole | null): string | null {
  if (before === null || now === null || before.groupId === null || before.groupId !== now.groupId) return null;
  if (!mayEditAs(before.role) || mayEditAs(now.role) || now.role === null) return null;
  const name = now.groupName?.trim() || "this group";
  return `Your role in ${name} changed to ${now.role}. You can still read this file, but no longer edit it.`;
}

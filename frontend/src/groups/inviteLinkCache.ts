// The window's invite links, one per group: an invite link made in any invite
// control is copied again by every control of the window for six hours, or
// until the invite itself expires, whichever comes first.
import type { Bridge } from "../shell/bridgeTypes";

export const inviteLinkLifetimeMs = 21_600_000;

interface CachedInvite {
  url: string;
  createdAt: number;
  /** When the service stops honouring the invite (ms), when it said. */
  expiresAt: number | null;
}

const inviteLinkCache = new Map<string, CachedInvite>();
// A request under way, so that two controls clicked together make one invite.
const pending = new Map<string, Promise<string>>();

function usable(entry: CachedInvite | undefined, now: number): entry is CachedInvite {
  return entry !== undefined && now - entry.createdAt < inviteLinkLifetimeMs && (entry.expiresAt === null || entry.expiresAt > now);
}

/** The group's invite link: the one kept for it, else a new invite for a member. */
export function inviteLink(bridge: Pick<Bridge, "createGroupInvite">, groupId: string): Promise<string> {
  const now = Date.now();
  const kept = inviteLinkCache.get(groupId);
  if (usable(kept, now)) return Promise.resolve(kept.url);
  inviteLinkCache.delete(groupId);
  const running = pending.get(groupId);
  if (running) return running;
  const request = bridge
    .createGroupInvite(groupId, "member")
    .then((reply) => {
      // `expiresAt` is in Unix seconds; 0 or none says nothing.
      const expiresAt = typeof reply.invite?.expiresAt === "number" && reply.invite.expiresAt > 0 ? reply.invite.expiresAt * 1000 : null;
      inviteLinkCache.set(groupId, { url: reply.acceptUrl, createdAt: now, expiresAt });
      return reply.acceptUrl;
    })
    .finally(() => pending.delete(groupId));
  pending.set(groupId, request);
  return request;
}

/** Forgets every kept link (tests start from an empty window). */
export function clearInviteLinks() {
  inviteLinkCache.clear();
  pending.clear();
}

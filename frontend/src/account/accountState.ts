// What the windows read about the account from each snapshot: whether it is
// signed in, its name, and the permissions (grants) it holds. Nothing here is
// remembered between snapshots: a grant shows as held once a snapshot lists
// its scope.
import type { Snapshot } from "../shell/snapshot";
import type { SignInFinished } from "../shell/accountTypes";

/** The account scope each grant gives once it is approved. */
export const grantScopes = {
  groupManagement: "groups:manage",
  groupEditing: "groups:publish",
  publishing: "skills:publish",
} as const;

export interface AccountFlags {
  signedIn: boolean;
  displayName: string | null;
  hasGroupManageGrant: boolean;
  hasGroupEditGrant: boolean;
  canManageGroups: boolean;
}

export function accountFlags(snapshot: Snapshot | null): AccountFlags {
  const account = snapshot?.status?.account;
  const scopes = Array.isArray(account?.scopes) ? account.scopes : [];
  const capabilities = Array.isArray(snapshot?.capabilities) ? snapshot.capabilities : [];
  const name = account?.account?.displayName;
  return {
    signedIn: account?.signedIn === true,
    displayName: typeof name === "string" ? name : null,
    hasGroupManageGrant: scopes.includes(grantScopes.groupManagement),
    hasGroupEditGrant: scopes.includes(grantScopes.groupEditing),
    canManageGroups: capabilities.includes("groups.manage"),
  };
}

/** The sentence an ended attempt leaves for the window to show, if any. */
export function attemptFailureText(finished: SignInFinished): string | null {
  if (finished.state === "complete" || finished.state === "cancelled") return null;
  return typeof finished.message === "string" && finished.message !== "" ? finished.message : null;
}

/**
 * Whether the popover takes the end of an attempt as its own: it ignores only
 * an end whose id and its own attempt's id are both non-empty and differ, so
 * an attempt begun elsewhere ends its spinner whenever it has none of its own.
 */
export function popoverAcceptsAttemptEnd(eventAttemptId: unknown, currentAttempt: string | null): boolean {
  const theirs = typeof eventAttemptId === "string" ? eventAttemptId : "";
  const ours = currentAttempt ?? "";
  return !(theirs !== "" && ours !== "" && theirs !== ours);
}

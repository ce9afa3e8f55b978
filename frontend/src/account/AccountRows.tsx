// The account rows of the Sync & Account page: who is signed in and where, with
// "Sign out"; or the offer to sign in, which turns into "Cancel" while the
// browser sign-in runs. Failures show in the workspace's error bar, not here.
import type { Snapshot } from "../shell/snapshot";
import { accountFlags, addressWithoutScheme } from "./accountState";
import "./welcome.css";

export interface AccountRowsProps {
  snapshot: Snapshot | null;
  signingIn: boolean;
  onSignIn: () => void;
  onCancelSignIn: () => void;
  onSignOut: () => void;
}

export function AccountRows({ snapshot, signingIn, onSignIn, onCancelSignIn, onSignOut }: AccountRowsProps) {
  const account = accountFlags(snapshot);
  if (account.signedIn) {
    const issuer = typeof snapshot?.issuer === "string" ? snapshot.issuer : "";
    return (
      <div className="acct-row">
        <div className="acct-text">
          <span className="acct-title">{account.displayName?.trim() || "Signed in"}</span>
          {issuer !== "" && <span className="acct-detail">{addressWithoutScheme(issuer)}</span>}
        </div>
        <button type="button" className="ws-button" onClick={onSignOut}>
          Sign out
        </button>
      </div>
    );
  }
  return (
    <div className="acct-row">
      <div className="acct-text">
        <span className="acct-title">Not signed in</span>
        <span className="acct-detail">Sign in to sync chosen skills across computers and follow groups.</span>
      </div>
      {signingIn ? (
        <button type="button" className="ws-button" onClick={onCancelSignIn}>
          Cancel
        </button>
      ) : (
        <button type="button" className="ws-button ws-button--primary" onClick={onSignIn}>
          Sign in
        </button>
      )}
    </div>
  );
}

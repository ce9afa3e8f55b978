// "Sync & Account": the account, what needs attention, the sync controls, the
// background-sync switch and the ways to the groups and devices pages. It
// renders the snapshot and its projection and hands every action to the
// workspace; it keeps nothing of its own.
import type { Snapshot } from "../shell/snapshot";
import type { AttentionItem, StatusProjection } from "../status/projection";
import { serviceDomain } from "../shell/service";
import "./sync.css";

export interface SyncAccountPageProps {
  snapshot: Snapshot | null;
  projection: StatusProjection | null;
  syncing: boolean;
  signingIn: boolean;
  updatingLaunch: boolean;
  onSyncNow: () => void;
  onPause: () => void;
  onResume: () => void;
  onSignIn: () => void;
  onCancelSignIn: () => void;
  onSignOut: () => void;
  onToggleBackgroundSync: (enabled: boolean) => void;
  onReviewConflict: (skillId: string) => void;
  onOpenDevicesHub: () => void;
  onOpenGroups: () => void;
  onOpenExternal: (url: string) => void;
}

/** The issuer as a host: without its "https://" or "http://". */
export function issuerHost(issuer: string): string {
  return issuer.replace(/^https?:\/\//i, "");
}

/** The skill id of an attention item that is a sync conflict, else null. */
export function conflictSkillId(item: AttentionItem, snapshot: Snapshot): string | null {
  const conflict = (snapshot.status?.sync?.skills ?? []).find(
    (skill) => skill.status === "conflict" && item.id === `skill:${skill.skillId}`,
  );
  return conflict?.skillId ?? null;
}

export function SyncAccountPage(props: SyncAccountPageProps) {
  const { snapshot, projection, syncing } = props;
  if (!snapshot || !projection) return null;
  const signedIn = snapshot.status?.account?.signedIn === true;
  const displayName = snapshot.status?.account?.account?.displayName;
  const issuer = snapshot.issuer ?? "";
  const service = snapshot.service;
  const installed = service?.installed === true;
  // An empty label names no other owner.
  const otherOwner = service?.otherOwner || null;
  const items = projection.attentionItems;

  return (
    <div className="ws-page sv-sync-page">
      <div className="ws-page-head">
        <h1 className="ws-page-title sv-title-row">
          Sync &amp; Account <span className="sv-pill">{projection.badge.title}</span>
        </h1>
        <p className="ws-page-sub">Keep chosen skills synced privately across your computers and follow shared groups.</p>
      </div>

      <section className="ws-pref-section" aria-labelledby="sv-account-heading">
        <h2 id="sv-account-heading" className="sv-section-title">
          Account
        </h2>
        <div className="ws-pref-card">
          {signedIn ? (
            <div className="ws-pref-row">
              <div className="ws-pref-info">
                <strong>{displayName || "Signed in"}</strong>
                {issuer !== "" && <span>{issuerHost(issuer)}</span>}
              </div>
              <div className="sv-row-actions">
                <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => props.onOpenExternal(projection.websiteUrl("library"))}>
                  Open {serviceDomain} ↗
                </button>
                <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => props.onSignOut()}>
                  Sign out
                </button>
              </div>
            </div>
          ) : (
            <div className="ws-pref-row">
              <div className="ws-pref-info">
                <strong>Not signed in</strong>
                <span>Sign in to sync chosen skills across computers and follow groups.</span>
              </div>
              {props.signingIn ? (
                <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => props.onCancelSignIn()}>
                  Cancel
                </button>
              ) : (
                <button type="button" className="ws-btn-primary ws-btn-sm" onClick={() => props.onSignIn()}>
                  Sign in
                </button>
              )}
            </div>
          )}
        </div>
      </section>

      {items.length > 0 && (
        <section className="ws-pref-section" aria-labelledby="sv-attention-heading">
          <h2 id="sv-attention-heading" className="sv-section-title">
            Needs attention
          </h2>
          <div className="ws-pref-card">
            {items.map((item) => {
              const conflict = conflictSkillId(item, snapshot);
              return (
                <div key={item.id} className="ws-pref-row">
                  <div className="ws-pref-info">
                    <strong>{item.sentence}</strong>
                  </div>
                  {conflict !== null ? (
                    <button type="button" className="ws-btn-primary ws-btn-sm" onClick={() => props.onReviewConflict(conflict)}>
                      Resolve
                    </button>
                  ) : item.url ? (
                    <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => props.onOpenExternal(item.url!)}>
                      Review
                    </button>
                  ) : null}
                </div>
              );
            })}
          </div>
        </section>
      )}

      <section className="ws-pref-section" aria-labelledby="sv-sync-heading">
        <h2 id="sv-sync-heading" className="sv-section-title">
          Sync
        </h2>
        <div className="ws-pref-card">
          {signedIn && (
            <div className="ws-pref-row">
              <div className="ws-pref-info">
                <strong>Sync status</strong>
                <span>{projection.badge.title}</span>
              </div>
              <div className="sv-row-actions">
                {projection.canPauseSync && (
                  <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={syncing} onClick={() => props.onPause()}>
                    Pause
                  </button>
                )}
                {projection.canResumeSync && (
                  <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={syncing} onClick={() => props.onResume()}>
                    Resume
                  </button>
                )}
                <button
                  type="button"
                  className="ws-btn-primary ws-btn-sm"
                  disabled={syncing || !projection.canSyncNow}
                  onClick={() => props.onSyncNow()}
                >
                  {syncing ? "Syncing…" : "Sync now"}
                </button>
              </div>
            </div>
          )}
          <div className="ws-pref-row">
            <div className="ws-pref-info">
              <strong>Background sync</strong>
              <span>{otherOwner ? `Managed by ${otherOwner}.` : "Keep syncing when Corvane is closed."}</span>
            </div>
            <button
              type="button"
              role="switch"
              aria-checked={installed}
              aria-label="Toggle background sync"
              className={installed ? "sv-switch sv-switch--on" : "sv-switch"}
              disabled={props.updatingLaunch || otherOwner !== null}
              onClick={() => props.onToggleBackgroundSync(!installed)}
            >
              <span className="sv-switch-knob" />
            </button>
          </div>
        </div>
      </section>

      {signedIn && (
        <section className="ws-pref-section" aria-labelledby="sv-connected-heading">
          <h2 id="sv-connected-heading" className="sv-section-title">
            Connected
          </h2>
          <div className="ws-pref-card">
            <button type="button" className="ws-pref-row sv-link-row" onClick={() => props.onOpenGroups()}>
              <span className="ws-pref-info">
                <strong>Groups</strong>
                <span>Manage followed skill groups or create a new team group.</span>
              </span>
              <span aria-hidden="true">›</span>
            </button>
            <button type="button" className="ws-pref-row sv-link-row" onClick={() => props.onOpenDevicesHub()}>
              <span className="ws-pref-info">
                <strong>Devices &amp; Private Hub</strong>
                <span>View connected computers or pair a self-hosted SSH Hub.</span>
              </span>
              <span aria-hidden="true">›</span>
            </button>
          </div>
        </section>
      )}
    </div>
  );
}

import type { ReactNode } from "react";
import type { StatusBadge } from "../status/projection";
import { relativeTime } from "../status/projection";
import { BrandWordmark } from "../status/Brand";
import { StatusPill } from "./StatusPill";
import { PauseIcon, PlayIcon, RefreshIcon } from "../status/icons";

export interface PopoverHeaderProps {
  badge: StatusBadge;
  busy: boolean;
  paused: boolean;
  canSyncNow: boolean;
  canPauseSync: boolean;
  canResumeSync: boolean;
  arrivingCount: number;
  syncedPersonalCount: number;
  followedGroupCount: number;
  onSyncNow(): void;
  onPause(): void;
  onResume(): void;
}

const count = (n: number, one: string, many: string) => (n === 1 ? `1 ${one}` : `${n} ${many}`);

/** "2 skills arriving · 3 skills synced · 1 group followed", leaving out zero counts. */
export function headerCounts(arriving: number, synced: number, groups: number): string | null {
  const parts = [
    arriving > 0 ? count(arriving, "skill arriving", "skills arriving") : "",
    synced > 0 ? count(synced, "skill synced", "skills synced") : "",
    groups > 0 ? count(groups, "group followed", "groups followed") : "",
  ].filter((part) => part !== "");
  return parts.length > 0 ? parts.join(" · ") : null;
}

/** The account line under the wordmark, or null when nobody is signed in. */
export function accountLine(badge: StatusBadge, nowMs?: number): string | null {
  if (badge.name === null) return null;
  if (badge.state === "syncing") return `${badge.name} · Syncing...`;
  if (badge.lastSyncedMs !== null) return `${badge.name} · Synced ${relativeTime(badge.lastSyncedMs, nowMs)}`;
  return `${badge.name} · Not synced yet`;
}

export function PopoverHeader(props: PopoverHeaderProps) {
  const { badge, busy, paused } = props;
  const line = accountLine(badge);
  const counts = headerCounts(props.arrivingCount, props.syncedPersonalCount, props.followedGroupCount);
  return (
    <header className="top-bar">
      <div className="top-row">
        <BrandWordmark size={15} />
        <StatusPill badge={badge} />
      </div>
      {badge.state !== "unavailable" && line !== null && (
        <div className="account-bar">
          <div className="account-text">
            <div className="account-line">{line}</div>
            {counts !== null && <div className="account-counts">{counts}</div>}
          </div>
          <div className="sync-controls">
            {busy && <span className="spinner" role="status" aria-label="Syncing" />}
            {paused ? (
              <SyncButton title="Resume" label="Resume sync" prominent disabled={!props.canResumeSync} onClick={props.onResume}>
                <PlayIcon />
              </SyncButton>
            ) : (
              <>
                <SyncButton title="Sync Now" label="Sync Now" disabled={!props.canSyncNow} onClick={props.onSyncNow}>
                  <RefreshIcon />
                </SyncButton>
                <SyncButton title="Pause" label="Pause sync" disabled={!props.canPauseSync} onClick={props.onPause}>
                  <PauseIcon />
                </SyncButton>
              </>
            )}
          </div>
        </div>
      )}
    </header>
  );
}

function SyncButton(props: {
  title: string;
  label: string;
  prominent?: boolean;
  disabled: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={props.prominent ? "icon-button icon-button-prominent" : "icon-button"}
      title={props.title}
      aria-label={props.label}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

import type { StatusBadge } from "../status/projection";
import {
  AlertCircleIcon,
  CheckCircleIcon,
  CloudIcon,
  PauseIcon,
  PersonCircleIcon,
  RefreshIcon,
  SignalOffIcon,
} from "../status/icons";

const tone = (state: StatusBadge["state"]) =>
  state === "synced" ? "pill-good" : state === "attention" || state === "unavailable" ? "pill-attention" : "pill-neutral";

function PillIcon({ state }: { state: StatusBadge["state"] }) {
  switch (state) {
    case "synced":
      return <CheckCircleIcon size={12} />;
    case "syncing":
      return <RefreshIcon size={12} spinning />;
    case "paused":
      return <PauseIcon size={11} />;
    case "offline":
      return <SignalOffIcon size={12} />;
    case "signedOut":
      return <PersonCircleIcon size={12} />;
    case "nothingSyncing":
      return <CloudIcon kind="cloud-off" size={12} />;
    default:
      return <AlertCircleIcon size={12} />;
  }
}

export function StatusPill({ badge }: { badge: StatusBadge }) {
  return (
    <span className={`status-pill ${tone(badge.state)}`}>
      <PillIcon state={badge.state} />
      <span>{badge.title}</span>
    </span>
  );
}

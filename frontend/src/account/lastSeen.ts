// "Active now", "5m ago", "3h ago", "2d ago": when a computer of the account
// was last heard from, as the devices page words it.

/** `lastSeenAt` is milliseconds since the epoch, a date-time text, or absent. */
export function lastSeenText(lastSeenAt: unknown, now: number): string {
  if (lastSeenAt === undefined || lastSeenAt === null || lastSeenAt === "" || lastSeenAt === 0) return "Recently";
  const time = typeof lastSeenAt === "number" ? lastSeenAt : typeof lastSeenAt === "string" ? Date.parse(lastSeenAt) : Number.NaN;
  if (!Number.isFinite(time)) return "Recently";
  const seconds = Math.max(0, Math.floor((now - time) / 1000));
  if (seconds < 60) return "Active now";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

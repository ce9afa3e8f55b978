// The version history page's pure routines: the merged list of versions from
// the group, the account and this computer's saves, their times and sizes, and
// how each compared file is shown.
import { languageLabel, mimeForPath } from "../shell/files";
import type { SkillRevisionEntry } from "../shell/libraryTypes";
import type { SyncHistoryEntry } from "../shell/syncTypes";

export type VersionSource = "group" | "cloud" | "local";

export interface VersionEntry {
  key: string;
  source: VersionSource;
  revisionId: string;
  timestampMs: number | null;
  subtitle: string;
  isCurrent: boolean;
  /** Local saves only. */
  bytes?: number;
  /** Local copies of another file than SKILL.md: which one, and whether it was deleted. */
  path?: string;
  removed?: boolean;
}

/** A group version: a synced version that also names its editor. */
export interface GroupHistoryEntry extends SyncHistoryEntry {
  editor?: { displayName?: string | null } | null;
}

export type FileChange = "added" | "removed" | "mode" | "changed" | "unchanged";

export interface ComparedFile {
  path: string;
  change: FileChange;
  fromSize: number | null;
  toSize: number | null;
}

/** One side of a compared file as read from the backend; the routines read only these fields. */
export interface VersionDocument {
  path: string;
  size: number;
  complete?: boolean;
  executable?: boolean;
  text?: string;
  base64?: string;
}

/** A time stamp in Unix seconds or milliseconds, as milliseconds; none for no usable time. */
export function versionTimestampMs(value: unknown): number | null {
  if (typeof value !== "number" || !Number.isFinite(value) || value <= 0) return null;
  return value < 100_000_000_000 ? value * 1000 : value;
}

/** How long ago: "Just now", "5m ago", "3h ago", "13d ago", else the short date in the locale. */
export function versionAge(timestampMs: number, nowMs: number, locale?: string): string {
  const seconds = Math.max(0, Math.floor((nowMs - timestampMs) / 1000));
  if (seconds < 60) return "Just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86_400) return `${Math.floor(seconds / 3600)}h ago`;
  if (seconds < 14 * 86_400) return `${Math.floor(seconds / 86_400)}d ago`;
  return new Date(timestampMs).toLocaleDateString(locale, { month: "short", day: "numeric" });
}

export function formatByteSize(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "0 B";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(2)} MB`;
}

const nonEmpty = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

/** The flat list: group versions, then synced versions, then local saves, each in the order given. */
export function mergeVersionLists(
  group: readonly GroupHistoryEntry[],
  cloud: readonly SyncHistoryEntry[],
  local: readonly SkillRevisionEntry[],
): VersionEntry[] {
  const stamp = (entry: SyncHistoryEntry) => versionTimestampMs(entry.createdAt ?? entry.savedAt);
  return [
    ...group.map((entry, index) => ({
      key: `group:${entry.revisionId}`,
      source: "group" as const,
      revisionId: entry.revisionId,
      timestampMs: stamp(entry),
      subtitle: nonEmpty(entry.editor?.displayName) ?? nonEmpty(entry.deviceName) ?? nonEmpty(entry.summary) ?? "Group",
      isCurrent: index === 0,
    })),
    ...cloud.map((entry, index) => ({
      key: `cloud:${entry.revisionId}`,
      source: "cloud" as const,
      revisionId: entry.revisionId,
      timestampMs: stamp(entry),
      subtitle: nonEmpty(entry.deviceName) ?? nonEmpty(entry.summary) ?? "Synced",
      isCurrent: index === 0,
    })),
    ...local.map((entry) => ({
      key: `local:${entry.revisionId}`,
      source: "local" as const,
      revisionId: entry.revisionId,
      timestampMs: versionTimestampMs(entry.savedAt),
      subtitle: `${entry.path ?? "SKILL.md"}${entry.removed ? " (deleted)" : ""} · ${formatByteSize(entry.bytes)}`,
      isCurrent: false,
      bytes: entry.bytes,
      ...(entry.path ? { path: entry.path } : {}),
      ...(entry.removed ? { removed: true } : {}),
    })),
  ];
}

/** The newest version that is not current, else the first; none for an empty list. */
export function defaultVersion(entries: readonly VersionEntry[]): VersionEntry | null {
  return entries.find((entry) => !entry.isCurrent) ?? entries[0] ?? null;
}

const isSkillMd = (path: string) => path.toLowerCase() === "skill.md";

function byPath(a: { path: string }, b: { path: string }): number {
  const first = Number(isSkillMd(b.path)) - Number(isSkillMd(a.path));
  if (first !== 0) return first;
  return a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
}

const sizeOf = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);
const knownChanges: readonly string[] = ["added", "removed", "mode", "changed"];

/** The changed files, and all files (the changed ones plus the manifest's others as unchanged), SKILL.md first. */
export function compareFileList(
  changes: readonly { path: string; change?: unknown; fromSize?: unknown; toSize?: unknown }[],
  manifest: readonly { path: string; size?: unknown }[],
): { changed: ComparedFile[]; all: ComparedFile[] } {
  const changed: ComparedFile[] = changes
    .filter((entry) => typeof entry?.path === "string")
    .map((entry) => ({
      path: entry.path,
      change: (knownChanges.includes(entry.change as string) ? entry.change : "changed") as FileChange,
      fromSize: sizeOf(entry.fromSize),
      toSize: sizeOf(entry.toSize),
    }))
    .sort(byPath);
  const seen = new Set(changed.map((entry) => entry.path));
  const unchanged: ComparedFile[] = manifest
    .filter((entry) => typeof entry?.path === "string" && !seen.has(entry.path))
    .map((entry) => ({ path: entry.path, change: "unchanged" as const, fromSize: sizeOf(entry.size), toSize: sizeOf(entry.size) }));
  return { changed, all: [...changed, ...unchanged].sort(byPath) };
}

export type CompareKind = "image" | "binary" | "text";

export function fileCompareKind(path: string, then: VersionDocument | null, now: VersionDocument | null): CompareKind {
  if (mimeForPath(path) !== null) return "image";
  if ((then && typeof then.text !== "string") || (now && typeof now.text !== "string")) return "binary";
  return "text";
}

/** An image as a data address: SVG from its text (never put into the page as markup), others from complete Base64. */
export function imageDataUrl(path: string, document: VersionDocument | null): string | null {
  const type = mimeForPath(path);
  if (!document || type === null) return null;
  if (type === "image/svg+xml" && typeof document.text === "string") {
    return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(document.text)}`;
  }
  if (typeof document.base64 === "string" && document.complete === true) return `data:${type};base64,${document.base64}`;
  return null;
}

const changeTitles: Record<FileChange, string> = {
  added: "Added since this version",
  removed: "Removed since this version",
  mode: "Executable permission changed",
  changed: "Changed",
  unchanged: "Matches current copy",
};

const changeTags: Record<FileChange, string> = {
  added: "Added",
  removed: "Removed",
  mode: "+x",
  changed: "Changed",
  unchanged: "Unchanged",
};

export function fileChangeTitle(path: string, change: FileChange): string {
  return `${languageLabel(path)} · ${changeTitles[change]}`;
}

export function fileChangeTag(change: FileChange): string {
  return changeTags[change];
}

/** The next or previous entry for the rail's arrow keys: the first when nothing is selected, stopping at the ends. */
export function stepSelection(entries: readonly VersionEntry[], selectedKey: string | null, step: 1 | -1): VersionEntry | null {
  if (entries.length === 0) return null;
  const index = entries.findIndex((entry) => entry.key === selectedKey);
  if (index < 0) return entries[0];
  return entries[Math.min(entries.length - 1, Math.max(0, index + step))];
}

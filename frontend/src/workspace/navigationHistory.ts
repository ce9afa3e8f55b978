// The workspace's back and forward history, like a browser's: a list of the
// views the user has seen and the position of the current one. Every
// operation is pure and returns a new value.
import type { NavigationDirection } from "../shell/appTypes";
import type { WorkspaceView } from "./workspaceView";

export type { NavigationDirection };

export interface NavigationHistory {
  readonly entries: readonly WorkspaceView[];
  /** Position of the current entry; -1 while the list is empty. */
  readonly index: number;
}

/** The most entries the history keeps; the oldest go first. */
export const historyLimit = 80;

/** Two requests to move closer together than this are one move, whatever sent them. */
export const navigationIntervalMs = 90;

export function createHistory(first?: WorkspaceView): NavigationHistory {
  return first ? { entries: [first], index: 0 } : { entries: [], index: -1 };
}

export function currentEntry(history: NavigationHistory): WorkspaceView | null {
  return history.entries[history.index] ?? null;
}

export const canGoBack = (history: NavigationHistory) => history.index > 0;

export const canGoForward = (history: NavigationHistory) =>
  history.index >= 0 && history.index < history.entries.length - 1;

/** Whether two entries stand for the same place; neighbouring entries never do. */
export function sameHistoryEntry(a: WorkspaceView | null | undefined, b: WorkspaceView | null | undefined): boolean {
  if (!a || !b || a.kind !== b.kind) return false;
  switch (a.kind) {
    case "editor": {
      const other = b as typeof a;
      return a.skillId === other.skillId && a.filePath === other.filePath;
    }
    case "add-skill":
      return (a.step ?? "entry") === ((b as typeof a).step ?? "entry");
    case "history":
      return a.skillId === (b as typeof a).skillId;
    case "group":
      return a.groupId === (b as typeof a).groupId;
    default:
      return true;
  }
}

/**
 * Records `entry` as the current place. An entry equal to the current one
 * changes nothing; otherwise the forward entries go, and beyond `limit` the
 * oldest ones do.
 */
export function pushHistoryEntry(
  history: NavigationHistory,
  entry: WorkspaceView,
  limit = historyLimit,
): NavigationHistory {
  if (sameHistoryEntry(currentEntry(history), entry)) return history;
  const entries = [...history.entries.slice(0, history.index + 1), entry];
  if (entries.length > limit) return { entries: entries.slice(entries.length - limit), index: limit - 1 };
  return { entries, index: entries.length - 1 };
}

/** One step back or forward: the moved history and the entry it lands on, or none at either end. */
export function stepHistory(
  history: NavigationHistory,
  direction: NavigationDirection,
): { history: NavigationHistory; entry: WorkspaceView } | null {
  const possible = direction === "back" ? canGoBack(history) : canGoForward(history);
  if (!possible) return null;
  const index = history.index + (direction === "back" ? -1 : 1);
  return { history: { entries: history.entries, index }, entry: history.entries[index] };
}

const belongsTo = (entry: WorkspaceView, skillId: string) =>
  (entry.kind === "editor" || entry.kind === "history") && entry.skillId === skillId;

/**
 * The history without a removed skill's editor and history entries. Entries
 * that become neighbours and are equal merge into one; the current position
 * stays on the nearest entry at or before it that is kept.
 */
export function dropSkillFromHistory(history: NavigationHistory, skillId: string): NavigationHistory {
  const kept: WorkspaceView[] = [];
  let index = -1;
  history.entries.forEach((entry, position) => {
    if (!belongsTo(entry, skillId) && !sameHistoryEntry(kept[kept.length - 1], entry)) kept.push(entry);
    if (position <= history.index) index = kept.length - 1;
  });
  if (kept.length === 0) return createHistory();
  return { entries: kept, index: Math.max(index, 0) };
}

/**
 * The entry that records the view shown with the selection: the editor names
 * the open skill and file (nothing while no skill is open), the add-skill
 * steps default to the first.
 */
export function historyEntryFor(
  view: WorkspaceView,
  selectedSkillId: string | null,
  selectedFilePath: string,
): WorkspaceView | null {
  switch (view.kind) {
    case "editor":
      return selectedSkillId === null ? null : { kind: "editor", skillId: selectedSkillId, filePath: selectedFilePath };
    case "add-skill":
      return { kind: "add-skill", step: view.step ?? "entry" };
    case "history":
      return { kind: "history", skillId: view.skillId };
    case "group":
      return { kind: "group", groupId: view.groupId };
    default:
      return { kind: view.kind };
  }
}

/** What a request to move back or forward does. */
export type NavigationPlan =
  /** Too soon after the last move, or nowhere to go. */
  | { kind: "ignore" }
  /** The open document has unsaved edits: the move waits for the user's answer. */
  | { kind: "confirm"; history: NavigationHistory; entry: WorkspaceView }
  | { kind: "apply"; history: NavigationHistory; entry: WorkspaceView };

export interface NavigationRequest {
  history: NavigationHistory;
  direction: NavigationDirection;
  /** Milliseconds on a monotonic clock. */
  now: number;
  /** When the last accepted request came; none before the first. */
  lastAcceptedAt: number | null;
  /** The editor view is shown. */
  editorShown: boolean;
  /** Leaving the open document asks first (unsaved edits). */
  shouldConfirmLeave: boolean;
  selectedSkillId: string | null;
  selectedFilePath: string;
}

/**
 * Decides a move. A request that is not ignored is accepted: its time becomes
 * the last accepted one. A move that stays on the open document needs no answer.
 */
export function planNavigation(request: NavigationRequest): NavigationPlan {
  const { lastAcceptedAt, now } = request;
  if (lastAcceptedAt !== null && now - lastAcceptedAt < navigationIntervalMs) return { kind: "ignore" };
  const target = stepHistory(request.history, request.direction);
  if (!target) return { kind: "ignore" };
  const { entry } = target;
  const staysOnDocument =
    entry.kind === "editor" && entry.skillId === request.selectedSkillId && entry.filePath === request.selectedFilePath;
  if (request.editorShown && request.shouldConfirmLeave && !staysOnDocument) return { kind: "confirm", ...target };
  return { kind: "apply", ...target };
}

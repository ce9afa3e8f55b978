// Which backend answers the page: the application (host mode) or the
// in-memory sample world (preview mode).
import type { UpdateInfo } from "./appTypes";
import { hostOf } from "./host";

export type PreviewState = "default" | "signed-out" | "empty" | "attention" | "unavailable" | "loading";

const namedStates: ReadonlySet<string> = new Set(["signed-out", "empty", "attention", "unavailable", "loading"]);

function currentWindow(): Window | undefined {
  return typeof window === "undefined" ? undefined : window;
}

function queryOf(win: Window): URLSearchParams {
  return new URLSearchParams(win.location?.search ?? "");
}

/** True outside a browser window, when the query has `preview` (any value), or without the host. */
export function isPreviewMode(win: Window | undefined = currentWindow()): boolean {
  if (!win) return true;
  if (queryOf(win).has("preview")) return true;
  return hostOf(win) === undefined;
}

/** The update the `update` query offers in preview mode ("?preview&update=2.0.0"); null without one. */
export function previewUpdateOffer(win: Window | undefined = currentWindow()): UpdateInfo | null {
  if (!win) return null;
  const version = queryOf(win).get("update");
  return version ? { version, notes: null } : null;
}

/** Whether the page asks for the sync views' extra samples ("?preview&samples=sync"). */
export function previewSyncSamples(win: Window | undefined = currentWindow()): boolean {
  return win !== undefined && queryOf(win).get("samples") === "sync";
}

/** The sample state the `preview` query asks for; anything unknown is "default". */
export function previewState(win: Window | undefined = currentWindow()): PreviewState {
  if (!win) return "default";
  const value = queryOf(win).get("preview");
  return value !== null && namedStates.has(value) ? (value as PreviewState) : "default";
}

// The live editing room's wire: its subprotocol and timings, and the small
// helpers around the shared text and the socket address. The shapes of the
// JSON messages the room sends are in liveMessages.ts, which loads with the
// room's own code.
import type * as Y from "yjs";
import { commonAffixes } from "../shell/saveText";

export const liveSubprotocol = "corvane.live.v1";

/** The six person colours; a person's `colour` indexes this list. */
export const personColours = ["#c2410c", "#0f766e", "#7c3aed", "#be185d", "#1d4ed8", "#4d7c0f"] as const;

export const personColour = (index: number) => personColours[index] ?? personColours[0];

export const messageSync = 0;
export const messageAwareness = 1;

export const keepAliveMs = 25_000;
export const reconnectStepsMs = [1_000, 2_000, 4_000, 8_000, 16_000, 30_000] as const;
/** Failed attempts in a row before the room gives up: never connected, then after a connection. */
export const attemptLimits = { neverConnected: 5, afterConnection: 12 } as const;
/** A connection open this long starts the failure count again. */
export const stableConnectionMs = 10_000;
/** A page hidden this long asks for a sync when it shows again. */
export const longHiddenMs = 60_000;
export const saveAnswerMs = 8_000;
export const documentThrottleMs = 200;
export const awarenessThrottleMs = 100;

/** Close reasons after which the room does not try again. */
export const terminalCloseReasons: ReadonlySet<string> = new Set([
  "disabled",
  "authority_changed",
  "skill_gone",
  "room_full",
  "superseded",
  "too_large",
  "daily_limit",
]);

const segment = /^[A-Za-z0-9_-](?:[A-Za-z0-9._-]*[A-Za-z0-9_-])?$/;

/** The delay before attempt number `failures + 1`: between half and all of its step. */
export function reconnectDelay(failures: number, random: number): number {
  const step = reconnectStepsMs[Math.min(Math.max(failures, 1), reconnectStepsMs.length) - 1];
  return step / 2 + random * (step / 2);
}

/** A path inside the group skill: plain segments joined by "/", none starting or ending with ".". */
export const isLiveFilePath = (path: string) =>
  path.length >= 1 && path.length <= 240 && path.split("/").every((part) => segment.test(part));

export type { LivePerson, LiveFileState, ServerMessage } from "./liveMessages";

/**
 * Runs `run` at once when idle, then at most once per interval: calls during
 * an interval only mark one more run at its end.
 */
export class IntervalThrottle {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private pending = false;

  constructor(
    private readonly intervalMs: number,
    private readonly run: () => void,
  ) {}

  soon(): void {
    if (this.timer !== null) {
      this.pending = true;
      return;
    }
    this.run();
    this.startInterval();
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pending = false;
  }

  private startInterval() {
    this.timer = setTimeout(() => {
      this.timer = null;
      if (!this.pending) return;
      this.pending = false;
      this.run();
      this.startInterval();
    }, this.intervalMs);
  }
}

/** Makes the shared text read `next` with one deletion and one insertion, in one transaction. */
export function applyMinimalSplice(text: Y.Text, next: string): void {
  const current = text.toString();
  if (current === next) return;
  const { start, end } = commonAffixes(current, next);
  const removed = current.length - start - end;
  const inserted = next.slice(start, next.length - end);
  const apply = () => {
    if (removed > 0) text.delete(start, removed);
    if (inserted !== "") text.insert(start, inserted);
  };
  if (text.doc) text.doc.transact(apply);
  else apply();
}

const secureWeb = /^https:/i;
const plainWeb = /^http:/i;

/** The address as a WebSocket address: relative ones against the page, web schemes turned into ws ones. */
export function toWebSocketUrl(address: string, base: string = window.location.href): string {
  const absolute = /^(?:wss?|https?):\/\//i.test(address);
  const url = absolute ? address : new URL(address, base).href;
  if (secureWeb.test(url)) return url.replace(secureWeb, "wss:");
  if (plainWeb.test(url)) return url.replace(plainWeb, "ws:");
  return url;
}

/** The socket address of a room: `wsPath` resolved against the issuer, in ws or wss. */
export function liveSocketUrl(issuer: string, wsPath: string): string {
  const base = `${issuer.replace(/\/$/, "")}/`;
  const url = new URL(wsPath, base);
  if (url.protocol === "https:") return `wss:${url.href.slice("https:".length)}`;
  if (url.protocol === "http:") return `ws:${url.href.slice("http:".length)}`;
  return url.href;
}

// The live editing room's wire: its subprotocol and timings, the shapes of
// the JSON messages the room sends (checked with zod; anything else is
// dropped), and the small helpers around the shared text and the socket
// address.
import { z } from "zod";
import type * as Y from "yjs";
import { commonAffixes } from "../shell/saveText";

// The page's content security policy allows no eval: zod must not try to compile its checks
// (even its caught probe is reported as a violation). Set before any schema is made.
z.config({ jitless: true });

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

/** A path inside the group skill: plain segments joined by "/", none starting or ending with ".". */
export const isLiveFilePath = (path: string) =>
  path.length >= 1 && path.length <= 240 && path.split("/").every((part) => segment.test(part));

const boundedText = (max: number) => z.string().min(1).max(max);
const count = z.number().int().min(0);

export const livePersonSchema = z.object({
  id: boundedText(64),
  person: boundedText(64),
  name: boundedText(100),
  colour: z.number().int().min(0).max(5),
  file: z.string().refine(isLiveFilePath),
});

export const liveFileStateSchema = z.object({
  epoch: boundedText(64),
  version: count,
  revisionId: boundedText(64),
  dirty: z.boolean(),
  behind: z.object({ version: count, revisionId: boundedText(64) }).nullable(),
  gone: z.boolean(),
  eol: z.enum(["\n", "\r\n"]),
});

export const serverMessageSchema = z.discriminatedUnion("type", [
  z.object({
    type: z.literal("hello"),
    you: z.string(),
    people: z.array(livePersonSchema),
    file: liveFileStateSchema.nullish(),
  }),
  z.object({ type: z.literal("file"), file: liveFileStateSchema }),
  z.object({ type: z.literal("saving"), id: z.string(), text: z.string().nullable() }),
  z.object({ type: z.literal("people"), people: z.array(livePersonSchema) }),
  z.object({ type: z.literal("changed"), person: boundedText(64).nullable(), name: boundedText(100).nullable() }),
]);

export type LivePerson = z.infer<typeof livePersonSchema>;
export type LiveFileState = z.infer<typeof liveFileStateSchema>;
export type ServerMessage = z.infer<typeof serverMessageSchema>;

/** A text frame of the room as one of its messages; anything else is none. */
export function parseServerMessage(text: string): ServerMessage | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const parsed = serverMessageSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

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

// Test support: a scripted stand-in for the room's side of one socket. It
// speaks the real messages (JSON frames, y-protocols sync and awareness over a
// real Yjs document) so the client is tested against the protocol, not against
// itself; the test decides when the socket opens, what arrives and when it closes.
import * as Y from "yjs";
import * as decoding from "lib0/decoding";
import * as encoding from "lib0/encoding";
import * as syncProtocol from "y-protocols/sync";
import * as awarenessProtocol from "y-protocols/awareness";
import { messageAwareness, messageSync } from "./liveProtocol";
import type { LiveFileState, LivePerson } from "./liveProtocol";

export class ScriptedSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;

  readyState = ScriptedSocket.CONNECTING;
  binaryType = "blob";
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: { code: number; reason: string }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  /** Everything the client sent, in order. */
  readonly sent: (string | Uint8Array)[] = [];
  closedWith: { code: number; reason: string } | null = null;

  constructor(
    readonly url: string,
    readonly protocol: string,
  ) {}

  send(data: string | Uint8Array) {
    if (this.readyState !== ScriptedSocket.OPEN) throw new Error("socket not open");
    this.sent.push(typeof data === "string" ? data : new Uint8Array(data));
  }

  close(code = 1000, reason = "") {
    if (this.readyState >= ScriptedSocket.CLOSING) return;
    this.readyState = ScriptedSocket.CLOSING;
    this.closedWith = { code, reason };
  }

  // ---- the room's side ----

  open() {
    this.readyState = ScriptedSocket.OPEN;
    this.onopen?.({});
  }

  /** The room closes the connection (or the network drops it). */
  drop(reason = "", code = 1006) {
    this.readyState = ScriptedSocket.CLOSED;
    this.onclose?.({ code, reason });
  }

  receive(data: string | Uint8Array) {
    this.onmessage?.({ data: typeof data === "string" ? data : data.slice().buffer });
  }

  receiveJson(message: unknown) {
    this.receive(JSON.stringify(message));
  }

  texts(): string[] {
    return this.sent.filter((entry): entry is string => typeof entry === "string");
  }

  messages(): { type: string; [field: string]: unknown }[] {
    return this.texts()
      .filter((text) => text !== "ping")
      .map((text) => JSON.parse(text));
  }

  binaries(): Uint8Array[] {
    return this.sent.filter((entry): entry is Uint8Array => typeof entry !== "string");
  }
}

export const fileState = (change: Partial<LiveFileState> = {}): LiveFileState => ({
  epoch: "e1",
  version: 3,
  revisionId: "r3",
  dirty: false,
  behind: null,
  gone: false,
  eol: "\n",
  ...change,
});

export const person = (id: string, who: string, change: Partial<LivePerson> = {}): LivePerson => ({
  id,
  person: who,
  name: who.toUpperCase(),
  colour: 0,
  file: "SKILL.md",
  ...change,
});

/** The room's copy of one file document: answers the client's sync and applies its updates. */
export class ScriptedDocument {
  readonly doc = new Y.Doc();
  readonly text = this.doc.getText("text");

  constructor(initial = "") {
    if (initial !== "") this.text.insert(0, initial);
  }

  /** A sync step 2 with everything the room has. */
  step2(): Uint8Array {
    const encoder = encoding.createEncoder();
    encoding.writeVarUint(encoder, messageSync);
    syncProtocol.writeSyncStep2(encoder, this.doc);
    return encoding.toUint8Array(encoder);
  }

  /** An update message carrying an edit made by another person. */
  remoteEdit(edit: (text: Y.Text) => void): Uint8Array {
    let captured: Uint8Array | null = null;
    const listen = (update: Uint8Array) => {
      captured = update;
    };
    this.doc.on("update", listen);
    edit(this.text);
    this.doc.off("update", listen);
    const encoder = encoding.createEncoder();
    encoding.writeVarUint(encoder, messageSync);
    syncProtocol.writeUpdate(encoder, captured ?? new Uint8Array());
    return encoding.toUint8Array(encoder);
  }

  /** Applies what the client sent; gives the kinds of the binary messages seen. */
  absorb(frames: Uint8Array[]): string[] {
    const kinds: string[] = [];
    for (const frame of frames) {
      const decoder = decoding.createDecoder(frame);
      const kind = decoding.readVarUint(decoder);
      if (kind === messageAwareness) {
        kinds.push("awareness");
        continue;
      }
      const reply = encoding.createEncoder();
      const step = syncProtocol.readSyncMessage(decoder, reply, this.doc, "client");
      kinds.push(step === syncProtocol.messageYjsSyncStep1 ? "step1" : step === syncProtocol.messageYjsSyncStep2 ? "step2" : "update");
    }
    return kinds;
  }
}

/** The states the client published in its awareness messages, the last one of each frame. */
export function awarenessStates(frames: Uint8Array[]): Record<string, unknown>[] {
  const states: Record<string, unknown>[] = [];
  for (const frame of frames) {
    const decoder = decoding.createDecoder(frame);
    if (decoding.readVarUint(decoder) !== messageAwareness) continue;
    const seen = new awarenessProtocol.Awareness(new Y.Doc());
    seen.setLocalState(null);
    awarenessProtocol.applyAwarenessUpdate(seen, decoding.readVarUint8Array(decoder), "room");
    for (const state of seen.getStates().values()) states.push(state);
    seen.destroy();
  }
  return states;
}

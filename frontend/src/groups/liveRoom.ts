// One live editing room connection for one file: the socket and its keep-alive,
// reconnection with back-off and attempt limits, the shared Yjs document of the
// file with its awareness, the people list, and saving, keeping and taking.
// Plain TypeScript: `useLiveRoom` wraps it for React and publishes its state.
import * as Y from "yjs";
import * as decoding from "lib0/decoding";
import * as encoding from "lib0/encoding";
import * as syncProtocol from "y-protocols/sync";
import * as awarenessProtocol from "y-protocols/awareness";
import { Awareness } from "y-protocols/awareness";
import {
  IntervalThrottle,
  attemptLimits,
  awarenessThrottleMs,
  documentThrottleMs,
  keepAliveMs,
  liveSubprotocol,
  longHiddenMs,
  messageAwareness,
  messageSync,
  personColour,
  reconnectDelay,
  saveAnswerMs,
  stableConnectionMs,
  terminalCloseReasons,
  toWebSocketUrl,
} from "./liveProtocol";
import type { LiveFileState, LivePerson } from "./liveProtocol";
import { parseServerMessage } from "./liveMessages";

import { idleRoomState } from "./liveRoomLoading";

export { reconnectDelay } from "./liveProtocol";
export { idleRoomState } from "./liveRoomLoading";

export type LiveConnectionState = "idle" | "connecting" | "connected" | "reconnecting" | "offline";

export interface LiveChange {
  person: string | null;
  name: string | null;
}

/** The handle on a synced room text. */
export interface LiveSharedDoc {
  state: LiveFileState;
  text: Y.Text;
  /** The shared text when the room's state was last not dirty; none before that. */
  saved: string | null;
  awareness: Awareness;
  /** The room's text for a save, or null (no socket, no answer in time, or none sent). */
  save(): Promise<string | null>;
  /**
   * The room's file state as the room last told it, which `state` may not show yet: the room
   * tells the version another person's save stored just before it answers a save that waited for it.
   */
  currentState(): LiveFileState;
  keep(): void;
  take(): void;
}

export interface LiveRoomState {
  others: LivePerson[];
  change: LiveChange | null;
  shared: LiveSharedDoc | null;
  connectionState: LiveConnectionState;
}

/** What a room needs from its surroundings; the defaults are the page's own. */
export interface LiveRoomHost {
  resolveUrl(): Promise<string | null>;
  onRoomChanged(): void;
  publish(state: LiveRoomState): void;
  createSocket?(url: string, protocol: string): WebSocket;
  random?(): number;
}

interface DocumentHandle {
  doc: Y.Doc;
  text: Y.Text;
  awareness: Awareness;
  state: LiveFileState;
  synced: boolean;
  saved: string | null;
  shared: LiveSharedDoc | null;
}

interface PendingSave {
  resolve(text: string | null): void;
  timer: ReturnType<typeof setTimeout>;
}

const socketOpen = 1;

/**
 * Drops the other people's awareness states when the connection is gone, and what was known of
 * their clocks with them. Removing them the usual way counts each clock one up, as if the person had
 * left; after the room comes back each person sends their unchanged state with its old clock, which
 * would then count as old news: their carets stayed away until they had moved twice.
 */
function forgetOthers(awareness: Awareness, origin: unknown) {
  const others = [...awareness.getStates().keys()].filter((id) => id !== awareness.clientID);
  if (others.length === 0) return;
  for (const id of others) {
    awareness.states.delete(id);
    awareness.meta.delete(id);
  }
  const change = { added: [], updated: [], removed: others };
  awareness.emit("change", [change, origin]);
  awareness.emit("update", [change, origin]);
}

export class LiveRoom {
  private socket: WebSocket | null = null;
  private openedAt: number | null = null;
  private handle: DocumentHandle | null = null;
  private failures = 0;
  private everConnected = false;
  private stopped = false;
  private left = false;
  private attempting = false;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private keepAlive: ReturnType<typeof setInterval> | null = null;
  private pongSeen = false;
  private hiddenAt: number | null = null;
  private lastPeopleCount = 0;
  private you: string | null = null;
  /** The user's own entry in the last people list: the name and colour others see on the caret. */
  private ownEntry: LivePerson | null = null;
  private queue: Uint8Array[] = [];
  private readonly saves = new Map<string, PendingSave>();
  private readonly documentThrottle = new IntervalThrottle(documentThrottleMs, () => this.flushQueue());
  private readonly awarenessThrottle = new IntervalThrottle(awarenessThrottleMs, () => this.sendOwnAwareness());
  private state: LiveRoomState = idleRoomState;

  constructor(
    private readonly host: LiveRoomHost,
    private readonly ownPersonId: string | null,
  ) {}

  start(): void {
    window.addEventListener("online", this.onOnline);
    document.addEventListener("visibilitychange", this.onVisibility);
    void this.attempt();
  }

  /** Ends the room for good: flushes what is queued, closes the socket, drops the document. */
  leave(): void {
    if (this.left) return;
    this.left = true;
    window.removeEventListener("online", this.onOnline);
    document.removeEventListener("visibilitychange", this.onVisibility);
    this.cancelReconnect();
    this.stopKeepAlive();
    this.answerSaves();
    this.flushQueue();
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      this.detach(socket);
      try {
        socket.close(1000, "left");
      } catch {
        // A socket that cannot close is dropped all the same.
      }
    }
    this.discardDocument();
    this.state = idleRoomState;
  }

  // ---- connecting -------------------------------------------------------------

  private async attempt(): Promise<void> {
    if (this.left || this.stopped || this.socket || this.attempting) return;
    this.attempting = true;
    this.update({ connectionState: this.everConnected ? "reconnecting" : "connecting" });
    let url: string | null = null;
    try {
      url = await this.host.resolveUrl();
    } catch {
      url = null;
    }
    this.attempting = false;
    if (this.left || this.stopped) return;
    if (!url) {
      this.failed(null);
      return;
    }
    let socket: WebSocket;
    try {
      const address = toWebSocketUrl(url);
      socket = this.host.createSocket
        ? this.host.createSocket(address, liveSubprotocol)
        : new WebSocket(address, [liveSubprotocol]);
      socket.binaryType = "arraybuffer";
    } catch {
      // A constructor that throws (a refused address) is a failed attempt like any other.
      this.failed(null);
      return;
    }
    this.socket = socket;
    socket.onopen = () => this.socket === socket && this.opened();
    socket.onmessage = (event) => this.socket === socket && this.received(event.data);
    socket.onclose = (event) => this.socket === socket && this.closed(event.reason);
    socket.onerror = () => {
      // The close event that follows decides.
    };
  }

  private opened() {
    this.openedAt = Date.now();
    if (this.everConnected) this.host.onRoomChanged();
    this.everConnected = true;
    this.pongSeen = true;
    this.update({ connectionState: "connected" });
    this.stopKeepAlive();
    this.keepAlive = setInterval(() => {
      if (!this.pongSeen) {
        this.dropSocket(4000, "silent");
        return;
      }
      this.pongSeen = false;
      this.sendText("ping");
    }, keepAliveMs);
  }

  /** Closes the socket from this side and goes on as after its close. */
  private dropSocket(code: number, reason: string) {
    const socket = this.socket;
    if (!socket) return;
    try {
      socket.close(code, reason);
    } catch {
      // Closed already.
    }
    this.closed(reason);
  }

  private detach(socket: WebSocket) {
    socket.onopen = null;
    socket.onmessage = null;
    socket.onclose = null;
    socket.onerror = null;
  }

  private closed(reason: string) {
    if (this.left) return;
    const socket = this.socket;
    if (socket) this.detach(socket);
    this.socket = null;
    this.stopKeepAlive();
    this.queue = [];
    this.answerSaves();
    const handle = this.handle;
    if (handle) forgetOthers(handle.awareness, this);
    const openTime = this.openedAt === null ? null : Date.now() - this.openedAt;
    this.openedAt = null;
    if (terminalCloseReasons.has(reason)) {
      this.stopped = true;
      this.cancelReconnect();
      this.update({ others: [], connectionState: "offline" });
      return;
    }
    this.update({ others: [] });
    this.failed(openTime);
  }

  /** Counts a failed attempt and schedules the next one, or gives up at the limit. */
  private failed(openTime: number | null) {
    this.failures = openTime !== null && openTime >= stableConnectionMs ? 1 : this.failures + 1;
    const limit = this.everConnected ? attemptLimits.afterConnection : attemptLimits.neverConnected;
    if (this.failures >= limit) {
      this.update({ connectionState: "offline" });
      return;
    }
    this.update({ connectionState: "reconnecting" });
    const delay = reconnectDelay(this.failures, (this.host.random ?? Math.random)());
    this.cancelReconnect();
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      void this.attempt();
    }, delay);
  }

  private cancelReconnect() {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  private stopKeepAlive() {
    if (this.keepAlive !== null) clearInterval(this.keepAlive);
    this.keepAlive = null;
  }

  private readonly onOnline = () => this.revive();

  private readonly onVisibility = () => {
    if (document.visibilityState === "hidden") {
      this.hiddenAt = Date.now();
      this.flushQueue();
      return;
    }
    const hiddenFor = this.hiddenAt === null ? 0 : Date.now() - this.hiddenAt;
    this.hiddenAt = null;
    if (hiddenFor >= longHiddenMs && this.socket) this.host.onRoomChanged();
    this.revive();
  };

  /** The network or the page came back: try at once, with a fresh count. */
  private revive() {
    if (this.left || this.stopped || this.socket || this.attempting) return;
    this.cancelReconnect();
    this.failures = 0;
    void this.attempt();
  }

  // ---- receiving ----------------------------------------------------------------

  private received(data: unknown) {
    if (typeof data === "string") {
      if (data === "pong") {
        this.pongSeen = true;
        return;
      }
      this.receivedMessage(data);
      return;
    }
    if (data instanceof ArrayBuffer) this.receivedBinary(new Uint8Array(data));
  }

  private receivedMessage(text: string) {
    const message = parseServerMessage(text);
    if (!message) return;
    switch (message.type) {
      case "hello":
        this.you = message.you;
        // Known before a new document is made, so that its first awareness state carries it.
        this.ownEntry = this.findOwnEntry(message.people) ?? this.ownEntry;
        this.applyFileState(message.file ?? null, true);
        this.applyPeople(message.people);
        return;
      case "file":
        this.applyFileState(message.file, false);
        return;
      case "saving": {
        const pending = this.saves.get(message.id);
        if (!pending) return;
        this.saves.delete(message.id);
        clearTimeout(pending.timer);
        pending.resolve(message.text);
        return;
      }
      case "people":
        this.applyPeople(message.people);
        return;
      case "changed":
        this.update({ change: { person: message.person, name: message.name } });
        this.host.onRoomChanged();
        return;
    }
  }

  private receivedBinary(bytes: Uint8Array) {
    const handle = this.handle;
    if (!handle) return;
    try {
      const decoder = decoding.createDecoder(bytes);
      const kind = decoding.readVarUint(decoder);
      if (kind === messageSync) {
        const reply = encoding.createEncoder();
        encoding.writeVarUint(reply, messageSync);
        const step = syncProtocol.readSyncMessage(decoder, reply, handle.doc, this);
        if (encoding.length(reply) > 1) this.sendBinary(encoding.toUint8Array(reply));
        if (step === syncProtocol.messageYjsSyncStep2) {
          handle.synced = true;
          if (!handle.state.dirty) handle.saved = handle.text.toString();
          this.renewShared();
        }
      } else if (kind === messageAwareness) {
        awarenessProtocol.applyAwarenessUpdate(handle.awareness, decoding.readVarUint8Array(decoder), this);
      }
    } catch {
      // A frame that does not decode is dropped.
    }
  }

  private applyPeople(people: LivePerson[]) {
    const own = people.find((entry) => entry.id === this.you)?.person ?? this.ownPersonId;
    this.takeOwnEntry(people);
    const byPerson = new Map<string, LivePerson>();
    for (const entry of people) {
      if (entry.person === own) continue;
      // A Map keeps the order of first appearance; a later entry of the same person replaces the data.
      byPerson.set(entry.person, entry);
    }
    if (people.length > this.lastPeopleCount) this.sendOwnAwareness();
    this.lastPeopleCount = people.length;
    this.update({ others: [...byPerson.values()] });
  }

  /** The own connection's entry, else the own person's last one. */
  private findOwnEntry(people: LivePerson[]): LivePerson | null {
    return people.find((entry) => entry.id === this.you) ?? people.findLast((entry) => entry.person === this.ownPersonId) ?? null;
  }

  /** Remembers the own entry of a people list and shows it on the caret. */
  private takeOwnEntry(people: LivePerson[]) {
    this.ownEntry = this.findOwnEntry(people) ?? this.ownEntry;
    this.publishOwnUser();
  }

  /** The caret's label in the other people's editors: the own name and colour from the people list. */
  private publishOwnUser() {
    const handle = this.handle;
    const user = this.ownUser();
    const local = handle?.awareness.getLocalState();
    if (!handle || !user || !local) return;
    const current = local.user as { name?: unknown; color?: unknown } | undefined;
    if (current?.name === user.name && current?.color === user.color) return;
    handle.awareness.setLocalStateField("user", user);
  }

  private ownUser(): { name: string; color: string } | null {
    return this.ownEntry ? { name: this.ownEntry.name, color: personColour(this.ownEntry.colour) } : null;
  }

  // ---- the document -------------------------------------------------------------

  private applyFileState(state: LiveFileState | null, hello: boolean) {
    if (!state) {
      this.discardDocument();
      this.update({ shared: null });
      return;
    }
    let handle = this.handle;
    const fresh = !handle || handle.state.epoch !== state.epoch;
    if (!handle || fresh) {
      this.discardDocument();
      handle = this.makeDocument(state);
    }
    handle.state = state;
    if (handle.synced && !state.dirty) handle.saved = handle.text.toString();
    if (hello || fresh) {
      this.sendText(JSON.stringify({ type: "open", epoch: state.epoch }));
      const step1 = encoding.createEncoder();
      encoding.writeVarUint(step1, messageSync);
      syncProtocol.writeSyncStep1(step1, handle.doc);
      this.sendBinary(encoding.toUint8Array(step1));
      this.sendOwnAwareness();
    }
    this.renewShared();
  }

  private makeDocument(state: LiveFileState): DocumentHandle {
    const doc = new Y.Doc();
    const text = doc.getText("text");
    const awareness = new Awareness(doc);
    // Set before the awareness is watched: it goes out with the document's first awareness state.
    const user = this.ownUser();
    if (user) awareness.setLocalStateField("user", user);
    const handle: DocumentHandle = { doc, text, awareness, state, synced: false, saved: null, shared: null };
    doc.on("update", (update: Uint8Array, origin: unknown) => {
      if (origin === this || this.handle !== handle) return;
      this.queue.push(update);
      this.documentThrottle.soon();
    });
    awareness.on("update", (_changes: unknown, origin: unknown) => {
      if (origin === "local" && this.handle === handle) this.awarenessThrottle.soon();
    });
    this.handle = handle;
    return handle;
  }

  private discardDocument() {
    const handle = this.handle;
    this.queue = [];
    this.documentThrottle.stop();
    this.awarenessThrottle.stop();
    if (!handle) return;
    this.handle = null;
    handle.awareness.destroy();
    handle.doc.destroy();
  }

  /** A new handle object, so that the caller sees the change. */
  private renewShared() {
    const handle = this.handle;
    if (!handle || !handle.synced) {
      if (this.state.shared !== null) this.update({ shared: null });
      return;
    }
    handle.shared = {
      state: handle.state,
      text: handle.text,
      saved: handle.saved,
      awareness: handle.awareness,
      save: () => this.save(handle),
      currentState: () => handle.state,
      keep: () => this.answerBehind(handle, "keep"),
      take: () => this.answerBehind(handle, "take"),
    };
    this.update({ shared: handle.shared });
  }

  // ---- sending ------------------------------------------------------------------

  private flushQueue() {
    if (this.queue.length === 0) return;
    const updates = this.queue;
    this.queue = [];
    if (!this.isOpen()) return;
    const update = updates.length === 1 ? updates[0] : Y.mergeUpdates(updates);
    const encoder = encoding.createEncoder();
    encoding.writeVarUint(encoder, messageSync);
    syncProtocol.writeUpdate(encoder, update);
    this.sendBinary(encoding.toUint8Array(encoder));
  }

  private sendOwnAwareness() {
    const handle = this.handle;
    if (!handle || handle.awareness.getLocalState() === null) return;
    const encoder = encoding.createEncoder();
    encoding.writeVarUint(encoder, messageAwareness);
    encoding.writeVarUint8Array(encoder, awarenessProtocol.encodeAwarenessUpdate(handle.awareness, [handle.doc.clientID]));
    this.sendBinary(encoding.toUint8Array(encoder));
  }

  private isOpen() {
    return this.socket !== null && this.socket.readyState === socketOpen;
  }

  private sendText(text: string) {
    if (this.isOpen()) this.socket!.send(text);
  }

  private sendBinary(bytes: Uint8Array) {
    if (this.isOpen()) this.socket!.send(bytes);
  }

  private save(handle: DocumentHandle): Promise<string | null> {
    if (this.handle !== handle || !this.isOpen()) return Promise.resolve(null);
    const id = crypto.randomUUID();
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.saves.delete(id);
        resolve(null);
      }, saveAnswerMs);
      this.saves.set(id, { resolve, timer });
      this.flushQueue();
      this.sendText(JSON.stringify({ type: "save", id }));
    });
  }

  private answerBehind(handle: DocumentHandle, type: "keep" | "take") {
    if (this.handle !== handle) return;
    this.flushQueue();
    const behind = handle.state.behind;
    if (behind) this.sendText(JSON.stringify({ type, version: behind.version }));
  }

  /** Every pending save gives null. */
  private answerSaves() {
    for (const pending of this.saves.values()) {
      clearTimeout(pending.timer);
      pending.resolve(null);
    }
    this.saves.clear();
  }

  private update(change: Partial<LiveRoomState>) {
    if (this.left) return;
    this.state = { ...this.state, ...change };
    this.host.publish(this.state);
  }
}

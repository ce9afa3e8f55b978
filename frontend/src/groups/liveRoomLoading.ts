// Joining a live room before its code is there. The room's code (Yjs, the
// sync and awareness protocols, the checks of the room's messages, and the
// editor's binding) is a chunk of its own that the workspace loads when it
// first joins a room (workspace/liveRoomCode.ts); until then the editor works
// alone. Loading is the first step of joining: while it runs the room shows
// as connecting, and a load that fails counts as a failed attempt to join,
// retried on the room's own schedule and given up at its limit, so a person
// sees the same states as for a room that cannot be reached.
import { attemptLimits, reconnectDelay } from "./liveProtocol";
import type { LiveRoom, LiveRoomHost, LiveRoomState } from "./liveRoom";

/** What the room needs of its loaded code. */
export interface LiveRoomCode {
  LiveRoom: typeof LiveRoom;
}

/** Loads a chunk once: the module once loaded, and its load (tried again after a failure). */
export interface ChunkLoader<Code> {
  loaded(): Code | null;
  load(): Promise<Code>;
}

export function chunkLoader<Code>(importer: () => Promise<Code>): ChunkLoader<Code> {
  let loaded: Code | null = null;
  let loading: Promise<Code> | null = null;
  return {
    loaded: () => loaded,
    load: () =>
      (loading ??= importer().then(
        (code) => (loaded = code),
        (failure: unknown) => {
          loading = null;
          throw failure;
        },
      )),
  };
}

export const idleRoomState: LiveRoomState = Object.freeze({
  others: [],
  change: null,
  shared: null,
  connectionState: "idle",
}) as LiveRoomState;

/** A room that first loads its code, then runs as `LiveRoom`. */
export class LoadingLiveRoom {
  private room: LiveRoom | null = null;
  private left = false;
  private failures = 0;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly host: LiveRoomHost,
    private readonly ownPersonId: string | null,
    private readonly code: ChunkLoader<LiveRoomCode>,
  ) {}

  start(): void {
    // After the first room the code is there: the room starts at once.
    const loaded = this.code.loaded();
    if (loaded) this.run(loaded);
    else void this.attempt();
  }

  leave(): void {
    if (this.left) return;
    this.left = true;
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    this.room?.leave();
    this.room = null;
  }

  private async attempt(): Promise<void> {
    this.publish("connecting");
    let code: LiveRoomCode;
    try {
      code = await this.code.load();
    } catch {
      if (!this.left) this.failed();
      return;
    }
    if (!this.left) this.run(code);
  }

  private run(code: LiveRoomCode) {
    this.room = new code.LiveRoom(this.host, this.ownPersonId);
    this.room.start();
  }

  private failed() {
    this.failures += 1;
    if (this.failures >= attemptLimits.neverConnected) {
      this.publish("offline");
      return;
    }
    this.publish("reconnecting");
    const delay = reconnectDelay(this.failures, (this.host.random ?? Math.random)());
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.attempt();
    }, delay);
  }

  private publish(connectionState: LiveRoomState["connectionState"]) {
    if (!this.left) this.host.publish({ ...idleRoomState, connectionState });
  }
}

// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveRoom } from "./liveRoom";
import type { LiveRoomHost, LiveRoomState } from "./liveRoom";
import { LoadingLiveRoom, chunkLoader } from "./liveRoomLoading";
import type { LiveRoomCode } from "./liveRoomLoading";
import { ScriptedDocument, ScriptedSocket, fileState, person } from "./scriptedRoom";

const address = "wss://127.0.0.1:4443/live/v1/groups/g/skills/s/room?file=SKILL.md&ticket=t";

/** A page for a room: what it publishes, the sockets it opens, and when it asked for an address or its code. */
function page(resolveUrl: () => Promise<string | null> = async () => address) {
  const started = Date.now();
  const states: LiveRoomState[] = [];
  const sockets: ScriptedSocket[] = [];
  const attempts: number[] = [];
  const host: LiveRoomHost = {
    resolveUrl: () => {
      attempts.push(Date.now() - started);
      return resolveUrl();
    },
    onRoomChanged: () => {},
    publish: (state) => states.push(state),
    createSocket: (url, protocol) => {
      const socket = new ScriptedSocket(url, protocol);
      sockets.push(socket);
      return socket as unknown as WebSocket;
    },
    random: () => 0.5,
  };
  const connection = () => states.map((state) => state.connectionState);
  return { host, states, sockets, attempts, started, connection };
}

const liveRoomCode: LiveRoomCode = { LiveRoom };

/** A loader whose code arrives (or fails) when the test says so. */
function heldLoader() {
  const pending: { resolve: (code: LiveRoomCode) => void; reject: (failure: Error) => void }[] = [];
  const load = vi.fn(() => new Promise<LiveRoomCode>((resolve, reject) => pending.push({ resolve, reject })));
  return {
    load,
    code: { loaded: () => null, load },
    arrive: () => pending.shift()!.resolve(liveRoomCode),
    fail: () => pending.shift()!.reject(new Error("chunk")),
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("joining a live room before its code has loaded", () => {
  it("shows the room as connecting while the code loads, then joins with it and shares the text", async () => {
    const { host, sockets, states, connection } = page();
    const loader = heldLoader();
    const room = new LoadingLiveRoom(host, "me", loader.code);
    room.start();
    await settle();
    expect(connection()).toEqual(["connecting"]);
    expect(sockets).toEqual([]);

    loader.arrive();
    await settle();
    expect(sockets.map((socket) => socket.url)).toEqual([address]);
    const socket = sockets[0];
    socket.open();
    socket.receiveJson({ type: "hello", you: "c-1", people: [person("c-1", "me")], file: fileState() });
    socket.receive(new ScriptedDocument("shared text").step2());
    expect(states.at(-1)?.connectionState).toBe("connected");
    expect(states.at(-1)?.shared?.text.toString()).toBe("shared text");
    room.leave();
    expect(socket.closedWith).toEqual({ code: 1000, reason: "left" });
  });

  it("takes a failed load as a failed attempt to join: the same states, on the same schedule, up to going offline", async () => {
    const unreachable = page(async () => null);
    const join = new LiveRoom(unreachable.host, "me");
    join.start();
    await vi.runAllTimersAsync();
    join.leave();

    const { host, connection, started } = page();
    const loads: number[] = [];
    const room = new LoadingLiveRoom(host, "me", {
      loaded: () => null,
      load: () => {
        loads.push(Date.now() - started);
        return Promise.reject(new Error("chunk"));
      },
    });
    room.start();
    await vi.runAllTimersAsync();

    expect(connection()).toEqual(unreachable.connection());
    expect(connection().at(-1)).toBe("offline");
    expect(loads).toEqual(unreachable.attempts);
    room.leave();
  });

  it("tries a failed load again and joins once the code is there", async () => {
    const { host, sockets, connection } = page();
    const loader = heldLoader();
    const room = new LoadingLiveRoom(host, "me", loader.code);
    room.start();
    loader.fail();
    await settle();
    expect(connection()).toEqual(["connecting", "reconnecting"]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(loader.load).toHaveBeenCalledTimes(2);
    loader.arrive();
    await settle();
    expect(sockets).toHaveLength(1);
    room.leave();
  });

  it("leaving while the code loads starts no room and publishes nothing more", async () => {
    const { host, sockets, connection } = page();
    const loader = heldLoader();
    const room = new LoadingLiveRoom(host, "me", loader.code);
    room.start();
    room.leave();
    loader.arrive();
    await vi.runAllTimersAsync();
    expect(sockets).toEqual([]);
    expect(connection()).toEqual(["connecting"]);
  });

  it("starts at once when the code has loaded before", async () => {
    const { host, connection } = page();
    const load = vi.fn(async () => liveRoomCode);
    const room = new LoadingLiveRoom(host, "me", { loaded: () => liveRoomCode, load });
    room.start();
    expect(connection()).toEqual(["connecting"]);
    await settle();
    expect(load).not.toHaveBeenCalled();
    room.leave();
  });
});

describe("chunkLoader", () => {
  it("loads once, keeps what loaded, and tries again after a failed load", async () => {
    let fail = true;
    const importer = vi.fn(async () => {
      if (fail) throw new Error("chunk");
      return liveRoomCode;
    });
    const code = chunkLoader(importer);
    await expect(code.load()).rejects.toThrow("chunk");
    expect(code.loaded()).toBeNull();
    fail = false;
    const [first, second] = await Promise.all([code.load(), code.load()]);
    expect(first).toBe(liveRoomCode);
    expect(second).toBe(liveRoomCode);
    expect(code.loaded()).toBe(liveRoomCode);
    expect(importer).toHaveBeenCalledTimes(2);
  });
});

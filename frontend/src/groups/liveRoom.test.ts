// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveRoom, reconnectDelay } from "./liveRoom";
import type { LiveRoomState } from "./liveRoom";
import * as Y from "yjs";
import * as encoding from "lib0/encoding";
import { Awareness, encodeAwarenessUpdate } from "y-protocols/awareness";
import { ScriptedDocument, ScriptedSocket, awarenessStates, fileState, person } from "./scriptedRoom";

interface Harness {
  room: LiveRoom;
  sockets: ScriptedSocket[];
  states: LiveRoomState[];
  /** Milliseconds after the start at which each socket was asked for. */
  attemptTimes: number[];
  roomChanged: ReturnType<typeof vi.fn>;
  started: number;
  dropNewSockets: boolean;
  last(): LiveRoomState;
  socket(): ScriptedSocket;
}

function startRoom(options: { url?: () => string | null | Promise<string | null>; random?: number; own?: string | null; throwing?: boolean } = {}): Harness {
  const sockets: ScriptedSocket[] = [];
  const states: LiveRoomState[] = [];
  const attemptTimes: number[] = [];
  const started = Date.now();
  const roomChanged = vi.fn();
  const room = new LiveRoom(
    {
      resolveUrl: async () => {
        attemptTimes.push(Date.now() - started);
        return options.url ? options.url() : "wss://127.0.0.1:4443/live/v1/groups/g/skills/s/room?file=SKILL.md&ticket=t";
      },
      onRoomChanged: roomChanged,
      publish: (state) => states.push(state),
      createSocket: (url, protocol) => {
        if (options.throwing) throw new SyntaxError("refused address");
        const socket = new ScriptedSocket(url, protocol);
        sockets.push(socket);
        if (harness.dropNewSockets) queueMicrotask(() => socket.drop(""));
        return socket as unknown as WebSocket;
      },
      random: () => options.random ?? 0.5,
    },
    options.own === undefined ? "me" : options.own,
  );
  const harness: Harness = {
    room,
    sockets,
    states,
    attemptTimes,
    roomChanged,
    started,
    last: () => states[states.length - 1],
    socket: () => sockets[sockets.length - 1],
    dropNewSockets: false,
  };
  room.start();
  return harness;
}

/** Lets the awaited address lookup and the steps after it run. */
const settle = () => vi.advanceTimersByTimeAsync(0);

async function connect(harness: Harness, text = "hello", state = fileState()) {
  await settle();
  const socket = harness.socket();
  socket.open();
  socket.receiveJson({ type: "hello", you: "c-1", people: [person("c-1", "me")], file: state });
  const server = new ScriptedDocument(text);
  socket.receive(server.step2());
  return { socket, server };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("reconnection", () => {
  it.each([
    // [random draw, attempt times of a room whose socket never opens]
    [0, [0, 500, 1_500, 3_500, 7_500]],
    [1, [0, 1_000, 3_000, 7_000, 15_000]],
  ])("a room that never connects tries 5 times (draw %d) and goes offline", async (random, times) => {
    const harness = startRoom({ url: () => null, random });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(harness.attemptTimes).toEqual(times);
    expect(harness.last().connectionState).toBe("offline");
  });

  const failingAttempts: [string, Parameters<typeof startRoom>[0]][] = [
    ["no address", { url: () => null }],
    ["a failing address lookup", { url: (): Promise<string | null> => Promise.reject(new Error("engine down")) }],
    ["a constructor that throws", { throwing: true }],
  ];
  it.each(failingAttempts)("%s counts as a failed attempt", async (_label, options) => {
    const harness = startRoom({ ...options, random: 0 });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(harness.attemptTimes).toHaveLength(5);
    expect(harness.last().connectionState).toBe("offline");
  });

  it("after a connection retries after 1, 2, 4, 8, 16 and then 30 seconds until the 12th failure", async () => {
    const harness = startRoom({ random: 1 });
    const { socket } = await connect(harness);
    harness.attemptTimes.length = 0;
    const start = Date.now();
    socket.drop("restart");
    expect(harness.last().connectionState).toBe("reconnecting");
    // Every later attempt gets a socket that the network drops before it opens.
    harness.dropNewSockets = true;
    await vi.advanceTimersByTimeAsync(600_000);
    const times = [start - harness.started, ...harness.attemptTimes];
    const gaps = times.slice(1).map((time, index) => time - times[index]);
    expect(gaps).toEqual([1_000, 2_000, 4_000, 8_000, 16_000, 30_000, 30_000, 30_000, 30_000, 30_000, 30_000]);
    expect(harness.last().connectionState).toBe("offline");
  });

  it.each([
    [9_999, 2_000],
    [10_000, 1_000],
  ])("a connection open %d ms that drops waits up to %d ms", async (openFor, wait) => {
    const harness = startRoom({ random: 1 });
    await settle();
    harness.socket().drop("");
    await vi.advanceTimersByTimeAsync(1_000);
    harness.socket().open();
    await vi.advanceTimersByTimeAsync(openFor);
    harness.socket().drop("");
    await vi.advanceTimersByTimeAsync(wait - 1);
    expect(harness.sockets).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(harness.sockets).toHaveLength(3);
  });

  it("a successful but short connection does not reset the count", async () => {
    const harness = startRoom({ random: 1 });
    await settle();
    harness.socket().drop("");
    await vi.advanceTimersByTimeAsync(1_000);
    // The second attempt connects for a moment, then drops: the third failure waits 4 seconds.
    harness.socket().open();
    harness.socket().drop("");
    expect(harness.sockets).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(harness.sockets).toHaveLength(3);
    harness.socket().drop("");
    await vi.advanceTimersByTimeAsync(3_999);
    expect(harness.sockets).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(harness.sockets).toHaveLength(4);
  });

  it("the network coming back revives a room that went offline after its attempts", async () => {
    const harness = startRoom({ url: () => null, random: 0 });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(harness.last().connectionState).toBe("offline");
    window.dispatchEvent(new Event("online"));
    await settle();
    expect(harness.attemptTimes).toHaveLength(6);
    expect(harness.last().connectionState).toBe("reconnecting");
    expect(harness.roomChanged).not.toHaveBeenCalled();
  });

  it("offers the one subprotocol and turns a web address into a socket address", async () => {
    const harness = startRoom({ url: () => "https://127.0.0.1:4443/live/v1/room?file=a.md" });
    await settle();
    expect(harness.socket().url).toBe("wss://127.0.0.1:4443/live/v1/room?file=a.md");
    expect(harness.socket().protocol).toBe("corvane.live.v1");
  });

  it("draws each delay between half and all of its step", () => {
    expect([1, 2, 3, 4, 5, 6, 7, 12].map((failures) => [reconnectDelay(failures, 0), reconnectDelay(failures, 1)])).toEqual([
      [500, 1_000],
      [1_000, 2_000],
      [2_000, 4_000],
      [4_000, 8_000],
      [8_000, 16_000],
      [15_000, 30_000],
      [15_000, 30_000],
      [15_000, 30_000],
    ]);
  });
});

describe("close reasons", () => {
  it.each(["disabled", "authority_changed", "skill_gone", "room_full", "superseded", "too_large", "daily_limit"])(
    "%s stops the room for good, even when the network comes back",
    async (reason) => {
      const harness = startRoom();
      const { socket } = await connect(harness);
      socket.drop(reason, 4003);
      expect(harness.last().connectionState).toBe("offline");
      window.dispatchEvent(new Event("online"));
      await vi.advanceTimersByTimeAsync(120_000);
      expect(harness.sockets).toHaveLength(1);
    },
  );

  it.each(["", "going away", "silent", "left"])("%j reconnects", async (reason) => {
    const harness = startRoom();
    const { socket } = await connect(harness);
    socket.drop(reason, 1001);
    expect(harness.last().connectionState).toBe("reconnecting");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(harness.sockets).toHaveLength(2);
  });

  it("closes a silent connection with 4000 after two pings without a pong, and reconnects", async () => {
    const harness = startRoom();
    const { socket } = await connect(harness);
    await vi.advanceTimersByTimeAsync(25_000);
    expect(socket.texts().filter((text) => text === "ping")).toHaveLength(1);
    socket.receive("pong");
    await vi.advanceTimersByTimeAsync(25_000);
    expect(socket.closedWith).toBeNull();
    await vi.advanceTimersByTimeAsync(25_000);
    expect(socket.closedWith).toEqual({ code: 4000, reason: "silent" });
    expect(harness.last().connectionState).toBe("reconnecting");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(harness.sockets).toHaveLength(2);
  });

  it("keeps the document across a drop, so the editor keeps its text, and drops the others' cursors and people", async () => {
    const harness = startRoom();
    const { socket } = await connect(harness, "kept");
    socket.receiveJson({ type: "people", people: [person("c-1", "me"), person("c-2", "ann")] });
    const shared = harness.last().shared!;
    socket.drop("");
    expect(harness.last().others).toEqual([]);
    expect(harness.last().shared).toBe(shared);
    expect(shared.text.toString()).toBe("kept");
  });
});

describe("saving", () => {
  it("gives the room's text for the save's id", async () => {
    const harness = startRoom();
    const { socket } = await connect(harness);
    const pending = harness.last().shared!.save();
    const request = socket.messages().find((message) => message.type === "save")!;
    socket.receiveJson({ type: "saving", id: "someone-else", text: "not mine" });
    socket.receiveJson({ type: "saving", id: request.id, text: "merged text" });
    await expect(pending).resolves.toBe("merged text");
  });

  it.each([
    ["no answer within 8 seconds", async () => vi.advanceTimersByTimeAsync(8_000)],
    ["the socket closing first", async (socket: ScriptedSocket) => socket.drop("")],
    ["the room being left", async (_socket: ScriptedSocket, room: LiveRoom) => room.leave()],
  ] as const)("gives null on %s", async (_label, end) => {
    const harness = startRoom();
    const { socket } = await connect(harness);
    let answer: string | null | undefined;
    void harness
      .last()
      .shared!.save()
      .then((text) => (answer = text));
    await vi.advanceTimersByTimeAsync(7_999);
    expect(answer).toBeUndefined();
    await end(socket, harness.room);
    await settle();
    expect(answer).toBeNull();
  });

  it("gives null at once without an open socket", async () => {
    const harness = startRoom();
    const { socket } = await connect(harness);
    const shared = harness.last().shared!;
    socket.drop("");
    await expect(shared.save()).resolves.toBeNull();
  });

  it("sends keep and take with the newer version only while the state is behind", async () => {
    const harness = startRoom();
    const { socket } = await connect(harness);
    harness.last().shared!.keep();
    socket.receiveJson({ type: "file", file: fileState({ behind: { version: 5, revisionId: "r5" }, dirty: true }) });
    harness.last().shared!.keep();
    harness.last().shared!.take();
    expect(socket.messages().filter((message) => message.type === "keep" || message.type === "take")).toEqual([
      { type: "keep", version: 5 },
      { type: "take", version: 5 },
    ]);
  });
});

describe("people", () => {
  it("lists each other person once, with the data of their last entry, in order of first appearance", async () => {
    const harness = startRoom({ own: "me" });
    const { socket } = await connect(harness);
    socket.receiveJson({
      type: "people",
      people: [
        person("c-9", "bob", { file: "a.md" }),
        person("c-1", "me"),
        person("c-2", "ann", { file: "a.md" }),
        person("c-3", "me", { file: "b.md" }),
        person("c-4", "bob", { file: "docs/b.md", name: "Bob B" }),
      ],
    });
    expect(harness.last().others.map((entry) => [entry.person, entry.name, entry.file])).toEqual([
      ["bob", "Bob B", "docs/b.md"],
      ["ann", "ANN", "a.md"],
    ]);
  });

  it("takes the own person from the entry of its own connection", async () => {
    const harness = startRoom({ own: null });
    await settle();
    const socket = harness.socket();
    socket.open();
    socket.receiveJson({ type: "hello", you: "c-7", people: [person("c-7", "acct-7"), person("c-8", "acct-8")], file: fileState() });
    expect(harness.last().others.map((entry) => entry.person)).toEqual(["acct-8"]);
  });

  it("sends its own awareness again when the list grows", async () => {
    const harness = startRoom();
    const { socket, server } = await connect(harness);
    const before = server.absorb(socket.binaries()).filter((kind) => kind === "awareness").length;
    socket.receiveJson({ type: "people", people: [person("c-1", "me"), person("c-2", "ann")] });
    socket.receiveJson({ type: "people", people: [person("c-1", "me")] });
    const after = new ScriptedDocument().absorb(socket.binaries()).filter((kind) => kind === "awareness").length;
    expect(after).toBe(before + 1);
  });
});

describe("the other people's carets", () => {
  /** An awareness message of another person's client, as the room relays it. */
  function caretOf(clientId: number, clock: number, state: Record<string, unknown>) {
    const peer = new Awareness(new Y.Doc());
    peer.clientID = clientId;
    peer.meta.set(clientId, { clock, lastUpdated: 0 });
    peer.states.set(clientId, state);
    const encoder = encoding.createEncoder();
    encoding.writeVarUint(encoder, 1);
    encoding.writeVarUint8Array(encoder, encodeAwarenessUpdate(peer, [clientId]));
    return encoding.toUint8Array(encoder);
  }

  it("go with the connection, and come back as they were once the room is back", async () => {
    const harness = startRoom();
    const { socket } = await connect(harness);
    const ann = { user: { name: "Ann", color: "#0f766e" }, cursor: { at: 3 } };
    socket.receive(caretOf(77, 5, ann));
    const awareness = harness.last().shared!.awareness;
    expect(awareness.getStates().get(77)).toEqual(ann);
    socket.drop("shutdown", 1001);
    expect(awareness.getStates().has(77)).toBe(false);
    await vi.advanceTimersByTimeAsync(1_000);
    // The restarted room relays Ann's state as her client sends it again: unchanged, same clock.
    const again = await connect(harness);
    again.socket.receive(caretOf(77, 5, ann));
    expect(harness.last().shared!.awareness.getStates().get(77)).toEqual(ann);
  });
});

describe("the own caret", () => {
  const users = (socket: ScriptedSocket) => awarenessStates(socket.binaries()).map((state) => state.user);

  it("carries the own name and colour from the people list, from the first awareness state on", async () => {
    const harness = startRoom();
    await settle();
    const socket = harness.socket();
    socket.open();
    socket.receiveJson({ type: "hello", you: "c-1", people: [person("c-2", "ann"), person("c-1", "me", { name: "Ada Lovelace", colour: 2 })], file: fileState() });
    const first = users(socket);
    expect(first.length).toBeGreaterThan(0);
    for (const user of first) expect(user).toEqual({ name: "Ada Lovelace", color: "#7c3aed" });

    // A later list renames or recolours the own connection: the caret follows; an unchanged list sends nothing.
    socket.receiveJson({ type: "people", people: [person("c-1", "me", { name: "Ada L.", colour: 4 })] });
    await vi.advanceTimersByTimeAsync(100);
    socket.receiveJson({ type: "people", people: [person("c-1", "me", { name: "Ada L.", colour: 4 })] });
    await vi.advanceTimersByTimeAsync(100);
    expect(users(socket).slice(first.length)).toEqual([{ name: "Ada L.", color: "#1d4ed8" }]);
  });

  it("without its own connection in the list takes the own person's entry, and keeps the name for a new epoch", async () => {
    const harness = startRoom({ own: "me" });
    await settle();
    const socket = harness.socket();
    socket.open();
    socket.receiveJson({ type: "hello", you: "c-5", people: [person("c-1", "me", { name: "Me Elsewhere", colour: 5 })], file: fileState() });
    expect(users(socket)[0]).toEqual({ name: "Me Elsewhere", color: "#4d7c0f" });
    socket.receiveJson({ type: "file", file: fileState({ epoch: "e2" }) });
    expect(users(socket).at(-1)).toEqual({ name: "Me Elsewhere", color: "#4d7c0f" });
  });
});

describe("invalid frames", () => {
  const invalid: [string, unknown][] = [
    ["not JSON", "{"],
    ["an unknown type", { type: "gossip" }],
    ["a person whose file climbs out", { type: "people", people: [person("c-2", "ann", { file: "../x.md" })] }],
    ["a person whose file starts with /", { type: "people", people: [person("c-2", "ann", { file: "/x.md" })] }],
    ["a segment ending in a dot", { type: "people", people: [person("c-2", "ann", { file: "docs./x.md" })] }],
    ["a colour out of range", { type: "people", people: [person("c-2", "ann", { colour: 6 })] }],
    ["a change notice without its person key", { type: "changed", name: "Ann" }],
    ["a file state with a negative version", { type: "file", file: { ...fileState(), version: -1 } }],
    ["a file state with another line ending", { type: "file", file: { ...fileState(), eol: "\r" } }],
    ["a save answer without text", { type: "saving", id: "x" }],
  ];

  it.each(invalid)("ignores %s and goes on", async (_label, frame) => {
    const harness = startRoom();
    const { socket } = await connect(harness);
    const before = harness.last();
    socket.receive(typeof frame === "string" ? frame : JSON.stringify(frame));
    socket.receive(new Uint8Array([0, 9, 9, 9]));
    socket.receive(new Uint8Array([7]));
    expect(harness.last()).toBe(before);
    expect(socket.closedWith).toBeNull();
    socket.receiveJson({ type: "changed", person: null, name: null });
    expect(harness.last().change).toEqual({ person: null, name: null });
    expect(harness.roomChanged).toHaveBeenCalledTimes(1);
  });
});

describe("the shared document", () => {
  it("opens the epoch, syncs, and is shared only after the room's full state arrived", async () => {
    const harness = startRoom();
    await settle();
    const socket = harness.socket();
    socket.open();
    socket.receiveJson({ type: "hello", you: "c-1", people: [], file: fileState() });
    expect(harness.last().shared).toBeNull();
    expect(socket.messages()[0]).toEqual({ type: "open", epoch: "e1" });
    const server = new ScriptedDocument("# Title\n");
    expect(server.absorb(socket.binaries())).toEqual(["step1", "awareness"]);
    socket.receive(server.step2());
    const shared = harness.last().shared!;
    expect(shared.text.toString()).toBe("# Title\n");
    expect(shared.saved).toBe("# Title\n");
  });

  it("a hello without a file gives no document, and binary frames before a file state are ignored", async () => {
    const harness = startRoom();
    await settle();
    const socket = harness.socket();
    socket.open();
    socket.receiveJson({ type: "hello", you: "c-1", people: [] });
    socket.receive(new ScriptedDocument("x").step2());
    expect(harness.last().shared).toBeNull();
    expect(socket.messages()).toEqual([]);
  });

  it("sends local edits batched: the first at once, the rest merged after 200 ms, and none of the remote ones back", async () => {
    const harness = startRoom();
    const { socket, server } = await connect(harness, "abc");
    server.absorb(socket.binaries());
    const sentBefore = socket.binaries().length;
    const shared = harness.last().shared!;
    shared.text.insert(3, "d");
    shared.text.insert(4, "e");
    shared.text.insert(5, "f");
    expect(socket.binaries().length).toBe(sentBefore + 1);
    socket.receive(server.remoteEdit((text) => text.insert(0, ">")));
    await vi.advanceTimersByTimeAsync(200);
    const updates = socket.binaries().slice(sentBefore);
    expect(updates).toHaveLength(2);
    expect(server.absorb(updates)).toEqual(["update", "update"]);
    expect(server.text.toString()).toBe(">abcdef");
    expect(shared.text.toString()).toBe(">abcdef");
  });

  it("a new epoch replaces the document and opens it again; the same epoch keeps it", async () => {
    const harness = startRoom();
    const { socket } = await connect(harness, "old");
    const first = harness.last().shared!;
    socket.receiveJson({ type: "file", file: fileState({ dirty: true }) });
    expect(harness.last().shared!.text).toBe(first.text);
    socket.receiveJson({ type: "file", file: fileState({ epoch: "e2" }) });
    expect(harness.last().shared).toBeNull();
    expect(socket.messages().filter((message) => message.type === "open")).toEqual([
      { type: "open", epoch: "e1" },
      { type: "open", epoch: "e2" },
    ]);
    socket.receive(new ScriptedDocument("new").step2());
    expect(harness.last().shared!.text.toString()).toBe("new");
    expect(harness.last().shared!.text).not.toBe(first.text);
  });

  it("keeps the saved text from the last state that was not dirty", async () => {
    const harness = startRoom();
    const { socket, server } = await connect(harness, "v1");
    socket.receive(server.remoteEdit((text) => text.insert(2, "+")));
    socket.receiveJson({ type: "file", file: fileState({ dirty: true }) });
    expect(harness.last().shared!.saved).toBe("v1");
    socket.receiveJson({ type: "file", file: fileState({ dirty: false, version: 4 }) });
    expect(harness.last().shared!.saved).toBe("v1+");
  });

  it("flushes what is queued and closes with 1000 left when the room is left", async () => {
    const harness = startRoom();
    const { socket, server } = await connect(harness, "ab");
    server.absorb(socket.binaries());
    const shared = harness.last().shared!;
    shared.text.insert(2, "c");
    shared.text.insert(3, "d");
    harness.room.leave();
    server.absorb(socket.binaries().slice(-2));
    expect(server.text.toString()).toBe("abcd");
    expect(socket.closedWith).toEqual({ code: 1000, reason: "left" });
  });

  it("asks for a sync when the page shows again after a minute hidden", async () => {
    const harness = startRoom();
    await connect(harness);
    const visibility = vi.spyOn(document, "visibilityState", "get");
    visibility.mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(60_000);
    visibility.mockReturnValue("visible");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(harness.roomChanged).toHaveBeenCalledTimes(1);
    visibility.mockRestore();
  });
});

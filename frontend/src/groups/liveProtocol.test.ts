import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { IntervalThrottle, applyMinimalSplice, isLiveFilePath, liveSocketUrl, toWebSocketUrl } from "./liveProtocol";

/** A small seeded generator, so a failing pair can be found again. */
function generator(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1_664_525 + 1_013_904_223) >>> 0;
    return state / 2 ** 32;
  };
}

const alphabet = ["a", "b", "\n", " ", "é", "😀", "👍🏽", "\u{1F9D1}\u200D\u{1F4BB}", "\r\n", "𝄞"];

function randomText(random: () => number, max: number): string {
  const length = Math.floor(random() * max);
  let text = "";
  for (let index = 0; index < length; index += 1) text += alphabet[Math.floor(random() * alphabet.length)];
  return text;
}

const hasLoneSurrogate = (text: string) => /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(text);

describe("applyMinimalSplice", () => {
  it("turns a thousand random texts into one another with one deletion and one insertion, never splitting a pair", () => {
    const random = generator(7);
    for (let round = 0; round < 1_000; round += 1) {
      const before = randomText(random, 12);
      const after = random() < 0.3 ? before : randomText(random, 12);
      const doc = new Y.Doc();
      const text = doc.getText("text");
      text.insert(0, before);
      let transactions = 0;
      const deltas: { insert?: unknown; delete?: number; retain?: number }[][] = [];
      doc.on("update", () => (transactions += 1));
      text.observe((event) => deltas.push(event.delta as never));
      applyMinimalSplice(text, after);
      expect(text.toString(), JSON.stringify([before, after])).toBe(after);
      expect(transactions).toBe(before === after ? 0 : 1);
      for (const delta of deltas) {
        expect(delta.filter((op) => op.insert !== undefined).length).toBeLessThanOrEqual(1);
        expect(delta.filter((op) => op.delete !== undefined).length).toBeLessThanOrEqual(1);
        for (const op of delta) if (typeof op.insert === "string") expect(hasLoneSurrogate(op.insert)).toBe(false);
      }
    }
  });

  it("replaces only the middle of texts that share their first and last three characters", () => {
    const doc = new Y.Doc();
    const text = doc.getText("text");
    text.insert(0, "abcXYZdef");
    const deltas: unknown[] = [];
    text.observe((event) => deltas.push(event.delta));
    applyMinimalSplice(text, "abc12def");
    expect(deltas).toEqual([[{ retain: 3 }, { delete: 3 }, { insert: "12" }]]);
  });

  it("leaves an equal text alone", () => {
    const doc = new Y.Doc();
    const text = doc.getText("text");
    text.insert(0, "same");
    const updates: unknown[] = [];
    doc.on("update", (update: unknown) => updates.push(update));
    applyMinimalSplice(text, "same");
    expect(updates).toEqual([]);
  });

  it("keeps an emoji whole when the change is beside it", () => {
    const doc = new Y.Doc();
    const text = doc.getText("text");
    text.insert(0, "a😀b");
    const deltas: { insert?: string }[][] = [];
    text.observe((event) => deltas.push(event.delta as never));
    // 😀 (U+1F600) and 😁 (U+1F601) share their high surrogate.
    applyMinimalSplice(text, "a😁b");
    expect(text.toString()).toBe("a😁b");
    expect(deltas[0].find((op) => op.insert !== undefined)?.insert).toBe("😁");
  });
});

describe("IntervalThrottle", () => {
  afterEach(() => vi.useRealTimers());

  it("runs at once, then once more at the end of an interval with calls in it, then rests", () => {
    vi.useFakeTimers();
    const run = vi.fn();
    const throttle = new IntervalThrottle(200, run);
    throttle.soon();
    expect(run).toHaveBeenCalledTimes(1);
    throttle.soon();
    throttle.soon();
    vi.advanceTimersByTime(199);
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(200);
    expect(run).toHaveBeenCalledTimes(2);
    throttle.soon();
    expect(run).toHaveBeenCalledTimes(3);
    throttle.soon();
    throttle.stop();
    vi.advanceTimersByTime(1_000);
    expect(run).toHaveBeenCalledTimes(3);
  });
});

describe("socket addresses", () => {
  it.each([
    ["wss://room.example/live?x=1", "wss://room.example/live?x=1"],
    ["ws://127.0.0.1:9/a", "ws://127.0.0.1:9/a"],
    ["https://room.example/live", "wss://room.example/live"],
    ["HTTP://room.example/live", "ws://room.example/live"],
    ["/live/v1/room", "wss://app.example/live/v1/room"],
    ["room?file=a", "wss://app.example/pages/room?file=a"],
  ])("toWebSocketUrl(%j) is %j", (address, url) => {
    expect(toWebSocketUrl(address, "https://app.example/pages/index.html")).toBe(url);
  });

  it.each([
    ["https://svc.example", "live/v1/g", "wss://svc.example/live/v1/g"],
    ["https://svc.example/", "live/v1/g", "wss://svc.example/live/v1/g"],
    ["https://svc.example/api", "live/v1/g?ticket=t", "wss://svc.example/api/live/v1/g?ticket=t"],
    ["https://svc.example/api/", "/live/v1/g", "wss://svc.example/live/v1/g"],
    ["http://127.0.0.1:8080", "/live", "ws://127.0.0.1:8080/live"],
    ["https://svc.example", "wss://127.0.0.1:4443/live/v1/groups/g/skills/s/room?file=a.md&ticket=t", "wss://127.0.0.1:4443/live/v1/groups/g/skills/s/room?file=a.md&ticket=t"],
  ])("liveSocketUrl(%j, %j) is %j", (issuer, path, url) => {
    expect(liveSocketUrl(issuer, path)).toBe(url);
  });
});

describe("isLiveFilePath", () => {
  it.each([
    ["SKILL.md", true],
    ["docs/guide-1_a.md", true],
    [".hidden", false],
    ["notes.", false],
    ["a/../b", false],
    ["/abs.md", false],
    ["a//b", false],
    ["space name.md", false],
    ["x".repeat(240), true],
    ["x".repeat(241), false],
  ])("%j is %s", (path, valid) => {
    expect(isLiveFilePath(path)).toBe(valid);
  });
});

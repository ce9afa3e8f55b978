import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { coalescingRunner, debounce, foregroundSyncIntervalMs, shouldForegroundSync } from "./snapshotLoading";

/** A load function whose calls are settled by hand. */
function manualLoads() {
  const calls: { includeService: boolean; resolve: () => void; reject: (e: unknown) => void }[] = [];
  const load = vi.fn(
    (includeService: boolean) =>
      new Promise<void>((resolve, reject) => {
        calls.push({ includeService, resolve, reject });
      }),
  );
  return { load, calls };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("coalescingRunner", () => {
  it("folds requests made during a load into one follow-up that asks for the service", async () => {
    const { load, calls } = manualLoads();
    const runner = coalescingRunner(load);
    const settled: string[] = [];
    const first = runner.request(false).then(() => settled.push("first"));
    const during = [false, true, false].map((flag, i) => runner.request(flag).then(() => settled.push(`during-${i}`)));
    expect(calls.map((c) => c.includeService)).toEqual([false]);

    calls[0].resolve();
    await flush();
    expect(settled).toEqual(["first"]);
    expect(calls.map((c) => c.includeService)).toEqual([false, true]);

    calls[1].resolve();
    await Promise.all([first, ...during]);
    expect(settled).toEqual(["first", "during-0", "during-1", "during-2"]);
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("queues a request made during the follow-up behind it, never beside it", async () => {
    const { load, calls } = manualLoads();
    const runner = coalescingRunner(load);
    void runner.request();
    void runner.request();
    calls[0].resolve();
    await flush();
    expect(calls).toHaveLength(2);
    const third = runner.request(true);
    expect(calls).toHaveLength(2);
    calls[1].resolve();
    await flush();
    expect(calls.map((c) => c.includeService)).toEqual([false, false, true]);
    calls[2].resolve();
    await third;
  });

  it("passes a failure to that load's callers and still runs the follow-up", async () => {
    const { load, calls } = manualLoads();
    const runner = coalescingRunner(load);
    const failing = runner.request();
    const next = runner.request();
    calls[0].reject("Corvane couldn't reach the sync engine.");
    await expect(failing).rejects.toBe("Corvane couldn't reach the sync engine.");
    await flush();
    calls[1].resolve();
    await expect(next).resolves.toBeUndefined();
  });

  it("survives a load function that throws before returning a promise", async () => {
    let attempt = 0;
    const runner = coalescingRunner(() => {
      attempt += 1;
      if (attempt === 1) throw new Error("no bridge yet");
      return Promise.resolve();
    });
    const first = runner.request();
    const second = runner.request(true);
    await expect(first).rejects.toThrow("no bridge yet");
    await expect(second).resolves.toBeUndefined();
    expect(attempt).toBe(2);
    await expect(runner.request()).resolves.toBeUndefined();
    expect(attempt).toBe(3);
  });
});

describe("debounce", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("turns five signals 100 ms apart into one run 200 ms after the last", () => {
    const run = vi.fn();
    const reload = debounce(run, 200);
    for (let i = 0; i < 5; i++) {
      reload.signal();
      vi.advanceTimersByTime(100);
    }
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(99);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it("runs nothing after being cancelled", () => {
    const run = vi.fn();
    const reload = debounce(run, 240);
    reload.signal();
    reload.cancel();
    vi.advanceTimersByTime(1000);
    expect(run).not.toHaveBeenCalled();
  });

  it("keeps every change signal while loads overlap: one load at a time, the last change always loaded", async () => {
    const { load, calls } = manualLoads();
    const runner = coalescingRunner(load);
    const reload = debounce(() => void runner.request(false), 200);
    void runner.request(false); // mount
    reload.signal();
    vi.advanceTimersByTime(200); // change arrives while the first load runs
    reload.signal();
    vi.advanceTimersByTime(200); // and another one
    expect(calls).toHaveLength(1);
    calls[0].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(2);
    reload.signal();
    vi.advanceTimersByTime(200); // a change during the follow-up
    calls[1].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(3);
    calls[2].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(3);
  });
});

describe("shouldForegroundSync", () => {
  const base = { nowMs: 1_000_000, busy: false, intervalMs: foregroundSyncIntervalMs };
  it.each<[string, number | null, number | null, boolean, boolean]>([
    ["nothing known", null, null, false, true],
    ["29,999 ms after the later time", 1_000_000 - 29_999, 1, false, false],
    ["30,000 ms after the later time", 1, 1_000_000 - 30_000, false, true],
    ["a recent completion elsewhere", 1, 1_000_000 - 10_000, false, false],
    ["busy", null, null, true, false],
  ])("%s", (_what, lastForeground, lastCompleted, busy, expected) => {
    expect(shouldForegroundSync({ ...base, lastForegroundSyncMs: lastForeground, lastCompletedAtMs: lastCompleted, busy })).toBe(
      expected,
    );
  });
});

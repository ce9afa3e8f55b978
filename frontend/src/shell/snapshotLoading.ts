// Snapshot loading shared by both windows: one load in flight per window,
// every request made meanwhile folded into a single follow-up, and a debounce
// that turns a burst of change signals into one reload.

export interface CoalescingRunner {
  /** Resolves when the load that covers this request ends. */
  request(includeService?: boolean): Promise<void>;
}

interface Queued {
  includeService: boolean;
  promise: Promise<void>;
  resolve: () => void;
  reject: (error: unknown) => void;
}

export function coalescingRunner(load: (includeService: boolean) => Promise<void>): CoalescingRunner {
  let running: Promise<void> | undefined;
  let queued: Queued | undefined;

  const start = (includeService: boolean): Promise<void> => {
    let loading: Promise<void>;
    try {
      loading = load(includeService);
    } catch (error) {
      loading = Promise.reject(error);
    }
    const afterwards = () => {
      const next = queued;
      queued = undefined;
      if (next) {
        start(next.includeService).then(next.resolve, next.reject);
      } else {
        running = undefined;
      }
    };
    const settled = loading.then(
      (value) => {
        afterwards();
        return value;
      },
      (error: unknown) => {
        afterwards();
        throw error;
      },
    );
    running = settled;
    return settled;
  };

  return {
    request(includeService = false) {
      if (!running) return start(includeService);
      if (queued) {
        queued.includeService ||= includeService;
        return queued.promise;
      }
      let resolve!: () => void;
      let reject!: (error: unknown) => void;
      const promise = new Promise<void>((res, rej) => {
        resolve = res;
        reject = rej;
      });
      queued = { includeService, promise, resolve, reject };
      return promise;
    },
  };
}

export const foregroundSyncIntervalMs = 30_000;

export interface ForegroundSyncInput {
  nowMs: number;
  lastForegroundSyncMs: number | null;
  lastCompletedAtMs: number | null;
  busy: boolean;
  intervalMs: number;
}

/** Whether opening the popover should first ask the engine to sync. */
export function shouldForegroundSync({
  nowMs,
  lastForegroundSyncMs,
  lastCompletedAtMs,
  busy,
  intervalMs,
}: ForegroundSyncInput): boolean {
  if (busy) return false;
  const known = [lastForegroundSyncMs, lastCompletedAtMs].filter((ms): ms is number => ms !== null);
  if (known.length === 0) return true;
  return nowMs - Math.max(...known) >= intervalMs;
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemTimers: Timers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface Debouncer {
  /** Starts the wait again; `run` happens once the signals stop for `delayMs`. */
  signal(): void;
  cancel(): void;
}

export function debounce(run: () => void, delayMs: number, timers: Timers = systemTimers): Debouncer {
  let pending: unknown;
  const cancel = () => {
    if (pending !== undefined) timers.clearTimeout(pending);
    pending = undefined;
  };
  return {
    signal() {
      cancel();
      pending = timers.setTimeout(() => {
        pending = undefined;
        run();
      }, delayMs);
    },
    cancel,
  };
}

/** Reload delays after `corvane://updated`, per window. */
export const reloadDelayMs = { popover: 200, workspace: 240 } as const;

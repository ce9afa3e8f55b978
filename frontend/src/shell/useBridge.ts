// React glue between a root and its bridge: event subscriptions that clean up
// after themselves, and the snapshot loaded through one coalescing runner.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge, Unsubscribe, Updated } from "./bridgeTypes";
import type { Snapshot } from "./snapshot";
import { errorText, refreshFailed } from "./errors";
import { coalescingRunner, debounce } from "./snapshotLoading";

/** Keeps the latest value in a ref, for handlers registered once. */
export function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

/**
 * Subscribes while mounted. An unsubscribe function that arrives after the
 * component went away is called at once; events after that are ignored.
 */
export function useSubscription(subscribe: () => Promise<Unsubscribe>, deps: readonly unknown[]): void {
  useEffect(() => {
    let active = true;
    let end: Unsubscribe | undefined;
    subscribe().then(
      (unsubscribe) => {
        if (active) end = unsubscribe;
        else unsubscribe();
      },
      () => {
        // A failed subscription leaves the window without that event.
      },
    );
    return () => {
      active = false;
      end?.();
    };
  }, deps);
}

export interface SnapshotLoader {
  snapshot: Snapshot | null;
  setSnapshot: (update: (current: Snapshot | null) => Snapshot | null) => void;
  /** One reload through the window's runner; resolves when the covering load ends. */
  reload: (includeService?: boolean) => Promise<void>;
}

/**
 * The window's snapshot: loaded once on mount, again `reloadDelayMs` after the
 * last of a burst of `corvane://updated` (then `afterUpdated` runs too, with the burst's
 * announcements in the order they came), and
 * whenever the root asks. Loads never overlap; a failure goes to `onError` and
 * leaves the snapshot as it was.
 */
export function useSnapshotLoader(
  bridge: Bridge,
  reloadDelayMs: number,
  onError: (message: string) => void,
  afterUpdated?: (updates: readonly Updated[]) => void,
): SnapshotLoader {
  const [snapshot, setSnapshotState] = useState<Snapshot | null>(null);
  const mounted = useRef(false);
  const onErrorRef = useLatest(onError);
  const afterUpdatedRef = useLatest(afterUpdated);

  const runner = useMemo(
    () =>
      coalescingRunner(async (includeService) => {
        try {
          const next = await bridge.loadSnapshot(includeService);
          if (mounted.current) setSnapshotState(next);
        } catch (error) {
          if (mounted.current) onErrorRef.current(errorText(error, refreshFailed));
        }
      }),
    [bridge, onErrorRef],
  );

  useEffect(() => {
    mounted.current = true;
    void runner.request(false);
    return () => {
      mounted.current = false;
    };
  }, [runner]);

  // The quiet period's end reloads the snapshot and, without waiting for it, tells the caller.
  const burst = useRef<Updated[]>([]);
  const updated = useMemo(
    () =>
      debounce(() => {
        const updates = burst.current;
        burst.current = [];
        void runner.request(false);
        if (mounted.current) afterUpdatedRef.current?.(updates);
      }, reloadDelayMs),
    [runner, reloadDelayMs, afterUpdatedRef],
  );
  useEffect(() => () => updated.cancel(), [updated]);
  useSubscription(
    () =>
      bridge.onUpdated((update) => {
        burst.current.push(update);
        updated.signal();
      }),
    [bridge, updated],
  );

  const reload = useCallback((includeService = false) => runner.request(includeService), [runner]);
  return { snapshot, setSnapshot: setSnapshotState, reload };
}

// One action at a time on a view: while one runs its busy key is set (the
// view disables its controls by it) and a second press is refused; its
// failure goes to the view's error line, which the next action clears. The
// course is the same everywhere, so views do not write it by hand: busy flag,
// error, clearing in every case, and no word to a view that has gone. A run
// that a later one overtakes (a new drop, a new link) is restarted instead:
// the earlier answer and failure are then ignored.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "./errors";

/** How one action's failure is told, where it differs from the view's own error line. */
export interface ActionCourse {
  /** The error line this action writes instead of the hook's own: cleared as it starts, given the failure's sentence. */
  error?: (text: string | null) => void;
  /**
   * What the failure means besides its sentence (a stored review to be fetched again, a question to
   * ask instead); answers the sentence to show, or null where there is none. It runs even when the
   * view has gone, for state kept outside the view, but never for a run that was superseded.
   */
  failed?: (text: string, failure: unknown) => string | null;
}

/** The work of one run; `current` turns false once a later run or `stop` has taken its place. */
export type ActionWork = (current: () => boolean) => Promise<void>;

/** Whether the view is still on screen: an answer that comes later calls none of its callbacks that would move it. */
export function useMounted(): () => boolean {
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return useCallback(() => shown.current, []);
}

export function useOneAction() {
  const [busy, setBusyState] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Mirrors of the busy key and the run in charge, so that a second press before the next render is refused.
  const running = useRef<string | null>(null);
  const turn = useRef(0);
  const mounted = useMounted();

  const setBusy = useCallback(
    (key: string | null) => {
      running.current = key;
      if (mounted()) setBusyState(key);
    },
    [mounted],
  );

  /** Whether an action runs now, before the busy flag has rendered. */
  const isRunning = useCallback(() => running.current !== null, []);

  const start = useCallback(
    async (key: string, work: ActionWork, course: ActionCourse = {}) => {
      const mine = ++turn.current;
      const current = () => turn.current === mine;
      const tell = course.error ?? setError;
      setBusy(key);
      tell(null);
      try {
        await work(current);
      } catch (failure) {
        if (!current()) return;
        const text = errorText(failure);
        const sentence = course.failed ? course.failed(text, failure) : text;
        if (sentence !== null && mounted()) tell(sentence);
      } finally {
        if (current()) setBusy(null);
      }
    },
    [setBusy, mounted],
  );

  /** Runs `work` under `key` unless an action runs already. */
  const run = useCallback(
    async (key: string, work: ActionWork, course?: ActionCourse) => {
      if (running.current !== null) return;
      await start(key, work, course);
    },
    [start],
  );

  /** Runs `work` under `key` in place of the one running, whose answer and failure are then ignored. */
  const restart = useCallback((key: string, work: ActionWork, course?: ActionCourse) => start(key, work, course), [start]);

  /** Ends the run in progress, if any: the view is free at once and its answer will be ignored. */
  const stop = useCallback(() => {
    turn.current += 1;
    setBusy(null);
  }, [setBusy]);

  return { busy, error, setError, setBusy, run, restart, stop, isRunning, mounted };
}

export type OneAction = ReturnType<typeof useOneAction>;

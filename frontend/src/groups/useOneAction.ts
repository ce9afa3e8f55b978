// One action at a time on a group view: while one runs the view's controls
// are disabled; its failure goes to the view's error line, which the next
// action clears.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../shell/errors";

export function useOneAction() {
  const [busy, setBusyState] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = useRef<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const setBusy = useCallback((key: string | null) => {
    running.current = key;
    if (mounted.current) setBusyState(key);
  }, []);

  const run = useCallback(
    async (key: string, work: () => Promise<void>) => {
      if (running.current !== null) return;
      setBusy(key);
      setError(null);
      try {
        await work();
      } catch (failure) {
        if (mounted.current) setError(errorText(failure));
      } finally {
        setBusy(null);
      }
    },
    [setBusy],
  );

  return { busy, error, setError, setBusy, run };
}

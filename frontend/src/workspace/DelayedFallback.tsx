// What a view shows while its script is still loading: nothing at first, and
// a placeholder only once the load has taken longer than `delayMs`, so a quick
// load never flashes one.
import { useEffect, useState } from "react";
import type { ReactNode } from "react";

/** Runs `run` after `ms`; returns what cancels it. */
export type ScheduleTimer = (run: () => void, ms: number) => () => void;

export const fallbackDelayMs = 150;

const browserTimer: ScheduleTimer = (run, ms) => {
  const id = setTimeout(run, ms);
  return () => clearTimeout(id);
};

export interface DelayedFallbackProps {
  children: ReactNode;
  delayMs?: number;
  schedule?: ScheduleTimer;
}

export function DelayedFallback({ children, delayMs = fallbackDelayMs, schedule = browserTimer }: DelayedFallbackProps) {
  const [shown, setShown] = useState(false);
  useEffect(() => schedule(() => setShown(true), delayMs), [schedule, delayMs]);
  return shown ? children : null;
}

/** The main area's placeholder while a page's script loads. */
export function PageLoading() {
  return (
    <div className="ws-document">
      <div className="ws-doc-skeleton" role="status" aria-label="Loading" aria-busy="true">
        <span className="ws-skeleton-bar ws-skeleton-bar--title" />
        <span className="ws-skeleton-bar ws-skeleton-bar--description" />
        {[92, 86, 68].map((width) => (
          <span key={width} className="ws-skeleton-bar ws-skeleton-line" style={{ width: `${width}%` }} />
        ))}
      </div>
    </div>
  );
}

// The state of a discovery list's import run: busy, its progress, the skills it
// added and those that failed, and what the list does once a run ends.
import { useState } from "react";
import type { ImportProgress, RunOutcome } from "./importLists";

export interface DiscoveryRun {
  busy: boolean;
  progress: ImportProgress | null;
  added: ReadonlySet<string>;
  importErrors: ReadonlyMap<string, string>;
  /** Runs one import: busy throughout, the last run's errors cleared first, the progress gone after. */
  run(body: () => Promise<void>): Promise<void>;
  /** What the import runs report to. */
  report: {
    progress(progress: ImportProgress): void;
    added(key: string): void;
    failed(key: string, text: string): void;
  };
}

export function useDiscoveryRun(): DiscoveryRun {
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const [added, setAdded] = useState<ReadonlySet<string>>(new Set());
  const [importErrors, setImportErrors] = useState<ReadonlyMap<string, string>>(new Map());
  const run = async (body: () => Promise<void>) => {
    setBusy(true);
    setImportErrors(new Map());
    try {
      await body();
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };
  return {
    busy,
    progress,
    added,
    importErrors,
    run,
    report: {
      progress: setProgress,
      added: (key) => setAdded((set) => new Set(set).add(key)),
      failed: (key, text) => setImportErrors((map) => new Map(map).set(key, text)),
    },
  };
}

/**
 * After a run: the skills added leave the checked list; then the first that failed opens, or, with none
 * failed, the list hears of the ids made.
 */
export function settleRun(
  outcome: RunOutcome,
  checked: readonly string[],
  onCheckedChange: (keys: string[]) => void,
  open: (key: string, options: { keepFile: boolean }) => void,
  imported: (firstId: string, count: number) => void,
) {
  if (outcome.added.length > 0) {
    const done = new Set(outcome.added);
    onCheckedChange(checked.filter((key) => !done.has(key)));
  }
  if (outcome.failed.length > 0) open(outcome.failed[0], { keepFile: true });
  else if (outcome.ids.length > 0) imported(outcome.ids[0], outcome.ids.length);
}

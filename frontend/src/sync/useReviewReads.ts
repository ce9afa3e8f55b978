// The file reads of the import views: each key read once, side by side; a
// failed read keeps its error and is not tried again for the same key.
import { useCallback, useRef, useState } from "react";
import type { FileReadResult } from "../shell/libraryTypes";
import { errorText } from "../shell/errors";

export interface ReviewReads {
  reads: ReadonlyMap<string, FileReadResult>;
  errors: ReadonlyMap<string, string>;
  reading: ReadonlySet<string>;
  /** Starts the reads of the keys not read, failed or under way. */
  ensure(requests: readonly { key: string; read: () => Promise<FileReadResult> }[]): void;
  /** A read that settles once, for callers that need the result (image addresses). */
  readOnce(key: string, read: () => Promise<FileReadResult>): Promise<FileReadResult>;
}

interface ReadState {
  reads: Map<string, FileReadResult>;
  errors: Map<string, string>;
  reading: Set<string>;
}

export function useReviewReads(): ReviewReads {
  const [state, setState] = useState<ReadState>(() => ({ reads: new Map(), errors: new Map(), reading: new Set() }));
  const started = useRef(new Map<string, Promise<FileReadResult>>());

  const start = useCallback((key: string, read: () => Promise<FileReadResult>): Promise<FileReadResult> => {
    const running = started.current.get(key);
    if (running) return running;
    const promise = Promise.resolve().then(read);
    started.current.set(key, promise);
    setState((current) => ({ ...current, reading: new Set(current.reading).add(key) }));
    promise.then(
      (result) =>
        setState((current) => {
          const reading = new Set(current.reading);
          reading.delete(key);
          return { ...current, reads: new Map(current.reads).set(key, result), reading };
        }),
      (rejection) =>
        setState((current) => {
          const reading = new Set(current.reading);
          reading.delete(key);
          return { ...current, errors: new Map(current.errors).set(key, errorText(rejection)), reading };
        }),
    );
    return promise;
  }, []);

  const ensure = useCallback(
    (requests: readonly { key: string; read: () => Promise<FileReadResult> }[]) => {
      for (const request of requests) if (!started.current.has(request.key)) void start(request.key, request.read).catch(() => {});
    },
    [start],
  );

  return { reads: state.reads, errors: state.errors, reading: state.reading, ensure, readOnce: start };
}

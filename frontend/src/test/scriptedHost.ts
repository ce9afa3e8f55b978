// The application side of a page for component tests: answers commands from
// a table (recording each call) and emits events to the page's listeners, so
// views run over the real bridge.
import { act } from "react";
import type { CorvaneHost } from "../shell/host";
import { previewSnapshot } from "../shell/preview/samples";
import type { PreviewState } from "../shell/mode";
import { settle } from "./render";

export function scriptedApplication(
  answers: Record<string, (args: Record<string, unknown>) => unknown> = {},
  sample: PreviewState = "signed-out",
) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const host: CorvaneHost = {
    invoke: async (command, args = {}) => {
      calls.push({ command, args });
      const answer = answers[command];
      if (answer) return answer(args);
      return command === "load_snapshot" ? previewSnapshot(sample, Date.now()) : null;
    },
    listen: (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
  };
  const emit = async (event: string, payload: unknown) => {
    await act(async () => {
      for (const handler of handlers.get(event) ?? []) handler(payload);
    });
    await settle();
  };
  const count = (command: string) => calls.filter((call) => call.command === command).length;
  return { host, calls, emit, count };
}

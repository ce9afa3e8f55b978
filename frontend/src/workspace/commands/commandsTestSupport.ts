// For tests: a command registry whose handlers only write down what they were asked: each
// call as [command id, ...arguments], in order.
import { createCommandRegistry } from "./commandRegistry";
import type { CommandHandlers, CommandState } from "./commandRegistry";

export function recordingCommands(state: CommandState, overrides: Partial<CommandHandlers> = {}) {
  const calls: unknown[][] = [];
  const handlers = new Proxy({} as CommandHandlers, {
    get: (_target, id: string) =>
      (overrides as Record<string, unknown>)[id] ?? ((...args: unknown[]) => void calls.push([id, ...args])),
  });
  return { commands: createCommandRegistry(handlers, state), calls };
}

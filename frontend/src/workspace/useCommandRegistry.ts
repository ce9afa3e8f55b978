// The registry as the root holds it: rebuilt when the state its `when`s read
// changes, while each command runs the root's latest handler.
import { useMemo } from "react";
import { useLatest } from "../shell/useBridge";
import { createCommandRegistry } from "./commandRegistry";
import type { CommandHandlers, CommandRegistry, CommandState, HandledCommandId } from "./commandRegistry";

export function useCommandRegistry(handlers: CommandHandlers, state: CommandState): CommandRegistry {
  const latest = useLatest(handlers);
  const stable = useMemo(
    () =>
      new Proxy({} as CommandHandlers, {
        get: (_target, id: string) =>
          (...args: unknown[]) => (latest.current[id as HandledCommandId] as (...all: unknown[]) => void)(...args),
      }),
    [latest],
  );
  const { selectedSkill, readOnly, activeView, navHistory } = state;
  return useMemo(
    () => createCommandRegistry(stable, { selectedSkill, readOnly, activeView, navHistory }),
    [stable, selectedSkill, readOnly, activeView, navHistory],
  );
}

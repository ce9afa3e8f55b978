// The registry as the root holds it: rebuilt when the state its `when`s read
// changes, while each command runs the root's latest handler and `run` stays
// the same function.
import { useCallback, useMemo } from "react";
import { useLatest } from "../../shell/useBridge";
import { createCommandRegistry } from "./commandRegistry";
import type { CommandHandlers, CommandRegistry, CommandState, HandledCommandId, RunCommand } from "./commandRegistry";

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
  const registry = useMemo(
    () => createCommandRegistry(stable, { selectedSkill, readOnly, activeView, navHistory }),
    [stable, selectedSkill, readOnly, activeView, navHistory],
  );
  // One `run` for the window's life: what holds it (subscriptions, bound menus) need not follow the state.
  const current = useLatest(registry);
  const run = useCallback<RunCommand>((id, ...args) => current.current.run(id, ...args), [current]);
  return useMemo(() => ({ ...registry, run }), [registry, run]);
}

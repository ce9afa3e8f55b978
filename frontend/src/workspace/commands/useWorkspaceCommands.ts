// The workspace's keys, mouse buttons, the host's navigation events and
// `corvane://` links, and the command list the palette offers. Keys, buttons
// and host events run registry commands; none has a handler of its own.
import { useEffect, useMemo } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import { useLatest, useSubscription } from "../../shell/useBridge";
import { keyCommand } from "./keyMap";
import { takesText } from "../../shell/takesText";
import { workspaceCommandItems } from "./paletteItems";
import type { CommandContext } from "./paletteItems";
import type { CommandRegistry } from "./commandRegistry";

export interface WorkspaceCommandOptions {
  bridge: Bridge;
  /** What the palette's rows read for their labels; the registry's state is part of it. */
  context: CommandContext;
  commands: CommandRegistry;
  handleDeepLinkUrl: (link: string) => void;
}

/** The mouse's back and forward buttons, as the page numbers them, and the commands they run. */
const mouseButtons: Readonly<Record<number, "nav.back" | "nav.forward">> = { 3: "nav.back", 4: "nav.forward" };
const hostNavigation = { back: "nav.back", forward: "nav.forward" } as const;

/**
 * The link that opened the application before the page was ready: asked for
 * once per bridge and handled once, by whichever mount is still there when it
 * arrives (React may mount a root twice in development).
 */
const pendingLinks = new WeakMap<Bridge, { link: Promise<string | null>; handled: boolean }>();

function pendingLink(bridge: Bridge) {
  let pending = pendingLinks.get(bridge);
  if (!pending) {
    pending = { link: bridge.takePendingDeepLink().catch(() => null), handled: false };
    pendingLinks.set(bridge, pending);
  }
  return pending;
}

export function useWorkspaceCommands(options: WorkspaceCommandOptions) {
  const { bridge, context, commands } = options;
  const { isMac } = context;
  const latest = useLatest(options);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const key = keyCommand(event, { isMac, focusInText: takesText(document.activeElement) });
      const command = key && latest.current.commands.commandForKey(key);
      if (!command) return;
      event.preventDefault();
      if (command === "palette.toggle") event.stopPropagation();
      latest.current.commands.run(command);
    };
    // The extra buttons would otherwise start the page's own back and forward.
    const cancelPress = (event: MouseEvent) => {
      if (mouseButtons[event.button]) event.preventDefault();
    };
    const onRelease = (event: MouseEvent) => {
      const command = mouseButtons[event.button];
      if (!command) return;
      event.preventDefault();
      latest.current.commands.run(command);
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("mousedown", cancelPress, true);
    window.addEventListener("auxclick", cancelPress, true);
    window.addEventListener("mouseup", onRelease, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("mousedown", cancelPress, true);
      window.removeEventListener("auxclick", cancelPress, true);
      window.removeEventListener("mouseup", onRelease, true);
    };
  }, [isMac, latest]);

  useSubscription(() => bridge.onNavigate((direction) => latest.current.commands.run(hostNavigation[direction])), [bridge, latest]);

  // The link that started the application first, then every later one.
  useEffect(() => {
    let active = true;
    let end: (() => void) | undefined;
    const pending = pendingLink(bridge);
    void pending.link
      .then((link) => {
        if (active && link && !pending.handled) {
          pending.handled = true;
          latest.current.handleDeepLinkUrl(link);
        }
        return active ? bridge.onDeepLink((next) => active && latest.current.handleDeepLinkUrl(next)) : undefined;
      })
      .then(
        (unsubscribe) => {
          if (active) end = unsubscribe;
          else unsubscribe?.();
        },
        () => {
          // Without the subscription later links are not heard; the first one was handled.
        },
      );
    return () => {
      active = false;
      end?.();
    };
  }, [bridge, latest]);

  return useMemo(() => workspaceCommandItems(context, commands), [context, commands]);
}

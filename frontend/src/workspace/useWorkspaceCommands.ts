// The workspace's keys, mouse buttons, the host's navigation events and
// `corvane://` links, and the command list the palette offers.
import { useEffect, useMemo } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import { useLatest, useSubscription } from "../shell/useBridge";
import { keyCommand, takesText } from "./keyMap";
import type { KeyCommand } from "./keyMap";
import { workspaceCommandItems } from "./paletteItems";
import type { CommandContext } from "./paletteItems";
import type { NavigationDirection } from "./navigationHistory";
import type { WorkspaceView } from "./workspaceView";

export interface WorkspaceCommandOptions extends CommandContext {
  bridge: Bridge;
  handleDeepLinkUrl: (link: string) => void;
  navigateHistory: (direction: NavigationDirection) => void;
  handleSave: () => void;
  adjustFontSize: (step: 1 | -1 | "reset") => void;
  goBackView: () => void;
  openPage: (view: WorkspaceView) => void;
  /** Toggles the rendered preview of HTML and SVG, or the Markdown mode of other files. */
  toggleMode: () => void;
  togglePalette: () => void;
}

/** The mouse's back and forward buttons, as the page numbers them. */
const mouseButtons: Readonly<Record<number, NavigationDirection>> = { 3: "back", 4: "forward" };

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
  const { bridge, isMac } = options;
  const latest = useLatest(options);

  useEffect(() => {
    const run = (command: KeyCommand) => {
      const ops = latest.current;
      switch (command) {
        case "back":
        case "forward":
          ops.navigateHistory(command);
          break;
        case "palette":
          ops.togglePalette();
          break;
        case "sidebar":
          ops.actions.toggleSidebar();
          break;
        case "toggle-mode":
          ops.toggleMode();
          break;
        case "save":
          ops.handleSave();
          break;
        case "new-skill":
          ops.actions.openAddSkill();
          break;
        case "settings":
          if (ops.activeView.kind === "settings") ops.goBackView();
          else ops.openPage({ kind: "settings" });
          break;
        case "text-larger":
          ops.adjustFontSize(1);
          break;
        case "text-smaller":
          ops.adjustFontSize(-1);
          break;
        case "text-reset":
          ops.adjustFontSize("reset");
          break;
      }
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const command = keyCommand(event, { isMac, focusInText: takesText(document.activeElement) });
      if (!command) return;
      event.preventDefault();
      if (command === "palette") event.stopPropagation();
      run(command);
    };
    // The extra buttons would otherwise start the page's own back and forward.
    const cancelPress = (event: MouseEvent) => {
      if (mouseButtons[event.button]) event.preventDefault();
    };
    const onRelease = (event: MouseEvent) => {
      const direction = mouseButtons[event.button];
      if (!direction) return;
      event.preventDefault();
      latest.current.navigateHistory(direction);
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

  useSubscription(() => bridge.onNavigate((direction) => latest.current.navigateHistory(direction)), [bridge, latest]);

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

  const {
    selectedSkill,
    readOnly,
    activeView,
    navHistory,
    markdownMode,
    sidebarOpen,
    focusMode,
    theme,
    badgeTitle,
    followedGroups,
    documentHeadings,
    actions,
  } = options;
  return useMemo(
    () =>
      workspaceCommandItems({
        isMac,
        selectedSkill,
        readOnly,
        activeView,
        navHistory,
        markdownMode,
        sidebarOpen,
        focusMode,
        theme,
        badgeTitle,
        followedGroups,
        documentHeadings,
        actions,
      }),
    [
      isMac,
      selectedSkill,
      readOnly,
      activeView,
      navHistory,
      markdownMode,
      sidebarOpen,
      focusMode,
      theme,
      badgeTitle,
      followedGroups,
      documentHeadings,
      actions,
    ],
  );
}

// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { StrictMode, act, useState } from "react";
import { createHostBridge } from "../../shell/bridge";
import type { Bridge } from "../../shell/bridgeTypes";
import type { CorvaneHost } from "../../shell/host";
import { cleanup, render, settle } from "../../test/render";
import { useNavigation } from "../useNavigation";
import { useWorkspaceCommands } from "./useWorkspaceCommands";
import type { CommandContext } from "./paletteItems";
import { createCommandRegistry } from "./commandRegistry";
import type { CommandHandlers } from "./commandRegistry";
import type { PendingSwitch } from "../document/switches";
import type { WorkspaceView } from "../workspaceView";

afterEach(cleanup);

/** The application's side of the page contract: commands answered from a script, events sent by the test. */
function scriptedHost(pendingLink: string | null = null) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const invoked: string[] = [];
  const host: CorvaneHost = {
    async invoke(command) {
      invoked.push(command);
      if (command === "take_pending_deep_link") {
        const link = pendingLink;
        pendingLink = null;
        return link;
      }
      throw "Corvane couldn't do that.";
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
  const emit = (event: string, payload: unknown = null) =>
    act(() => {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    });
  return { bridge: createHostBridge(host), invoked, emit, listeners };
}

/** A workspace reduced to what the keys, buttons and links act on. */
function harness(bridge: Bridge, isMac = false, strict = false) {
  const clock = { now: 0 };
  const calls: unknown[][] = [];
  const links: string[] = [];
  const state = {} as {
    activeView: WorkspaceView;
    pending: PendingSwitch | null;
    paletteOpen: boolean;
    index: number;
    setView: (view: WorkspaceView) => void;
    setDirty: (dirty: boolean) => void;
    select: (skillId: string) => void;
  };
  const record =
    (name: string) =>
    (...args: unknown[]) =>
      calls.push([name, ...args]);
  function Root() {
    const [activeView, setActiveView] = useState<WorkspaceView>({ kind: "editor" });
    const [selected, setSelected] = useState<string | null>(null);
    const [dirty, setDirty] = useState(false);
    const [pending, setPending] = useState<PendingSwitch | null>(null);
    const [paletteOpen, setPaletteOpen] = useState(false);
    const selectDocument = (skillId: string) => {
      setActiveView({ kind: "editor" });
      setSelected(skillId);
    };
    const nav = useNavigation({
      activeView,
      setActiveView,
      selectedSkillId: selected,
      selectedFilePath: "SKILL.md",
      shouldConfirmLeave: dirty,
      selectDocument,
      raisePendingSwitch: setPending,
      now: () => clock.now,
    });
    const context: CommandContext = {
      isMac,
      selectedSkill: null,
      readOnly: false,
      activeView,
      navHistory: nav.navHistory,
      markdownMode: "live",
      sidebarOpen: true,
      focusMode: false,
      theme: "system",
      badgeTitle: null,
      followedGroups: [],
      documentHeadings: [],
    };
    const handlers = new Proxy({} as CommandHandlers, {
      get: (_target, id: string) =>
        id === "nav.go"
          ? nav.navigateHistory
          : id === "palette.toggle"
            ? () => setPaletteOpen((open) => !open)
            : record(id),
    });
    useWorkspaceCommands({
      bridge,
      context,
      commands: createCommandRegistry(handlers, context),
      handleDeepLinkUrl: (link) => links.push(link),
    });
    Object.assign(state, {
      activeView,
      pending,
      paletteOpen,
      index: nav.navHistory.index,
      setView: setActiveView,
      setDirty,
      select: selectDocument,
    });
    return (
      <div>
        <input aria-label="field" />
        <div className="cm-editor">
          <div className="cm-content" contentEditable suppressContentEditableWarning tabIndex={0} />
        </div>
      </div>
    );
  }
  const view = render(
    strict ? (
      <StrictMode>
        <Root />
      </StrictMode>
    ) : (
      <Root />
    ),
  );
  const step = (change: () => void) => act(change);
  const key = (key: string, mods: KeyboardEventInit = {}, target: Element = document.body) => {
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });
    act(() => {
      target.dispatchEvent(event);
    });
    return event;
  };
  const mouse = (type: string, button: number) => {
    const event = new MouseEvent(type, { button, bubbles: true, cancelable: true });
    act(() => {
      document.body.dispatchEvent(event);
    });
    return event;
  };
  return { view, clock, calls, links, state, step, key, mouse };
}

/** Three views seen: editor of "a", settings, sync. */
function withHistory(bridge: Bridge, isMac = false) {
  const h = harness(bridge, isMac);
  h.step(() => h.state.select("a"));
  h.step(() => h.state.setView({ kind: "settings" }));
  h.step(() => h.state.setView({ kind: "sync" }));
  return h;
}

describe("useWorkspaceCommands: back and forward", () => {
  it("moves once for requests within 90 ms over keys, mouse buttons and host events", async () => {
    const { bridge, emit } = scriptedHost();
    const h = withHistory(bridge);
    await settle();

    h.clock.now = 1_000;
    h.key("ArrowLeft", { altKey: true });
    h.clock.now = 1_030;
    h.mouse("mouseup", 3);
    h.clock.now = 1_060;
    emit("desktop:nav-back");
    h.clock.now = 1_089;
    h.key("[", { ctrlKey: true });
    expect(h.state.activeView).toEqual({ kind: "settings" });

    h.clock.now = 1_089 + 90;
    emit("desktop:nav-back");
    expect(h.state.activeView).toEqual({ kind: "editor" });

    h.clock.now = 2_000;
    h.mouse("mouseup", 4);
    expect(h.state.activeView).toEqual({ kind: "settings" });
    h.clock.now = 3_000;
    emit("desktop:nav-forward");
    expect(h.state.activeView).toEqual({ kind: "sync" });
    h.clock.now = 4_000;
    h.key("BrowserBack");
    expect(h.state.activeView).toEqual({ kind: "settings" });
  });

  it("cancels the presses of the extra mouse buttons and moves on their release", () => {
    const { bridge } = scriptedHost();
    const h = withHistory(bridge);
    expect(h.mouse("mousedown", 3).defaultPrevented).toBe(true);
    expect(h.mouse("auxclick", 4).defaultPrevented).toBe(true);
    expect(h.mouse("mousedown", 1).defaultPrevented).toBe(false);
    expect(h.state.activeView).toEqual({ kind: "sync" });
    h.clock.now = 1_000;
    h.mouse("mouseup", 3);
    expect(h.state.activeView).toEqual({ kind: "settings" });
  });

  it("raises the unsaved-edits question instead of leaving a dirty document", () => {
    const { bridge } = scriptedHost();
    const h = withHistory(bridge);
    h.clock.now = 1_000;
    h.key("BrowserBack");
    h.clock.now = 2_000;
    h.key("BrowserBack");
    expect(h.state.activeView).toEqual({ kind: "editor" });
    h.clock.now = 3_000;
    h.key("BrowserForward");
    h.step(() => h.state.setDirty(true));
    h.clock.now = 4_000;
    h.key("ArrowLeft", { altKey: true });
    h.clock.now = 4_050;
    h.mouse("mouseup", 3);
    // Still on the settings page: the editor is not shown, so nothing asks.
    expect(h.state.activeView).toEqual({ kind: "editor" });
    expect(h.state.pending).toBeNull();
  });

  it("asks before a move from the dirty editor, and does not move", () => {
    const { bridge } = scriptedHost();
    const h = harness(bridge);
    h.step(() => h.state.setView({ kind: "settings" }));
    h.step(() => h.state.select("a"));
    h.step(() => h.state.setDirty(true));
    h.clock.now = 1_000;
    h.key("ArrowLeft", { altKey: true }, document.querySelector(".cm-content")!);
    expect(h.state.activeView).toEqual({ kind: "editor" });
    expect(h.state.pending).toMatchObject({ kind: "nav", entry: { kind: "settings" } });
    expect(h.state.index).toBe(1);
  });

  it("lets Alt+Left move the caret inside text on macOS", () => {
    const { bridge } = scriptedHost();
    const h = withHistory(bridge, true);
    const editor = document.querySelector<HTMLElement>(".cm-content")!;
    editor.focus();
    h.clock.now = 1_000;
    const event = h.key("ArrowLeft", { altKey: true }, editor);
    expect(event.defaultPrevented).toBe(false);
    expect(h.state.activeView).toEqual({ kind: "sync" });
    editor.blur();
    h.key("ArrowLeft", { altKey: true });
    expect(h.state.activeView).toEqual({ kind: "settings" });
  });
});

describe("useWorkspaceCommands: keys", () => {
  it.each<[string, string, KeyboardEventInit, unknown[]]>([
    ["Ctrl+\\ toggles the sidebar", "\\", { ctrlKey: true }, ["sidebar.toggle"]],
    ["Ctrl+E toggles the mode", "e", { ctrlKey: true }, ["editor.toggleMode"]],
    ["Ctrl+Shift+P toggles the mode", "P", { ctrlKey: true, shiftKey: true }, ["editor.toggleMode"]],
    ["Ctrl+S saves", "s", { ctrlKey: true }, ["editor.save"]],
    ["Ctrl+N opens add-skill", "n", { ctrlKey: true }, ["skill.new"]],
    ["Ctrl+, opens settings", ",", { ctrlKey: true }, ["view.open", { kind: "settings" }]],
    ["Ctrl+= enlarges the text", "=", { ctrlKey: true }, ["text.size", 1]],
    ["Ctrl+- shrinks the text", "-", { ctrlKey: true }, ["text.size", -1]],
    ["Ctrl+0 resets the text", "0", { ctrlKey: true }, ["text.size", "reset"]],
  ])("%s and cancels the default", (_name, key, mods, call) => {
    const { bridge } = scriptedHost();
    const h = harness(bridge);
    const event = h.key(key, mods, document.querySelector("input")!);
    expect(h.calls).toEqual([call]);
    expect(event.defaultPrevented).toBe(true);
  });

  it("goes back from settings with Ctrl+,", () => {
    const { bridge } = scriptedHost();
    const h = harness(bridge);
    h.step(() => h.state.setView({ kind: "settings" }));
    h.key(",", { ctrlKey: true });
    expect(h.calls).toEqual([["view.back"]]);
  });

  it("toggles the palette with Ctrl+K, the key going no further", () => {
    const { bridge } = scriptedHost();
    const h = harness(bridge);
    const heard = vi.fn();
    const input = document.querySelector("input")!;
    input.addEventListener("keydown", heard);
    h.key("k", { ctrlKey: true }, input);
    expect(h.state.paletteOpen).toBe(true);
    expect(heard).not.toHaveBeenCalled();
    h.key("k", { ctrlKey: true }, input);
    expect(h.state.paletteOpen).toBe(false);
  });

  it("leaves other keys to the page", () => {
    const { bridge } = scriptedHost();
    const h = harness(bridge);
    const event = h.key("k", { ctrlKey: true, altKey: true });
    h.key("s", { ctrlKey: true, shiftKey: true });
    h.key("k");
    expect(event.defaultPrevented).toBe(false);
    expect(h.calls).toEqual([]);
    expect(h.state.paletteOpen).toBe(false);
  });

  it("removes its listeners when the workspace goes", async () => {
    const { bridge, listeners } = scriptedHost();
    const h = harness(bridge);
    h.view.unmount();
    await settle();
    h.key("s", { ctrlKey: true });
    expect(h.calls).toEqual([]);
    expect([...listeners.values()].every((set) => set.size === 0)).toBe(true);
  });
});

describe("useWorkspaceCommands: links", () => {
  it("handles the link that started the application once, then every later one", async () => {
    const { bridge, emit, invoked } = scriptedHost("corvane://signed-in");
    const first = harness(bridge);
    await settle();
    expect(first.links).toEqual(["corvane://signed-in"]);
    emit("corvane://deep-link", "corvane://skill?repository=a/b");
    emit("corvane://deep-link", "  ");
    expect(first.links).toEqual(["corvane://signed-in", "corvane://skill?repository=a/b"]);

    // A second workspace over the same bridge does not ask for the first link again.
    first.view.unmount();
    const second = harness(bridge);
    await settle();
    expect(invoked.filter((command) => command === "take_pending_deep_link")).toHaveLength(1);
    expect(second.links).toEqual([]);
  });

  it("handles the first link once when React mounts the workspace twice", async () => {
    const { bridge, emit } = scriptedHost("corvane://signed-in");
    const h = harness(bridge, false, true);
    await settle();
    emit("corvane://deep-link", "corvane://signed-in");
    expect(h.links).toEqual(["corvane://signed-in", "corvane://signed-in"]);
  });

  it("still listens when taking the first link fails", async () => {
    const { bridge, emit } = scriptedHost();
    const failing: Bridge = { ...bridge, takePendingDeepLink: () => Promise.reject("Corvane couldn't do that.") };
    const h = harness(failing);
    await settle();
    emit("corvane://deep-link", "corvane://signed-in");
    expect(h.links).toEqual(["corvane://signed-in"]);
  });
});

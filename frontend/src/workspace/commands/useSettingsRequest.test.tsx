// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { useSettingsRequest } from "./useSettingsRequest";
import type { OpenSettingsRequest } from "../../shell/appTypes";
import type { WorkspaceView } from "../workspaceView";
import { cleanup, render, settle } from "../../test/render";

afterEach(cleanup);

function mount() {
  const listeners: ((request: OpenSettingsRequest) => void)[] = [];
  const opened: WorkspaceView[] = [];
  const bridge = {
    onOpenSettings: (callback: (request: OpenSettingsRequest) => void) => {
      listeners.push(callback);
      return Promise.resolve(() => listeners.splice(listeners.indexOf(callback), 1));
    },
  };
  const openPage = (view: WorkspaceView) => opened.push(view);
  let current: ReturnType<typeof useSettingsRequest> | null = null;
  function Probe() {
    current = useSettingsRequest(bridge, openPage);
    return null;
  }
  const rendered = render(<Probe />);
  const send = (request: OpenSettingsRequest) => act(() => listeners.forEach((listener) => listener(request)));
  return { opened, send, rendered, state: () => current!, listeners };
}

describe("the app menu's settings request", () => {
  it.each([
    ["Settings…", { checkUpdates: false }, false],
    ["Check for Updates…", { checkUpdates: true }, true],
  ] as const)("%s opens the settings view", async (_item, request, pending) => {
    const view = mount();
    await settle();
    await view.send(request);
    expect(view.opened).toEqual([{ kind: "settings" }]);
    expect(view.state().pendingCheckUpdates).toBe(pending);
  });

  it("keeps a check request until the settings page clears it", async () => {
    const view = mount();
    await settle();
    await view.send({ checkUpdates: true });
    await view.send({ checkUpdates: false });
    expect(view.state().pendingCheckUpdates).toBe(true);
    await act(() => view.state().clearPendingCheckUpdates());
    expect(view.state().pendingCheckUpdates).toBe(false);
    expect(view.opened).toHaveLength(2);
  });

  it("stops listening when the workspace goes", async () => {
    const view = mount();
    await settle();
    view.rendered.unmount();
    expect(view.listeners).toHaveLength(0);
  });
});

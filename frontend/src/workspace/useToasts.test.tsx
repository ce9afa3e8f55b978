// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toastLifetime, useToasts } from "./useToasts";
import type { ToastOptions, Toasts } from "./useToasts";
import { cleanup, render } from "../test/render";

describe("toastLifetime", () => {
  it.each<[string, Omit<ToastOptions, "message">, [boolean, number | null, boolean]]>([
    ["a plain toast is good and short", {}, [false, 3200, false]],
    ["info is short too", { tone: "info" }, [false, 3200, false]],
    ["a warning stays longer and can be dismissed", { tone: "warn" }, [false, 6500, true]],
    ["the caller's time wins", { tone: "warn", autoDismissMs: 1000 }, [false, 1000, true]],
    ["a busy toast stays and cannot be dismissed", { tone: "busy" }, [true, null, false]],
    ["persist stays and can be dismissed", { tone: "info", persist: true }, [true, null, true]],
    ["persist on busy still cannot be dismissed", { tone: "busy", persist: true }, [true, null, false]],
    ["an action makes it stay", { tone: "info", action: { label: "Install", onClick: () => {} } }, [true, null, true]],
    ["an action with persist false times out", { tone: "warn", action: { label: "Retry", onClick: () => {} }, persist: false }, [false, 6500, true]],
    ["the caller may forbid dismissing", { tone: "warn", dismissible: false }, [false, 6500, false]],
    ["the caller may allow dismissing a busy toast", { tone: "busy", dismissible: true }, [true, null, true]],
  ])("%s", (_, options, [persist, autoDismissMs, dismissible]) => {
    expect(toastLifetime(options)).toEqual({ persist, autoDismissMs, dismissible });
  });
});

describe("useToasts", () => {
  let toasts!: Toasts;
  function Probe() {
    toasts = useToasts();
    return null;
  }
  beforeEach(() => {
    vi.useFakeTimers();
    render(<Probe />);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
  const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
  const show = (options: ToastOptions) => {
    let id = 0;
    act(() => void (id = toasts.showNotice(options)));
    return id;
  };

  it.each<[ToastOptions, number]>([
    [{ tone: "warn", message: "Careful" }, 6500],
    [{ message: "Saved" }, 3200],
  ])("%j goes after %i ms", (options, lifetime) => {
    show(options);
    advance(lifetime - 1);
    expect(toasts.notice?.message).toBe(options.message);
    advance(1);
    expect(toasts.notice).toBeNull();
  });

  it("keeps a toast while hovered and restarts its full time when the pointer leaves", () => {
    show({ message: "Saved" });
    advance(3000);
    act(() => toasts.pauseNotice());
    advance(10_000);
    expect(toasts.notice?.message).toBe("Saved");
    act(() => toasts.resumeNotice());
    advance(3199);
    expect(toasts.notice?.message).toBe("Saved");
    advance(1);
    expect(toasts.notice).toBeNull();
  });

  it("keeps a toast with an action until it is dismissed", () => {
    const id = show({ tone: "info", message: "Update 2.0 ready", action: { label: "Install & restart", onClick: () => {} } });
    advance(60_000);
    expect(toasts.notice).toMatchObject({ id, dismissible: true, persist: true });
    act(() => toasts.dismissNotice(id));
    expect(toasts.notice).toBeNull();
  });

  it("shows a busy toast as not dismissible and clears it by key", () => {
    show({ tone: "busy", message: "Installing update…", key: "app-update" });
    advance(60_000);
    expect(toasts.notice).toMatchObject({ tone: "busy", dismissible: false });
    act(() => toasts.clearNoticeByKey("update-check"));
    expect(toasts.notice?.message).toBe("Installing update…");
    act(() => toasts.clearNoticeByKey("app-update"));
    expect(toasts.notice).toBeNull();
  });

  it("replaces the current toast at once; the old one's timer cannot remove the new one", () => {
    const first = show({ message: "Saved" });
    advance(3000);
    const second = show({ tone: "warn", message: "Could not copy file contents." });
    expect(second).toBe(first + 1);
    expect(toasts.notice?.message).toBe("Could not copy file contents.");
    advance(3200);
    expect(toasts.notice?.id).toBe(second);
    act(() => toasts.dismissNotice(first));
    expect(toasts.notice?.id).toBe(second);
    advance(3300);
    expect(toasts.notice).toBeNull();
  });

  it("starts a new toast unpaused even when the last one was hovered", () => {
    show({ message: "Saved" });
    act(() => toasts.pauseNotice());
    show({ message: "Skill restored" });
    advance(3200);
    expect(toasts.notice).toBeNull();
  });
});

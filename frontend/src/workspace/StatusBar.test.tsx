// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { StatusBar, capsuleExitMs, documentMetrics } from "./StatusBar";
import type { StatusBarProps } from "./StatusBar";
import type { Toast } from "./useToasts";
import { projectStatus } from "../status/projection";
import { previewSnapshot } from "../shell/preview/samples";
import { button, cleanup, click, render } from "../test/render";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const toast = (overrides: Partial<Toast> = {}): Toast => ({
  id: 1,
  tone: "good",
  message: "Saved",
  persist: false,
  autoDismissMs: 3200,
  dismissible: false,
  ...overrides,
});

function setup(overrides: Partial<StatusBarProps> = {}) {
  const calls: string[] = [];
  const props: StatusBarProps = {
    isInitialLoading: false,
    initialLoadError: null,
    isPreview: false,
    syncing: false,
    runtimeSwitching: false,
    projection: projectStatus(previewSnapshot("default", Date.now()), false),
    editorActive: true,
    selectedSkill: { id: "s", name: "review-pr" },
    selectedFilePath: "SKILL.md",
    binaryFileNotice: false,
    editorMode: "live",
    draftText: "",
    wordCount: 12,
    tokenCount: 30,
    availableUpdate: null,
    notice: null,
    onDismissNotice: (id) => calls.push(`dismiss ${id}`),
    onPauseNotice: () => calls.push("pause"),
    onResumeNotice: () => calls.push("resume"),
    focusMode: false,
    appearanceOpen: false,
    theme: "system",
    fontSize: 15.5,
    readingWidth: "balanced",
    onToggleSyncView: () => calls.push("sync"),
    onOpenSettings: () => calls.push("settings"),
    onDisableFocusMode: () => calls.push("focus off"),
    onToggleAppearance: () => calls.push("appearance"),
    onCloseAppearance: () => {},
    onThemeChange: () => {},
    onAdjustFontSize: () => {},
    onReadingWidthChange: () => {},
    onToggleFocusMode: () => {},
    ...overrides,
  };
  const rendered = render(<StatusBar {...props} />);
  return { calls, rerender: (next: Partial<StatusBarProps>) => rendered.rerender(<StatusBar {...props} {...next} />) };
}

const statusText = () => document.querySelector(".ws-status-button")!.textContent;
const metrics = () => document.querySelector(".ws-status-metrics")?.textContent ?? null;

describe("documentMetrics", () => {
  it.each<[Parameters<typeof documentMetrics>, string]>([
    [["code", "scripts/run.sh", "echo a\necho b\n", 4, 3], "Shell · 3 lines · ~3 tokens"],
    [["code", "data.json", "{}", 1, 1], "JSON · 1 line · ~1 tokens"],
    [["code", "Makefile", "", 0, 0], "Text · 0 lines · ~0 tokens"],
    [["live", "SKILL.md", "ignored", 1, 1], "1 word · ~1 tokens"],
    [["raw", "notes.md", "ignored", 250, 340], "250 words · ~340 tokens"],
    [["live", "notes.md", "ignored", 250, 340, true], "First part: 250 words · ~340 tokens"],
    [["code", "big.log", "a\nb", 0, 1, true], "First part: LOG · 2 lines · ~1 tokens"],
  ])("%j reads %s", (args, expected) => {
    expect(documentMetrics(...args)).toBe(expected);
  });
});

describe("StatusBar", () => {
  it.each<[Partial<StatusBarProps>, string]>([
    [{}, "Up to date"],
    [{ syncing: true }, "Syncing…"],
    [{ runtimeSwitching: true, syncing: true }, "Finishing update…"],
    [{ projection: null }, "Connecting…"],
    [{ projection: null, initialLoadError: "No engine." }, "Unavailable"],
    [{ isPreview: true }, "Up to datePreview"],
  ])("the status button with %j reads %s", (overrides, text) => {
    setup(overrides);
    expect(statusText()).toBe(text);
  });

  it("opens the sync view from the status button, which waits for the first load", () => {
    const { calls, rerender } = setup({ isInitialLoading: true, projection: null });
    expect(button(document.body, "Connecting…").disabled).toBe(true);
    rerender({ isInitialLoading: false });
    click(document.querySelector(".ws-status-button")!);
    expect(calls).toEqual(["sync"]);
  });

  it.each<[Partial<StatusBarProps>, string | null]>([
    [{}, "12 words · ~30 tokens"],
    [{ editorMode: "code", selectedFilePath: "a.py", draftText: "x\r\ny" }, "Python · 2 lines · ~30 tokens"],
    [{ binaryFileNotice: true }, null],
    [{ editorActive: false }, null],
    [{ selectedSkill: null }, null],
  ])("metrics with %j: %s", (overrides, expected) => {
    setup(overrides);
    expect(metrics()).toBe(expected);
  });

  it.each<[Toast, string, string, string]>([
    [toast(), "status", "polite", "svg.ws-toast-check"],
    [toast({ tone: "warn", message: "Could not copy file contents.", dismissible: true }), "alert", "assertive", ".ws-capsule-dot"],
    [toast({ tone: "busy", message: "Installing update…" }), "status", "polite", "svg.ws-spinner"],
    [toast({ tone: "info", message: "Update 2.0 ready" }), "status", "polite", ".ws-capsule-dot"],
  ])("a toast is announced by its tone: %# as %s / %s with %s", (notice, role, live, sign) => {
    setup({ notice });
    const capsule = document.querySelector<HTMLElement>(`.ws-status-capsule--${notice.tone}`)!;
    expect([capsule.getAttribute("role"), capsule.getAttribute("aria-live")]).toEqual([role, live]);
    expect(capsule.querySelector(sign)).not.toBeNull();
    expect(capsule.textContent).toBe(notice.message);
    expect(document.querySelector(".ws-statusbar--notice")).not.toBeNull();
  });

  it("offers the action and the dismiss button, and pauses while pointed at", () => {
    let installs = 0;
    const { calls, rerender } = setup({
      notice: toast({ id: 7, tone: "info", message: "Update 2.0 ready", dismissible: true, action: { label: "Install & restart", onClick: () => (installs += 1) } }),
    });
    click(button(document.body, "Install & restart"));
    click(button(document.body, "Dismiss notification"));
    const capsule = document.querySelector(".ws-status-capsule")!;
    act(() => void capsule.dispatchEvent(new MouseEvent("pointerover", { bubbles: true })));
    act(() => void capsule.dispatchEvent(new MouseEvent("pointerout", { bubbles: true, relatedTarget: document.body })));
    expect(installs).toBe(1);
    expect(calls).toEqual(["dismiss 7", "pause", "resume"]);
    rerender({ notice: toast({ tone: "busy", message: "Installing…", action: { label: "Install & restart", onClick: () => {}, busy: true } }) });
    expect(button(document.body, "Install & restart").disabled).toBe(true);
  });

  it("lets a toast fade for 170 ms after it went; a new one replaces it at once", () => {
    vi.useFakeTimers();
    const { rerender } = setup({ notice: toast() });
    rerender({ notice: null });
    expect(document.querySelector(".ws-status-capsule--exiting")?.textContent).toBe("Saved");
    act(() => void vi.advanceTimersByTime(capsuleExitMs - 1));
    expect(document.querySelector(".ws-status-capsule")).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(document.querySelector(".ws-status-capsule")).toBeNull();
    expect(document.querySelector(".ws-statusbar--notice")).toBeNull();
    rerender({ notice: toast({ id: 2, message: "One" }) });
    rerender({ notice: null });
    rerender({ notice: toast({ id: 3, message: "Two" }) });
    const capsules = document.querySelectorAll(".ws-status-capsule");
    expect([capsules.length, capsules[0].textContent, capsules[0].className.includes("exiting")]).toEqual([1, "Two", false]);
  });

  it("offers the update unless its toast shows, and turns focus mode off", () => {
    const { calls, rerender } = setup({ availableUpdate: { version: "2.0", notes: "" }, focusMode: true });
    const update = button(document.body, "Update 2.0");
    expect(update.title).toBe("Update 2.0 ready");
    click(update);
    click(button(document.body, "Focus"));
    expect(calls).toEqual(["settings", "focus off"]);
    rerender({ availableUpdate: { version: "2.0", notes: "" }, notice: toast({ key: "app-update", message: "Update 2.0 ready" }) });
    expect([...document.querySelectorAll("button")].some((b) => b.textContent === "Update 2.0")).toBe(false);
  });
});

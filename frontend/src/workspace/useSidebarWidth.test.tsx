// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clampSidebarWidth, useSidebarWidth, widthForKey } from "./useSidebarWidth";
import type { SidebarWidth } from "./useSidebarWidth";
import { cleanup, render } from "../test/render";

describe("clampSidebarWidth", () => {
  it.each([
    [248, 1200, 248],
    [100, 1200, 196],
    [500, 1200, 440],
    [300, 600, 260],
    [300, 400, 196],
    [250.6, 1200, 251],
    [440, 780, 440],
    [440, 779, 439],
  ])("%d in a %d-pixel window is %d", (width, innerWidth, expected) => {
    expect(clampSidebarWidth(width, innerWidth)).toBe(expected);
  });

  it.each<[string, number, number, number | null]>([
    ["ArrowLeft", 248, 1200, 232],
    ["ArrowRight", 248, 1200, 264],
    ["ArrowRight", 436, 1200, 440],
    ["Home", 300, 1200, 196],
    ["End", 300, 1200, 440],
    ["Home", 300, 500, 196],
    ["End", 300, 500, 196],
    ["Enter", 400, 1200, 248],
    ["0", 400, 1200, 248],
    ["Enter", 400, 500, 196],
    ["a", 300, 1200, null],
  ])("%s from %d in a %d-pixel window gives %s", (key, width, innerWidth, expected) => {
    expect(widthForKey(key, width, innerWidth)).toBe(expected);
  });
});

describe("useSidebarWidth", () => {
  let state!: SidebarWidth;
  function Resizer() {
    state = useSidebarWidth();
    return (
      <div
        role="separator"
        tabIndex={0}
        onPointerDown={state.handleSidebarResizeStart}
        onDoubleClick={state.handleSidebarResizeReset}
        onKeyDown={state.handleSidebarResizeKeyDown}
      />
    );
  }
  const setWindowWidth = (width: number) => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
  };
  const stored = () => localStorage.getItem("corvane-desktop-sidebar-width");
  const separator = () => document.querySelector<HTMLElement>("[role=separator]")!;
  const pointer = (target: EventTarget, type: string, clientX: number, button = 0) =>
    act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX, button })));

  beforeEach(() => {
    localStorage.clear();
    setWindowWidth(1200);
  });
  afterEach(cleanup);

  it("starts at 248 for a stored width out of range", () => {
    localStorage.setItem("corvane-desktop-sidebar-width", "500");
    render(<Resizer />);
    expect(state.sidebarWidth).toBe(248);
  });

  it("starts at a stored 300 in a 600-pixel window and clamps it to 260 at the first resize", () => {
    localStorage.setItem("corvane-desktop-sidebar-width", "300");
    setWindowWidth(600);
    render(<Resizer />);
    expect(state.sidebarWidth).toBe(300);
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(state.sidebarWidth).toBe(260);
    expect(stored()).toBe("300");
    // A larger window gives the person's width back.
    setWindowWidth(1200);
    act(() => void window.dispatchEvent(new Event("resize")));
    expect([state.sidebarWidth, stored()]).toEqual([300, "300"]);
  });

  it("follows a drag, stores the width when it ends, and ignores other buttons", () => {
    render(<Resizer />);
    pointer(separator(), "pointerdown", 100, 2);
    expect(state.sidebarResizing).toBe(false);
    pointer(separator(), "pointerdown", 100);
    expect(state.sidebarResizing).toBe(true);
    pointer(window, "pointermove", 160);
    expect(state.sidebarWidth).toBe(308);
    expect(stored()).toBeNull();
    pointer(window, "pointermove", 1000);
    expect(state.sidebarWidth).toBe(440);
    pointer(window, "pointerup", 1000);
    expect(state.sidebarResizing).toBe(false);
    expect(stored()).toBe("440");
    pointer(window, "pointermove", 0);
    expect(state.sidebarWidth).toBe(440);
  });

  it("resets on a double click and stores each handled key", () => {
    localStorage.setItem("corvane-desktop-sidebar-width", "320");
    render(<Resizer />);
    act(() => void separator().dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect([state.sidebarWidth, stored()]).toEqual([248, "248"]);
    const key = (name: string) => {
      const event = new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true });
      act(() => void separator().dispatchEvent(event));
      return event.defaultPrevented;
    };
    expect(key("ArrowLeft")).toBe(true);
    expect([state.sidebarWidth, stored()]).toEqual([232, "232"]);
    expect(key("End")).toBe(true);
    expect([state.sidebarWidth, stored()]).toEqual([440, "440"]);
    expect(key("Tab")).toBe(false);
  });
});

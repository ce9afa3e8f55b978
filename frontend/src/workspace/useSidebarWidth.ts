// The sidebar's width: dragged on its resizer, reset by a double click, moved
// with the keys; kept within the window and remembered.
//
// const { sidebarWidth, sidebarResizing, handleSidebarResizeStart, handleSidebarResizeReset,
//         handleSidebarResizeKeyDown } = useSidebarWidth();
// The root sets `--ws-sidebar-width` from `sidebarWidth` and `ws-shell--resizing` while
// `sidebarResizing`; the handlers go on the resizer (pointer down, double click, key down).
import { useCallback, useEffect, useRef, useState } from "react";
import type { KeyboardEvent as ReactKeyboardEvent, PointerEvent as ReactPointerEvent } from "react";
import { defaultSidebarWidth, readSidebarWidth, sidebarWidthRange, writeSidebarWidth } from "../shell/preferences";

/** Room the main column keeps beside the sidebar. */
const mainColumnRoom = 340;
const keyStep = 16;

const windowWidth = () => (typeof window === "undefined" ? Number.POSITIVE_INFINITY : window.innerWidth);

/** A width within 196..440 that leaves the main column 340 pixels of the window, rounded. */
export function clampSidebarWidth(width: number, innerWidth = windowWidth()): number {
  const { min, max } = sidebarWidthRange;
  const upper = Math.min(max, Math.max(min, innerWidth - mainColumnRoom));
  return Math.round(Math.min(upper, Math.max(min, width)));
}

/** The width a resizer key asks for, or none for a key the resizer leaves alone. */
export function widthForKey(key: string, width: number, innerWidth = windowWidth()): number | null {
  switch (key) {
    case "ArrowLeft":
      return clampSidebarWidth(width - keyStep, innerWidth);
    case "ArrowRight":
      return clampSidebarWidth(width + keyStep, innerWidth);
    case "Home":
      return clampSidebarWidth(sidebarWidthRange.min, innerWidth);
    case "End":
      return clampSidebarWidth(sidebarWidthRange.max, innerWidth);
    case "Enter":
    case "0":
      return clampSidebarWidth(defaultSidebarWidth, innerWidth);
    default:
      return null;
  }
}

export interface SidebarWidth {
  sidebarWidth: number;
  sidebarResizing: boolean;
  handleSidebarResizeStart: (event: ReactPointerEvent) => void;
  handleSidebarResizeReset: () => void;
  handleSidebarResizeKeyDown: (event: ReactKeyboardEvent) => void;
}

export function useSidebarWidth(): SidebarWidth {
  // The stored width as it is: a narrow window clamps it at its first resize.
  const [sidebarWidth, setSidebarWidth] = useState(() => readSidebarWidth());
  const [sidebarResizing, setSidebarResizing] = useState(false);
  // The width drawn, and the person's own: a window too small for the latter
  // only narrows what is drawn, and a larger window gives it back.
  const width = useRef(sidebarWidth);
  const chosen = useRef(sidebarWidth);
  const endDrag = useRef<(() => void) | null>(null);

  const draw = useCallback((next: number) => {
    width.current = next;
    setSidebarWidth(next);
  }, []);
  const apply = useCallback(
    (next: number, store: boolean) => {
      chosen.current = next;
      draw(next);
      if (store) writeSidebarWidth(next);
    },
    [draw],
  );

  useEffect(() => {
    const onResize = () => draw(clampSidebarWidth(chosen.current));
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      endDrag.current?.();
    };
  }, [draw]);

  const handleSidebarResizeStart = useCallback(
    (event: ReactPointerEvent) => {
      if (event.button !== 0) return;
      event.preventDefault();
      endDrag.current?.();
      const startX = event.clientX;
      const startWidth = width.current;
      const onMove = (move: PointerEvent) => apply(clampSidebarWidth(startWidth + move.clientX - startX), false);
      const finish = () => {
        end();
        writeSidebarWidth(width.current);
      };
      const end = () => {
        window.removeEventListener("pointermove", onMove);
        window.removeEventListener("pointerup", finish);
        window.removeEventListener("pointercancel", finish);
        endDrag.current = null;
        setSidebarResizing(false);
      };
      window.addEventListener("pointermove", onMove);
      window.addEventListener("pointerup", finish);
      window.addEventListener("pointercancel", finish);
      endDrag.current = end;
      setSidebarResizing(true);
    },
    [apply],
  );

  const handleSidebarResizeReset = useCallback(() => apply(clampSidebarWidth(defaultSidebarWidth), true), [apply]);

  const handleSidebarResizeKeyDown = useCallback(
    (event: ReactKeyboardEvent) => {
      const next = widthForKey(event.key, width.current);
      if (next === null) return;
      event.preventDefault();
      apply(next, true);
    },
    [apply],
  );

  return { sidebarWidth, sidebarResizing, handleSidebarResizeStart, handleSidebarResizeReset, handleSidebarResizeKeyDown };
}

// The right-click menu of the sidebar's rows and headers.
//
// API: the workspace actions build a `ContextMenuRequest` from a right click
// (pointer position, "Actions for {name}", entries) and keep at most one open:
//   <ContextMenu menu={request or null} onClose={() => setMenu(null)} />
// The menu places itself 8 px inside the window, closes on an outside press,
// Escape, the window losing focus or resizing, and runs an item after closing.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { keyHint } from "../../shell/keyHints";

export type ContextMenuEntry =
  | {
      kind: "item";
      id: string;
      label: string;
      /** Drawn as destructive. */
      danger?: boolean;
      disabled?: boolean;
      /** A key hint written the macOS way ("⌘E"); shown in the platform's form. */
      shortcut?: string;
      run: () => void;
    }
  | { kind: "separator" };

export interface ContextMenuRequest {
  /** Pointer position of the right click, in window pixels. */
  x: number;
  y: number;
  /** The menu's accessible label, "Actions for {name}". */
  label: string;
  entries: ContextMenuEntry[];
}

export interface ContextMenuProps {
  menu: ContextMenuRequest | null;
  onClose: () => void;
}

/** The size assumed until the menu has been measured. */
export const unmeasuredMenuSize = { width: 216, height: 240 } as const;
const windowMargin = 8;

/** Where a menu of `size` opened at `point` goes so that it stays 8 px inside the window. */
export function placeContextMenu(
  point: { x: number; y: number },
  size: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.max(windowMargin, Math.min(point.x, window.width - size.width - windowMargin)),
    top: Math.max(windowMargin, Math.min(point.y, window.height - size.height - windowMargin)),
  };
}

type Item = Extract<ContextMenuEntry, { kind: "item" }>;

export function ContextMenu({ menu, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const [focused, setFocusedState] = useState<number | null>(null);
  const focusedRef = useRef<number | null>(null);
  const setFocused = useCallback((index: number | null) => {
    focusedRef.current = index;
    setFocusedState(index);
  }, []);

  useLayoutEffect(() => {
    setFocused(null);
    if (!menu) {
      setPosition(null);
      return;
    }
    const element = ref.current;
    const size =
      element && element.offsetWidth > 0
        ? { width: element.offsetWidth, height: element.offsetHeight }
        : unmeasuredMenuSize;
    setPosition(placeContextMenu(menu, size, { width: window.innerWidth, height: window.innerHeight }));
  }, [menu, setFocused]);

  const choose = useCallback(
    (entry: Item) => {
      if (entry.disabled) return;
      onClose();
      entry.run();
    },
    [onClose],
  );

  useEffect(() => {
    if (!menu) return;
    const enabled = menu.entries.flatMap((entry, index) => (entry.kind === "item" && !entry.disabled ? [index] : []));
    const onPointerDown = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        onClose();
      } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        if (enabled.length === 0) return;
        const current = focusedRef.current;
        const at = current === null ? -1 : enabled.indexOf(current);
        if (event.key === "ArrowDown") setFocused(enabled[(at + 1) % enabled.length]);
        else setFocused(enabled[at <= 0 ? enabled.length - 1 : at - 1]);
      } else if (event.key === "Enter") {
        const current = focusedRef.current;
        const entry = current === null ? undefined : menu.entries[current];
        if (entry?.kind !== "item") return;
        event.preventDefault();
        choose(entry);
      }
    };
    window.addEventListener("mousedown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("blur", onClose);
    window.addEventListener("resize", onClose);
    return () => {
      window.removeEventListener("mousedown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("blur", onClose);
      window.removeEventListener("resize", onClose);
    };
  }, [menu, onClose, choose, setFocused]);

  if (!menu) return null;
  return (
    <div
      ref={ref}
      className="ws-context-menu"
      role="menu"
      aria-label={menu.label}
      style={{
        left: position?.left ?? menu.x,
        top: position?.top ?? menu.y,
        visibility: position ? "visible" : "hidden",
      }}
      onContextMenu={(event) => event.preventDefault()}
    >
      {menu.entries.map((entry, index) =>
        entry.kind === "separator" ? (
          <div key={`sep-${index}`} className="ws-dropdown-sep" role="separator" />
        ) : (
          <button
            key={entry.id}
            type="button"
            role="menuitem"
            className={[
              "ws-dropdown-item ws-dropdown-item--split",
              entry.danger ? "ws-dropdown-item--danger" : "",
              focused === index ? "ws-dropdown-item--focused" : "",
            ]
              .filter(Boolean)
              .join(" ")}
            disabled={entry.disabled}
            onMouseEnter={() => !entry.disabled && setFocused(index)}
            onClick={() => choose(entry)}
          >
            <span>{entry.label}</span>
            {entry.shortcut && <span className="ws-kbd">{keyHint(entry.shortcut)}</span>}
          </button>
        ),
      )}
    </div>
  );
}

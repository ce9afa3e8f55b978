// The top bar's skill actions menu: open or not; a press outside it closes it, and so do Escape
// (the focus goes back to its button) and the window losing the focus (to the popover, say, which
// a menu left open would face when the person came back).
import { useCallback, useEffect, useRef, useState } from "react";

export function useActionsMenu() {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      setOpen(false);
      ref.current?.querySelector<HTMLElement>("[aria-haspopup]")?.focus();
    };
    const onBlur = () => setOpen(false);
    window.addEventListener("mousedown", onMouseDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("mousedown", onMouseDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("blur", onBlur);
    };
  }, [open]);
  const toggle = useCallback(() => setOpen((was) => !was), []);
  return { open, ref, toggle };
}

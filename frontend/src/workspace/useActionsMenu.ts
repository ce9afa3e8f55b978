// The top bar's skill actions menu: open or not; a press outside it closes it.
import { useCallback, useEffect, useRef, useState } from "react";

export function useActionsMenu() {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener("mousedown", onMouseDown, true);
    return () => window.removeEventListener("mousedown", onMouseDown, true);
  }, [open]);
  const toggle = useCallback(() => setOpen((was) => !was), []);
  return { open, ref, toggle };
}

// A button that is disabled while the change it asked for is saved loses the keyboard focus to the
// page's body, so a person who toggled it with the keyboard was thrown back to the start of the
// page. The button takes the focus back once it may be used again, when it had it at the press and
// nothing else took it meanwhile.
import { useEffect, useLayoutEffect, useRef } from "react";

export function useFocusBackWhenEnabled<T extends HTMLButtonElement>(enabled: boolean) {
  const ref = useRef<T>(null);
  const owed = useRef(false);

  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const pressed = () => {
      owed.current = element.ownerDocument.activeElement === element;
    };
    // Leaving because it was disabled keeps the debt; a person moving on settles it.
    const left = () => {
      if (!element.disabled) owed.current = false;
    };
    element.addEventListener("click", pressed);
    element.addEventListener("blur", left);
    return () => {
      element.removeEventListener("click", pressed);
      element.removeEventListener("blur", left);
    };
  }, []);

  // Before the page is drawn again, so that no moment shows the focus elsewhere.
  useLayoutEffect(() => {
    const element = ref.current;
    if (!enabled || !element || !owed.current) return;
    owed.current = false;
    const active = element.ownerDocument.activeElement;
    if (active === null || active === element.ownerDocument.body) element.focus();
  }, [enabled]);

  return ref;
}

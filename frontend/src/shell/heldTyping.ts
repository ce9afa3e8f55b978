// Typing that arrives before the field it is meant for. A page that opens on a
// key (Ctrl+N, then the new skill's name) may still be on its way from its
// script chunk on a slow machine: its first field does not exist yet and the
// keys fall on the page behind it, lost. While held, the printable keys (and
// Backspace) that fall on nothing editable are kept, and the field that
// arrives takes them. A hold nobody takes ends by itself, so that typing of a
// later moment never lands in a field opened now.
import { takesText } from "./takesText";

// A list box takes letters too: they choose its entry.
const editable = (target: EventTarget | null) => target instanceof Element && (takesText(target) || target instanceof HTMLSelectElement);

let held: { text: string; stop: () => void } | null = null;

/** Starts keeping what is typed to nothing editable, until taken or until `forMs` pass. */
export function holdTyping(forMs = 5000, target: Window = window): void {
  if (held) return;
  const onKey = (event: KeyboardEvent) => {
    if (!held || event.defaultPrevented || event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return;
    if (editable(event.target)) return;
    // A space on a focused button presses it; only a space typed to the page itself is text.
    if (event.key === " " && event.target !== document.body) return;
    if ([...event.key].length === 1) held.text += event.key;
    else if (event.key === "Backspace") held.text = [...held.text].slice(0, -1).join("");
    else return;
    event.preventDefault();
  };
  const timer = setTimeout(() => void takeHeldTyping(), forMs);
  target.addEventListener("keydown", onKey, true);
  held = {
    text: "",
    stop: () => {
      clearTimeout(timer);
      target.removeEventListener("keydown", onKey, true);
    },
  };
}

/** Ends the hold and answers what it kept ("" when nothing was held). */
export function takeHeldTyping(): string {
  if (!held) return "";
  const { text, stop } = held;
  held = null;
  stop();
  return text;
}

/**
 * Hands what was held to a controlled input the way typing would: its value
 * grows by the text and its change handler runs.
 */
export function typeHeldInto(input: HTMLInputElement | null): void {
  const text = takeHeldTyping();
  if (!input || text === "") return;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  setValue?.call(input, input.value + text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

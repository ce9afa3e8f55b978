// The workspace's keyboard map: which command a key press stands for. The
// window's capture-phase listener asks this before the editor sees the key.

export type KeyCommand =
  | "back"
  | "forward"
  | "palette"
  | "sidebar"
  | "toggle-mode"
  | "save"
  | "new-skill"
  | "settings"
  | "text-larger"
  | "text-smaller"
  | "text-reset";

/** The parts of a key event the map reads. */
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface KeyContext {
  isMac: boolean;
  /** The focus is in an input, a text area, an editable element or the code editor. */
  focusInText: boolean;
}

/** Command (or Control) with these keys; Shift turns all of them off but P and "+", which most
 *  keyboards type with Shift (Ctrl+Shift+= is Ctrl++). */
const commandKeys: Readonly<Record<string, KeyCommand>> = {
  "[": "back",
  "]": "forward",
  k: "palette",
  "\\": "sidebar",
  e: "toggle-mode",
  s: "save",
  n: "new-skill",
  ",": "settings",
  "=": "text-larger",
  "+": "text-larger",
  "-": "text-smaller",
  "0": "text-reset",
};

export function keyCommand(press: KeyPress, context: KeyContext): KeyCommand | null {
  if (press.key === "BrowserBack") return "back";
  if (press.key === "BrowserForward") return "forward";
  const command = press.metaKey || press.ctrlKey;
  if (press.altKey && !command && !press.shiftKey && (press.key === "ArrowLeft" || press.key === "ArrowRight")) {
    // On macOS Alt with the arrows moves the caret by words in text.
    if (context.isMac && context.focusInText) return null;
    return press.key === "ArrowLeft" ? "back" : "forward";
  }
  if (!command || press.altKey) return null;
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  if (press.shiftKey) return key === "p" ? "toggle-mode" : key === "+" ? "text-larger" : null;
  return commandKeys[key] ?? null;
}


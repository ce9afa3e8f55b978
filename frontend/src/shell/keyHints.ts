// Key hints are written the macOS way ("⌘S", "⌘⇧P", "⌘["). Elsewhere they read
// as that platform's keys: "Ctrl+S", "Ctrl+Shift+P", and history moves on
// Alt with the arrows.

export const isMacPlatform = (userAgent = typeof navigator === "undefined" ? "" : navigator.userAgent) =>
  /Mac|iPhone|iPad|iPod/.test(userAgent);

/** Whole hints that change more than their modifier off macOS. */
const otherPlatformHints: Readonly<Record<string, string>> = {
  "⌘[": "Alt+←",
  "⌘]": "Alt+→",
};

const modifierNames: Readonly<Record<string, string>> = { "⌘": "Ctrl+", "⇧": "Shift+", "⌥": "Alt+" };

/**
 * A text with key hints in it ("Save changes (⌘S)", "⌘K") as the platform
 * writes them: unchanged on macOS, with Ctrl, Shift and Alt spelled out elsewhere.
 */
export function keyHint(text: string, mac = isMacPlatform()): string {
  if (mac) return text;
  return text.replace(/⌘[⇧⌥]*[^\s)]/gu, (hint) => {
    if (Object.hasOwn(otherPlatformHints, hint)) return otherPlatformHints[hint];
    return [...hint].map((char) => modifierNames[char] ?? char).join("");
  });
}

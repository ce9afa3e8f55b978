import { describe, expect, it } from "vitest";
import { isMacPlatform, keyHint } from "./keyHints";

describe("keyHint", () => {
  it.each([
    ["⌘S", "Ctrl+S"],
    ["Save changes (⌘S)", "Save changes (Ctrl+S)"],
    ["⌘⇧P", "Ctrl+Shift+P"],
    ["⌘[", "Alt+←"],
    ["Back to Settings (⌘])", "Back to Settings (Alt+→)"],
    ["Hide sidebar (⌘\\)", "Hide sidebar (Ctrl+\\)"],
    ["Settings (⌘,)", "Settings (Ctrl+,)"],
    ["Reset to default size (⌘0)", "Reset to default size (Ctrl+0)"],
    ["Loaded notes.md. Press ⌘S to save", "Loaded notes.md. Press Ctrl+S to save"],
    ["No hint here", "No hint here"],
  ])("%s reads %s off macOS and stays on macOS", (hint, linux) => {
    expect(keyHint(hint, false)).toBe(linux);
    expect(keyHint(hint, true)).toBe(hint);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", true],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", false],
  ])("%s is macOS: %s", (agent, mac) => {
    expect(isMacPlatform(agent)).toBe(mac);
  });
});

import { describe, expect, it } from "vitest";
import { keyCommand } from "./keyMap";
import type { KeyCommand, KeyPress } from "./keyMap";

type Mods = Partial<Omit<KeyPress, "key">>;
const ctrl: Mods = { ctrlKey: true };
const cmd: Mods = { metaKey: true };

const press = (key: string, mods: Mods = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

const linux = { isMac: false, focusInText: false };
const linuxInEditor = { isMac: false, focusInText: true };
const mac = { isMac: true, focusInText: false };
const macInEditor = { isMac: true, focusInText: true };

describe("keyCommand", () => {
  it.each<[string, KeyPress, typeof linux, KeyCommand | null]>([
    ["browser Back key", press("BrowserBack"), linuxInEditor, "back"],
    ["browser Forward key", press("BrowserForward"), macInEditor, "forward"],
    ["Alt+Left", press("ArrowLeft", { altKey: true }), linux, "back"],
    ["Alt+Right", press("ArrowRight", { altKey: true }), linux, "forward"],
    ["Alt+Left inside the editor off macOS", press("ArrowLeft", { altKey: true }), linuxInEditor, "back"],
    ["Alt+Left inside the editor on macOS moves the caret", press("ArrowLeft", { altKey: true }), macInEditor, null],
    ["Alt+Left outside text on macOS", press("ArrowLeft", { altKey: true }), mac, "back"],
    ["Alt+Shift+Left", press("ArrowLeft", { altKey: true, shiftKey: true }), linux, null],
    ["Ctrl+Alt+Left", press("ArrowLeft", { altKey: true, ctrlKey: true }), linux, null],
    ["Left alone", press("ArrowLeft"), linux, null],
    ["Ctrl+[", press("[", ctrl), linuxInEditor, "back"],
    ["Ctrl+]", press("]", ctrl), linuxInEditor, "forward"],
    ["Cmd+[ on macOS", press("[", cmd), macInEditor, "back"],
    ["Ctrl+K", press("k", ctrl), linux, "palette"],
    ["Ctrl+K with Caps Lock", press("K", ctrl), linux, "palette"],
    ["Ctrl+\\", press("\\", ctrl), linux, "sidebar"],
    ["Ctrl+E", press("e", ctrl), linux, "toggle-mode"],
    ["Ctrl+Shift+P", press("P", { ctrlKey: true, shiftKey: true }), linux, "toggle-mode"],
    ["Ctrl+P without Shift", press("p", ctrl), linux, null],
    ["Ctrl+S", press("s", ctrl), linuxInEditor, "save"],
    ["Ctrl+N", press("n", ctrl), linux, "new-skill"],
    ["Ctrl+,", press(",", ctrl), linux, "settings"],
    ["Ctrl+=", press("=", ctrl), linux, "text-larger"],
    ["Ctrl++ where + needs no Shift", press("+", ctrl), linux, "text-larger"],
    ["Ctrl++ typed as Ctrl+Shift+= (a US keyboard)", press("+", { ctrlKey: true, shiftKey: true }), linux, "text-larger"],
    ["Ctrl+-", press("-", ctrl), linux, "text-smaller"],
    ["Ctrl+0", press("0", ctrl), linux, "text-reset"],
    ["Shift turns Ctrl+S off", press("S", { ctrlKey: true, shiftKey: true }), linux, null],
    ["Shift turns Ctrl+K off", press("K", { ctrlKey: true, shiftKey: true }), linux, null],
    ["Shift turns Ctrl+[ off", press("{", { ctrlKey: true, shiftKey: true }), linux, null],
    ["Alt with Ctrl is ignored", press("k", { ctrlKey: true, altKey: true }), linux, null],
    ["Alt with Ctrl and Shift+P is ignored", press("P", { ctrlKey: true, altKey: true, shiftKey: true }), linux, null],
    ["K alone is typing", press("k"), linux, null],
    ["Ctrl with an unmapped key", press("j", ctrl), linux, null],
    ["Ctrl+Tab is not a text-size key", press("Tab", ctrl), linux, null],
  ])("%s", (_name, keyPress, context, expected) => {
    expect(keyCommand(keyPress, context)).toBe(expected);
  });
});

// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import {
  applyTheme,
  preferenceKeys,
  readCollapsedSections,
  readFocusMode,
  readFontSize,
  readReadingWidth,
  readSidebarWidth,
  readTheme,
  stepFontSize,
  writeFontSize,
  writeSidebarWidth,
} from "./preferences";
import type { PreferenceStorage } from "./preferences";

function memory(values: Record<string, string> = {}): PreferenceStorage & { values: Record<string, string> } {
  return {
    values,
    getItem: (key) => (key in values ? values[key] : null),
    setItem: (key, value) => {
      values[key] = value;
    },
  };
}

const broken: PreferenceStorage = {
  getItem: () => {
    throw new Error("storage disabled");
  },
  setItem: () => {
    throw new Error("quota");
  },
};

describe("reading preferences", () => {
  it.each<[string, string | undefined, unknown]>([
    ["theme", "dark", "dark"],
    ["theme", "sepia", "system"],
    ["theme", undefined, "system"],
    ["fontSize", "14", 14],
    ["fontSize", "22", 15.5],
    ["fontSize", "12.9", 15.5],
    ["fontSize", "big", 15.5],
    ["fontSize", "", 15.5],
    ["fontSize", "21", 21],
    ["readingWidth", "wide", "wide"],
    ["readingWidth", "huge", "balanced"],
    ["focusMode", "1", true],
    ["focusMode", "true", false],
    ["sidebarWidth", "300", 300],
    ["sidebarWidth", "500", 248],
    ["sidebarWidth", "250.5", 248],
    ["sidebarCollapsed", '["built-in","groups"]', ["built-in", "groups"]],
    ["sidebarCollapsed", '{"a":1}', ["built-in"]],
    ["sidebarCollapsed", "[1,2]", ["built-in"]],
    ["sidebarCollapsed", "not json", ["built-in"]],
  ])("%s stored as %j reads %j", (key, stored, expected) => {
    const storage = memory(stored === undefined ? {} : { [preferenceKeys[key as keyof typeof preferenceKeys]]: stored });
    const readers: Record<string, (s: PreferenceStorage) => unknown> = {
      theme: readTheme,
      fontSize: readFontSize,
      readingWidth: readReadingWidth,
      focusMode: readFocusMode,
      sidebarWidth: readSidebarWidth,
      sidebarCollapsed: readCollapsedSections,
    };
    expect(readers[key](storage)).toEqual(expected);
  });

  it("gives every default when storage refuses", () => {
    expect([readTheme(broken), readFontSize(broken), readReadingWidth(broken), readFocusMode(broken)]).toEqual([
      "system",
      15.5,
      "balanced",
      false,
    ]);
    expect(() => writeFontSize(16, broken)).not.toThrow();
  });

  it("writes the sidebar width as a whole number", () => {
    const storage = memory();
    writeSidebarWidth(251.6, storage);
    expect(storage.values[preferenceKeys.sidebarWidth]).toBe("252");
  });
});

describe("applyTheme", () => {
  it.each<["light" | "dark" | "system", string | null]>([
    ["dark", "dark"],
    ["light", "light"],
    ["system", null],
  ])("%s sets data-theme to %s and stores the choice", (theme, attribute) => {
    const storage = memory();
    const root = document.documentElement;
    root.setAttribute("data-theme", "light");
    applyTheme(theme, root, storage);
    expect(root.getAttribute("data-theme")).toBe(attribute);
    expect(storage.values[preferenceKeys.theme]).toBe(theme);
  });
});

describe("text size steps", () => {
  it.each<[number, 1 | -1 | "reset", number]>([
    [15.5, 1, 16.5],
    [21, 1, 21],
    [13, -1, 13],
    [18, "reset", 15.5],
  ])("%d stepped by %s is %d", (size, step, expected) => {
    expect(stepFontSize(size, step)).toBe(expected);
  });
});

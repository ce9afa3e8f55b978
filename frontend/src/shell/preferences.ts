// View preferences kept in the web view's local storage. Every read and write
// ignores storage failures; a missing or invalid stored value gives the default.

export type Theme = "light" | "dark" | "system";
export type ReadingWidth = "narrow" | "balanced" | "wide";

export const preferenceKeys = {
  theme: "corvane-desktop-theme",
  fontSize: "corvane-desktop-font-size",
  readingWidth: "corvane-desktop-reading-width",
  focusMode: "corvane-desktop-focus-mode",
  sidebarWidth: "corvane-desktop-sidebar-width",
  sidebarCollapsed: "corvane:sidebar-collapsed",
  welcomeSeen: "corvane-desktop-welcome-seen",
  lastSkill: "corvane-desktop-last-skill",
} as const;

export const defaultFontSize = 15.5;
export const fontSizeRange = { min: 13, max: 21 } as const;
export const defaultSidebarWidth = 248;
export const sidebarWidthRange = { min: 196, max: 440 } as const;
export const defaultCollapsedSections: readonly string[] = ["built-in"];

/** The maximum width of the document column for each reading width. */
export const readingWidthColumns: Record<ReadingWidth, string> = {
  narrow: "58ch",
  balanced: "68ch",
  wide: "84ch",
};

/** The part of the Web Storage interface the preferences use. */
export interface PreferenceStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function pageStorage(): PreferenceStorage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

function read(storage: PreferenceStorage | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: PreferenceStorage | undefined, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // A full or refused storage leaves the page as it is.
  }
}

export function readTheme(storage = pageStorage()): Theme {
  const value = read(storage, preferenceKeys.theme);
  return value === "light" || value === "dark" || value === "system" ? value : "system";
}

export function readFontSize(storage = pageStorage()): number {
  const value = read(storage, preferenceKeys.fontSize);
  if (value === null || value.trim() === "") return defaultFontSize;
  const size = Number(value);
  return Number.isFinite(size) && size >= fontSizeRange.min && size <= fontSizeRange.max ? size : defaultFontSize;
}

export function readReadingWidth(storage = pageStorage()): ReadingWidth {
  const value = read(storage, preferenceKeys.readingWidth);
  return value === "narrow" || value === "balanced" || value === "wide" ? value : "balanced";
}

export function readFocusMode(storage = pageStorage()): boolean {
  return read(storage, preferenceKeys.focusMode) === "1";
}

export function readSidebarWidth(storage = pageStorage()): number {
  const value = read(storage, preferenceKeys.sidebarWidth);
  if (value === null || !/^\d+$/.test(value.trim())) return defaultSidebarWidth;
  const width = Number(value);
  return width >= sidebarWidthRange.min && width <= sidebarWidthRange.max ? width : defaultSidebarWidth;
}

export function readCollapsedSections(storage = pageStorage()): string[] {
  const value = read(storage, preferenceKeys.sidebarCollapsed);
  if (value === null) return [...defaultCollapsedSections];
  try {
    const parsed: unknown = JSON.parse(value);
    if (Array.isArray(parsed) && parsed.every((entry) => typeof entry === "string")) return parsed;
  } catch {
    // Not JSON: the default below.
  }
  return [...defaultCollapsedSections];
}

/** The skill open when the workspace last showed one, or null. */
export function readLastSkill(storage = pageStorage()): string | null {
  const value = read(storage, preferenceKeys.lastSkill);
  return value === null || value === "" ? null : value;
}

export function writeLastSkill(skillId: string, storage = pageStorage()): void {
  write(storage, preferenceKeys.lastSkill, skillId);
}

export function writeFontSize(size: number, storage = pageStorage()): void {
  write(storage, preferenceKeys.fontSize, String(size));
}

export function writeReadingWidth(width: ReadingWidth, storage = pageStorage()): void {
  write(storage, preferenceKeys.readingWidth, width);
}

export function writeFocusMode(on: boolean, storage = pageStorage()): void {
  write(storage, preferenceKeys.focusMode, on ? "1" : "0");
}

export function writeSidebarWidth(width: number, storage = pageStorage()): void {
  write(storage, preferenceKeys.sidebarWidth, String(Math.round(width)));
}

export function writeCollapsedSections(sections: readonly string[], storage = pageStorage()): void {
  write(storage, preferenceKeys.sidebarCollapsed, JSON.stringify(sections));
}

/** Sets `data-theme` on the root element ("system" removes it) and stores the theme. */
export function applyTheme(
  theme: Theme,
  root: HTMLElement | undefined = typeof document === "undefined" ? undefined : document.documentElement,
  storage = pageStorage(),
): void {
  if (root) {
    if (theme === "system") root.removeAttribute("data-theme");
    else root.setAttribute("data-theme", theme);
  }
  write(storage, preferenceKeys.theme, theme);
}

/** One step of the text size: +1, -1 or back to the default, kept within range. */
export function stepFontSize(size: number, step: 1 | -1 | "reset"): number {
  if (step === "reset") return defaultFontSize;
  return Math.min(fontSizeRange.max, Math.max(fontSizeRange.min, size + step));
}

const themeCycle: Record<Theme, Theme> = { system: "light", light: "dark", dark: "system" };

export function nextTheme(theme: Theme): Theme {
  return themeCycle[theme];
}

// The reading preferences the workspace keeps and stores: theme, text size,
// reading width and focus mode, with the appearance popover's open flag.
import { useCallback, useEffect, useState } from "react";
import {
  applyTheme,
  nextTheme,
  readFocusMode,
  readFontSize,
  readReadingWidth,
  readTheme,
  stepFontSize,
  writeFocusMode,
  writeFontSize,
  writeReadingWidth,
} from "../shell/preferences";
import type { ReadingWidth, Theme } from "../shell/preferences";

export function useViewPreferences() {
  const [theme, setTheme] = useState<Theme>(() => readTheme());
  const [fontSize, setFontSize] = useState(() => readFontSize());
  const [readingWidth, setReadingWidth] = useState<ReadingWidth>(() => readReadingWidth());
  const [focusMode, setFocusMode] = useState(() => readFocusMode());
  const [appearanceOpen, setAppearanceOpen] = useState(false);

  useEffect(() => applyTheme(theme), [theme]);

  const adjustFontSize = useCallback((step: 1 | -1 | "reset") => {
    setFontSize((size) => {
      const next = stepFontSize(size, step);
      writeFontSize(next);
      return next;
    });
  }, []);
  const changeReadingWidth = useCallback((width: ReadingWidth) => {
    setReadingWidth(width);
    writeReadingWidth(width);
  }, []);
  const toggleFocusMode = useCallback(() => {
    setFocusMode((on) => {
      writeFocusMode(!on);
      return !on;
    });
  }, []);
  const disableFocusMode = useCallback(() => {
    setFocusMode(false);
    writeFocusMode(false);
  }, []);
  const cycleTheme = useCallback(() => setTheme(nextTheme), []);
  const toggleAppearance = useCallback(() => setAppearanceOpen((open) => !open), []);
  const closeAppearance = useCallback(() => setAppearanceOpen(false), []);

  return {
    theme,
    fontSize,
    readingWidth,
    focusMode,
    appearanceOpen,
    setTheme,
    adjustFontSize,
    changeReadingWidth,
    toggleFocusMode,
    disableFocusMode,
    cycleTheme,
    toggleAppearance,
    closeAppearance,
  };
}

export type ViewPreferences = ReturnType<typeof useViewPreferences>;

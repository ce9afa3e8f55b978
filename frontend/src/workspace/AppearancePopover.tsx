// The status bar's "Aa" popover: theme, text size, reading column and focus mode.
import { useEffect, useRef } from "react";
import type { ReadingWidth, Theme } from "../shell/preferences";
import { keyHint } from "../shell/keyHints";
import { FocusModeSwitch, SegmentedChoice, TextSizeStepper, themeChoices } from "../status/AppearanceControls";

export interface AppearancePopoverProps {
  open: boolean;
  theme: Theme;
  fontSize: number;
  readingWidth: ReadingWidth;
  focusMode: boolean;
  onThemeChange(theme: Theme): void;
  onAdjustFontSize(step: 1 | -1 | "reset"): void;
  onReadingWidthChange(width: ReadingWidth): void;
  onToggleFocusMode(): void;
  onClose(): void;
}

const widths: [ReadingWidth, string][] = [
  ["narrow", "Narrow"],
  ["balanced", "Medium"],
  ["wide", "Wide"],
];

export function AppearancePopover(props: AppearancePopoverProps) {
  const box = useRef<HTMLDivElement>(null);
  const onClose = props.onClose;
  useEffect(() => {
    if (!props.open) return;
    const press = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) onClose();
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("mousedown", press);
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("mousedown", press);
      window.removeEventListener("keydown", key);
    };
  }, [props.open, onClose]);
  if (!props.open) return null;
  return (
    <div className="ws-appearance-popover" role="dialog" aria-label="Reading appearance" ref={box}>
      <div className="ws-appearance-row">
        <span className="ws-appearance-label">Theme</span>
        <SegmentedChoice label="Color theme" choices={themeChoices} value={props.theme} onChange={props.onThemeChange} />
      </div>
      <div className="ws-appearance-row">
        <span className="ws-appearance-label">Text size</span>
        <TextSizeStepper fontSize={props.fontSize} resetTitle={keyHint("Reset to default size (⌘0)")} onAdjust={props.onAdjustFontSize} />
      </div>
      <div className="ws-appearance-row">
        <span className="ws-appearance-label">Column</span>
        <SegmentedChoice label="Reading column width" choices={widths} value={props.readingWidth} onChange={props.onReadingWidthChange} />
      </div>
      <div className="ws-appearance-row">
        <span className="ws-appearance-label">Focus mode</span>
        <FocusModeSwitch on={props.focusMode} label="Dim other paragraphs while writing" onToggle={props.onToggleFocusMode} />
      </div>
    </div>
  );
}

// The status bar's "Aa" popover: theme, text size, reading column and focus mode.
import { useEffect, useRef } from "react";
import type { ReadingWidth, Theme } from "../shell/preferences";
import { keyHint } from "../shell/keyHints";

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

const themes: [Theme, string][] = [
  ["system", "Auto"],
  ["light", "Light"],
  ["dark", "Dark"],
];
const widths: [ReadingWidth, string][] = [
  ["narrow", "Narrow"],
  ["balanced", "Medium"],
  ["wide", "Wide"],
];

export const themeLabel = (theme: Theme) => themes.find(([value]) => value === theme)?.[1] ?? "Auto";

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
        <div className="ws-segmented" role="group" aria-label="Color theme">
          {themes.map(([value, label]) => (
            <button
              key={value}
              type="button"
              className={value === props.theme ? "ws-segment ws-segment--active" : "ws-segment"}
              aria-pressed={value === props.theme}
              onClick={() => props.onThemeChange(value)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      <div className="ws-appearance-row">
        <span className="ws-appearance-label">Text size</span>
        <div className="ws-stepper">
          <button type="button" className="ws-segment" aria-label="Decrease text size" onClick={() => props.onAdjustFontSize(-1)}>
            −
          </button>
          <button
            type="button"
            className="ws-segment ws-size-readout"
            title={keyHint("Reset to default size (⌘0)")}
            onClick={() => props.onAdjustFontSize("reset")}
          >
            {props.fontSize}px
          </button>
          <button type="button" className="ws-segment" aria-label="Increase text size" onClick={() => props.onAdjustFontSize(1)}>
            +
          </button>
        </div>
      </div>
      <div className="ws-appearance-row">
        <span className="ws-appearance-label">Column</span>
        <div className="ws-segmented" role="group" aria-label="Reading column width">
          {widths.map(([value, label]) => (
            <button
              key={value}
              type="button"
              className={value === props.readingWidth ? "ws-segment ws-segment--active" : "ws-segment"}
              aria-pressed={value === props.readingWidth}
              onClick={() => props.onReadingWidthChange(value)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      <div className="ws-appearance-row">
        <span className="ws-appearance-label">Focus mode</span>
        <button
          type="button"
          role="switch"
          aria-checked={props.focusMode}
          aria-label="Dim other paragraphs while writing"
          className={props.focusMode ? "switch switch-on" : "switch"}
          onClick={props.onToggleFocusMode}
        />
      </div>
    </div>
  );
}

// The reading appearance controls that the status bar's "Aa" popover and the
// settings page both show: a segmented choice (theme, reading column), the
// text size stepper and the focus mode switch.
import type { Theme } from "../shell/preferences";

export const themeChoices: readonly [Theme, string][] = [
  ["system", "Auto"],
  ["light", "Light"],
  ["dark", "Dark"],
];

export const themeLabel = (theme: Theme) => themeChoices.find(([value]) => value === theme)?.[1] ?? "Auto";

export function SegmentedChoice<T extends string>(props: {
  label: string;
  choices: readonly [T, string][];
  value: T;
  onChange(value: T): void;
}) {
  return (
    <div className="ws-segmented" role="group" aria-label={props.label}>
      {props.choices.map(([value, label]) => (
        <button
          key={value}
          type="button"
          className={value === props.value ? "ws-segment ws-segment--active" : "ws-segment"}
          aria-pressed={value === props.value}
          onClick={() => props.onChange(value)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

export function TextSizeStepper(props: { fontSize: number; resetTitle: string; onAdjust(step: 1 | -1 | "reset"): void }) {
  return (
    <div className="ws-stepper">
      <button type="button" className="ws-segment" aria-label="Decrease text size" onClick={() => props.onAdjust(-1)}>
        −
      </button>
      <button type="button" className="ws-segment ws-size-readout" title={props.resetTitle} onClick={() => props.onAdjust("reset")}>
        {props.fontSize}px
      </button>
      <button type="button" className="ws-segment" aria-label="Increase text size" onClick={() => props.onAdjust(1)}>
        +
      </button>
    </div>
  );
}

export function FocusModeSwitch(props: { on: boolean; label: string; onToggle(): void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.on}
      aria-label={props.label}
      className={props.on ? "switch switch-on" : "switch"}
      onClick={props.onToggle}
    />
  );
}

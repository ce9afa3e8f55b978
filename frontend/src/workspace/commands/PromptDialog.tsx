// A one-field dialog: new file, rename, duplicate.
//
// API: the workspace actions open it with a title, a description, the field's
// label, placeholder and initial value, and the submit label; `onSubmit` gets
// the trimmed value (never empty). While `busy` the field and buttons are
// disabled and Escape and the backdrop do not close it; `error` shows below
// the field until the next attempt. With `folderName` the value names a skill
// folder: the line under the field shows the folder it makes, and a value that
// makes none cannot be submitted.
import { useEffect, useId, useRef, useState } from "react";
import { FolderNameLine } from "../../sync/FolderNameLine";
import { slugifyName } from "../../sync/importModel";

export interface PromptDialogProps {
  open: boolean;
  title: string;
  description?: string;
  label: string;
  placeholder?: string;
  initialValue?: string;
  submitLabel: string;
  folderName?: boolean;
  busy: boolean;
  error: string | null;
  onSubmit: (value: string) => void;
  onClose: () => void;
}

export function PromptDialog(props: PromptDialogProps) {
  const { open, initialValue = "", busy } = props;
  const [value, setValue] = useState(initialValue);
  const field = useRef<HTMLInputElement>(null);
  const titleId = useId();
  const fieldId = useId();

  useEffect(() => {
    if (!open) return;
    setValue(initialValue);
    // On the next frame, once the field shows the value.
    const frame = requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [open, initialValue]);

  useEffect(() => {
    if (!open) return;
    // The control the person was on when the dialog opened takes the keyboard back when it closes,
    // so a person (and a screen reader) carries on from there rather than from the top of the page.
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return () => {
      if (opener?.isConnected) opener.focus();
    };
  }, [open]);

  if (!open) return null;
  const trimmed = value.trim();
  const usable = trimmed !== "" && (!props.folderName || slugifyName(trimmed) !== "");
  const close = () => {
    if (!busy) props.onClose();
  };

  return (
    <div
      className="ws-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <form
        className="ws-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onSubmit={(event) => {
          event.preventDefault();
          if (usable && !busy) props.onSubmit(trimmed);
        }}
      >
        <h2 id={titleId} className="ws-dialog-title">
          {props.title}
        </h2>
        {props.description && <p className="ws-dialog-copy">{props.description}</p>}
        <label className="ws-dialog-label" htmlFor={fieldId}>
          {props.label}
        </label>
        <input
          ref={field}
          id={fieldId}
          className="ws-dialog-input"
          value={value}
          placeholder={props.placeholder}
          disabled={busy}
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => setValue(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              close();
            }
          }}
        />
        {props.folderName && <FolderNameLine name={value} className="ws-dialog-copy ws-dialog-folder" />}
        {props.error && (
          <p className="ws-dialog-error" role="alert">
            {props.error}
          </p>
        )}
        <div className="ws-dialog-actions">
          <button type="button" className="ws-btn-ghost" disabled={busy} onClick={close}>
            Cancel
          </button>
          <button type="submit" className="ws-btn-primary" disabled={busy || !usable}>
            {busy ? "Working…" : props.submitLabel}
          </button>
        </div>
      </form>
    </div>
  );
}

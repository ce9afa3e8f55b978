// The confirmations before a file or folder of a skill is deleted and before
// a skill is removed. The root runs the deletion; these only ask.
import type { MouseEvent, ReactNode } from "react";
import "./library.css";

export interface PendingDeleteEntry {
  kind: "file" | "folder";
  path: string;
  /** Files inside a folder. */
  fileCount?: number;
  skill: { id: string; name: string };
}

export interface DeleteConfirmationsProps {
  pendingDeleteEntry: PendingDeleteEntry | null;
  deletingEntry: boolean;
  onCancelDeleteEntry: () => void;
  onConfirmDeleteEntry: () => void;
  confirmRemoveOpen: boolean;
  actionSkill: { name: string } | null;
  removingSkill: boolean;
  onCancelRemoveSkill: () => void;
  onConfirmRemoveSkill: () => void;
}

/** The sentence under the delete title. */
export function deleteEntryCopy(entry: PendingDeleteEntry): string {
  const backup = ". A backup copy is kept in local file history.";
  if (entry.kind === "file") return `Removes “${entry.path}” from ${entry.skill.name}${backup}`;
  const count = entry.fileCount ?? 0;
  const files = count === 0 ? "" : ` and its ${count} ${count === 1 ? "file" : "files"}`;
  return `Removes the folder “${entry.path}”${files} from ${entry.skill.name}${backup}`;
}

interface ConfirmDialogProps {
  label: string;
  title: string;
  copy: string;
  running: boolean;
  onCancel: () => void;
  confirm: ReactNode;
}

function ConfirmDialog({ label, title, copy, running, onCancel, confirm }: ConfirmDialogProps) {
  // A press on the dimmed backdrop itself, not inside the dialog, cancels.
  const onBackdrop = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget && !running) onCancel();
  };
  return (
    <div className="ws-overlay" role="dialog" aria-modal="true" aria-label={label} onMouseDown={onBackdrop}>
      <div className="ws-dialog">
        <h2 className="ws-dialog-title">{title}</h2>
        <p className="ws-dialog-copy">{copy}</p>
        <div className="ws-dialog-actions">
          <button type="button" className="ws-btn-ghost" disabled={running} onClick={onCancel}>
            Cancel
          </button>
          {confirm}
        </div>
      </div>
    </div>
  );
}

export function DeleteConfirmations({
  pendingDeleteEntry: entry,
  deletingEntry,
  onCancelDeleteEntry,
  onConfirmDeleteEntry,
  confirmRemoveOpen,
  actionSkill,
  removingSkill,
  onCancelRemoveSkill,
  onConfirmRemoveSkill,
}: DeleteConfirmationsProps) {
  return (
    <>
      {entry && (
        <ConfirmDialog
          label={`Delete ${entry.path}`}
          title={`Delete “${entry.path}”?`}
          copy={deleteEntryCopy(entry)}
          running={deletingEntry}
          onCancel={onCancelDeleteEntry}
          confirm={
            <button type="button" className="ws-btn-danger" disabled={deletingEntry} onClick={onConfirmDeleteEntry}>
              {deletingEntry ? "Deleting…" : entry.kind === "file" ? "Delete file" : "Delete folder"}
            </button>
          }
        />
      )}
      {confirmRemoveOpen && actionSkill && (
        <ConfirmDialog
          label={`Remove ${actionSkill.name}`}
          title={`Remove “${actionSkill.name}”?`}
          copy="Moves this skill and its agent links to Recently Removed. You can restore it later."
          running={removingSkill}
          onCancel={onCancelRemoveSkill}
          confirm={
            <button type="button" className="ws-btn-primary" disabled={removingSkill} onClick={onConfirmRemoveSkill}>
              {removingSkill ? "Removing…" : "Remove skill"}
            </button>
          }
        />
      )}
    </>
  );
}

// What starting to sync a local skill will upload, with any possible secrets
// found in it, before the user confirms. The workspace owns every input.
import type { OperationReview } from "../shell/syncTypes";
import { reviewSizeLabel } from "./diff";
import "./sync.css";

export interface SensitiveFinding {
  path: string;
  line?: number | null;
  summary?: string | null;
  kind?: string | null;
}

export interface EnrollReviewDialogProps {
  review: OperationReview | null;
  skillName: string;
  applying: boolean;
  error: string | null;
  onConfirm: () => void;
  onClose: () => void;
}

/** One finding's line: the path, ":" and the line when there is one, then what was found. */
export function findingLine(finding: SensitiveFinding): string {
  const at = finding.line ? `:${finding.line}` : "";
  return `${finding.path}${at} — ${finding.summary || finding.kind || "Check file"}`;
}

export function EnrollReviewDialog({ review, skillName, applying, error, onConfirm, onClose }: EnrollReviewDialogProps) {
  if (!review) return null;
  const files = review.files ?? [];
  const sensitive = review.sensitive as { findings?: unknown } | null | undefined;
  const findings = Array.isArray(sensitive?.findings) ? (sensitive.findings as SensitiveFinding[]) : [];
  const totalBytes = typeof review.totalBytes === "number" ? review.totalBytes : 0;
  const close = () => {
    if (!applying) onClose();
  };
  return (
    <div
      className="ws-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="ws-dialog sv-dialog--wide" role="dialog" aria-modal="true" aria-label={`Sync ${skillName} to your account`}>
        <h2 className="ws-dialog-title">Sync “{skillName}” to your account</h2>
        <p className="ws-dialog-copy">
          Your skill stays private in your account and syncs to your signed-in computers. Syncing never publishes publicly.
        </p>
        {findings.length > 0 && (
          <div className="sv-findings" role="alert">
            <strong>Possible sensitive content found</strong>
            <span>Review these files before uploading to your account:</span>
            <ul>
              {findings.map((finding, index) => (
                <li key={index}>{findingLine(finding)}</li>
              ))}
            </ul>
          </div>
        )}
        <section className="sv-dialog-section">
          <h3 className="sv-dialog-heading">
            Files to sync ({files.length} · {reviewSizeLabel(totalBytes)})
          </h3>
          <ul className="sv-file-list">
            {files.map((file) => (
              <li key={file.path} className="sv-file-row">
                <span className="sv-file-path">{file.path}</span>
                <span className="sv-file-meta">{reviewSizeLabel(file.size)}</span>
              </li>
            ))}
          </ul>
        </section>
        {error && (
          <p className="ws-dialog-error" role="alert">
            {error}
          </p>
        )}
        <div className="ws-dialog-actions">
          <button type="button" className="ws-btn-ghost" disabled={applying} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="ws-btn-primary" disabled={applying} onClick={onConfirm}>
            {applying ? "Starting sync…" : findings.length > 0 ? "Sync anyway" : "Start syncing"}
          </button>
        </div>
      </div>
    </div>
  );
}

// The live notice above the document: the newer-version choice, or the file's
// removal; and, for a group skill the person could edit once group editing is
// approved, the offer to approve it in the browser.
import { NewerVersionBanner } from "./NewerVersionBanner";
import { grantTexts } from "../sync/GrantPrompt";

export type LiveNotice = { kind: "behind"; name: string | null; keep: () => void; take: () => void } | { kind: "gone" } | null;

export const removedFileNotice = "This file was removed from the group skill. Copy your text if you want to keep it.";

export function LiveDocumentNotice({ notice }: { notice: LiveNotice }) {
  if (notice === null) return null;
  if (notice.kind === "behind") return <NewerVersionBanner name={notice.name} onKeep={notice.keep} onTake={notice.take} />;
  return (
    <div className="ws-notice-bar" role="status">
      <span className="ws-notice-text">{removedFileNotice}</span>
    </div>
  );
}

export interface GroupEditingOfferProps {
  /** An approval is under way in the browser. */
  waiting: boolean;
  onRequest(): void;
  onCancel(): void;
}

export function GroupEditingOffer({ waiting, onRequest, onCancel }: GroupEditingOfferProps) {
  return (
    <div className="ws-notice-bar" role="status">
      <span className="ws-notice-text">{grantTexts.groupEditing}</span>
      <button type="button" className="ws-btn-primary ws-btn-sm" disabled={waiting} onClick={onRequest}>
        {waiting ? "Waiting for approval…" : "Allow in browser…"}
      </button>
      {waiting && (
        <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={onCancel}>
          Cancel
        </button>
      )}
    </div>
  );
}

// Above a read-only group skill that an owner or publisher could edit once
// group editing is approved: the offer to approve it in the browser.
import { grantTexts } from "../sync/grantTexts";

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

// Above a read-only group skill that an owner or publisher could edit once
// group editing is approved: the offer to approve it in the browser. It speaks
// of this file, not of adding skills, which is what the add-skill footer asks it for.

export const editingGrantText = "Approve group editing in your browser once to edit this file with your group.";

export interface GroupEditingOfferProps {
  /** An approval is under way in the browser. */
  waiting: boolean;
  onRequest(): void;
  onCancel(): void;
}

export function GroupEditingOffer({ waiting, onRequest, onCancel }: GroupEditingOfferProps) {
  return (
    <div className="ws-notice-bar" role="status">
      <span className="ws-notice-text">{editingGrantText}</span>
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

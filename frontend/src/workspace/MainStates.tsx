// What the main area shows before there is a document: the loading skeleton,
// the engine that cannot be reached, and the empty library.

/** A document-shaped placeholder while the first snapshot loads. */
export function DocumentSkeleton() {
  return (
    <div className="ws-document">
      <div className="ws-doc-skeleton" role="status" aria-label="Loading your skills">
        <span className="ws-skeleton-bar ws-skeleton-bar--title" />
        <span className="ws-skeleton-bar ws-skeleton-bar--description" />
        <div className="ws-skeleton-pills">
          {[68, 78, 72].map((width) => (
            <span key={width} className="ws-skeleton-bar ws-skeleton-pill" style={{ width }} />
          ))}
        </div>
        <span className="ws-skeleton-bar ws-skeleton-bar--heading" />
        {[92, 86, 68].map((width) => (
          <span key={width} className="ws-skeleton-bar ws-skeleton-line" style={{ width: `${width}%` }} />
        ))}
        <span className="ws-skeleton-gap" />
        {[88, 74].map((width) => (
          <span key={width} className="ws-skeleton-bar ws-skeleton-line" style={{ width: `${width}%` }} />
        ))}
      </div>
    </div>
  );
}

export function EngineUnavailable({ message, onRetry }: { message: string; onRetry: () => void }) {
  return (
    <div className="ws-document">
      <div className="ws-empty-state">
        <h1>Sync engine unavailable</h1>
        <p>{message}</p>
        <button type="button" className="ws-button ws-button--primary" onClick={onRetry}>
          Try again
        </button>
      </div>
    </div>
  );
}

export function EmptyLibrary({ onNewSkill }: { onNewSkill: () => void }) {
  return (
    <div className="ws-document">
      <div className="ws-empty-state">
        <h1>Your skill library is empty</h1>
        <p>Create a skill to start writing instructions for your AI agents.</p>
        <button type="button" className="ws-button ws-button--primary" onClick={onNewSkill}>
          New skill
        </button>
      </div>
    </div>
  );
}

// The notice above a live document when someone saved a newer version while
// the room's text went on: keep the room's text or take the newest version.
import "./live.css";

export interface NewerVersionBannerProps {
  name: string | null;
  onKeep: () => void;
  onTake: () => void;
}

export function newerVersionText(name: string | null): string {
  return `${name ? `${name} saved a newer version.` : "A newer version was saved."} Your text is still here.`;
}

export function NewerVersionBanner({ name, onKeep, onTake }: NewerVersionBannerProps) {
  return (
    <div className="ws-notice-bar" role="status">
      <span className="ws-notice-text">{newerVersionText(name)}</span>
      <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={onKeep}>
        Keep my text
      </button>
      <button type="button" className="ws-btn-primary ws-btn-sm" onClick={onTake}>
        Use newest version
      </button>
    </div>
  );
}

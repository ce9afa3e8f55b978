// The top bar's live status: whether the live connection stands and who else
// has the file open, as a pill and up to three avatars.
import type { LiveConnectionState } from "./liveRoom";
import { personColour } from "./liveProtocol";
import type { LivePerson } from "./liveProtocol";
import { joinNames, personInitials } from "./presenceText";
import "./live.css";

export interface LivePresenceProps {
  connectionState: LiveConnectionState;
  people: readonly LivePerson[];
}

export function presenceTitle(state: LiveConnectionState, people: readonly LivePerson[]): string {
  if (state === "connected") {
    return people.length > 0 ? `Live · ${joinNames(people.map((entry) => entry.name))} also editing` : "Live group editing connected";
  }
  return state === "offline" ? "Live editing paused" : "Connecting to live editing…";
}

const pillWord = (state: LiveConnectionState) =>
  state === "connected" ? "Live" : state === "offline" ? "Offline" : "Connecting";

const dotColour = (state: LiveConnectionState) =>
  state === "connected" ? "var(--good)" : state === "offline" ? "var(--tertiary)" : "var(--attention)";

export function LivePresence({ connectionState, people }: LivePresenceProps) {
  if (connectionState === "idle") return null;
  const title = presenceTitle(connectionState, people);
  const names = people.map((entry) => entry.name);
  const spoken = people.length > 0 ? `${joinNames(names)} ${people.length === 1 ? "is" : "are"} also editing this file.` : "";
  const shown = people.slice(0, 3);
  const folded = people.slice(3);
  return (
    <div className="live-presence" title={title}>
      <span className="live-sr-only" role="status">
        {spoken}
      </span>
      <span className="live-pill" title={title}>
        <span className="live-pill-dot" style={{ background: dotColour(connectionState) }} />
        {pillWord(connectionState)}
      </span>
      {people.length > 0 && (
        <span className="live-avatars">
          {shown.map((entry) => (
            <span
              key={entry.person}
              className="live-avatar"
              style={{ background: personColour(entry.colour) }}
              title={`${entry.name} is also editing this file`}
            >
              {personInitials(entry.name)}
            </span>
          ))}
          {folded.length > 0 && (
            <span className="live-avatar live-avatar--more" title={folded.map((entry) => entry.name).join(", ")}>
              +{folded.length}
            </span>
          )}
        </span>
      )}
    </div>
  );
}

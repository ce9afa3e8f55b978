// The live notice above the document: the newer-version choice, the file's removal, or a role
// in the group that no longer edits.
import { NewerVersionBanner } from "./NewerVersionBanner";

export type LiveNotice =
  | { kind: "behind"; name: string | null; keep: () => void; take: () => void }
  | { kind: "gone" }
  | { kind: "role"; text: string }
  | { kind: "name-not-live" }
  | null;

export const removedFileNotice = "This file was removed from the group skill. Copy your text if you want to keep it.";
export const nameNotLiveNotice =
  "This file can't be edited together: only files whose names use letters, digits, \".\", \"_\" and \"-\" are edited live. Rename it to edit it.";

export function LiveDocumentNotice({ notice }: { notice: LiveNotice }) {
  if (notice === null) return null;
  if (notice.kind === "behind") return <NewerVersionBanner name={notice.name} onKeep={notice.keep} onTake={notice.take} />;
  return (
    <div className="ws-notice-bar" role="status">
      <span className="ws-notice-text">
        {notice.kind === "role" ? notice.text : notice.kind === "gone" ? removedFileNotice : nameNotLiveNotice}
      </span>
    </div>
  );
}

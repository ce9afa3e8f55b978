// The strips above an add-skill footer: the browser approval a group
// destination still needs, and the warning that a public group shows its
// skills to everyone.
import type { FollowedGroup } from "../shell/snapshot";
import { describeDestination, grantToRequest } from "./importModel";
import type { ImportDestination, ImportGrant, ImportMode } from "./importModel";
import { GlobeIcon } from "../status/icons";
import { grantTexts } from "./grantTexts";
import "./addSkill.css";

export interface GrantPromptProps {
  destination: ImportDestination;
  editableGroups: readonly FollowedGroup[];
  signedIn: boolean;
  hasGroupEditGrant: boolean;
  hasGroupManageGrant: boolean;
  waiting?: boolean;
  onRequestGrant?(grant: ImportGrant): void;
  onCancel?(): void;
  count: number;
  mode: ImportMode;
  disabled?: boolean;
}

export function GrantPrompt(props: GrantPromptProps) {
  const summary = describeDestination({
    destination: props.destination,
    editableGroups: props.editableGroups,
    signedIn: props.signedIn,
    hasGroupEditGrant: props.hasGroupEditGrant,
    hasGroupManageGrant: props.hasGroupManageGrant,
    count: props.count,
    mode: props.mode,
  });
  const grant = grantToRequest(summary);
  if (grant === null && summary.publicWarning === null) return null;
  const waiting = props.waiting === true;
  const { onRequestGrant, onCancel } = props;
  return (
    <div className="ws-grant-prompt">
      {grant !== null && onRequestGrant && (
        <div className="ws-grant-strip" role="status">
          <span>{grantTexts[grant]}</span>
          <span className="ws-grant-actions">
            <button
              type="button"
              className="ws-button ws-button--primary"
              disabled={waiting || props.disabled === true}
              onClick={() => onRequestGrant(grant)}
            >
              {waiting ? "Waiting for approval…" : "Allow in browser…"}
            </button>
            {waiting && onCancel && (
              <button type="button" className="ws-button" onClick={onCancel}>
                Cancel
              </button>
            )}
          </span>
        </div>
      )}
      {summary.publicWarning !== null && (
        <div className="ws-public-strip" role="note">
          <GlobeIcon size={13} />
          <span>{summary.publicWarning}</span>
        </div>
      )}
    </div>
  );
}

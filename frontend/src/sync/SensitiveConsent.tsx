// The alert that lists possible secrets in the files about to be uploaded and,
// where the upload needs it, the checkbox that lets it go on.
import { findingLabel, findingPlace } from "./importModel";
import type { SensitiveFinding } from "./importModel";
import { WarningIcon } from "../status/icons";
import "./addSkill.css";

export interface SensitiveConsentProps {
  findings: readonly SensitiveFinding[];
  consent: boolean;
  onConsentChange(consent: boolean): void;
  required: boolean;
  disabled?: boolean;
}

const shownFindings = 3;
const noun = (count: number) => (count === 1 ? "finding" : "findings");

export function SensitiveConsent({ findings, consent, onConsentChange, required, disabled = false }: SensitiveConsentProps) {
  if (findings.length === 0) return null;
  const more = findings.length - shownFindings;
  return (
    <div className="ws-sensitive" role="alert">
      <strong className="ws-sensitive-title">
        <WarningIcon />
        Possible secret detected ({findings.length} {noun(findings.length)})
      </strong>
      <ul className="ws-sensitive-list">
        {findings.slice(0, shownFindings).map((finding, index) => (
          <li key={`${findingPlace(finding)}#${index}`}>
            <code>{findingPlace(finding)}</code>
            {" looks like "}
            {findingLabel(finding)}
            {finding.redacted ? (
              <>
                {" ("}
                <code>{finding.redacted}</code>
                {")"}
              </>
            ) : null}
          </li>
        ))}
        {more > 0 && (
          <li>
            and {more} more {noun(more)}
          </li>
        )}
      </ul>
      {required && (
        <label className="ws-sensitive-consent">
          <input
            type="checkbox"
            checked={consent}
            disabled={disabled}
            onChange={(event) => onConsentChange(event.target.checked)}
          />
          I checked these files — upload anyway
        </label>
      )}
    </div>
  );
}

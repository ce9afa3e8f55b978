// The dialog in which a sync conflict of one skill is settled: the changed
// files, SKILL.md of the account against this computer's, and the choice.
//
// This computer's side is the skill's own SKILL.md: the workspace hands over
// the editor's text when the editor holds that file (edits included);
// otherwise the dialog reads it through the skill's local id. Without either
// there is no diff, only the changed files and the choices.
import { useCallback, useEffect, useId, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { OperationReview } from "../shell/syncTypes";
import { errorText } from "../shell/errors";
import { DiffView } from "./DiffView";
import "./sync.css";

export type ConflictBridge = Pick<
  Bridge,
  "listSyncConflicts" | "reviewConflict" | "readReviewFile" | "useSyncedVersion" | "applyOperation" | "readSkill"
>;

export interface ConflictReviewDialogProps {
  open: boolean;
  /** The skill's id in the account. */
  cloudSkillId: string | null;
  skillName: string;
  /** The editor's text of this skill's SKILL.md, or null when the editor holds another file. */
  localText: string | null;
  /** The skill's id on this computer, to read its SKILL.md when `localText` is null; null when there is no copy here. */
  localSkillId: string | null;
  bridge: ConflictBridge;
  onResolved: (message: string) => void;
  onClose: () => void;
}

type Choice = "account" | "candidate";

interface ConflictChange {
  path: string;
  change?: string;
}

export interface ConflictReview extends OperationReview {
  skillId?: string;
  conflictId?: string;
  canUseAccount?: boolean;
  link?: unknown;
  changes?: ConflictChange[];
}

const noConflict = "No unresolved conflict remains for this skill.";

export function ConflictReviewDialog(props: ConflictReviewDialogProps) {
  const { open, cloudSkillId, bridge, localSkillId } = props;
  const [loading, setLoading] = useState(false);
  const [pending, setPending] = useState<Choice | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [review, setReview] = useState<ConflictReview | null>(null);
  const [accountText, setAccountText] = useState<string | null>(null);
  const [readLocalText, setReadLocalText] = useState<string | null>(null);
  const load = useRef(0);
  const choosing = useRef(false);
  const titleId = useId();
  const shown = open && cloudSkillId !== null && cloudSkillId !== "";

  useEffect(() => {
    if (!shown || cloudSkillId === null) return;
    const number = ++load.current;
    const current = () => number === load.current;
    setLoading(true);
    setError(null);
    setReview(null);
    setAccountText(null);
    setReadLocalText(null);
    void (async () => {
      try {
        const listed = await bridge.listSyncConflicts(cloudSkillId);
        if (!current()) return;
        const first = listed?.conflicts?.[0];
        if (!first) {
          setError(noConflict);
          return;
        }
        const staged = (await bridge.reviewConflict(cloudSkillId, first.conflictId)) as ConflictReview;
        if (!current()) return;
        setReview(staged);
        const [account, local] = await Promise.all([
          bridge.readReviewFile(staged.reviewToken, "SKILL.md").catch(() => null),
          localSkillId !== null ? bridge.readSkill(localSkillId).catch(() => null) : Promise.resolve(null),
        ]);
        if (!current()) return;
        setAccountText(typeof account?.text === "string" ? account.text : null);
        setReadLocalText(typeof local?.text === "string" ? local.text : null);
      } catch (failure) {
        if (current()) setError(errorText(failure));
      } finally {
        if (current()) setLoading(false);
      }
    })();
    return () => {
      // Closing, or another skill, drops whatever this load still brings.
      load.current += 1;
    };
  }, [shown, cloudSkillId, bridge, localSkillId]);

  const { onResolved, onClose, skillName } = props;
  const choose = useCallback(
    async (choice: Choice) => {
      if (!review || choosing.current) return;
      choosing.current = true;
      setPending(choice);
      setError(null);
      try {
        let report: string;
        if (review.link != null && choice === "account") {
          const reply = await bridge.useSyncedVersion(review.skillId ?? cloudSkillId ?? "", null, review.conflictId ?? null);
          report = reply?.message || `Updated ${skillName} to the repository's version.`;
        } else {
          await bridge.applyOperation({ reviewToken: review.reviewToken, choice });
          report =
            choice === "candidate"
              ? `Kept this computer's version of ${skillName}.`
              : `Updated ${skillName} to the account version.`;
        }
        onResolved(report);
        onClose();
      } catch (failure) {
        setError(errorText(failure));
      } finally {
        choosing.current = false;
        setPending(null);
      }
    },
    [review, bridge, cloudSkillId, skillName, onResolved, onClose],
  );

  if (!shown) return null;
  const busy = pending !== null;
  const linked = review?.link != null;
  const close = () => {
    if (!busy) onClose();
  };
  const localSide = props.localText ?? readLocalText;
  const changes = review?.changes ?? [];

  let body;
  if (loading) {
    body = <p className="sv-dialog-status">Comparing both versions…</p>;
  } else if (error !== null) {
    body = (
      <p className="ws-dialog-error" role="alert">
        {error}
      </p>
    );
  } else if (review) {
    body = (
      <>
        {changes.length > 0 && (
          <section className="sv-dialog-section">
            <h3 className="sv-dialog-heading">Changed files</h3>
            <ul className="sv-file-list">
              {changes.map((change) => (
                <li key={change.path} className="sv-file-row">
                  <span className="sv-file-path">{change.path}</span>
                  <span className="sv-file-meta">{change.change || "changed"}</span>
                </li>
              ))}
            </ul>
          </section>
        )}
        {accountText !== null && localSide !== null && (
          <section className="sv-dialog-section">
            <h3 className="sv-dialog-heading">Account version (−) vs this computer (+)</h3>
            <DiffView beforeText={accountText} afterText={localSide} emptyLabel="SKILL.md matches; only supporting files differ." />
          </section>
        )}
        <div className="ws-dialog-actions">
          <button type="button" className="ws-btn-ghost" disabled={busy} onClick={close}>
            Decide later
          </button>
          {review.canUseAccount === true && (
            <button
              type="button"
              className={linked ? "ws-btn-primary" : "ws-btn-ghost"}
              disabled={busy}
              onClick={() => void choose("account")}
            >
              {pending === "account" ? "Updating…" : linked ? "Use repository version" : "Use account version"}
            </button>
          )}
          {!linked && (
            <button type="button" className="ws-btn-primary" disabled={busy} onClick={() => void choose("candidate")}>
              {pending === "candidate" ? "Saving choice…" : "Keep this computer's version"}
            </button>
          )}
        </div>
      </>
    );
  }

  return (
    <div
      className="ws-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="ws-dialog sv-dialog--wide" role="dialog" aria-modal="true" aria-label={`Review conflict for ${skillName}`}>
        <div className="sv-dialog-head">
          <div>
            <h2 id={titleId} className="ws-dialog-title">
              Resolve conflict · {skillName}
            </h2>
            <p className="ws-dialog-copy">
              {linked
                ? "This skill is synced one-way from its GitHub repository."
                : "The same file changed on this computer and in your account. Choose which version to keep."}
            </p>
          </div>
          <button type="button" className="ws-icon-btn sv-dialog-close" aria-label="Close conflict review" disabled={busy} onClick={close}>
            ✕
          </button>
        </div>
        {body}
      </div>
    </div>
  );
}

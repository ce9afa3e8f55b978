// The bars above the document: attention, a switch waiting on unsaved edits,
// a change on disk, the live notice, the front-matter warning and the error bar.
import type { ReactNode } from "react";
import type { AttentionItem } from "../status/projection";
import type { Snapshot } from "../shell/snapshot";
import type { PendingSwitch } from "./document/switches";
import type { WorkspaceView } from "./workspaceView";

/** Where the attention bar's button leads: one conflict to its review, anything else to the sync view. */
export function attentionTarget(
  items: readonly AttentionItem[],
  snapshot: Snapshot | null,
): { kind: "conflict"; skillId: string } | { kind: "sync" } {
  if (items.length === 1) {
    const conflict = snapshot?.status?.sync?.skills?.find((skill) => skill.status === "conflict");
    if (conflict) return { kind: "conflict", skillId: conflict.skillId };
  }
  return { kind: "sync" };
}

export interface DocumentBannersProps {
  snapshot: Snapshot | null;
  attentionItems: readonly AttentionItem[];
  selectedSkillId: string | null;
  selectedFilePath: string;
  pendingSwitch: PendingSwitch | null;
  savingDoc: boolean;
  externalChangeAvailable: boolean;
  frontmatterWarning: string | null;
  docError: string | null;
  /** The open file, removed on disk while it had unsaved edits; its draft can write it anew. */
  removedFilePath?: string | null;
  onSaveRemovedFile?: () => void;
  /** A draft of the open file that an earlier run kept unsaved, offered back. */
  keptDraftOffer?: { path: string } | null;
  onRestoreKeptDraft?: () => void;
  onDiscardKeptDraft?: () => void;
  /** Opens the review of a conflict, by the cloud skill's id. */
  onOpenConflict: (skillId: string) => void;
  onOpenPage: (view: WorkspaceView) => void;
  onSaveAndContinue: () => void;
  onDiscardPendingSwitch: () => void;
  onCancelPendingSwitch: () => void;
  onReloadFromDisk: () => void;
  onKeepDraft: () => void;
  onDismissDocError: () => void;
  /** What the error bar offers besides Dismiss, when its sentence asks for something. */
  docErrorAction?: { label: string; run: () => void } | null;
  /** The live editing notice of the open group file, if any. */
  liveNotice?: ReactNode;
}

export function DocumentBanners(props: DocumentBannersProps) {
  const { attentionItems, selectedFilePath: path } = props;
  const openAttention = () => {
    const target = attentionTarget(attentionItems, props.snapshot);
    if (target.kind === "conflict") props.onOpenConflict(target.skillId);
    else props.onOpenPage({ kind: "sync" });
  };
  return (
    <>
      {attentionItems.length > 0 && (
        <div className="ws-notice-bar" role="status">
          <span className="ws-notice-text">{attentionItems[0].sentence}</span>
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={openAttention}>
            {attentionItems.length === 1 ? "Resolve" : `Review (${attentionItems.length})`}
          </button>
        </div>
      )}
      {props.pendingSwitch && (
        <div className="ws-notice-bar" role="status">
          <span className="ws-notice-text">You have unsaved edits in {path}.</span>
          <button type="button" className="ws-btn-primary ws-btn-sm" disabled={props.savingDoc} onClick={props.onSaveAndContinue}>
            Save &amp; continue
          </button>
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onDiscardPendingSwitch}>
            Discard
          </button>
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onCancelPendingSwitch}>
            Stay
          </button>
        </div>
      )}
      {props.keptDraftOffer && (
        <div className="ws-notice-bar" role="status">
          <span className="ws-notice-text">
            Unsaved edits to {props.keptDraftOffer.path} were kept when Corvane last closed.
          </span>
          <button type="button" className="ws-btn-primary ws-btn-sm" onClick={props.onRestoreKeptDraft}>
            Restore edits
          </button>
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onDiscardKeptDraft}>
            Discard edits
          </button>
        </div>
      )}
      {props.externalChangeAvailable && props.selectedSkillId !== null && (
        <div className="ws-notice-bar" role="status">
          <span className="ws-notice-text">{path} changed on disk outside Corvane.</span>
          <button type="button" className="ws-btn-primary ws-btn-sm" onClick={props.onReloadFromDisk}>
            Reload from disk
          </button>
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onKeepDraft}>
            Keep my draft
          </button>
        </div>
      )}
      {props.liveNotice}
      {props.frontmatterWarning && (
        <div className="ws-notice-bar" role="status">
          <span className="ws-notice-text">{props.frontmatterWarning}</span>
        </div>
      )}
      {props.docError && (
        <div className="ws-error-bar" role="alert">
          <span className="ws-notice-text">{props.docError}</span>
          {props.docErrorAction && (
            <button type="button" className="ws-btn-primary ws-btn-sm" onClick={props.docErrorAction.run}>
              {props.docErrorAction.label}
            </button>
          )}
          {props.removedFilePath && (
            <button type="button" className="ws-btn-primary ws-btn-sm" disabled={props.savingDoc} onClick={props.onSaveRemovedFile}>
              Save again as {props.removedFilePath}
            </button>
          )}
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onDismissDocError}>
            Dismiss
          </button>
        </div>
      )}
    </>
  );
}

// The bars above the document: attention, a switch waiting on unsaved edits,
// a change on disk, the front-matter warning and the error bar.
import type { AttentionItem } from "../status/projection";
import type { PendingSwitch } from "./useDocumentSelection";

export interface DocumentBannersProps {
  attentionItems: readonly AttentionItem[];
  selectedSkillId: string | null;
  selectedFilePath: string;
  pendingSwitch: PendingSwitch | null;
  savingDoc: boolean;
  externalChangeAvailable: boolean;
  frontmatterWarning: string | null;
  docError: string | null;
  onSaveAndContinue: () => void;
  onDiscardPendingSwitch: () => void;
  onCancelPendingSwitch: () => void;
  onReloadFromDisk: () => void;
  onKeepDraft: () => void;
  onDismissDocError: () => void;
}

export function DocumentBanners(props: DocumentBannersProps) {
  const { attentionItems, selectedFilePath: path } = props;
  return (
    <>
      {attentionItems.length > 0 && (
        <div className="ws-notice-bar" role="status">
          <span className="ws-notice-text">{attentionItems[0].sentence}</span>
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
      {props.frontmatterWarning && (
        <div className="ws-notice-bar" role="status">
          <span className="ws-notice-text">{props.frontmatterWarning}</span>
        </div>
      )}
      {props.docError && (
        <div className="ws-error-bar" role="alert">
          <span className="ws-notice-text">{props.docError}</span>
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onDismissDocError}>
            Dismiss
          </button>
        </div>
      )}
    </>
  );
}

// The notice bars above the document: attention items, the unsaved-edits
// question, a change on disk, the error bar and the live room's notices.
import { ViewBoundary } from "../../shell/ViewBoundary";
import { LiveDocumentNotice } from "../../groups/LiveDocumentNotice";
import { DocumentBanners } from "../DocumentBanners";
import { GroupEditingOffer } from "../GroupEditingOffer";
import type { WorkspaceParts } from "./workspaceParts";

export function WorkspaceBanners({ ws }: { ws: WorkspaceParts }) {
  const { lifecycle, liveEdit, sync } = ws;
  const { selection, document: doc } = lifecycle;
  // The bars come and go inside a live region that is always there: a bar that brought its own
  // region with it was drawn but never read out.
  return (
    <div className="ws-banners" aria-live="polite">
      <ViewBoundary name="banners">
        <DocumentBanners
          snapshot={ws.data.snapshot}
          attentionItems={ws.data.projection?.attentionItems ?? []}
          selectedSkillId={selection.selectedSkillId}
          selectedFilePath={selection.selectedFilePath}
          pendingSwitch={selection.pendingSwitch}
          savingDoc={liveEdit.savingDoc}
          externalChangeAvailable={liveEdit.externalChangeAvailable}
          frontmatterWarning={liveEdit.view.frontmatterWarning}
          docError={doc.docError}
          removedFilePath={doc.removedFilePath}
          onSaveRemovedFile={() => void doc.saveRemovedFile()}
          keptDraftOffer={lifecycle.keptDrafts.keptDraftOffer}
          onRestoreKeptDraft={lifecycle.keptDrafts.restoreKeptDraft}
          onDiscardKeptDraft={lifecycle.keptDrafts.discardKeptDraft}
          onOpenConflict={ws.conflict.openConflict}
          onOpenPage={ws.chrome.openPage}
          onSaveAndContinue={() => void liveEdit.handleSave(selection.pendingSwitch)}
          onDiscardPendingSwitch={selection.discardPendingSwitch}
          onCancelPendingSwitch={selection.cancelPendingSwitch}
          onReloadFromDisk={doc.reloadFromDisk}
          onKeepDraft={doc.keepDraft}
          onDismissDocError={() => doc.setDocError(null)}
          docErrorAction={
            liveEdit.staleSaveError !== null && liveEdit.staleSaveError === doc.docError
              ? { label: "Refresh", run: liveEdit.refreshAfterStaleSave }
              : null
          }
          liveNotice={
            <>
              <LiveDocumentNotice notice={liveEdit.liveNotice} />
              {liveEdit.offersEditingGrant && (
                <GroupEditingOffer
                  waiting={sync.upgradingGrant}
                  onRequest={() => void sync.requestGrant("groupEditing")}
                  onCancel={() => void sync.cancelGrant()}
                />
              )}
            </>
          }
        />
      </ViewBoundary>
    </div>
  );
}

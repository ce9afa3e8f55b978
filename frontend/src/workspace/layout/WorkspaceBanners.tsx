// The notice bars above the document: attention items, the unsaved-edits
// question, a change on disk, the error bar and the live room's notices.
import { memo } from "react";
import { ViewBoundary } from "../../shell/ViewBoundary";
import { LiveDocumentNotice } from "../../groups/LiveDocumentNotice";
import { DocumentBanners } from "../DocumentBanners";
import { GroupEditingOffer } from "../GroupEditingOffer";
import { useChrome, useDocument, useSelection, useSync } from "./workspaceContexts";

export const WorkspaceBanners = memo(function WorkspaceBanners() {
  const { document: doc, liveEdit, keptDrafts } = useDocument();
  const { selection } = useSelection();
  const { data, sync, conflict } = useSync();
  const { chrome } = useChrome();
  // The bars come and go inside a live region that is always there: a bar that brought its own
  // region with it was drawn but never read out.
  return (
    <div className="ws-banners" aria-live="polite">
      <ViewBoundary name="banners">
        <DocumentBanners
          snapshot={data.snapshot}
          attentionItems={data.projection?.attentionItems ?? []}
          selectedSkillId={selection.selectedSkillId}
          selectedFilePath={selection.selectedFilePath}
          pendingSwitch={selection.pendingSwitch}
          savingDoc={liveEdit.savingDoc}
          externalChangeAvailable={liveEdit.externalChangeAvailable}
          frontmatterWarning={liveEdit.view.frontmatterWarning}
          docError={doc.docError}
          removedFilePath={doc.removedFilePath}
          onSaveRemovedFile={() => void doc.saveRemovedFile()}
          keptDraftOffer={keptDrafts.keptDraftOffer}
          onRestoreKeptDraft={keptDrafts.restoreKeptDraft}
          onDiscardKeptDraft={keptDrafts.discardKeptDraft}
          onOpenConflict={conflict.openConflict}
          onOpenPage={chrome.openPage}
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
});

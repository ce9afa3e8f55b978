// The main area: the page the active view names, else the open document in
// the editor pane, or what stands in for it (loading, no engine, no skills),
// with the veil over it while a folder is dragged over the window.
import { memo } from "react";
import type { ReactNode } from "react";
import { ViewBoundary } from "../../shell/ViewBoundary";
import { errorText } from "../../shell/errors";
import { FolderIcon } from "../../status/icons";
import { EditorPane } from "../../library/EditorPane";
import { DocumentSkeleton, EmptyLibrary, EngineUnavailable } from "../MainStates";
import { AddSkillWizard, DevicesPage, HistoryView, RemovedSkillsPage, SettingsView, SyncAccountPage } from "../lazyViews";
import { useChrome, useCommands, useDocument, useNotices, usePages, useSelection, useSync } from "./workspaceContexts";

/** The page the active view names, or the open document and what stands in for it. */
function MainPage(): ReactNode {
  const { bridge, chrome, prefs, isMac, showNotice, flashSaveFeedback } = useChrome();
  const { data, sync, conflict } = useSync();
  const { updates } = useNotices();
  const { selection } = useSelection();
  const { document: doc, liveEdit, reloadAfterChange } = useDocument();
  const { commands, onRestored } = useCommands();
  const { addSkill, groupViews, welcome } = usePages();
  const { activeView, openPage } = chrome;
  const { run } = commands;
  // The open document as the history page takes it: where it is, its draft, and how to load or leave it.
  const { selectedFilePath, requestDocument } = selection;
  const { draftText, loadedKey } = liveEdit.view;
  const openDocument = { selectedFilePath, requestDocument, draftText, loadedKey };
  switch (activeView.kind) {
    case "add-skill":
      return <AddSkillWizard {...addSkill.wizardProps(activeView.step)} />;
    case "removed":
      return <RemovedSkillsPage bridge={bridge} onRestored={(id) => void onRestored(id)} />;
    case "sync":
      return (
        <SyncAccountPage
          snapshot={data.snapshot}
          projection={data.projection}
          syncing={sync.syncing}
          signingIn={sync.signingIn}
          updatingLaunch={sync.updatingLaunch}
          onSyncNow={() => void sync.syncNow()}
          onPause={() => void sync.pauseSync()}
          onResume={() => void sync.resumeSync()}
          onSignIn={() => void sync.signIn()}
          onCancelSignIn={() => void sync.cancelSignIn()}
          onSignOut={() => void sync.signOut()}
          onToggleBackgroundSync={(enabled) => void sync.toggleBackgroundSync(enabled)}
          onReviewConflict={conflict.reviewConflict}
          onOpenDevicesHub={() => openPage({ kind: "devices" })}
          onOpenGroups={() => openPage({ kind: "groups" })}
          onOpenExternal={(url) => void bridge.openExternalUrl(url).catch((failure) => doc.setDocError(errorText(failure)))}
        />
      );
    case "history":
      return (
        <HistoryView
          bridge={bridge}
          skillId={activeView.skillId}
          librarySkills={data.librarySkills}
          selectedSkill={data.selectedSkill}
          {...openDocument}
          isMac={isMac}
          showToast={flashSaveFeedback}
          refreshSnapshot={data.refreshSnapshot}
          reloadAfterChange={reloadAfterChange}
          goBack={() => run("view.back")}
          groupContextFor={liveEdit.groupHistoryContext}
          refreshRoom={liveEdit.live.refreshRoom}
        />
      );
    case "settings":
      return (
        <SettingsView
          bridge={bridge}
          snapshot={data.snapshot}
          projection={data.projection}
          updates={updates}
          pendingCheckUpdates={commands.settingsRequest.pendingCheckUpdates}
          onCheckUpdatesHandled={commands.settingsRequest.clearPendingCheckUpdates}
          preferences={{
            theme: prefs.theme,
            fontSize: prefs.fontSize,
            readingWidth: prefs.readingWidth,
            focusMode: prefs.focusMode,
            onThemeChange: prefs.setTheme,
            onAdjustFontSize: prefs.adjustFontSize,
            onReadingWidthChange: prefs.changeReadingWidth,
            onToggleFocusMode: prefs.toggleFocusMode,
          }}
          showNotice={showNotice}
          refreshSnapshot={data.refreshSnapshot}
          onSelectSkill={selection.onSelectSkill}
          openGroup={(groupId) => openPage({ kind: "group", groupId })}
          openGroups={() => openPage({ kind: "groups" })}
          openRemoved={() => openPage({ kind: "removed" })}
          showEditor={chrome.showEditor}
          openWelcome={() => welcome.openWelcome("story")}
        />
      );
    case "devices":
      return <DevicesPage signedIn={data.signedIn} bridge={bridge} />;
  }
  if (groupViews.page) return groupViews.page;
  // The other pages come with their own views.
  if (activeView.kind !== "editor" && !(activeView.kind === "group" && !activeView.groupId)) return null;
  if (data.loading) return <DocumentSkeleton />;
  if (data.unavailable) {
    return (
      <EngineUnavailable
        message={data.snapshot?.hostError || data.initialLoadError || "Start the Corvane engine to browse and edit skills."}
        onRetry={data.retry}
      />
    );
  }
  if (data.selectedSkill) return <OpenDocument />;
  if (data.librarySkills.length === 0) return <EmptyLibrary onNewSkill={() => run("skill.new")} />;
  return null;
}

/** The open document in the editor pane; kept apart so that what it does not read leaves it be. */
const OpenDocument = memo(function OpenDocument() {
  const { editorRef, isMac, prefs } = useChrome();
  const { data, sync } = useSync();
  const { document: doc, liveEdit, groupCollision } = useDocument();
  const { commands, actions } = useCommands();
  const { run } = commands;
  return (
    <EditorPane
      editorRef={editorRef}
      isMac={isMac}
      selectedSkill={data.selectedSkill!}
      view={liveEdit.view}
      readingWidth={prefs.readingWidth}
      agents={data.snapshot?.library?.agentCatalog ?? []}
      projection={data.projection}
      savingAgent={sync.savingAgent}
      groupCollision={groupCollision}
      collaboration={liveEdit.collaboration}
      liveConnecting={liveEdit.liveConnecting}
      fontSize={prefs.fontSize}
      focusMode={prefs.focusMode}
      onUpdateFrontmatter={liveEdit.onUpdateFrontmatter}
      onSwitchToGroupVersion={actions.switchToGroupVersion}
      onRenamePersonalSkill={actions.renamePersonalSkill}
      onToggleActive={() => run("skill.toggleActive")}
      onToggleAgent={sync.toggleAgent}
      onImageDimensions={doc.setImageDimensions}
      onToggleCheckerboard={doc.toggleCheckerboard}
      onRevealFolder={(folder) => run("folder.reveal", folder)}
      onCloseCodePreview={() => doc.setCodePreviewOpen(false)}
      onEditorChange={liveEdit.onEditorChange}
      onSave={() => run("editor.save")}
      onOpenLink={doc.onOpenLink}
      resolveImageSrc={doc.resolveImageSrc}
      onRetryLoad={doc.reloadFromDisk}
    />
  );
});

export const MainArea = memo(function MainArea() {
  const { chrome, drops } = useChrome();
  const { activeView, mainRef } = chrome;
  const { selection } = useSelection();
  const { data } = useSync();
  const { liveEdit } = useDocument();
  const inEditor = activeView.kind === "editor";
  const canvasClass = [
    "ws-canvas-scroll",
    (activeView.kind === "history" || activeView.kind === "add-skill") && "ws-canvas-scroll--flush",
    inEditor && data.selectedSkill && liveEdit.view.editorMode === "code" && "ws-canvas-scroll--code",
  ]
    .filter(Boolean)
    .join(" ");
  // A page drawn afresh after a fault when the view or the open document changes.
  const mainViewKey = `${JSON.stringify(activeView)}|${selection.selectedSkillId ?? ""}|${selection.selectedFilePath}`;
  return (
    <div className="ws-workspace-body">
      <main ref={mainRef} className={canvasClass}>
        {/* Each page, and the editor pane of each document, fails on its own. */}
        <ViewBoundary name={inEditor ? "editor pane" : `${activeView.kind} page`} resetKey={mainViewKey}>
          <MainPage />
        </ViewBoundary>
      </main>
      {drops.hover.folderDragVeil && (
        <div className="ws-window-drop-veil" role="status" aria-live="polite">
          <FolderIcon open size={28} />
          <strong>Drop folder to import skills</strong>
          <span>Preview every skill inside and choose Personal library or a Private/Public group.</span>
        </div>
      )}
    </div>
  );
});

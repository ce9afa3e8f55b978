// The main area: the page the active view names, else the open document in
// the editor pane, or what stands in for it (loading, no engine, no skills),
// with the veil over it while a folder is dragged over the window.
import type { ReactNode } from "react";
import { ViewBoundary } from "../../shell/ViewBoundary";
import { errorText } from "../../shell/errors";
import { FolderIcon } from "../../status/icons";
import { EditorPane } from "../../library/EditorPane";
import { DocumentSkeleton, EmptyLibrary, EngineUnavailable } from "../MainStates";
import { AddSkillWizard, DevicesPage, HistoryView, RemovedSkillsPage, SettingsView, SyncAccountPage } from "../lazyViews";
import type { WorkspaceParts } from "./workspaceParts";

/** The open document as the history page takes it: where it is, its draft, and how to load or leave it. */
function openDocumentOf({ lifecycle, liveEdit }: WorkspaceParts) {
  const { selectedFilePath, requestDocument } = lifecycle.selection;
  const { draftText, loadedKey } = liveEdit.view;
  return { selectedFilePath, requestDocument, draftText, loadedKey };
}

function pageOf(ws: WorkspaceParts): ReactNode {
  const { bridge, chrome, data, lifecycle, liveEdit, sync, prefs, commands } = ws;
  const { activeView, openPage } = chrome;
  const { selection, document: doc } = lifecycle;
  const { run } = commands;
  switch (activeView.kind) {
    case "add-skill":
      return <AddSkillWizard {...ws.addSkill.wizardProps(activeView.step)} />;
    case "removed":
      return <RemovedSkillsPage bridge={bridge} onRestored={(id) => void ws.onRestored(id)} />;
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
          onReviewConflict={ws.conflict.reviewConflict}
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
          {...openDocumentOf(ws)}
          isMac={ws.isMac}
          showToast={ws.flashSaveFeedback}
          refreshSnapshot={data.refreshSnapshot}
          reloadAfterChange={lifecycle.reloadAfterChange}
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
          updates={ws.updates}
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
          showNotice={ws.toasts.showNotice}
          refreshSnapshot={data.refreshSnapshot}
          onSelectSkill={selection.onSelectSkill}
          openGroup={(groupId) => openPage({ kind: "group", groupId })}
          openGroups={() => openPage({ kind: "groups" })}
          openRemoved={() => openPage({ kind: "removed" })}
          showEditor={chrome.showEditor}
          openWelcome={() => ws.welcome.openWelcome("story")}
        />
      );
    case "devices":
      return <DevicesPage signedIn={data.signedIn} bridge={bridge} />;
  }
  if (ws.groupViews.page) return ws.groupViews.page;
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
  if (data.selectedSkill) return openDocument(ws);
  if (data.librarySkills.length === 0) return <EmptyLibrary onNewSkill={() => run("skill.new")} />;
  return null;
}

function openDocument(ws: WorkspaceParts): ReactNode {
  const { data, liveEdit, sync, actions, lifecycle } = ws;
  const { document: doc } = lifecycle;
  const { run } = ws.commands;
  return (
    <EditorPane
      editorRef={ws.editorRef}
      isMac={ws.isMac}
      selectedSkill={data.selectedSkill!}
      view={liveEdit.view}
      readingWidth={ws.prefs.readingWidth}
      agents={data.snapshot?.library?.agentCatalog ?? []}
      projection={data.projection}
      savingAgent={sync.savingAgent}
      groupCollision={ws.groupCollision}
      collaboration={liveEdit.collaboration}
      liveConnecting={liveEdit.liveConnecting}
      fontSize={ws.prefs.fontSize}
      focusMode={ws.prefs.focusMode}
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
}

export function MainArea({ ws }: { ws: WorkspaceParts }) {
  const { activeView, mainRef } = ws.chrome;
  const { selection } = ws.lifecycle;
  const inEditor = activeView.kind === "editor";
  const canvasClass = [
    "ws-canvas-scroll",
    (activeView.kind === "history" || activeView.kind === "add-skill") && "ws-canvas-scroll--flush",
    inEditor && ws.data.selectedSkill && ws.liveEdit.view.editorMode === "code" && "ws-canvas-scroll--code",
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
          {pageOf(ws)}
        </ViewBoundary>
      </main>
      {ws.drops.hover.folderDragVeil && (
        <div className="ws-window-drop-veil" role="status" aria-live="polite">
          <FolderIcon open size={28} />
          <strong>Drop folder to import skills</strong>
          <span>Preview every skill inside and choose Personal library or a Private/Public group.</span>
        </div>
      )}
    </div>
  );
}

// The status bar as the workspace shows it: sync state, the open document's
// counts, the toast, the update offer and the appearance popover.
import { memo } from "react";
import { ViewBoundary } from "../../shell/ViewBoundary";
import { StatusBar } from "../StatusBar";
import { useChrome, useCommands, useDocument, useSelection, useNotices, useSync } from "./workspaceContexts";

export const WorkspaceStatusBar = memo(function WorkspaceStatusBar() {
  const { bridge, chrome, prefs } = useChrome();
  const { data, sync } = useSync();
  const { liveEdit } = useDocument();
  const { selection } = useSelection();
  const { run } = useCommands().commands;
  const toast = useNotices();
  const { view } = liveEdit;
  return (
    <ViewBoundary name="status bar">
      <StatusBar
        isInitialLoading={data.loading}
        initialLoadError={data.initialLoadError}
        isPreview={bridge.isPreview}
        syncing={sync.syncing}
        runtimeSwitching={data.runtimeSwitching}
        projection={data.projection}
        editorActive={chrome.activeView.kind === "editor"}
        selectedSkill={data.selectedSkill}
        selectedFilePath={selection.selectedFilePath}
        binaryFileNotice={view.binaryFileNotice}
        editorMode={view.editorMode}
        draftText={view.draftText}
        wordCount={view.wordCount}
        tokenCount={view.tokenCount}
        partialDocument={view.partialNotice !== null}
        availableUpdate={toast.updates.availableUpdate}
        notice={toast.notice}
        onDismissNotice={toast.dismissNotice}
        onPauseNotice={toast.pauseNotice}
        onResumeNotice={toast.resumeNotice}
        focusMode={prefs.focusMode}
        appearanceOpen={prefs.appearanceOpen}
        theme={prefs.theme}
        fontSize={prefs.fontSize}
        readingWidth={prefs.readingWidth}
        onToggleSyncView={() => run("syncView.toggle")}
        onOpenSettings={() => run("view.open", { kind: "settings" })}
        onDisableFocusMode={prefs.disableFocusMode}
        onToggleAppearance={prefs.toggleAppearance}
        onCloseAppearance={prefs.closeAppearance}
        onThemeChange={prefs.setTheme}
        onAdjustFontSize={prefs.adjustFontSize}
        onReadingWidthChange={prefs.changeReadingWidth}
        onToggleFocusMode={() => run("focus.toggle")}
      />
    </ViewBoundary>
  );
});

// The status bar as the workspace shows it: sync state, the open document's
// counts, the toast, the update offer and the appearance popover.
import { ViewBoundary } from "../../shell/ViewBoundary";
import { StatusBar } from "../StatusBar";
import type { WorkspaceParts } from "./workspaceParts";

export function WorkspaceStatusBar({ ws }: { ws: WorkspaceParts }) {
  const { data, liveEdit, prefs, toasts, lifecycle } = ws;
  const { view } = liveEdit;
  const { run } = ws.commands;
  return (
    <ViewBoundary name="status bar">
      <StatusBar
        isInitialLoading={data.loading}
        initialLoadError={data.initialLoadError}
        isPreview={ws.bridge.isPreview}
        syncing={ws.sync.syncing}
        runtimeSwitching={data.runtimeSwitching}
        projection={data.projection}
        editorActive={ws.chrome.activeView.kind === "editor"}
        selectedSkill={data.selectedSkill}
        selectedFilePath={lifecycle.selection.selectedFilePath}
        binaryFileNotice={view.binaryFileNotice}
        editorMode={view.editorMode}
        draftText={view.draftText}
        wordCount={view.wordCount}
        tokenCount={view.tokenCount}
        partialDocument={view.partialNotice !== null}
        availableUpdate={ws.updates.availableUpdate}
        notice={toasts.notice}
        onDismissNotice={toasts.dismissNotice}
        onPauseNotice={toasts.pauseNotice}
        onResumeNotice={toasts.resumeNotice}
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
}

// The top bar as the workspace shows it: where the user is and where the
// history leads, the open document's buttons and the skill actions menu.
import { memo } from "react";
import { ViewBoundary } from "../../shell/ViewBoundary";
import { LivePresence } from "../../groups/LivePresence";
import { TopBar } from "../TopBar";
import { topBarOffers } from "../commands/menuEntries";
import { canGoBack, canGoForward } from "../navigationHistory";
import { derivedGroupName, viewLabel } from "../viewLabels";
import type { ViewLabelContext } from "../viewLabels";
import type { WorkspaceView } from "../workspaceView";
import { useChrome, useCommands, useDocument, usePages, useSelection, useSync } from "./workspaceContexts";
import type { PageParts, SyncParts } from "./workspaceContexts";

function labelContext(
  activeView: WorkspaceView,
  data: SyncParts["data"],
  addSkill: PageParts["addSkill"],
): ViewLabelContext {
  const { librarySkills, selectedSkill } = data;
  const shownGroupId = activeView.kind === "group" ? activeView.groupId : null;
  return {
    skills: librarySkills,
    selectedSkill,
    followedGroups: data.snapshot?.follows?.groups ?? [],
    shownGroup: shownGroupId !== null ? { groupId: shownGroupId, name: derivedGroupName(shownGroupId, librarySkills) } : null,
    addSkill: addSkill.labelSource,
  };
}

export const WorkspaceTopBar = memo(function WorkspaceTopBar() {
  const { chrome, isMac } = useChrome();
  const { data } = useSync();
  const { liveEdit, document: doc } = useDocument();
  const { selection, nav } = useSelection();
  const { commands, actionsMenu } = useCommands();
  const { addSkill } = usePages();
  const { run } = commands;
  const { view } = liveEdit;
  const { navHistory } = nav;
  const { selectedSkill, signedIn } = data;
  const labels = labelContext(chrome.activeView, data, addSkill);
  // What the bar reads of the open document, under the names the view gives it.
  const { readOnly, dirty, isMarkdown, binaryFileNotice, codePreviewOpen } = view;
  const documentState = { readOnly, dirty, isMarkdown, binaryFileNotice, codePreviewOpen };
  const next = navHistory.entries[navHistory.index + 1];
  const offers = selectedSkill ? topBarOffers(selectedSkill, view.readOnly, signedIn) : { canEnroll: false, canRemove: false };
  const { canEnroll: canEnrollSelected, canRemove: canRemoveSelected } = offers;
  const { open: actionsMenuOpen, ref: actionsMenuRef, toggle: onToggleActionsMenu } = actionsMenu;
  return (
    <ViewBoundary name="top bar">
      <TopBar
        isMac={isMac}
        activeView={chrome.activeView}
        selectedSkill={selectedSkill}
        selectedFilePath={selection.selectedFilePath}
        hasNavBack={canGoBack(navHistory)}
        hasNavForward={canGoForward(navHistory)}
        backLabel={viewLabel(navHistory.entries[navHistory.index - 1] ?? { kind: "editor" }, labels, "entry")}
        forwardLabel={next ? viewLabel(next, labels, "entry") : ""}
        sidebarOpen={chrome.sidebarOpen}
        currentPageLabel={viewLabel(chrome.activeView, labels, "page")}
        {...documentState}
        savingDoc={liveEdit.savingDoc}
        markdownMode={doc.markdownMode}
        signedIn={signedIn}
        {...{ canEnrollSelected, canRemoveSelected, actionsMenuOpen, actionsMenuRef, onToggleActionsMenu }}
        runCommand={run}
        onGoBack={() => run("view.back")}
        onNavigate={(direction) => run(direction === "back" ? "nav.back" : "nav.forward")}
        onOpenPalette={chrome.openPalette}
        onSave={() => run("editor.save")}
        onMarkdownModeChange={doc.setMarkdownMode}
        onToggleCodePreview={() => doc.setCodePreviewOpen((open) => !open)}
        onCopyFile={() => run("editor.copyFile")}
        livePresence={
          liveEdit.showPresence ? <LivePresence connectionState={liveEdit.connectionState} people={liveEdit.live.othersInFile} /> : null
        }
      />
    </ViewBoundary>
  );
});

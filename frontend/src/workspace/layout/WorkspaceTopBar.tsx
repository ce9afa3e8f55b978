// The top bar as the workspace shows it: where the user is and where the
// history leads, the open document's buttons and the skill actions menu.
import { ViewBoundary } from "../../shell/ViewBoundary";
import { LivePresence } from "../../groups/LivePresence";
import { TopBar } from "../TopBar";
import { topBarOffers } from "../commands/menuEntries";
import { canGoBack, canGoForward } from "../navigationHistory";
import { derivedGroupName, viewLabel } from "../viewLabels";
import type { ViewLabelContext } from "../viewLabels";
import type { WorkspaceParts } from "./workspaceParts";

function labelContext(ws: WorkspaceParts): ViewLabelContext {
  const { activeView } = ws.chrome;
  const { librarySkills, selectedSkill } = ws.data;
  const shownGroupId = activeView.kind === "group" ? activeView.groupId : null;
  return {
    skills: librarySkills,
    selectedSkill,
    followedGroups: ws.data.snapshot?.follows?.groups ?? [],
    shownGroup: shownGroupId !== null ? { groupId: shownGroupId, name: derivedGroupName(shownGroupId, librarySkills) } : null,
    addSkill: ws.addSkill.labelSource,
  };
}

export function WorkspaceTopBar({ ws }: { ws: WorkspaceParts }) {
  const { chrome, data, liveEdit, lifecycle, actionsMenu } = ws;
  const { run } = ws.commands;
  const { view } = liveEdit;
  const { document: doc } = lifecycle;
  const { navHistory } = ws.nav;
  const { selectedSkill, signedIn } = data;
  const labels = labelContext(ws);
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
        isMac={ws.isMac}
        activeView={chrome.activeView}
        selectedSkill={selectedSkill}
        selectedFilePath={lifecycle.selection.selectedFilePath}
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
}

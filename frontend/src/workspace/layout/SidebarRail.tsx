// The sidebar's place in the shell: the pin that shows and hides it, the rail
// that slides, and the separator that resizes it.
import { memo } from "react";
import { keyHint } from "../../shell/keyHints";
import { sidebarWidthRange } from "../../shell/preferences";
import { ViewBoundary } from "../../shell/ViewBoundary";
import { SidebarIcon } from "../../status/icons";
import { Sidebar } from "../Sidebar";
import { useChrome, useCommands, useDocument, useSelection, useSync } from "./workspaceContexts";

export const SidebarRail = memo(function SidebarRail() {
  const { chrome, sidebar, drops, isMac } = useChrome();
  const { commands } = useCommands();
  const { selection } = useSelection();
  const { document, liveEdit } = useDocument();
  const { data, sync } = useSync();
  const { run } = commands;
  const { activeView, sidebarOpen } = chrome;
  const label = sidebarOpen ? "Hide sidebar" : "Show sidebar";
  return (
    <>
      <button
        type="button"
        className="ws-icon-btn ws-sidebar-pin"
        title={keyHint(`${label} (⌘\\)`, isMac)}
        aria-label={label}
        aria-pressed={sidebarOpen}
        onClick={() => run("sidebar.toggle")}
      >
        <SidebarIcon />
      </button>
      <div
        className={[
          "ws-sidebar-rail",
          sidebarOpen ? "ws-sidebar-rail--open" : "ws-sidebar-rail--closed",
          sidebar.sidebarResizing && "ws-sidebar-rail--resizing",
        ]
          .filter(Boolean)
          .join(" ")}
        aria-hidden={!sidebarOpen}
        inert={!sidebarOpen}
      >
        <ViewBoundary name="sidebar">
          <Sidebar
            snapshot={data.librarySnapshot}
            loading={data.loading}
            selectedSkillId={selection.selectedSkillId}
            selectedFilePath={selection.selectedFilePath}
            editorActive={activeView.kind === "editor"}
            activeGroupId={activeView.kind === "group" ? activeView.groupId : null}
            settingsActive={activeView.kind === "settings"}
            openSkillFiles={document.openSkillFiles}
            dirty={liveEdit.view.dirty}
            livePeersByFile={liveEdit.peersByFile}
            onSelectSkill={selection.onSelectSkill}
            onSelectFile={selection.onSelectFile}
            onContextMenuSkill={commands.menus.openSkillMenu}
            onContextMenuFile={commands.menus.openFileMenu}
            onContextMenuFolder={commands.menus.openFolderMenu}
            onContextMenuGroup={commands.menus.openGroupMenu}
            onIncludeCloudSkill={(entry) => void sync.includeCloudSkill(entry.skillId)}
            onNewSkill={() => run("skill.new")}
            onOpenSettings={() => run("settings.toggle")}
            canDropOnSkill={drops.canDropOnSkill}
            activeDropGroupId={drops.hover.dropHoverGroupId}
            activeNativeDropKey={drops.hover.nativeFileDropKey}
            onOpenPalette={chrome.openPalette}
          />
        </ViewBoundary>
      </div>
      {sidebarOpen && (
        <div
          className={sidebar.sidebarResizing ? "ws-sidebar-resizer ws-sidebar-resizer--active" : "ws-sidebar-resizer"}
          role="separator"
          aria-orientation="vertical"
          aria-label="Resize sidebar"
          aria-valuemin={sidebarWidthRange.min}
          aria-valuemax={sidebarWidthRange.max}
          aria-valuenow={sidebar.sidebarWidth}
          tabIndex={0}
          title="Drag to resize sidebar · Double-click to reset"
          onPointerDown={sidebar.handleSidebarResizeStart}
          onDoubleClick={sidebar.handleSidebarResizeReset}
          onKeyDown={sidebar.handleSidebarResizeKeyDown}
        />
      )}
    </>
  );
});

// What opens over the workspace, each failing on its own: the prompt, the
// delete and remove confirmations, the right-click menu, the welcome, the
// sync dialogs, the share sheet and the command palette.
import { useEffect } from "react";
import type { AgentCatalogEntry } from "../../shell/snapshot";
import { ViewBoundary } from "../../shell/ViewBoundary";
import { CommandPalette, ContextMenu, DeleteConfirmations, PromptDialog, WelcomeFlow, preloadOverlays } from "../lazyViews";
import { promptDialogConfig } from "../commands/prompts";
import { SyncDialogs } from "../SyncDialogs";
import type { WorkspaceParts } from "./workspaceParts";

const emptyAgents: readonly AgentCatalogEntry[] = [];

export function WorkspaceOverlays({ ws }: { ws: WorkspaceParts }) {
  const { actions, commands, conflict, sync, data, lifecycle, chrome } = ws;
  const { menus } = commands;
  // The overlays that open on a key load as soon as the workspace has drawn, beside its data, so
  // that they are there to take the keys typed right after the key that opens them.
  useEffect(preloadOverlays, []);
  const prompt = actions.promptKind
    ? promptDialogConfig(actions.promptKind, actions.targetSkill?.name ?? null, actions.promptPrefix)
    : null;
  return (
    <>
      <ViewBoundary name="prompt dialog" overlay resetKey={actions.promptKind}>
        <PromptDialog
          open={prompt !== null}
          title={prompt?.title ?? ""}
          description={prompt?.description}
          label={prompt?.label ?? ""}
          placeholder={prompt?.placeholder}
          initialValue={prompt?.initialValue}
          submitLabel={prompt?.submitLabel ?? ""}
          folderName={prompt?.folderName}
          busy={actions.promptBusy}
          error={actions.promptError}
          onSubmit={(value) => void actions.submitPrompt(value)}
          onClose={actions.closePrompt}
        />
      </ViewBoundary>
      <ViewBoundary name="delete confirmation" overlay resetKey={`${actions.pendingDeleteEntry?.path ?? ""}:${actions.confirmRemoveOpen}`}>
        <DeleteConfirmations
          pendingDeleteEntry={actions.pendingDeleteEntry}
          deletingEntry={actions.deletingEntry}
          onCancelDeleteEntry={actions.cancelDelete}
          onConfirmDeleteEntry={() => void actions.onConfirmDeleteEntry()}
          confirmRemoveOpen={actions.confirmRemoveOpen}
          actionSkill={actions.targetSkill}
          removingSkill={actions.removingSkill}
          onCancelRemoveSkill={actions.cancelRemove}
          onConfirmRemoveSkill={() => void actions.onConfirmRemoveSkill()}
        />
      </ViewBoundary>
      <ViewBoundary name="context menu" overlay resetKey={menus.menu}>
        <ContextMenu menu={menus.menu} onClose={menus.closeMenu} />
      </ViewBoundary>
      <ViewBoundary name="welcome" overlay resetKey={ws.welcome.flowProps.open}>
        <WelcomeFlow {...ws.welcome.flowProps} />
      </ViewBoundary>
      <ViewBoundary name="sync dialogs" overlay resetKey={`${conflict.conflictSkillId}:${sync.enrollReview === null}`}>
        <SyncDialogs
          bridge={ws.bridge}
          conflictSkillId={conflict.conflictSkillId}
          librarySkills={data.librarySkills}
          selectedSkill={data.selectedSkill}
          selectedFilePath={lifecycle.selection.selectedFilePath}
          draftText={ws.liveEdit.view.draftText}
          loadedKey={ws.liveEdit.view.loadedKey}
          sync={sync}
          onConflictResolved={(message) => void ws.onConflictResolved(message)}
          onCloseConflict={conflict.closeConflict}
        />
      </ViewBoundary>
      <ViewBoundary name="share sheet" overlay resetKey={ws.share.shareSheet}>
        {ws.groupViews.shareSheet}
      </ViewBoundary>
      <ViewBoundary name="command palette" overlay resetKey={chrome.paletteOpen}>
        <CommandPalette
          open={chrome.paletteOpen}
          skills={data.librarySkills}
          followedGroups={data.followedGroups}
          agents={data.snapshot?.library?.agentCatalog ?? emptyAgents}
          commands={commands.paletteCommands}
          onSelectSkill={lifecycle.selection.onSelectSkill}
          onClose={chrome.closePalette}
        />
      </ViewBoundary>
    </>
  );
}

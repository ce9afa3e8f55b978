// What opens over the workspace, each failing on its own: the prompt, the
// delete and remove confirmations, the right-click menu, the welcome, the
// sync dialogs, the share sheet and the command palette.
import { memo, useEffect } from "react";
import type { AgentCatalogEntry } from "../../shell/snapshot";
import { ViewBoundary } from "../../shell/ViewBoundary";
import { CommandPalette, ContextMenu, DeleteConfirmations, PromptDialog, WelcomeFlow, preloadOverlays } from "../lazyViews";
import { promptDialogConfig } from "../commands/prompts";
import { SyncDialogs } from "../SyncDialogs";
import { useChrome, useCommands, useDocument, usePages, useSelection, useSync } from "./workspaceContexts";

const emptyAgents: readonly AgentCatalogEntry[] = [];

export const WorkspaceOverlays = memo(function WorkspaceOverlays() {
  const { actions, commands, share, onConflictResolved } = useCommands();
  const { data, sync, conflict } = useSync();
  const { bridge, chrome } = useChrome();
  const { selection } = useSelection();
  const { liveEdit } = useDocument();
  const { groupViews, welcome } = usePages();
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
      <ViewBoundary name="welcome" overlay resetKey={welcome.flowProps.open}>
        <WelcomeFlow {...welcome.flowProps} />
      </ViewBoundary>
      <ViewBoundary name="sync dialogs" overlay resetKey={`${conflict.conflictSkillId}:${sync.enrollReview === null}`}>
        <SyncDialogs
          bridge={bridge}
          conflictSkillId={conflict.conflictSkillId}
          librarySkills={data.librarySkills}
          selectedSkill={data.selectedSkill}
          selectedFilePath={selection.selectedFilePath}
          draftText={liveEdit.view.draftText}
          loadedKey={liveEdit.view.loadedKey}
          sync={sync}
          onConflictResolved={(message) => void onConflictResolved(message)}
          onCloseConflict={conflict.closeConflict}
        />
      </ViewBoundary>
      <ViewBoundary name="share sheet" overlay resetKey={share.shareSheet}>
        {groupViews.shareSheet}
      </ViewBoundary>
      <ViewBoundary name="command palette" overlay resetKey={chrome.paletteOpen}>
        <CommandPalette
          open={chrome.paletteOpen}
          skills={data.librarySkills}
          followedGroups={data.followedGroups}
          agents={data.snapshot?.library?.agentCatalog ?? emptyAgents}
          commands={commands.paletteCommands}
          onSelectSkill={selection.onSelectSkill}
          onClose={chrome.closePalette}
        />
      </ViewBoundary>
    </>
  );
});

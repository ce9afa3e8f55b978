// The workspace's side of live group editing: runs the session of the open
// group file and lays its rules over the open document. The document becomes
// editable once the room's shared text is synced, the editor is bound to it,
// the draft follows every change of it, dirtiness comes from the room's state,
// saving goes through the group write, and the file actions and drops on the
// open group skill write through the session. It also gives what the top bar,
// the banners and the sidebar show of the room.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import type { LibrarySkill, Snapshot } from "../../shell/snapshot";
import { errorText } from "../../shell/errors";
import { useLatest } from "../../shell/useBridge";
import { documentDirtyState } from "../../library/documentDirtyState";
import type { DocumentView } from "../../library/documentView";
import { setFrontmatterKey } from "../../library/frontmatter";
import type { Collaboration } from "../../library/editor";
import type { PendingSwitch } from "./switches";
import type { ToastOptions } from "../useToasts";
import type { SidebarPeer } from "../Sidebar";
import type { GroupFileStore } from "../dropFiles";
import { applyMinimalSplice, isLiveFilePath, personColour } from "../../groups/liveProtocol";
import type { LiveConnectionState, LiveSharedDoc } from "../../groups/liveRoom";
import { groupSkillContext, roleChangeNotice, shouldShowLiveConnecting } from "../../groups/liveSession";
import type { LiveMeta, SeenRole } from "../../groups/liveSession";
import { useLiveGroupFile } from "../../groups/useLiveGroupFile";
import { liveRoomCode } from "../liveRoomLoader";
import {
  addGroupFile,
  isStaleBaseFailure,
  liveSaveContent,
  noLongerPermitted,
  removeGroupFile,
  renameGroupFile,
  renameNeedsLiveSkill,
  sessionNotReady,
  storeGroupFiles,
  syncAfterWrite,
} from "../../groups/liveGroupWrites";
import type { LiveGroupFileActions, LiveWriteContext } from "../../groups/liveGroupWrites";
import type { LiveNotice } from "../../groups/LiveDocumentNotice";
import { grantScopes } from "../../account/accountState";

/** What the hook needs of the open document (`useDocumentLifecycle`). */
export interface LiveDocumentAccess {
  view: DocumentView;
  savingDoc: boolean;
  setDraftText: (text: string) => void;
  setSavedText: (text: string) => void;
  setDocError: (message: string | null) => void;
  handleSave: (target?: PendingSwitch | null) => Promise<boolean>;
  onEditorChange: (text: string) => void;
  onUpdateFrontmatter: (key: string, value: string) => void;
  /** The open file changed on disk since it was read, and the draft differs. */
  externalChangeAvailable: boolean;
  /** Tells the document whether it is bound to a room's shared text, which a change on disk does not replace. */
  bindRoom: (bound: boolean) => void;
}

export interface LiveWorkspaceOptions {
  bridge: Bridge;
  snapshot: Snapshot | null;
  selectedSkill: LibrarySkill | null;
  selectedFilePath: string;
  editorActive: boolean;
  document: LiveDocumentAccess;
  applyPendingSwitch: (target: PendingSwitch) => void;
  showNotice: (options: ToastOptions) => unknown;
  /** Set to whether leaving the open document asks first. */
  confirmLeave: { current: boolean };
}

export interface GroupHistoryContext {
  groupId: string;
  skillId: string;
  filePath: string;
  canEdit: boolean;
  expectedRevisionId: string | null;
  expectedVisibility: string | null;
}

export function useLiveWorkspace(options: LiveWorkspaceOptions) {
  const { bridge, snapshot, selectedSkill, selectedFilePath, document: doc } = options;
  const baseView = doc.view;
  const group = useMemo(() => groupSkillContext(selectedSkill, snapshot), [selectedSkill, snapshot]);
  const startSync = useCallback(() => void syncAfterWrite(bridge), [bridge]);

  const live = useLiveGroupFile({
    bridge,
    issuer: snapshot?.issuer ?? snapshot?.status?.host?.issuer ?? null,
    signedIn: snapshot?.status?.account?.signedIn === true,
    hasGroupsLive: snapshot?.capabilities?.includes("groups.live") === true,
    editorActive: options.editorActive,
    groupId: group?.groupId ?? null,
    skillId: group?.skillId ?? null,
    filePath: selectedFilePath,
    // Until the selected file has loaded it is not known to have text: no ticket yet. A file
    // read only in part is never shared: the room would take its first part for the whole.
    binary: baseView.binaryFileNotice || baseView.loadedKey === null || baseView.partialNotice !== null,
    repositoryLinked: group?.repositoryLinked ?? false,
    accountScopes: snapshot?.status?.account?.scopes ?? null,
    groupRole: group?.role ?? null,
    onRoomChanged: startSync,
    roomCode: liveRoomCode,
  });
  const { meta, room } = live;

  // A removed file has no usable shared document: the workspace behaves as without a room.
  // The room's text only ever goes into the selected document once that has loaded.
  const usable: LiveSharedDoc | null =
    room.shared !== null && !room.shared.state.gone && baseView.loadedKey !== null ? room.shared : null;
  const liveConnecting = shouldShowLiveConnecting({
    isGroupSkill: live.isGroupSkill,
    eligible: live.eligible,
    checking: live.checking,
    liveSharedPresent: usable !== null,
    ticketCanEdit: meta?.canEdit ?? false,
    ticketLive: meta?.live ?? false,
    cachedGroupRole: group?.role ?? null,
    accountScopes: snapshot?.status?.account?.scopes ?? null,
    connectionState: room.connectionState,
  });
  const isEditableGroupSkill = live.isGroupSkill && live.canEdit && usable !== null && !baseView.binaryFileNotice;
  // A file bound to a room is the room's text: a new group version reaching the disk (a restore, a
  // save by someone else) is the room's to tell, with its newer-version banner. Offering to reload
  // it from disk instead would put the disk's text where the shared text stands. Such a change is
  // often read while the room is still connecting, just after the history page restored a version.
  const externalChangeAvailable = doc.externalChangeAvailable && usable === null && !liveConnecting;
  const connectionState: LiveConnectionState = liveConnecting ? "connecting" : room.connectionState;
  const bound = usable !== null;
  const { bindRoom } = doc;
  useEffect(() => bindRoom(bound), [bound, bindRoom, baseView.loadedKey]);

  // ---- the draft follows the shared text ------------------------------------------

  const [hasLocalRoomEdit, setHasLocalRoomEdit] = useState(false);
  const sharedText = usable?.text ?? null;
  const latestUsable = useLatest(usable);
  const { setDraftText, setSavedText } = doc;
  useEffect(() => {
    setHasLocalRoomEdit(false);
  }, [selectedSkill?.id, selectedFilePath, sharedText]);
  useEffect(() => {
    if (sharedText === null) return;
    const follow = () => {
      const text = sharedText.toString();
      setDraftText(text);
      if (latestUsable.current?.state.dirty === false) setSavedText(text);
    };
    follow();
    sharedText.observe(follow);
    return () => sharedText.unobserve(follow);
    // A fresh load of the document (a reload, a renamed file) shows the shared text again.
  }, [sharedText, baseView.docEpoch, latestUsable, setDraftText, setSavedText]);
  const fileState = usable?.state ?? null;
  useEffect(() => {
    const shared = latestUsable.current;
    if (fileState === null || fileState.dirty || shared === null) return;
    setSavedText(shared.saved ?? shared.text.toString());
  }, [fileState, latestUsable, setSavedText]);

  // ---- the document as shown ------------------------------------------------------

  const view = useMemo<DocumentView>(() => {
    if (!live.isGroupSkill) return baseView;
    const bound = usable !== null || liveConnecting;
    const readOnly = !isEditableGroupSkill;
    const dirtyState = usable
      ? documentDirtyState({
          liveShared: { dirty: usable.state.dirty, saved: usable.saved, currentText: baseView.draftText },
          draftText: baseView.draftText,
          savedText: baseView.draftText,
          hasLocalRoomEdit,
        })
      : { dirty: baseView.dirty, shouldConfirmLeave: baseView.shouldConfirmLeave };
    return {
      ...baseView,
      readOnly,
      dirty: dirtyState.dirty,
      shouldConfirmLeave: dirtyState.shouldConfirmLeave,
      // While live the editor holds the whole file; in the Markdown live mode it folds the front matter away.
      editorValue: bound ? baseView.draftText : baseView.editorValue,
      hideFrontmatter: bound && baseView.isMarkdown && baseView.editorMode === "live",
    };
  }, [baseView, live.isGroupSkill, usable, liveConnecting, isEditableGroupSkill, hasLocalRoomEdit]);
  options.confirmLeave.current = view.shouldConfirmLeave;

  const collaboration = useMemo<Collaboration | null>(() => {
    // A room that has a shared text has loaded its code, and with it the editor's binding.
    const code = liveRoomCode.loaded();
    return usable && code && !baseView.binaryFileNotice
      ? { text: usable.text, awareness: usable.awareness, bind: code.collaborationExtension }
      : null;
  },
    // The binding lasts as long as the shared text does, not each new state of the room.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [usable?.text, usable?.awareness, baseView.binaryFileNotice],
  );

  // ---- editing -------------------------------------------------------------------

  const onEditorChange = useCallback(
    (text: string, fromCollaborator: boolean) => {
      if (latestUsable.current === null) {
        doc.onEditorChange(text);
        return;
      }
      // The draft follows the shared text itself; only the user's own typing is marked.
      if (!fromCollaborator) setHasLocalRoomEdit(true);
    },
    [doc.onEditorChange, latestUsable],
  );

  const onUpdateFrontmatter = useCallback(
    (key: string, value: string) => {
      const shared = latestUsable.current;
      if (shared === null) {
        doc.onUpdateFrontmatter(key, value);
        return;
      }
      const next = setFrontmatterKey(shared.text.toString(), key, value);
      applyMinimalSplice(shared.text, next);
      setDraftText(next);
      setHasLocalRoomEdit(true);
    },
    [doc.onUpdateFrontmatter, latestUsable, setDraftText],
  );

  // ---- saving --------------------------------------------------------------------

  const [savingLive, setSavingLive] = useState(false);
  /** The save on its way, if any: a later save waits for it. */
  const saving = useRef<Promise<boolean> | null>(null);
  /**
   * The head the last save of this session stored, and the version the room showed for the file
   * then. The room learns of a new version only when it next reads the store: until its state
   * moves on from that version, the newest one is the head this save made.
   */
  const lastStored = useRef<{ file: string; room: GroupVersion; head: GroupVersion } | null>(null);
  const [staleSaveError, setStaleSaveError] = useState<string | null>(null);
  const state = useLatest({ view, meta, usable, isEditableGroupSkill, selectedSkill, selectedFilePath, live, options });

  const saveNow = useCallback(
    async (target?: PendingSwitch | null): Promise<boolean> => {
      const now = state.current;
      if (!now.isEditableGroupSkill) return now.options.document.handleSave(target);
      const { view: shown, meta: ticket, usable: shared, selectedFilePath: path } = now;
      if (now.selectedSkill === null || shown.readOnly || shared === null || ticket === null) return false;
      if (!shown.dirty) {
        if (target) now.options.applyPendingSwitch(target);
        return true;
      }
      const { setDocError } = now.options.document;
      if (ticket.membershipVersion === null) {
        setDocError(noLongerPermitted);
        return false;
      }
      setDocError(null);
      setStaleSaveError(null);
      try {
        const text = (await shared.save()) ?? shared.text.toString();
        // The room's state as it is once the text came: it may have moved on meanwhile.
        const fileNow = shared.currentState();
        const file = `${ticket.groupId}/${ticket.skillId}/${path}`;
        const room = { version: fileNow.version, revisionId: fileNow.revisionId };
        const expected = expectedVersion(lastStored.current, file, room);
        const reply = await bridge.editGroupSkillFile({
          groupId: ticket.groupId,
          skillId: ticket.skillId,
          path,
          contentBase64: liveSaveContent(text, fileNow.eol),
          expectedVersion: expected.version,
          expectedRevisionId: expected.revisionId,
          membershipVersion: ticket.membershipVersion,
          expectedVisibility: ticket.visibility,
        });
        lastStored.current = { file, room, head: { version: reply.head.version, revisionId: reply.head.currentRevisionId } };
        now.live.updateMetaAfterSave(reply.head, ticket);
        // A document opened while the save ran keeps its own saved text.
        if (state.current.view.loadedKey === shown.loadedKey) {
          setSavedText(text);
          setHasLocalRoomEdit(false);
        }
        void now.options.showNotice({ tone: "good", message: "Saved to group" });
        startSync();
        if (target) now.options.applyPendingSwitch(target);
        return true;
      } catch (failure) {
        const message = errorText(failure);
        if (isStaleBaseFailure(message)) {
          now.live.refreshRoom();
          setStaleSaveError(message);
        }
        setDocError(message);
        return false;
      }
    },
    [bridge, state, setSavedText, startSync],
  );

  const handleSave = useCallback(
    (target?: PendingSwitch | null): Promise<boolean> => {
      if (!state.current.isEditableGroupSkill) return state.current.options.document.handleSave(target);
      // A save while another is on its way (Ctrl+S twice, quickly) goes after it, and so carries the
      // version that one stored instead of the one both started from.
      const before = saving.current;
      const run = (before ?? Promise.resolve(true)).then(() => saveNow(target));
      saving.current = run;
      setSavingLive(true);
      void run.finally(() => {
        if (saving.current !== run) return;
        saving.current = null;
        setSavingLive(false);
      });
      return run;
    },
    [saveNow, state],
  );

  /** The error bar's answer to a save refused for an older version: the room reads the store again. */
  const refreshAfterStaleSave = useCallback(() => {
    const now = state.current;
    now.live.refreshRoom();
    startSync();
    now.options.document.setDocError(null);
    setStaleSaveError(null);
  }, [state, startSync]);

  // ---- someone else saved --------------------------------------------------------

  const change = room.change;
  const seenChange = useRef(change);
  const ownPerson = meta?.accountId ?? null;
  useEffect(() => {
    if (change === seenChange.current) return;
    seenChange.current = change;
    if (change === null || change.person === ownPerson) return;
    void options.showNotice({
      tone: "info",
      message: change.name ? `${change.name} saved a newer version` : "Updated to newest version",
    });
  }, [change, ownPerson, options.showNotice]);

  // ---- file actions on the open group skill ------------------------------------------

  const writeContext = useCallback((): LiveWriteContext => {
    const now = state.current;
    if (now.meta === null) throw new Error(sessionNotReady);
    const meta = now.meta;
    return {
      bridge,
      meta,
      fileState: now.usable?.state ?? null,
      updateMetaAfterSave: (head) => now.live.updateMetaAfterSave(head, meta),
    };
  }, [bridge, state]);
  const openSkillId = selectedSkill?.id ?? null;
  const editableSkillId = isEditableGroupSkill ? openSkillId : null;
  /** The open group skill while its session may write files: may edit, still a member, synced. */
  const writableSkillId = live.canEdit && meta?.membershipVersion !== null && usable !== null ? openSkillId : null;
  const latestIds = useLatest({ editableSkillId, writableSkillId });

  const groupFiles = useMemo<LiveGroupFileActions>(
    () => ({
      editableSkillId,
      addFile: async (skillId, path, text) => {
        if (latestIds.current.editableSkillId !== skillId) throw new Error(sessionNotReady);
        await addGroupFile(writeContext(), path, text);
      },
      renameFile: async (skillId, path, newPath) => {
        if (latestIds.current.writableSkillId !== skillId) throw new Error(renameNeedsLiveSkill);
        await renameGroupFile(writeContext(), path, newPath);
      },
      removeFile: async (skillId, path) => {
        if (latestIds.current.writableSkillId !== skillId) {
          throw new Error(state.current.meta?.membershipVersion === null ? noLongerPermitted : sessionNotReady);
        }
        await removeGroupFile(writeContext(), path);
      },
    }),
    [editableSkillId, latestIds, writeContext, state],
  );

  const groupFileStore = useMemo<GroupFileStore>(
    () => ({
      skillId: writableSkillId,
      store: (files) => {
        const now = state.current;
        return storeGroupFiles(
          {
            bridge,
            meta: now.meta,
            fileState: now.usable?.state ?? null,
            updateMetaAfterSave: (head) => now.meta !== null && now.live.updateMetaAfterSave(head, now.meta),
          },
          files,
        );
      },
      sync: () => syncAfterWrite(bridge),
    }),
    [writableSkillId, bridge, state],
  );

  // ---- a role taken away while the file is open -------------------------------------

  // Said above the file, which turns read-only with the next ticket: without it the room just
  // went offline and a save met "no permission", as if this computer were at fault.
  const openFileKey = `${selectedSkill?.id ?? ""}\n${selectedFilePath}`;
  const [roleNotice, setRoleNotice] = useState<{ key: string; text: string } | null>(null);
  const seenRole = useRef<SeenRole | null>(null);
  const groupId = group?.groupId ?? null;
  const groupName = group?.groupName ?? null;
  const groupRole = group?.role ?? null;
  useEffect(() => {
    const now: SeenRole | null = groupId === null ? null : { groupId, groupName, role: groupRole };
    const text = roleChangeNotice(seenRole.current, now);
    seenRole.current = now;
    if (text !== null) setRoleNotice({ key: openFileKey, text });
    else if (now === null || groupRole === "owner" || groupRole === "publisher") setRoleNotice(null);
  }, [groupId, groupName, groupRole, openFileKey]);

  // ---- what the chrome shows -------------------------------------------------------

  const showPresence = options.editorActive && (isEditableGroupSkill || liveConnecting);
  // A read-only group skill that an owner or publisher could edit once group editing is approved.
  const offersEditingGrant =
    live.eligible &&
    !live.checking &&
    !isEditableGroupSkill &&
    !liveConnecting &&
    !baseView.binaryFileNotice &&
    (group?.role === "owner" || group?.role === "publisher") &&
    !(snapshot?.status?.account?.scopes ?? []).includes(grantScopes.groupEditing);
  // A file that someone who edits the group skill cannot edit for its name says so, where it would
  // otherwise read as any read-only file.
  const nameNotLive =
    options.editorActive &&
    live.isGroupSkill &&
    !isLiveFilePath(selectedFilePath) &&
    baseView.loadedKey !== null &&
    !baseView.binaryFileNotice &&
    (group?.role === "owner" || group?.role === "publisher");
  const behind = usable?.state.behind ?? null;
  const behindName = change !== null && change.person !== ownPerson ? change.name : null;
  const liveNotice: LiveNotice =
    usable !== null && behind !== null
      ? { kind: "behind", name: behindName, keep: usable.keep, take: usable.take }
      : room.shared?.state.gone
        ? { kind: "gone" }
        : roleNotice !== null && roleNotice.key === openFileKey
          ? { kind: "role", text: roleNotice.text }
          : nameNotLive
            ? { kind: "name-not-live" }
            : null;

  const others = live.othersInSkill;
  const peersByFile = useMemo(() => {
    const byFile = new Map<string, SidebarPeer[]>();
    for (const entry of others) {
      const list = byFile.get(entry.file) ?? [];
      list.push({ name: entry.name, color: personColour(entry.colour) });
      byFile.set(entry.file, list);
    }
    return byFile;
  }, [others]);

  // The version history page shows in place of the editor, and leaving the editor ends the session
  // and drops its ticket. What the open skill's last ticket said (kept in step with the room's
  // versions and the writes) still tells that page whether the user may restore or remove a group
  // version and what they last saw; without it a group's versions could never be restored. A
  // ticket request that failed, or signing out, forgets it.
  const lastTicket = useRef<{ skillId: string; meta: LiveMeta } | null>(null);
  const signedIn = snapshot?.status?.account?.signedIn === true;
  const openSkillKey = selectedSkill?.id ?? null;
  useEffect(() => {
    if (meta !== null && openSkillKey !== null) lastTicket.current = { skillId: openSkillKey, meta };
    else if (!signedIn || (live.eligible && !live.checking)) lastTicket.current = null;
  }, [meta, openSkillKey, signedIn, live.eligible, live.checking]);

  /** What the version history page gets for a group skill. */
  const groupHistoryContext = useCallback(
    (skill: LibrarySkill): GroupHistoryContext | null => {
      const context = groupSkillContext(skill, snapshot);
      if (!context?.groupId || !context.skillId) return null;
      const now = state.current;
      const open = now.selectedSkill?.id === skill.id;
      const kept = lastTicket.current;
      const ticket =
        now.meta ??
        (kept !== null && kept.skillId === skill.id && kept.meta.groupId === context.groupId && kept.meta.skillId === context.skillId
          ? kept.meta
          : null);
      return {
        groupId: context.groupId,
        skillId: context.skillId,
        filePath: now.selectedFilePath,
        canEdit: open && (ticket?.canEdit ?? false),
        expectedRevisionId: open ? (now.usable?.state.revisionId ?? ticket?.revisionId ?? null) : null,
        expectedVisibility: open ? (ticket?.visibility ?? null) : null,
      };
    },
    [snapshot, state],
  );

  /** After the history page restored a group version: the toast, the room refreshed, a sync, then a reload. */
  const afterGroupVersionRestored = useCallback(
    async (reload: () => Promise<unknown>) => {
      void options.showNotice({ tone: "good", message: "Restored group version" });
      live.refreshRoom();
      await syncAfterWrite(bridge);
      await reload();
    },
    [options.showNotice, live.refreshRoom, bridge],
  );

  return {
    live,
    view,
    afterGroupVersionRestored,
    collaboration,
    liveConnecting,
    connectionState,
    isEditableGroupSkill,
    savingDoc: doc.savingDoc || savingLive,
    handleSave,
    onEditorChange,
    onUpdateFrontmatter,
    showPresence,
    externalChangeAvailable,
    liveNotice,
    offersEditingGrant,
    peersByFile,
    groupFiles,
    groupFileStore,
    groupHistoryContext,
    refreshRoom: live.refreshRoom,
    staleSaveError,
    refreshAfterStaleSave,
  };
}

interface GroupVersion {
  version: number;
  revisionId: string;
}

/**
 * The version a save of `file` carries: the room's, unless the room still shows the version it
 * showed when this session last stored the file; the head that save made is then newer.
 */
function expectedVersion(
  last: { file: string; room: GroupVersion; head: GroupVersion } | null,
  file: string,
  room: GroupVersion,
): GroupVersion {
  return last !== null && last.file === file && last.room.version === room.version && last.room.revisionId === room.revisionId
    ? last.head
    : room;
}

export type LiveWorkspace = ReturnType<typeof useLiveWorkspace>;

// The open document of the workspace: the document machine (documentMachine.ts), run by
// useDocumentMachine. Each act of the person and each outside change becomes an event here; what
// the editor pane, the top bar and the banners show is the pure document view of its state. The
// selection, the document and the view keep the shapes the layout reads.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge, Updated } from "../../shell/bridgeTypes";
import type { LibrarySkill } from "../../shell/snapshot";
import type { SkillFileEntry } from "../../shell/libraryTypes";
import { errorText } from "../../shell/errors";
import { isSvgPath, mimeForPath } from "../../shell/files";
import { readLastSkill, writeLastSkill } from "../../shell/preferences";
import { useLatest } from "../../shell/useBridge";
import { joinFrontmatter, parseFrontmatter, renamedOnly, setFrontmatterKey } from "../../library/frontmatter";
import { documentView, skillMdPath } from "../../library/documentView";
import type { ImageDimensions, MarkdownMode } from "../../library/documentView";
import { svgDataUrl } from "../../library/EditorPane";
import { resolveRelativeLink } from "../../library/editor";
import { documentKey, holdsSelected, isDirty, selectedKey } from "./documentMachine";
import type { CarriedDraft, PendingSwitch } from "./switches";
import { useDocumentMachine } from "./useDocumentMachine";
import { useKeptDrafts } from "./useKeptDrafts";

export { documentKey };

export interface DocumentLifecycleOptions {
  bridge: Bridge;
  /** Makes the editor the active view. */
  showEditor: () => void;
  /** A short success message (a toast). */
  flashSaveFeedback: (text: string) => void;
}

const noFiles: SkillFileEntry[] = [];

export function useDocumentLifecycle({ bridge, showEditor, flashSaveFeedback }: DocumentLifecycleOptions) {
  const { machine, state, dispatch, save, move } = useDocumentMachine(bridge, flashSaveFeedback);
  const [markdownMode, setMarkdownMode] = useState<MarkdownMode>("live");
  const [imageDimensions, setImageDimensions] = useState<ImageDimensions | null>(null);
  const [imageCheckerboard, setImageCheckerboard] = useState(true);
  const [codePreviewOpen, setCodePreviewOpen] = useState(false);
  /** The body the editor last reported for SKILL.md in live mode, with the draft it became. */
  const reportedBody = useRef<{ draft: string; body: string } | null>(null);
  /** Whether leaving the open document asks first: the view's rule, or a live room's once it ran. */
  const confirmLeave = useRef(false);
  const latestShowEditor = useLatest(showEditor);
  const latestMode = useLatest(markdownMode);

  // Each document read afresh starts with its own view: no size or preview of the one before.
  const { epoch, seq } = state;
  useEffect(() => {
    setImageDimensions(null);
    setCodePreviewOpen(false);
  }, [seq]);
  useEffect(() => {
    reportedBody.current = null;
  }, [epoch]);
  useEffect(() => {
    if (state.skillId !== null) writeLastSkill(state.skillId);
  }, [state.skillId]);

  const currentKey = selectedKey(state);
  const ownListing = state.listing !== null && state.listing.skillId === state.skillId ? state.listing : null;
  const openSkillFiles = ownListing?.files ?? noFiles;
  const managedKind = ownListing?.managed ?? "none";
  const view = useMemo(
    () =>
      documentView({
        filePath: state.path,
        currentKey,
        loadedKey: state.loadedKey,
        docEpoch: state.epoch,
        savedText: state.savedText,
        draftText: state.draftText,
        reportedBody: reportedBody.current,
        managedKind,
        markdownMode,
        docLoading: state.loading,
        loadFailure: state.loadFailure,
        partial: state.partial,
        binaryFileNotice: state.binary !== null,
        notUtf8Text: state.binary?.notUtf8 ?? false,
        binaryImagePreview: state.binary?.image ?? null,
        imageDimensions,
        imageCheckerboard,
        codePreviewOpen,
      }),
    [state, currentKey, managedKind, markdownMode, imageDimensions, imageCheckerboard, codePreviewOpen],
  );
  confirmLeave.current = view.shouldConfirmLeave;

  // ---- the selection -----------------------------------------------------------

  const selectDocument = useCallback(
    (skillId: string, path: string, carry?: CarriedDraft) => {
      latestShowEditor.current();
      dispatch({ type: "select", skillId, path, carry });
    },
    [dispatch, latestShowEditor],
  );
  /** Leaves the open document for `target`, asking first while that would leave unsaved edits. */
  const leaveFor = useCallback(
    (target: PendingSwitch) => {
      latestShowEditor.current();
      dispatch({ type: "ask", target, confirm: confirmLeave.current });
    },
    [dispatch, latestShowEditor],
  );
  const onSelectSkill = useCallback(
    (skillId: string) => {
      const open = machine.current;
      if (open.skillId === skillId && open.path === skillMdPath) latestShowEditor.current();
      else leaveFor({ kind: "skill", skillId });
    },
    [machine, leaveFor, latestShowEditor],
  );
  const onSelectFile = useCallback(
    (path: string) => {
      const open = machine.current;
      if (open.skillId === null) return;
      if (open.path === path) latestShowEditor.current();
      else leaveFor({ kind: "file", path });
    },
    [machine, leaveFor, latestShowEditor],
  );
  /**
   * Opens a document that an action made or moved to (a new file, a copy), asking first when that
   * would leave unsaved edits. With `carry`, the document opens with that text as its unsaved
   * draft; that replaces the draft of the document already open too, so it asks there as well.
   */
  const requestDocument = useCallback(
    (skillId: string, path: string, carry?: CarriedDraft) => {
      const open = machine.current;
      if (open.skillId === skillId && open.path === path && !carry) latestShowEditor.current();
      else leaveFor(open.skillId === skillId ? { kind: "file", path, carry } : { kind: "skill", skillId, path, carry });
    },
    [machine, leaveFor, latestShowEditor],
  );
  /** No skill open; the next snapshot picks one. */
  const clearSelection = useCallback(() => dispatch({ type: "clear" }), [dispatch]);
  /** Keeps the selection while the skill exists, else picks the first personal skill. */
  const followLibrary = useCallback(
    (skills: readonly LibrarySkill[]) => dispatch({ type: "library", skills, remembered: readLastSkill() }),
    [dispatch],
  );
  const raisePendingSwitch = useCallback((target: PendingSwitch) => dispatch({ type: "ask", target, confirm: true }), [dispatch]);
  const applyPendingSwitch = useCallback((target: PendingSwitch) => dispatch({ type: "ask", target, confirm: false }), [dispatch]);
  const discardPendingSwitch = useCallback(() => dispatch({ type: "discard" }), [dispatch]);
  const cancelPendingSwitch = useCallback(() => dispatch({ type: "stay" }), [dispatch]);

  const selection = {
    selectedSkillId: state.skillId,
    selectedFilePath: state.path,
    pendingSwitch: state.pending,
    onSelectSkill,
    onSelectFile,
    requestDocument,
    selectDocument,
    clearSelection,
    raisePendingSwitch,
    followLibrary,
    applyPendingSwitch,
    discardPendingSwitch,
    cancelPendingSwitch,
  };

  // ---- the document --------------------------------------------------------------

  const setDocError = useCallback((message: string | null) => dispatch({ type: "error", message }), [dispatch]);
  const handleSave = useCallback((target?: PendingSwitch | null) => save(target ?? null), [save]);
  /** Writes the open file, removed on disk meanwhile, anew with the draft. */
  const saveRemovedFile = useCallback(() => save(null, true), [save]);
  const keepDraft = useCallback(() => dispatch({ type: "keep-draft" }), [dispatch]);
  const reloadFromDisk = useCallback(() => dispatch({ type: "reload" }), [dispatch]);
  /** Reads the document again, while it is still the selected one. */
  const loadDocument = useCallback(
    (skillId: string, path: string) => {
      if (selectedKey(machine.current) === documentKey(skillId, path)) dispatch({ type: "reload" });
    },
    [machine, dispatch],
  );
  /** After `corvane://updated`: the file list again, and SKILL.md when it changed on disk. */
  const rereadOpenDocument = useCallback(
    (updates?: readonly Updated[]) => dispatch({ type: "updated", updates: updates ?? [] }),
    [dispatch],
  );

  /** The draft as typed, or a room's shared text while the document is bound to one. */
  const setDraftText = useCallback(
    (text: string) => {
      const now = machine.current;
      if (now.room !== null && now.loadedKey !== null) dispatch({ type: "room-text", key: now.loadedKey, text });
      else dispatch({ type: "edit", text });
    },
    [machine, dispatch],
  );
  /** The text a live room holds as saved. */
  const setSavedText = useCallback(
    (saved: string) => {
      const key = machine.current.loadedKey;
      if (key !== null) dispatch({ type: "room-text", key, saved });
    },
    [machine, dispatch],
  );
  /** The open document is bound to a live room's shared text (or no longer is). */
  const bindRoom = useCallback(
    (bound: boolean) => {
      const key = machine.current.loadedKey;
      if (bound && key !== null) dispatch({ type: "room-open", key });
      else if (!bound) dispatch({ type: "room-closed" });
    },
    [machine, dispatch],
  );

  /**
   * After an action changed the open skill while the document has unsaved edits: the file list
   * again, and the changed-on-disk notice when the open file is no longer what was loaded. The
   * draft stays. After this window renamed the skill (`afterRename`), the rename's rewrite of
   * SKILL.md's front-matter name is a change of ours, not news: when that is all that changed on
   * disk, the file as it is now becomes the saved text and the draft takes the new name.
   */
  const refreshKeepingDraft = useCallback(
    async (afterRename = false) => {
      const asked = machine.current;
      if (asked.skillId === null) return;
      const skillId = asked.skillId;
      const key = documentKey(skillId, asked.path);
      try {
        const skill = await bridge.readSkill(skillId);
        const files = skill.files ?? [];
        dispatch({ type: "listing", listing: { skillId, files, managed: skill.managed ?? "none" } });
        const now = machine.current;
        if (selectedKey(now) !== key || now.loadedKey !== key) return;
        const onDisk = asked.path === skillMdPath ? skill.revision : files.find((file) => file.path === asked.path)?.sha256;
        if (afterRename && asked.path === skillMdPath) {
          const text = skill.text ?? "";
          const name = text === now.savedText ? null : renamedOnly(now.savedText, text);
          if (text === now.savedText || name !== null) {
            const draft = name !== null && parseFrontmatter(now.draftText).hasFrontmatter ? setFrontmatterKey(now.draftText, "name", name) : now.draftText;
            dispatch({ type: "renamed-on-disk", seq: now.seq, key, text, revision: onDisk ?? "", draft });
            return;
          }
        }
        if (onDisk !== undefined) dispatch({ type: "changed-on-disk", seq: now.seq, key, revision: onDisk });
      } catch (failure) {
        setDocError(errorText(failure));
      }
    },
    [bridge, machine, dispatch, setDocError],
  );

  // ---- editing -------------------------------------------------------------------

  const onEditorChange = useCallback(
    (text: string) => {
      const now = machine.current;
      const managed = now.listing?.skillId === now.skillId ? now.listing.managed : "none";
      // A read-only document (a part of a file, another document still shown) takes no draft.
      if (!holdsSelected(now) || now.partial || now.binary !== null || managed !== "none") return;
      if (now.path !== skillMdPath || latestMode.current !== "live") {
        dispatch({ type: "edit", text });
        return;
      }
      // The editor shows only the body: the front-matter block stays as it was.
      const next = joinFrontmatter(parseFrontmatter(now.draftText), text);
      reportedBody.current = { draft: next, body: text };
      dispatch({ type: "edit", text: next });
    },
    [machine, dispatch, latestMode],
  );

  /** Sets one front-matter key of the draft; the body is kept as it stands, so the editor's own reading of it stays valid. */
  const onUpdateFrontmatter = useCallback(
    (key: string, value: string) => {
      const draft = machine.current.draftText;
      const next = setFrontmatterKey(draft, key, value);
      const reported = reportedBody.current;
      reportedBody.current = reported && reported.draft === draft ? { draft: next, body: reported.body } : null;
      dispatch({ type: "edit", text: next });
    },
    [machine, dispatch],
  );

  // ---- images and links inside the document ------------------------------------

  const resolveImageSrc = useCallback(
    async (src: string): Promise<string | null> => {
      const { skillId, path: filePath } = machine.current;
      if (skillId === null) return null;
      const path = resolveRelativeLink(filePath, src);
      const mime = path === null ? null : mimeForPath(path);
      if (path === null || mime === null) return null;
      try {
        const file = await bridge.readSkillFile(skillId, path);
        if (isSvgPath(path) && typeof file.text === "string") return svgDataUrl(file.text);
        if (typeof file.base64 === "string" && file.complete) return `data:${mime};base64,${file.base64}`;
      } catch {
        // An image that cannot be read is drawn as missing.
      }
      return null;
    },
    [bridge, machine],
  );
  const latestFiles = useLatest(openSkillFiles);
  const onOpenLink = useCallback(
    (link: string) => {
      const trimmed = link.trim();
      if (trimmed === "") return;
      if (/^https?:\/\//i.test(trimmed)) {
        bridge.openExternalUrl(trimmed).catch((failure) => setDocError(errorText(failure)));
        return;
      }
      const path = trimmed.replace(/^(?:\.\/)+/, "");
      if (latestFiles.current.some((file) => file.path === path)) onSelectFile(path);
    },
    [bridge, latestFiles, onSelectFile, setDocError],
  );
  const toggleCheckerboard = useCallback(() => setImageCheckerboard((on) => !on), []);

  const holds = holdsSelected(state);
  const document = {
    openSkillFiles,
    savedText: state.savedText,
    revision: state.revision,
    docLoading: state.loading,
    savingDoc: state.saving !== null || state.queued !== null,
    externalChangeAvailable: holds && state.diskChange !== null && state.diskChange.key === currentKey,
    removedFilePath: holds && state.removed === currentKey ? state.path : null,
    saveRemovedFile,
    docError: state.error,
    markdownMode,
    setDocError,
    setMarkdownMode,
    setCodePreviewOpen,
    setImageDimensions,
    toggleCheckerboard,
    keepDraft,
    reloadFromDisk,
    draftText: state.draftText,
    setDraftText,
    setSavedText,
    bindRoom,
    loadDocument,
    rereadOpenDocument,
    refreshKeepingDraft,
    handleSave,
    onEditorChange,
    onUpdateFrontmatter,
    resolveImageSrc,
    onOpenLink,
  };

  const keptDrafts = useKeptDrafts({
    bridge,
    openKey: view.loadedKey,
    skillId: state.skillId,
    path: state.path,
    draftText: view.draftText,
    savedText: state.savedText,
    dirty: view.dirty,
    keeps: !view.readOnly && state.room === null,
    setDraftText,
  });

  // ---- after an action -----------------------------------------------------------------

  /**
   * The follow-up of an action that changed files or skills: the document is read again, or the
   * one the action points to opens. Unsaved edits are never thrown away here: the open document
   * keeps its draft (with the changed-on-disk notice when its file changed), and a move elsewhere
   * asks first. After a rename of the skill (`afterRename`) the draft takes the skill's new name.
   */
  const reloadAfterChange = useCallback(
    (skillId: string, path: string, afterRename = false) => {
      const now = machine.current;
      if (now.skillId !== skillId || now.path !== path) requestDocument(skillId, path);
      else if (isDirty(now)) void refreshKeepingDraft(afterRename);
      else loadDocument(skillId, path);
    },
    [machine, requestDocument, refreshKeepingDraft, loadDocument],
  );

  /** After a file of the skill was renamed: the open file follows its new path, its draft with it. */
  const followFileRename = useCallback(
    (skillId: string, from: string, to: string) => {
      const now = machine.current;
      if (now.skillId !== skillId) return;
      if (now.path !== from) {
        reloadAfterChange(skillId, now.path);
        return;
      }
      selectDocument(skillId, to, isDirty(now) ? { text: now.draftText, notice: null } : undefined);
    },
    [machine, reloadAfterChange, selectDocument],
  );

  return {
    selection,
    document,
    view,
    confirmLeave,
    reloadAfterChange,
    followFileRename,
    keptDrafts,
    /** The latest move through the navigation history the person allowed, for the navigation to make. */
    historyMove: move,
  };
}

export type DocumentLifecycle = ReturnType<typeof useDocumentLifecycle>;
export type DocumentSelection = DocumentLifecycle["selection"];

// The open document of the workspace: the loaded and the draft text of the
// selected file, loading, saving, following changes made on disk, and the
// images and links inside it. What it shows is the pure document view.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { Bridge, Updated } from "../shell/bridgeTypes";
import type { SkillFileEntry } from "../shell/libraryTypes";
import { errorText } from "../shell/errors";
import { isSvgPath, isTextInAnotherEncoding, mimeForPath } from "../shell/files";
import { detectLineEnding, withLineEnding } from "../shell/saveText";
import { useLatest } from "../shell/useBridge";
import { joinFrontmatter, lacksSkillName, parseFrontmatter, renamedOnly, setFrontmatterKey } from "../library/frontmatter";
import { documentView, skillMdPath } from "../library/documentView";
import { documentDirtyState } from "../library/documentDirtyState";
import type { DocumentState, ImageDimensions, ImagePreview, MarkdownMode } from "../library/documentView";
import { svgDataUrl } from "../library/EditorPane";
import { resolveRelativeLink } from "../library/editor";
import type { DocumentSelection, PendingSwitch } from "./useDocumentSelection";

/** What the event handlers read of the open document: always the values of the latest render. */
export interface OpenDocument {
  skillId: string | null;
  filePath: string;
  /** The document whose text and revision the state holds ("skill:path"), none before its load. */
  loadedKey: string | null;
  revision: string;
  dirty: boolean;
}

/** The file list and managed kind of one skill, from its last read. */
interface SkillListing {
  skillId: string;
  files: SkillFileEntry[];
  managed: string;
}

/** The open file changed on disk while it had unsaved edits: the document and the revision it has now. */
interface DiskChange {
  key: string;
  revision: string;
}

export interface OpenDocumentOptions {
  bridge: Bridge;
  selection: Pick<
    DocumentSelection,
    | "selectedSkillId"
    | "selectedFilePath"
    | "reopenCount"
    | "carriedDraft"
    | "onSelectFile"
    | "applyPendingSwitch"
    | "cancelPendingSwitch"
  >;
  /** A short success message (a toast). */
  flashSaveFeedback: (text: string) => void;
  /** True while the open file is bound to a live room's shared text, which a reload keeps. */
  liveRoomOpen?: { readonly current: boolean };
}

export const documentKey = (skillId: string, path: string) => `${skillId}:${path}`;

const noFiles: SkillFileEntry[] = [];

const noLiveRoom = { current: false };

export function useOpenDocument({ bridge, selection, flashSaveFeedback, liveRoomOpen = noLiveRoom }: OpenDocumentOptions) {
  const { selectedSkillId, selectedFilePath, reopenCount, carriedDraft, onSelectFile, applyPendingSwitch, cancelPendingSwitch } =
    selection;
  const [listing, setListing] = useState<SkillListing | null>(null);
  const [savedText, setSavedText] = useState("");
  const [draftText, setDraftText] = useState("");
  const [revision, setRevision] = useState("");
  const [docEpoch, setDocEpoch] = useState(0);
  const [loadedKey, setLoadedKey] = useState<string | null>(null);
  const [docLoading, setDocLoading] = useState(false);
  const [loadFailure, setLoadFailure] = useState<{ key: string; message: string } | null>(null);
  const [partial, setPartial] = useState(false);
  const [savingDoc, setSavingDoc] = useState(false);
  const [binaryFileNotice, setBinaryFileNotice] = useState(false);
  const [notUtf8Text, setNotUtf8Text] = useState(false);
  const [binaryImagePreview, setBinaryImagePreview] = useState<ImagePreview | null>(null);
  const [imageDimensions, setImageDimensions] = useState<ImageDimensions | null>(null);
  const [imageCheckerboard, setImageCheckerboard] = useState(true);
  const [codePreviewOpen, setCodePreviewOpen] = useState(false);
  const [diskChange, setDiskChange] = useState<DiskChange | null>(null);
  const [docError, setDocError] = useState<string | null>(null);
  /** The open file (by key) was removed on disk while it had unsaved edits: its save would write it anew. */
  const [removedOnDisk, setRemovedOnDisk] = useState<string | null>(null);
  const [markdownMode, setMarkdownMode] = useState<MarkdownMode>("live");

  const mounted = useRef(false);
  const loadSeq = useRef(0);
  const saving = useRef(false);
  /** True from the start of the selected document's load until it ends (set at once, not at the next render). */
  const loading = useRef(false);
  /** The sentence of the last failed save, while it may still stand in the error bar. */
  const failedSave = useRef<string | null>(null);
  /** The document (by key) whose next save writes its file anew, without a revision to stand on. */
  const writeAnew = useRef<string | null>(null);
  /** A save asked for while a save or a load was running: it runs once they are done. */
  const queuedSave = useRef<{ target: PendingSwitch | null; answers: ((saved: boolean) => void)[] } | null>(null);
  /** The body the editor last reported for SKILL.md in live mode, with the draft it became. */
  const reportedBody = useRef<{ draft: string; body: string } | null>(null);
  const latestFeedback = useLatest(flashSaveFeedback);
  /**
   * The draft as the editor's latest change made it, until the render that holds it: the editor
   * reports a change at once, but the render that takes it in may come after a Save clicked right
   * away (on a busy machine, after the next input), and that save must take the text typed.
   */
  const draftAhead = useRef<string | null>(null);
  /**
   * The announcements this window's own saves are still owed, by document: the application
   * announces a save once as it answers it and once more as the engine's event stream tells it.
   */
  const ownEchoes = useRef(new Map<string, number>());

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const currentKey = selectedSkillId !== null ? documentKey(selectedSkillId, selectedFilePath) : null;
  // The file tree and the managed kind shown are the selected skill's own, never the last one read.
  const ownListing = listing !== null && listing.skillId === selectedSkillId ? listing : null;
  const openSkillFiles = ownListing?.files ?? noFiles;
  const managedKind = ownListing?.managed ?? "none";
  const externalChangeAvailable = diskChange !== null && diskChange.key === currentKey && loadedKey === currentKey;
  const removedFilePath = removedOnDisk !== null && removedOnDisk === currentKey && loadedKey === currentKey ? selectedFilePath : null;
  const state: DocumentState = {
    filePath: selectedFilePath,
    currentKey,
    loadedKey,
    docEpoch,
    savedText,
    draftText,
    reportedBody: reportedBody.current,
    managedKind,
    markdownMode,
    docLoading,
    loadFailure,
    partial,
    binaryFileNotice,
    notUtf8Text,
    binaryImagePreview,
    imageDimensions,
    imageCheckerboard,
    codePreviewOpen,
  };
  // Read again whenever one of its inputs changed; the record's fields are fixed, so are the dependencies.
  const view = useMemo(() => documentView(state), Object.values(state));
  const { dirty, readOnly, editorMode } = view;

  const openDoc = useLatest<OpenDocument>({
    skillId: selectedSkillId,
    filePath: selectedFilePath,
    loadedKey,
    revision,
    dirty,
  });
  const latestDraft = useLatest({ draftText, savedText, readOnly, dirty, editorMode, openSkillFiles });
  // Once a render holds a draft (the editor's or any other), it is the one to save.
  useLayoutEffect(() => {
    draftAhead.current = null;
  }, [draftText]);
  const diskChangeRef = useLatest(diskChange);

  // ---- loading ------------------------------------------------------------

  const loadDocument = useCallback(
    async (skillId: string, path: string) => {
      const key = documentKey(skillId, path);
      // Only the selected document loads: a late call for another one (a page that
      // moved on, a reload of a skill no longer open) would put its text under this name.
      const selected = openDoc.current;
      if (selected.skillId === null || documentKey(selected.skillId, selected.filePath) !== key) return;
      const seq = ++loadSeq.current;
      const current = () => mounted.current && seq === loadSeq.current;
      // Read again while it is open: text typed before the reply stays, and so do its saved text and
      // revision; a file that changed on disk meanwhile gets the changed-on-disk notice instead.
      const reloading = selected.loadedKey === key;
      const draftAtStart = latestDraft.current.draftText;
      loading.current = true;
      setDocLoading(true);
      setDocError(null);
      setLoadFailure(null);
      setBinaryFileNotice(false);
      setBinaryImagePreview(null);
      setImageDimensions(null);
      setCodePreviewOpen(false);
      cancelPendingSwitch();
      setDiskChange(null);
      // A draft carried for another document is not this load's: it ends with the switch that carried it.
      if (carriedDraft.current !== null && carriedDraft.current.key !== key) carriedDraft.current = null;
      const showText = (text: string, nextRevision: string, readInPart = false) => {
        if (reloading && !readInPart && latestDraft.current.draftText !== draftAtStart) {
          if (nextRevision !== openDoc.current.revision) setDiskChange({ key, revision: nextRevision });
          return;
        }
        reportedBody.current = null;
        const carried = carriedDraft.current;
        carriedDraft.current = null;
        // A file read only in part never takes a draft: nothing may stand in for its whole text.
        const takesCarried = carried !== null && carried.key === key && !readInPart;
        setSavedText(text);
        setDraftText(takesCarried ? carried.text : text);
        if (takesCarried && carried.notice !== null) latestFeedback.current(carried.notice);
        setPartial(readInPart);
        setDocEpoch((epoch) => epoch + 1);
        setRevision(nextRevision);
        setLoadedKey(key);
      };
      try {
        const skill = await bridge.readSkill(skillId);
        if (!current()) return;
        setListing({ skillId, files: skill.files ?? [], managed: skill.managed ?? "none" });
        if (path === skillMdPath) {
          showText(skill.text ?? "", skill.revision ?? "");
          return;
        }
        const file = await bridge.readSkillFile(skillId, path);
        if (!current()) return;
        if (typeof file.text !== "string") {
          const mime = mimeForPath(path);
          if (mime && file.base64 && file.complete) {
            setBinaryImagePreview({ dataUrl: `data:${mime};base64,${file.base64}`, size: file.size });
          }
          setBinaryFileNotice(true);
          setNotUtf8Text(isTextInAnotherEncoding(file.base64));
          showText("", file.sha256 ?? "");
          return;
        }
        // The engine answers a file larger than one reply with its first part and the whole file's digest.
        showText(file.text, file.sha256 ?? "", file.complete === false);
      } catch (failure) {
        if (!current()) return;
        // A document that could not be read shows no carried draft, now or at a later read.
        if (carriedDraft.current?.key === key) carriedDraft.current = null;
        const message = errorText(failure);
        setLoadFailure({ key, message });
        setDocError(message);
      } finally {
        if (current()) {
          loading.current = false;
          setDocLoading(false);
        }
      }
    },
    [bridge, cancelPendingSwitch, openDoc, latestDraft, carriedDraft, latestFeedback],
  );

  // A new selection loads its document (again, when the selection carries a draft into the open
  // one); no selection empties it.
  useEffect(() => {
    if (selectedSkillId === null) {
      loadSeq.current += 1;
      loading.current = false;
      setListing(null);
      setSavedText("");
      setDraftText("");
      setRevision("");
      setLoadedKey(null);
      setPartial(false);
      setDocLoading(false);
      return;
    }
    void loadDocument(selectedSkillId, selectedFilePath);
  }, [selectedSkillId, selectedFilePath, reopenCount, loadDocument]);

  /**
   * After `corvane://updated`: the file list again, and SKILL.md when it changed on disk. A burst
   * of announcements that only tells of this window's own saves is no news: the save's reply
   * already holds the revision, and the file is not read back.
   */
  const rereadOpenDocument = useCallback((updates?: readonly Updated[]) => {
    const record = { ...openDoc.current };
    if (record.skillId === null || record.revision === "") return;
    // Only a document that has arrived is compared with the disk: the revision belongs to it.
    const key = documentKey(record.skillId, record.filePath);
    if (record.loadedKey !== key) return;
    if (updates !== undefined && ownNewsOnly(updates, record.skillId, record.filePath, ownEchoes.current)) return;
    const seq = loadSeq.current;
    const skillId = record.skillId;
    bridge.readSkill(skillId).then(
      (skill) => {
        const now = openDoc.current;
        if (!mounted.current || now.skillId !== record.skillId || now.filePath !== record.filePath) return;
        // A load that started meanwhile brings its own text; a reply from before it is old news.
        if (now.loadedKey !== key || seq !== loadSeq.current) return;
        // A save that ran meanwhile already moved the revision on: its own change is no news.
        if (saving.current || now.revision !== record.revision) return;
        setListing({ skillId, files: skill.files ?? [], managed: skill.managed ?? "none" });
        if (record.filePath !== skillMdPath || skill.revision === record.revision) return;
        if (liveRoomOpen.current) {
          // The document is a live room's text, which a group version reaching the disk does not
          // replace; it only moves the revision the document stands on. Left at the old one, the
          // disk would look changed behind the document's back once the room closes.
          setRevision(skill.revision ?? "");
          setDiskChange(null);
          return;
        }
        if (now.dirty) {
          setDiskChange({ key, revision: skill.revision ?? "" });
        } else {
          reportedBody.current = null;
          setSavedText(skill.text ?? "");
          setDraftText(skill.text ?? "");
          setRevision(skill.revision ?? "");
          setDiskChange(null);
        }
      },
      () => {
        // The next change event tries again.
      },
    );
  }, [bridge, openDoc, liveRoomOpen]);

  /** Sets one front-matter key of the draft; the body is kept as it stands, so the editor's own reading of it stays valid. */
  const onUpdateFrontmatter = useCallback((key: string, value: string) => {
    setDraftText((draft) => {
      const next = setFrontmatterKey(draft, key, value);
      const reported = reportedBody.current;
      reportedBody.current = reported && reported.draft === draft ? { draft: next, body: reported.body } : null;
      return next;
    });
  }, []);

  /**
   * After an action changed the open skill while the document has unsaved
   * edits: the file list again, and the changed-on-disk notice when the open
   * file is no longer what was loaded. The draft stays.
   *
   * After this window renamed the skill (`afterRename`), the rename's rewrite of
   * SKILL.md's front-matter name is a change of ours, not news from outside: when
   * that is all that changed on disk, the file as it is now becomes the saved
   * text and the draft takes the new name, keeping every other edit.
   */
  const refreshKeepingDraft = useCallback(
    async (afterRename = false) => {
      const record = { ...openDoc.current };
      if (record.skillId === null) return;
      const key = documentKey(record.skillId, record.filePath);
      const skillId = record.skillId;
      try {
        const skill = await bridge.readSkill(skillId);
        const now = openDoc.current;
        if (!mounted.current || now.skillId !== record.skillId || now.filePath !== record.filePath) return;
        const files = skill.files ?? [];
        setListing({ skillId, files, managed: skill.managed ?? "none" });
        if (now.loadedKey !== key) return;
        const onDisk =
          record.filePath === skillMdPath ? skill.revision : files.find((file) => file.path === record.filePath)?.sha256;
        if (afterRename && record.filePath === skillMdPath && !saving.current && !loading.current && !liveRoomOpen.current) {
          const text = skill.text ?? "";
          const { savedText: saved, draftText: draft } = latestDraft.current;
          const name = text === saved ? null : renamedOnly(saved, text);
          if (text === saved || name !== null) {
            // Nothing the draft stands on changed but the rename's own name.
            setSavedText(text);
            setRevision(onDisk ?? "");
            setDiskChange(null);
            if (name !== null && parseFrontmatter(draft).hasFrontmatter) onUpdateFrontmatter("name", name);
            return;
          }
        }
        if (onDisk !== undefined && onDisk !== now.revision) setDiskChange({ key, revision: onDisk });
      } catch (failure) {
        if (mounted.current) setDocError(errorText(failure));
      }
    },
    [bridge, openDoc, latestDraft, liveRoomOpen, onUpdateFrontmatter],
  );

  // ---- editing ---------------------------------------------------------------

  const onEditorChange = useCallback(
    (text: string) => {
      // A read-only document (a part of a file, another document still shown) takes no draft.
      if (latestDraft.current.readOnly) return;
      if (openDoc.current.filePath !== skillMdPath || latestDraft.current.editorMode !== "live") {
        draftAhead.current = text;
        setDraftText(text);
        return;
      }
      // The editor shows only the body: the front-matter block stays as it was.
      draftAhead.current = joinFrontmatter(parseFrontmatter(draftAhead.current ?? latestDraft.current.draftText), text);
      setDraftText((draft) => {
        const next = joinFrontmatter(parseFrontmatter(draft), text);
        reportedBody.current = { draft: next, body: text };
        return next;
      });
    },
    [latestDraft, openDoc],
  );

  // ---- saving ------------------------------------------------------------------

  /** Reads the skill's file list again, for the skill still open. */
  const refreshListing = useCallback(
    async (skillId: string) => {
      try {
        const skill = await bridge.readSkill(skillId);
        if (mounted.current && openDoc.current.skillId === skillId) {
          setListing({ skillId, files: skill.files ?? [], managed: skill.managed ?? "none" });
        }
      } catch {
        // The next change event reads it again.
      }
    },
    [bridge, openDoc],
  );

  /** After a refused save of a file: whether the file is gone from the skill, while it is still open. */
  const noticeRemoval = useCallback(
    async (skillId: string, path: string, seq: number) => {
      try {
        const skill = await bridge.readSkill(skillId);
        const now = openDoc.current;
        if (!mounted.current || seq !== loadSeq.current || now.skillId !== skillId || now.filePath !== path) return;
        setListing({ skillId, files: skill.files ?? [], managed: skill.managed ?? "none" });
        if (!(skill.files ?? []).some((file) => file.path === path)) setRemovedOnDisk(documentKey(skillId, path));
      } catch {
        // Unknown whether it is gone: the save's own sentence stays.
      }
    },
    [bridge, openDoc],
  );

  const saveNow = useCallback(
    async (target?: PendingSwitch | null): Promise<boolean> => {
      const open = openDoc.current;
      const { draftText: rendered, savedText: loaded, readOnly: locked } = latestDraft.current;
      const draft = draftAhead.current ?? rendered;
      const unsaved = documentDirtyState({ liveShared: null, draftText: draft, savedText: loaded, hasLocalRoomEdit: false }).dirty;
      // The file keeps the line endings it had: the editor's text has "\n" alone.
      const text = withLineEnding(draft, detectLineEnding(loaded));
      // What is saved is the loaded document, under its own name: never a text still shown for another.
      if (open.skillId === null || locked || saving.current) return false;
      if (open.loadedKey !== documentKey(open.skillId, open.filePath)) return false;
      if (!unsaved) {
        if (target) applyPendingSwitch(target);
        return true;
      }
      // The notice bar already asks for a name ("Add a skill name before saving."); writing the
      // file anyway, and saying "Saved", would contradict it.
      if (open.filePath === skillMdPath && lacksSkillName(text)) return false;
      saving.current = true;
      setSavingDoc(true);
      setDocError(null);
      failedSave.current = null;
      const seq = loadSeq.current;
      const key = documentKey(open.skillId, open.filePath);
      const anew = writeAnew.current === key;
      ownEchoes.current.set(key, (ownEchoes.current.get(key) ?? 0) + 2);
      try {
        const reply =
          open.filePath === skillMdPath
            ? await bridge.saveSkill({ id: open.skillId, text, expectedRevision: open.revision })
            : await bridge.saveSkillFile({
                id: open.skillId,
                path: open.filePath,
                text,
                expectedRevision: open.revision === "" || anew ? null : open.revision,
              });
        // A document opened while the save ran keeps its own saved text and revision.
        if (mounted.current && seq === loadSeq.current) {
          setSavedText(text);
          setRevision(reply.revision);
          setRemovedOnDisk(null);
        }
        if (anew) {
          writeAnew.current = null;
          // The file list shows the file again.
          void refreshListing(open.skillId);
        }
        latestFeedback.current("Saved");
        if (target) applyPendingSwitch(target);
        return true;
      } catch (failure) {
        // A refused save is not announced.
        const owed = (ownEchoes.current.get(key) ?? 0) - 2;
        if (owed > 0) ownEchoes.current.set(key, owed);
        else ownEchoes.current.delete(key);
        const message = errorText(failure);
        failedSave.current = message;
        if (mounted.current) setDocError(message);
        // A file removed on disk meanwhile refuses the save; the person may write it anew instead.
        if (open.filePath !== skillMdPath && !anew) void noticeRemoval(open.skillId, open.filePath, seq);
        return false;
      } finally {
        saving.current = false;
        if (mounted.current) setSavingDoc(false);
      }
    },
    [bridge, openDoc, latestDraft, latestFeedback, applyPendingSwitch],
  );

  /**
   * Save (the Save button, the shortcut, Save & continue). Asked for while a save is still out or
   * the open document is being read, it is not dropped: it waits for them and then saves the text
   * the editor holds by then, showing "Saving…" meanwhile.
   */
  const handleSave = useCallback(
    (target?: PendingSwitch | null): Promise<boolean> => {
      if (!saving.current && !loading.current && queuedSave.current === null) return saveNow(target);
      return new Promise<boolean>((answer) => {
        const queued = queuedSave.current ?? { target: null, answers: [] };
        if (target) queued.target = target;
        queued.answers.push(answer);
        queuedSave.current = queued;
        setSavingDoc(true);
      });
    },
    [saveNow],
  );

  // After each render: a queued save runs once nothing else is running, with what this render holds.
  useEffect(() => {
    const queued = queuedSave.current;
    if (queued === null || saving.current || loading.current) return;
    queuedSave.current = null;
    void saveNow(queued.target).then((saved) => {
      if (mounted.current && !saving.current) setSavingDoc(false);
      for (const answer of queued.answers) answer(saved);
    });
  });

  // ---- images and links inside the document ------------------------------------

  const resolveImageSrc = useCallback(
    async (src: string): Promise<string | null> => {
      const { skillId, filePath } = openDoc.current;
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
    [bridge, openDoc],
  );

  const onOpenLink = useCallback(
    (link: string) => {
      const trimmed = link.trim();
      if (trimmed === "") return;
      if (/^https?:\/\//i.test(trimmed)) {
        bridge.openExternalUrl(trimmed).catch((failure) => mounted.current && setDocError(errorText(failure)));
        return;
      }
      const path = trimmed.replace(/^(?:\.\/)+/, "");
      if (latestDraft.current.openSkillFiles.some((file) => file.path === path)) onSelectFile(path);
    },
    [bridge, latestDraft, onSelectFile],
  );

  const toggleCheckerboard = useCallback(() => setImageCheckerboard((on) => !on), []);
  /**
   * "Keep my draft": the draft stays and the next save replaces what is on disk,
   * so the document now stands on the revision the disk holds.
   */
  const keepDraft = useCallback(() => {
    const change = diskChangeRef.current;
    setDiskChange(null);
    if (change !== null && change.key === openDoc.current.loadedKey) setRevision(change.revision);
    // A save refused because the file had changed is answered by this choice: its sentence goes too.
    const refused = failedSave.current;
    if (refused !== null) setDocError((shown) => (shown === refused ? null : shown));
  }, [openDoc]);
  /** Writes the open file, removed on disk meanwhile, anew with the draft. */
  const saveRemovedFile = useCallback(() => {
    const { skillId, filePath } = openDoc.current;
    if (skillId === null) return Promise.resolve(false);
    writeAnew.current = documentKey(skillId, filePath);
    return handleSave();
  }, [openDoc, handleSave]);
  const reloadFromDisk = useCallback(() => {
    const { skillId, filePath } = openDoc.current;
    if (skillId !== null) void loadDocument(skillId, filePath);
  }, [openDoc, loadDocument]);

  return {
    view,
    openSkillFiles,
    savedText,
    revision,
    docLoading,
    savingDoc,
    externalChangeAvailable,
    removedFilePath,
    saveRemovedFile,
    docError,
    markdownMode,
    setDocError,
    setMarkdownMode,
    setCodePreviewOpen,
    setImageDimensions,
    toggleCheckerboard,
    keepDraft,
    reloadFromDisk,
    draftText,
    setDraftText,
    setSavedText,
    loadDocument,
    rereadOpenDocument,
    refreshKeepingDraft,
    handleSave,
    onEditorChange,
    onUpdateFrontmatter,
    resolveImageSrc,
    onOpenLink,
  };
}

const saveReasons = new Set(["library.save", "library.saveFile"]);

/**
 * Whether every announcement of a burst is one owed to a save of the open document by this window
 * (taking each from what is owed); an announcement that names no document counts for the open one.
 */
function ownNewsOnly(updates: readonly Updated[], skillId: string, path: string, owed: Map<string, number>): boolean {
  if (updates.length === 0) return false;
  const key = documentKey(skillId, path);
  const ours = updates.every(
    (update) =>
      saveReasons.has(update.reason) &&
      (update.skillId === undefined || update.skillId === skillId) &&
      (update.path === undefined || update.path === path),
  );
  const left = (owed.get(key) ?? 0) - updates.length;
  if (!ours || updates.length > (owed.get(key) ?? 0)) return false;
  if (left > 0) owed.set(key, left);
  else owed.delete(key);
  return true;
}

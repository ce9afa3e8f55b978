// Every earlier version of one skill (the group's, the account's and this
// computer's saves), each compared with the copy on this computer file by
// file, with loading a text back into the editor, restoring and removing.
//
// Loads, compares and reads each carry a number of their kind; only the batch
// with the latest number may change the page, so a quick change of selection
// never shows the pair of documents of an earlier one.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { KeyboardEvent } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { SkillRevisionEntry } from "../shell/libraryTypes";
import type { SyncHistoryEntry } from "../shell/syncTypes";
import { errorText } from "../shell/errors";
import { useMounted, useOneAction } from "../shell/useOneAction";
import {
  compareFileList,
  defaultVersion,
  fileChangeTag,
  fileChangeTitle,
  fileCompareKind,
  mergeVersionLists,
  stepSelection,
  versionAge,
} from "./versionHistory";
import type { ComparedFile, GroupHistoryEntry, VersionDocument, VersionEntry } from "./versionHistory";
import { FileComparison, whole } from "./VersionFileComparison";
import type { ImageSize, Pair } from "./VersionFileComparison";
import "./sync.css";

export type HistoryBridge = Pick<
  Bridge,
  | "listSkillRevisions"
  | "listSyncHistory"
  | "listGroupSkillHistory"
  | "compareGroupSkillRevision"
  | "readGroupSkillRevisionManifest"
  | "compareSyncRevision"
  | "readSyncRevisionManifest"
  | "readGroupSkillRevision"
  | "readSyncRevision"
  | "readSkillRevision"
  | "readSkill"
  | "readSkillFile"
  | "saveSkillFile"
  | "restoreGroupSkillRevision"
  | "restoreSyncRevision"
  | "removeGroupSkillRevision"
  | "removeSyncRevision"
>;

export interface GroupHistoryContext {
  groupId: string;
  /** The group skill's id. */
  skillId: string;
  filePath: string;
  canEdit: boolean;
  expectedRevisionId: string | null;
  expectedVisibility: string | null;
}

export interface VersionHistoryPageProps {
  /** The skill's local id. */
  skillId: string;
  cloudSkillId: string | null;
  group: GroupHistoryContext | null;
  skillName: string;
  /** The editor's SKILL.md text when this skill's SKILL.md is open, else empty. */
  currentSkillMdText: string;
  readOnly: boolean;
  bridge: HistoryBridge;
  onLoadIntoEditor: (text: string, path: string) => void;
  onRestored: (source: "group" | "cloud") => void;
  /** A deleted file was written back from the copy kept of it. */
  onFileRestored?: (path: string) => void;
  onBack: () => void;
  /** Milliseconds since the epoch; the clock of the ages. */
  now?: () => number;
  /** The locale of short dates; the system's when not given. */
  locale?: string;
}

interface Lists {
  group: GroupHistoryEntry[];
  cloud: SyncHistoryEntry[];
  local: SkillRevisionEntry[];
}

const emptyLists: Lists = { group: [], cloud: [], local: [] };
const isSkillMd = (path: string) => path.toLowerCase() === "skill.md";
const textDocument = (path: string, text: string): VersionDocument => ({ path, size: text.length, complete: true, text });
const revisionsOf = <T,>(reply: { revisions?: T[] } | null | undefined): T[] => (Array.isArray(reply?.revisions) ? reply.revisions : []);
/** Whether the whole file was read: a partial read is shown by its sizes alone. */

export function VersionHistoryPage(props: VersionHistoryPageProps) {
  const { skillId, cloudSkillId, group, bridge, currentSkillMdText, readOnly } = props;
  const groupId = group?.groupId ?? null;
  const groupSkillId = group?.skillId ?? null;
  const now = props.now ?? Date.now;

  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [lists, setLists] = useState<Lists>(emptyLists);
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [comparing, setComparing] = useState(false);
  // The version whose compare has finished: its files may be read.
  const [comparedKey, setComparedKey] = useState<string | null>(null);
  const [compareFailed, setCompareFailed] = useState(false);
  const [changes, setChanges] = useState<ComparedFile[]>([]);
  const [allFiles, setAllFiles] = useState<ComparedFile[]>([]);
  const [showAll, setShowAll] = useState(false);
  const [selectedPath, setSelectedPath] = useState("SKILL.md");
  const [reading, setReading] = useState(false);
  const [pair, setPair] = useState<Pair | null>(null);
  const [textMode, setTextMode] = useState<"diff" | "full">("diff");
  const [checkerboard, setCheckerboard] = useState(false);
  const [imageSizes, setImageSizes] = useState<{ then?: ImageSize; now?: ImageSize }>({});
  const [menuOpen, setMenuOpen] = useState(false);
  const [restoreOpen, setRestoreOpen] = useState(false);
  const [removeOpen, setRemoveOpen] = useState(false);
  const loadNumber = useRef(0);
  const compareNumber = useRef(0);
  const readNumber = useRef(0);
  // Restoring (a version or one file) and removing each run one at a time; both write the error bar.
  const restoreRun = useOneAction();
  const removeRun = useOneAction();
  const restoring = restoreRun.busy !== null;
  const removing = removeRun.busy !== null;
  // A list's failure stays in the error bar through the compare of the first selection.
  const keepListError = useRef(false);
  const mounted = useMounted();

  const entries = useMemo(() => mergeVersionLists(lists.group, lists.cloud, lists.local), [lists]);
  const selected = entries.find((entry) => entry.key === selectedKey) ?? null;

  // ---- loading the lists -------------------------------------------------------

  useEffect(() => {
    const number = ++loadNumber.current;
    ++compareNumber.current;
    ++readNumber.current;
    setLoading(true);
    setError(null);
    setSelectedKey(null);
    setPair(null);
    setChanges([]);
    setAllFiles([]);
    setMenuOpen(false);
    setRestoreOpen(false);
    setRemoveOpen(false);
    // A list that fails counts as empty; the others are still shown, with the failure's sentence.
    const failures: string[] = [];
    const settle = <T,>(call: Promise<T>) =>
      call.catch((failure) => {
        failures.push(errorText(failure));
        return null;
      });
    const none = Promise.resolve(null);
    void Promise.all([
      settle(bridge.listSkillRevisions(skillId)),
      cloudSkillId && groupId === null ? settle(bridge.listSyncHistory(cloudSkillId)) : none,
      groupId && groupSkillId ? settle(bridge.listGroupSkillHistory(groupId, groupSkillId)) : none,
    ]).then(([local, cloud, groupList]) => {
      if (!mounted() || number !== loadNumber.current) return;
      if (failures.length > 0) {
        setError(failures[0]);
        keepListError.current = true;
      }
      const next: Lists = {
        group: revisionsOf<GroupHistoryEntry>(groupList),
        cloud: revisionsOf<SyncHistoryEntry>(cloud),
        local: revisionsOf<SkillRevisionEntry>(local),
      };
      setLists(next);
      setSelectedKey(defaultVersion(mergeVersionLists(next.group, next.cloud, next.local))?.key ?? null);
      setLoading(false);
    });
  }, [skillId, cloudSkillId, groupId, groupSkillId, bridge]);

  // ---- comparing the selected version ------------------------------------------

  const selectedSource = selected?.source ?? null;
  const selectedRevision = selected?.revisionId ?? null;
  const selectedBytes = selected?.bytes;
  // A local copy is of SKILL.md unless it names another file; a deleted file's copy is all there is of it.
  const localPath = selected?.source === "local" ? (selected.path ?? "SKILL.md") : "SKILL.md";
  const localRemoved = selected?.source === "local" && selected.removed === true;
  const currentLength = currentSkillMdText.length;
  useEffect(() => {
    const number = ++compareNumber.current;
    ++readNumber.current;
    if (keepListError.current) keepListError.current = false;
    else setError(null);
    setRestoreOpen(false);
    setRemoveOpen(false);
    setMenuOpen(false);
    setShowAll(false);
    setPair(null);
    setChanges([]);
    setAllFiles([]);
    setComparedKey(null);
    setCompareFailed(false);
    const key = selectedSource !== null && selectedRevision !== null ? `${selectedSource}:${selectedRevision}` : null;
    if (selectedSource === null || selectedRevision === null) {
      setComparing(false);
      return;
    }
    if (selectedSource === "local") {
      const only: ComparedFile = {
        path: localPath,
        change: localRemoved ? "removed" : "changed",
        fromSize: selectedBytes ?? null,
        toSize: isSkillMd(localPath) ? currentLength : null,
      };
      setChanges([only]);
      setAllFiles([only]);
      setSelectedPath(localPath);
      setComparing(false);
      setComparedKey(key);
      return;
    }
    let compareFailure: string | null = null;
    const failedCompare = (failure: unknown) => {
      compareFailure = errorText(failure);
      return null;
    };
    let compare: Promise<{ changes?: unknown } | null>;
    let manifest: Promise<{ files?: unknown } | null>;
    if (selectedSource === "group" && groupId && groupSkillId) {
      compare = bridge.compareGroupSkillRevision(groupId, groupSkillId, selectedRevision, "local").catch(failedCompare);
      manifest = bridge.readGroupSkillRevisionManifest(groupId, groupSkillId, selectedRevision).catch(() => null);
    } else if (selectedSource === "cloud" && cloudSkillId) {
      compare = bridge.compareSyncRevision(cloudSkillId, selectedRevision, "local").catch(failedCompare);
      manifest = bridge.readSyncRevisionManifest(cloudSkillId, selectedRevision).catch(() => null);
    } else {
      setComparing(false);
      return;
    }
    setComparing(true);
    void Promise.all([compare, manifest]).then(([compared, files]) => {
      if (!mounted() || number !== compareNumber.current) return;
      const listed = compareFileList(
        Array.isArray(compared?.changes) ? compared.changes : [],
        Array.isArray(files?.files) ? files.files : [],
      );
      setChanges(listed.changed);
      setAllFiles(listed.all);
      setSelectedPath(listed.changed[0]?.path ?? listed.all[0]?.path ?? "SKILL.md");
      // A failed compare says so and never claims that the version matches.
      if (compareFailure !== null) {
        setError(compareFailure);
        setCompareFailed(true);
      }
      setComparing(false);
      setComparedKey(key);
    });
  }, [selectedSource, selectedRevision, selectedBytes, localPath, localRemoved, currentLength, skillId, cloudSkillId, groupId, groupSkillId, bridge]);

  // ---- the file tabs ------------------------------------------------------------

  const isLocal = selectedSource === "local";
  const tabs = isLocal ? changes : showAll || changes.length === 0 ? allFiles : changes;
  const selectedFile = tabs.find((file) => file.path === selectedPath) ?? allFiles.find((file) => file.path === selectedPath) ?? tabs[0] ?? null;
  const offerShowAll = !isLocal && selected !== null && allFiles.length > changes.length && changes.length > 0;
  const matches = !isLocal && selected !== null && !comparing && !compareFailed && changes.length === 0;

  // ---- reading the two sides of the selected file --------------------------------

  const filePath = selectedFile?.path ?? null;
  const fileChange = selectedFile?.change ?? null;
  useEffect(() => {
    if (selected === null || comparedKey !== selected.key || filePath === null || fileChange === null) return;
    const number = ++readNumber.current;
    const key = selected.key;
    setReading(true);
    setImageSizes({});
    const current = async (): Promise<VersionDocument | null> => {
      if (fileChange === "removed") return null;
      if (isSkillMd(filePath)) {
        let text = currentSkillMdText;
        if (text === "") text = (await bridge.readSkill(skillId).catch(() => null))?.text ?? "";
        return textDocument("SKILL.md", text);
      }
      return bridge.readSkillFile(skillId, filePath).catch(() => null);
    };
    const version = async (): Promise<VersionDocument | null> => {
      if (fileChange === "added") return null;
      if (selected.source === "local") {
        const kept = await bridge.readSkillRevision(skillId, selected.revisionId);
        if (isSkillMd(filePath)) return textDocument("SKILL.md", kept.text ?? "");
        const body = kept.base64 !== undefined ? { base64: kept.base64 } : { text: kept.text ?? "" };
        return { path: filePath, size: kept.size ?? kept.text?.length ?? 0, complete: true, ...body };
      }
      if (selected.source === "group" && groupId && groupSkillId) {
        return bridge.readGroupSkillRevision(groupId, groupSkillId, selected.revisionId, filePath).then(groupDocument, () => null);
      }
      if (selected.source === "cloud" && cloudSkillId) {
        return bridge.readSyncRevision(cloudSkillId, selected.revisionId, filePath).catch(() => null);
      }
      return null;
    };
    Promise.all([version(), current()]).then(
      ([then, nowDocument]) => {
        if (!mounted() || number !== readNumber.current) return;
        setPair({ key, path: filePath, then, now: nowDocument });
        setReading(false);
      },
      (failure) => {
        if (!mounted() || number !== readNumber.current) return;
        setError(errorText(failure));
        setPair(null);
        setReading(false);
      },
    );
    // `selected` is named by its key; its other fields follow from it.
  }, [comparedKey, selected?.key, filePath, fileChange, currentSkillMdText, skillId, cloudSkillId, groupId, groupSkillId, bridge]);

  const shownPair = pair && selected && filePath && pair.key === selected.key && pair.path === filePath ? pair : null;

  // ---- actions -------------------------------------------------------------------

  const { onLoadIntoEditor, onRestored, onBack } = props;
  const groupCanEdit = group?.canEdit === true;
  const thenText = shownPair?.then && whole(shownPair.then) ? shownPair.then.text : undefined;
  const textFile = selectedFile !== null && shownPair !== null && fileCompareKind(selectedFile.path, shownPair.then, shownPair.now) === "text";
  const canLoad =
    !readOnly && textFile && typeof thenText === "string" && ((selectedSource === "local" && !localRemoved) || selectedSource === "cloud");
  // A deleted file comes back as it was, beside the files there are now.
  const keptCopy = shownPair?.then && whole(shownPair.then) ? shownPair.then : null;
  const canRestoreFile = !readOnly && localRemoved && keptCopy !== null;
  const canRestore =
    selected !== null &&
    !selected.isCurrent &&
    ((selected.source === "group" && groupCanEdit) || (selected.source === "cloud" && !readOnly && cloudSkillId !== null));
  const sourceList = selected === null ? [] : selected.source === "group" ? lists.group : selected.source === "cloud" ? lists.cloud : [];
  const canRemove =
    selected !== null &&
    !selected.isCurrent &&
    sourceList.length > 1 &&
    (selected.source === "cloud" || (selected.source === "group" && groupCanEdit));
  const canLoadSynced = canLoad && selectedSource === "cloud";

  const loadIntoEditor = () => {
    if (!canLoad || thenText === undefined || selectedFile === null) return;
    setMenuOpen(false);
    onLoadIntoEditor(thenText, selectedSource === "local" ? localPath : selectedFile.path);
    onBack();
  };

  const runRestore = restoreRun.run;
  const restore = useCallback(async () => {
    if (!selected) return;
    await runRestore(
      "version",
      async () => {
        if (selected.source === "group" && group) {
          await bridge.restoreGroupSkillRevision({
            groupId: group.groupId,
            skillId: group.skillId,
            revisionId: selected.revisionId,
            expectedRevisionId: group.expectedRevisionId ?? undefined,
            expectedVisibility: group.expectedVisibility ?? undefined,
          });
        } else if (selected.source === "cloud" && cloudSkillId) {
          await bridge.restoreSyncRevision(cloudSkillId, selected.revisionId);
        } else {
          return;
        }
        if (!mounted()) return;
        setRestoreOpen(false);
        onRestored(selected.source);
        onBack();
      },
      { error: setError },
    );
  }, [selected, runRestore, group, cloudSkillId, bridge, mounted, onRestored, onBack]);

  const { onFileRestored } = props;
  const restoreFile = useCallback(async () => {
    if (!canRestoreFile || keptCopy === null) return;
    await runRestore(
      "file",
      async () => {
        const body = keptCopy.base64 !== undefined ? { base64: keptCopy.base64 } : { text: keptCopy.text ?? "" };
        // Written only where nothing stands now: a file made there since is never replaced.
        await bridge.saveSkillFile({ id: skillId, path: localPath, expectedRevision: null, ...body });
        if (!mounted()) return;
        onFileRestored?.(localPath);
        onBack();
      },
      { error: setError },
    );
  }, [canRestoreFile, keptCopy, runRestore, bridge, skillId, localPath, mounted, onFileRestored, onBack]);

  const runRemove = removeRun.run;
  const remove = useCallback(async () => {
    if (!selected) return;
    await runRemove(
      "remove",
      async () => {
        if (selected.source === "group" && group) {
          await bridge.removeGroupSkillRevision(group.groupId, group.skillId, selected.revisionId);
        } else if (selected.source === "cloud" && cloudSkillId) {
          await bridge.removeSyncRevision(cloudSkillId, selected.revisionId);
        } else {
          return;
        }
        if (!mounted()) return;
        const source = selected.source;
        const remaining = (source === "group" ? lists.group : lists.cloud).filter((entry) => entry.revisionId !== selected.revisionId);
        setLists((current) => ({ ...current, [source]: remaining }));
        setSelectedKey(remaining[0] ? `${source}:${remaining[0].revisionId}` : null);
        setRemoveOpen(false);
        setMenuOpen(false);
      },
      { error: setError },
    );
  }, [selected, runRemove, group, cloudSkillId, bridge, mounted, lists]);

  const onRailKey = (event: KeyboardEvent) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const next = stepSelection(entries, selectedKey, event.key === "ArrowDown" ? 1 : -1);
    if (next) setSelectedKey(next.key);
  };

  // ---- rendering -----------------------------------------------------------------

  const age = (entry: VersionEntry) =>
    entry.timestampMs !== null ? versionAge(entry.timestampMs, now(), props.locale) : entry.revisionId.slice(0, 8);

  const section = (title: string, list: VersionEntry[]) =>
    list.length === 0 ? null : (
      <div className="sv-rail-section">
        <h2 className="sv-rail-heading">{title}</h2>
        <ul className="sv-rail-list" aria-label={title}>
          {list.map((entry) => (
            <li key={entry.key}>
              <button
                type="button"
                className={entry.key === selectedKey ? "sv-rail-row sv-rail-row--selected" : "sv-rail-row"}
                aria-current={entry.key === selectedKey ? "true" : undefined}
                tabIndex={-1}
                onClick={() => setSelectedKey(entry.key)}
              >
                <span className="sv-rail-age">
                  {age(entry)}
                  {entry.isCurrent && <span className="sv-pill">Current</span>}
                </span>
                <span className="sv-rail-sub">{entry.subtitle}</span>
              </button>
            </li>
          ))}
        </ul>
      </div>
    );

  let inspector;
  if (selected === null) {
    inspector = <p className="sv-muted">Select a version on the left to inspect its files.</p>;
  } else if (comparing) {
    inspector = <p className="sv-muted">Comparing files with your current copy…</p>;
  } else {
    inspector = (
      <>
        <div className="sv-version-actions">
          {canLoad && selectedSource === "local" && (
            <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={loadIntoEditor}>
              Load into editor
            </button>
          )}
          {canRestoreFile && (
            <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={restoring} onClick={() => void restoreFile()}>
              {restoring ? "Restoring…" : "Restore file"}
            </button>
          )}
          {canRestore && !restoreOpen && (
            <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => setRestoreOpen(true)}>
              Restore version…
            </button>
          )}
          {canRestore && restoreOpen && (
            <span className="sv-confirm">
              <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={restoring} onClick={() => setRestoreOpen(false)}>
                Cancel
              </button>
              <button type="button" className="ws-btn-primary ws-btn-sm" disabled={restoring} onClick={() => void restore()}>
                {restoring ? "Restoring…" : selected.source === "group" ? "Restore for group" : "Restore version"}
              </button>
            </span>
          )}
          {(canRemove || canLoadSynced) && (
            <span className="sv-menu-anchor">
              <button
                type="button"
                className="ws-btn-ghost ws-btn-sm"
                aria-label="Version actions"
                title="More actions"
                aria-expanded={menuOpen}
                onClick={() => {
                  setMenuOpen((open) => !open);
                  setRemoveOpen(false);
                }}
              >
                ⋯
              </button>
              {menuOpen && (
                <div className="sv-menu" role="menu">
                  {canLoadSynced && selectedFile && (
                    <button type="button" role="menuitem" onClick={loadIntoEditor}>
                      Load {selectedFile.path} into editor
                    </button>
                  )}
                  {canRemove && !removeOpen && (
                    <button type="button" role="menuitem" onClick={() => setRemoveOpen(true)}>
                      Remove version for good…
                    </button>
                  )}
                  {canRemove && removeOpen && (
                    <div className="sv-menu-confirm">
                      <p>Remove this version permanently? It cannot be undone.</p>
                      <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={removing} onClick={() => setRemoveOpen(false)}>
                        Cancel
                      </button>
                      <button type="button" className="ws-btn-danger ws-btn-sm" disabled={removing} onClick={() => void remove()}>
                        {removing ? "Removing…" : "Remove for good"}
                      </button>
                    </div>
                  )}
                </div>
              )}
            </span>
          )}
        </div>
        {matches && <p className="sv-match">This version matches your current copy on this computer.</p>}
        {tabs.length > 0 && (
          <div className="sv-file-bar" role="tablist" aria-label="Files in this version">
            {tabs.map((file) => (
              <button
                key={file.path}
                type="button"
                role="tab"
                aria-selected={file.path === selectedFile?.path}
                className={file.path === selectedFile?.path ? "sv-file-tab sv-file-tab--selected" : "sv-file-tab"}
                title={fileChangeTitle(file.path, file.change)}
                onClick={() => setSelectedPath(file.path)}
              >
                <span className={`sv-dot sv-dot--${file.change}`} aria-hidden="true" />
                <span>{file.path}</span>
                {file.change !== "unchanged" && <span className="sv-tag">{fileChangeTag(file.change)}</span>}
              </button>
            ))}
          </div>
        )}
        {offerShowAll && (
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => setShowAll((on) => !on)}>
            {showAll ? `Changed only (${changes.length})` : `All files (${allFiles.length})`}
          </button>
        )}
        {selectedFile === null ? (
          <p className="sv-muted">No files available in this version.</p>
        ) : reading || shownPair === null ? (
          <p className="sv-muted">Reading {selectedFile.path || "file"}…</p>
        ) : (
          <FileComparison
            file={selectedFile}
            pair={shownPair}
            thenLabel={selected.timestampMs !== null ? age(selected) : "selected version"}
            textMode={textMode}
            onTextMode={setTextMode}
            checkerboard={checkerboard}
            onToggleCheckerboard={() => setCheckerboard((on) => !on)}
            imageSizes={imageSizes}
            onImageSize={(side, size) => setImageSizes((sizes) => ({ ...sizes, [side]: size }))}
          />
        )}
      </>
    );
  }

  return (
    <section className="sv-history" aria-label={`Version history for ${props.skillName}`}>
      <header className="sv-history-head">
        <h1 className="ws-page-title">Version history</h1>
        <p className="ws-page-sub">{props.skillName}</p>
      </header>
      {error !== null && (
        <div className="ws-error-bar" role="alert">
          <span className="ws-notice-text">{error}</span>
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => setError(null)}>
            Dismiss
          </button>
        </div>
      )}
      {loading ? (
        <p className="sv-muted">Loading saved versions…</p>
      ) : entries.length === 0 ? (
        <div className="sv-history-empty">
          <strong>No earlier versions yet.</strong>
          <span>Each save keeps the previous copy here so you can compare or restore it later.</span>
        </div>
      ) : (
        <div className="sv-history-body">
          <nav className="sv-rail" aria-label="Saved versions" tabIndex={0} onKeyDown={onRailKey}>
            {section("Group versions", entries.filter((entry) => entry.source === "group"))}
            {section("Synced versions", entries.filter((entry) => entry.source === "cloud"))}
            {section("Local saves", entries.filter((entry) => entry.source === "local"))}
          </nav>
          <div className="sv-inspector">{inspector}</div>
        </div>
      )}
    </section>
  );
}

/** A group revision file as a document: a binary file carries no text. */
function groupDocument(file: { path: string; size: number; complete?: boolean; executable?: boolean; text?: string; base64?: string; binary?: boolean }): VersionDocument {
  return {
    path: file.path,
    size: file.size,
    complete: file.complete,
    executable: file.executable,
    text: file.binary ? undefined : file.text,
    base64: file.base64,
  };
}

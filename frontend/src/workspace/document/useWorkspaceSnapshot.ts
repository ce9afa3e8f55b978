// The workspace's snapshot: loaded and reloaded through the bridge, the last
// known library kept while the engine is away, the selection following the
// library, and the skill the popover or a preview page asks to open.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import type { Snapshot } from "../../shell/snapshot";
import { projectStatus } from "../../status/projection";
import { reloadDelayMs } from "../../shell/snapshotLoading";
import { useSnapshotLoader, useSubscription } from "../../shell/useBridge";
import { accountFlags } from "../../account/accountState";
import type { DocumentLifecycle } from "./useDocumentLifecycle";

export function useWorkspaceSnapshot(bridge: Bridge, lifecycle: DocumentLifecycle) {
  const { selection, document: doc } = lifecycle;
  const { setDocError } = doc;
  const { followLibrary, onSelectSkill } = selection;
  const [initialLoadError, setInitialLoadError] = useState<string | null>(null);
  const [runtimeSwitching, setRuntimeSwitching] = useState(false);

  const hasSnapshot = useRef(false);
  const { snapshot, reload } = useSnapshotLoader(
    bridge,
    reloadDelayMs.workspace,
    (message) => (hasSnapshot.current ? setDocError(message) : setInitialLoadError(message)),
    doc.rereadOpenDocument,
  );

  // A preview page may name the skill to open (`skill=`); read once, at the first usable snapshot.
  const previewQueryDone = useRef(false);
  // A snapshot without a library (no engine, or its list failed) says nothing about which skills
  // exist: the selection, the open document and its draft stay until a library says otherwise.
  const libraryKnown = snapshot !== null && snapshot.hostAvailable && snapshot.library != null;
  useEffect(() => {
    hasSnapshot.current = snapshot !== null;
    if (!snapshot) return;
    setInitialLoadError(null);
    if (!snapshot.hostAvailable || snapshot.library == null) return;
    const skills = snapshot.library.skills ?? [];
    followLibrary(skills);
    if (snapshot.hostAvailable && !previewQueryDone.current) {
      previewQueryDone.current = true;
      const query = new URLSearchParams(window.location.search);
      const wanted = bridge.isPreview && query.has("preview") ? query.get("skill") : null;
      if (wanted && skills.some((skill) => skill.id === wanted)) onSelectSkill(wanted);
    }
  }, [snapshot, followLibrary, bridge, onSelectSkill]);

  useSubscription(() => bridge.onRuntimeSwitching(setRuntimeSwitching), [bridge]);
  // A skill opened from the popover; unsaved edits still ask before they are left.
  useSubscription(() => bridge.onOpenSkill((skillId) => onSelectSkill(skillId)), [bridge, onSelectSkill]);

  const projection = useMemo(() => (snapshot ? projectStatus(snapshot, false) : null), [snapshot]);
  // The last library a snapshot held: a snapshot without one keeps showing what was known.
  const knownLibrary = useRef<Snapshot["library"]>(null);
  const librarySnapshot = useMemo(() => {
    if (snapshot === null) return null;
    if (snapshot.hostAvailable && snapshot.library != null) knownLibrary.current = snapshot.library;
    return snapshot.library === knownLibrary.current ? snapshot : { ...snapshot, library: knownLibrary.current };
  }, [snapshot]);
  const librarySkills = useMemo(() => librarySnapshot?.library?.skills ?? [], [librarySnapshot]);
  const selectedSkill = librarySkills.find((skill) => skill.id === selection.selectedSkillId) ?? null;
  const followedGroups = useMemo(() => snapshot?.follows?.groups ?? [], [snapshot]);
  // Sign-in and grants as this snapshot shows them; the views that offer group actions take these.
  const account = useMemo(() => accountFlags(snapshot), [snapshot]);

  const refreshSnapshot = useCallback((includeService = false) => reload(includeService), [reload]);
  const retry = useCallback(() => {
    setInitialLoadError(null);
    void refreshSnapshot(true);
  }, [refreshSnapshot]);

  return {
    snapshot,
    projection,
    librarySnapshot,
    librarySkills,
    selectedSkill,
    followedGroups,
    signedIn: account.signedIn,
    initialLoadError,
    runtimeSwitching,
    loading: !snapshot && initialLoadError === null,
    unavailable: (snapshot !== null && !libraryKnown) || (!snapshot && initialLoadError !== null),
    refreshSnapshot,
    retry,
  };
}

export type WorkspaceSnapshot = ReturnType<typeof useWorkspaceSnapshot>;

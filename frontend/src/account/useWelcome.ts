// The workspace's side of the welcome walkthrough: whether it is open and at
// which stage it starts, the once-per-window decision to show it by itself,
// the three ways to open it again (`openWelcome`), and what its actions do in
// the workspace.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill, Snapshot } from "../shell/snapshot";
import type { OperationReview } from "../shell/syncTypes";
import { errorText } from "../shell/errors";
import { pageStorage } from "../shell/preferences";
import { useLatest } from "../shell/useBridge";
import { markWelcomeSeen, welcomeGate } from "./welcomeModel";
import type { WelcomeSections, WelcomeStage } from "./welcomeModel";
import type { WelcomeFlowProps } from "./WelcomeFlow";

/** The library lists as the workspace sorts them (its sidebar's sections). */
export interface SectionedLibrary {
  synced: LibrarySkill[];
  local: LibrarySkill[];
  builtInActive: LibrarySkill[];
  builtInInactive: LibrarySkill[];
}

export interface WelcomeOptions {
  bridge: Bridge;
  snapshot: Snapshot | null;
  librarySections: (snapshot: Snapshot | null) => SectionedLibrary;
  /** A sign-in runs in the workspace, until the snapshot after its end has loaded. */
  signingIn: boolean;
  signIn: () => void;
  cancelSignIn: () => void;
  /** The add-skill view at its first step. */
  openAddSkill: () => void;
  /** Selects the skill and opens its SKILL.md. */
  selectSkill: (skillId: string) => void;
  /** Shows the enrolment review dialog for the skill. */
  showEnrollReview: (skillName: string, review: OperationReview) => void;
  flashSaveFeedback: (text: string) => void;
  refreshSnapshot: (includeService?: boolean) => Promise<void>;
  setDocError: (message: string | null) => void;
  /** The text of the workspace's error bar. */
  docError: string | null;
}

export function useWelcome(options: WelcomeOptions) {
  const { bridge, snapshot, librarySections } = options;
  const latest = useLatest(options);
  const [open, setOpen] = useState(false);
  // The stage last asked for; the palette's command opens it there again.
  const [stage, setStage] = useState<WelcomeStage>("story");
  const decided = useRef(false);

  useEffect(() => {
    if (decided.current || snapshot?.hostAvailable !== true) return;
    decided.current = true;
    const storage = pageStorage();
    const gate = welcomeGate(snapshot, bridge.isPreview, window.location.search, storage);
    if (gate.markSeen) markWelcomeSeen(storage);
    if (gate.open) {
      setStage(gate.open);
      setOpen(true);
    }
  }, [snapshot, bridge]);

  /** Opens the walkthrough at `stage`, or at the stage last asked for. */
  const openWelcome = useCallback((next?: WelcomeStage) => {
    if (next) setStage(next);
    setOpen(true);
  }, []);

  const finish = useCallback(() => {
    setOpen(false);
    markWelcomeSeen(pageStorage());
  }, []);

  const sections = useMemo<WelcomeSections>(() => {
    const lists = librarySections(snapshot);
    return { synced: lists.synced, local: lists.local, builtIn: [...lists.builtInActive, ...lists.builtInInactive] };
  }, [librarySections, snapshot]);

  const onSecretFindings = useCallback(
    (skill: LibrarySkill, review: OperationReview) => {
      latest.current.selectSkill(skill.id);
      latest.current.showEnrollReview(skill.name, review);
    },
    [latest],
  );
  const onSynced = useCallback(() => {
    latest.current.flashSaveFeedback("Syncing chosen skills");
    void latest.current.refreshSnapshot(false);
  }, [latest]);
  const onOpenExternal = useCallback(
    (url: string) =>
      bridge.openExternalUrl(url).then(
        () => null,
        (failure) => {
          const text = errorText(failure);
          latest.current.setDocError(text);
          return text;
        },
      ),
    [bridge, latest],
  );
  const onSignIn = useCallback(() => latest.current.signIn(), [latest]);
  const onCancelSignIn = useCallback(() => latest.current.cancelSignIn(), [latest]);
  const onNewSkill = useCallback(() => latest.current.openAddSkill(), [latest]);

  const flowProps: WelcomeFlowProps = {
    open,
    initialStage: stage,
    snapshot,
    sections,
    signingIn: options.signingIn,
    workspaceError: options.docError,
    bridge,
    onSignIn,
    onCancelSignIn,
    onNewSkill,
    onOpenExternal,
    onSecretFindings,
    onSynced,
    onFinish: finish,
  };
  return { open, stage, openWelcome, finish, flowProps };
}

export type Welcome = ReturnType<typeof useWelcome>;

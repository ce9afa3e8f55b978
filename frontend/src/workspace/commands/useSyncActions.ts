// The workspace's sync and account actions: a skill's switches (active on this
// computer, each agent), syncing now, pausing and resuming, signing in and out,
// background sync, putting a skill into the account and taking it out, and
// permission requests. Each reloads the snapshot after it; failures go to the
// error bar unless said otherwise.
import { useCallback, useRef, useState } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import type { LibrarySkill } from "../../shell/snapshot";
import type { StatusProjection } from "../../status/projection";
import type { OperationReview } from "../../shell/syncTypes";
import type { SignInFinished } from "../../shell/accountTypes";
import type { SetSkillActiveRequest, SetSkillAgentRequest } from "../../shell/libraryTypes";
import { errorText } from "../../shell/errors";
import { attemptFailureText } from "../../account/accountState";
import { sensitiveFindings } from "../../account/welcomeModel";
import { useLatest } from "../../shell/useBridge";

export interface SyncActionsOptions {
  bridge: Bridge;
  selectedSkill: LibrarySkill | null;
  projection: StatusProjection | null;
  refreshSnapshot: (includeService?: boolean) => Promise<void>;
  /** A short success message (a toast). */
  flashSaveFeedback: (text: string) => void;
  setDocError: (message: string | null) => void;
}

/** The request that turns a skill on or off; group skills go through their group. */
export function activeRequest(skill: LibrarySkill, projection: StatusProjection | null): SetSkillActiveRequest {
  const control = projection?.groupControl(skill) ?? null;
  const isGroup = control !== null || skill.source?.kind === "group";
  return {
    kind: isGroup ? "group" : "personal",
    skillId: control?.skillId ?? (isGroup ? (skill.source?.skillId ?? skill.id) : skill.id),
    active: skill.active === false,
    expectedFingerprint: skill.fingerprint,
    groupId: control?.groupId ?? skill.source?.groupId ?? null,
  };
}

/** The request that flips one agent of a skill; a group skill sends the agents that stay on. */
export function agentRequest(
  skill: LibrarySkill,
  projection: StatusProjection | null,
  agentId: string,
  currentlyEnabled: boolean,
): SetSkillAgentRequest {
  const enabled = !currentlyEnabled;
  const control = projection?.groupControl(skill) ?? null;
  if (control) {
    return {
      kind: "group",
      skillId: control.skillId,
      agentId,
      enabled,
      expectedFingerprint: skill.fingerprint,
      groupId: control.groupId,
      groupAgents: control.agents
        .filter((agent) => (agent.id === agentId ? enabled : control.states[agent.id] !== false))
        .map((agent) => agent.id),
    };
  }
  if (skill.source?.kind === "group") {
    const others = (skill.agents ?? []).filter((id) => id !== agentId);
    return {
      kind: "group",
      skillId: skill.source.skillId ?? skill.id,
      agentId,
      enabled,
      expectedFingerprint: skill.fingerprint,
      groupId: skill.source.groupId ?? null,
      groupAgents: enabled ? [...others, agentId] : others,
    };
  }
  return {
    kind: "personal",
    skillId: skill.id,
    agentId,
    enabled,
    expectedFingerprint: skill.fingerprint,
    groupId: null,
    groupAgents: null,
  };
}

export function useSyncActions(options: SyncActionsOptions) {
  const { bridge } = options;
  const latest = useLatest(options);
  const [savingAgent, setSavingAgent] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [signingIn, setSigningIn] = useState(false);
  // From an attempt's end until the snapshot it brings has loaded; the walkthrough waits for it.
  const [loadingSignInEnd, setLoadingSignInEnd] = useState(false);
  const [upgradingGrant, setUpgradingGrant] = useState(false);
  const [updatingLaunch, setUpdatingLaunch] = useState(false);
  const [enrollReview, setEnrollReview] = useState<OperationReview | null>(null);
  const [enrollSkillName, setEnrollSkillName] = useState<string | null>(null);
  const [enrolling, setEnrolling] = useState(false);
  const [enrollError, setEnrollError] = useState<string | null>(null);
  // The flags as the handlers must see them between renders.
  const busy = useRef({ agent: false, sync: false, grant: false, enroll: false });
  const review = useLatest(enrollReview);

  const fail = useCallback((failure: unknown) => latest.current.setDocError(errorText(failure)), [latest]);

  const switchSkill = useCallback(
    async (target: LibrarySkill | null | undefined, change: (skill: LibrarySkill, projection: StatusProjection | null) => Promise<unknown>) => {
      const skill = target ?? latest.current.selectedSkill;
      if (!skill || busy.current.agent) return;
      busy.current.agent = true;
      setSavingAgent(true);
      latest.current.setDocError(null);
      try {
        await change(skill, latest.current.projection);
        await latest.current.refreshSnapshot();
      } catch (failure) {
        fail(failure);
      } finally {
        busy.current.agent = false;
        setSavingAgent(false);
      }
    },
    [latest, fail],
  );

  /** Turns the skill (the selected one when none is given) on or off on this computer. */
  const toggleActive = useCallback(
    (skill?: LibrarySkill | null) =>
      void switchSkill(skill, (target, projection) => bridge.setSkillActive(activeRequest(target, projection))),
    [bridge, switchSkill],
  );
  /** Flips one agent of the selected skill. */
  const toggleAgent = useCallback(
    (agentId: string, currentlyEnabled: boolean) =>
      void switchSkill(null, (target, projection) =>
        bridge.setSkillAgent(agentRequest(target, projection, agentId, currentlyEnabled)),
      ),
    [bridge, switchSkill],
  );

  /** One whole-engine sync control; the sync-now button also waits for a running one and clears the error first. */
  const runSync = useCallback(
    async (call: () => Promise<void>, guarded: boolean) => {
      if (guarded && busy.current.sync) return;
      busy.current.sync = true;
      setSyncing(true);
      if (guarded) latest.current.setDocError(null);
      try {
        await call();
        await latest.current.refreshSnapshot();
      } catch (failure) {
        fail(failure);
      } finally {
        busy.current.sync = false;
        setSyncing(false);
      }
    },
    [latest, fail],
  );
  const syncNow = useCallback(() => runSync(() => bridge.syncNow(), true), [bridge, runSync]);
  const pauseSync = useCallback(() => runSync(() => bridge.syncPause(), false), [bridge, runSync]);
  const resumeSync = useCallback(() => runSync(() => bridge.syncResume(), false), [bridge, runSync]);

  // Sign-in ends with `corvane://sign-in-finished` (below), not when the call returns.
  const signIn = useCallback(async () => {
    setSigningIn(true);
    latest.current.setDocError(null);
    try {
      await bridge.signInStart();
    } catch (failure) {
      setSigningIn(false);
      fail(failure);
    }
  }, [bridge, latest, fail]);
  const cancelSignIn = useCallback(async () => {
    setSigningIn(false);
    await bridge.signInCancel().catch(() => {
      // Cancelling never shows an error.
    });
  }, [bridge]);
  const signOut = useCallback(async () => {
    try {
      await bridge.signOut();
    } catch (failure) {
      fail(failure);
      return;
    }
    await latest.current.refreshSnapshot();
  }, [bridge, latest, fail]);

  /** Asks the browser for a wider permission; a second request while one waits is dropped. */
  const requestGrant = useCallback(
    async (grant: string) => {
      if (busy.current.grant) return;
      busy.current.grant = true;
      setUpgradingGrant(true);
      latest.current.setDocError(null);
      try {
        await bridge.authUpgradeStart(grant);
      } catch (failure) {
        busy.current.grant = false;
        setUpgradingGrant(false);
        fail(failure);
      }
    },
    [bridge, latest, fail],
  );
  const cancelGrant = useCallback(async () => {
    busy.current.grant = false;
    setUpgradingGrant(false);
    await bridge.signInCancel().catch(() => {
      // Cancelling never shows an error.
    });
  }, [bridge]);

  /** The end of any browser attempt, a sign-in or a permission request alike, whatever its id. */
  const onSignInFinished = useCallback(
    (finished: SignInFinished) => {
      setSigningIn(false);
      busy.current.grant = false;
      setUpgradingGrant(false);
      const failure = attemptFailureText(finished);
      if (failure !== null) latest.current.setDocError(failure);
      setLoadingSignInEnd(true);
      void latest.current.refreshSnapshot().finally(() => setLoadingSignInEnd(false));
    },
    [latest],
  );

  /** The `corvane://signed-in` link: the browser says the sign-in is done. */
  const onSignedInLink = useCallback(() => {
    setSigningIn(false);
    void latest.current.refreshSnapshot(true);
  }, [latest]);

  const toggleBackgroundSync = useCallback(
    async (enabled: boolean) => {
      setUpdatingLaunch(true);
      try {
        await bridge.setLaunchAtSignin(enabled);
        await latest.current.refreshSnapshot(true);
      } catch (failure) {
        fail(failure);
      } finally {
        setUpdatingLaunch(false);
      }
    },
    [bridge, latest, fail],
  );

  /** Asks the engine what putting the skill into the account would upload; the dialog shows the answer. */
  const startEnrollReview = useCallback(
    async (target?: LibrarySkill | null) => {
      const skill = target ?? latest.current.selectedSkill;
      if (!skill) return;
      setEnrollError(null);
      latest.current.setDocError(null);
      try {
        const reply = await bridge.reviewEnrollSkill(skill.localId ?? skill.id);
        setEnrollSkillName(skill.name);
        setEnrollReview(reply);
      } catch (failure) {
        fail(failure);
      }
    },
    [bridge, latest, fail],
  );
  const confirmEnroll = useCallback(async () => {
    const current = review.current;
    if (!current || busy.current.enroll) return;
    busy.current.enroll = true;
    setEnrolling(true);
    setEnrollError(null);
    try {
      // The dialog lists the possible secrets above its confirm button: confirming is the consent
      // the engine asks for.
      const findings = sensitiveFindings(current).length > 0;
      await bridge.applyOperation({ reviewToken: current.reviewToken, ...(findings ? { sensitiveConsent: true } : {}) });
      setEnrollReview(null);
      latest.current.flashSaveFeedback("Syncing to account");
      await latest.current.refreshSnapshot();
    } catch (failure) {
      // Shown in the dialog, which stays open.
      setEnrollError(errorText(failure));
    } finally {
      busy.current.enroll = false;
      setEnrolling(false);
    }
  }, [bridge, latest, review]);
  /** Shows the enrolment review dialog for a review made elsewhere (the welcome walkthrough's). */
  const showEnrollReview = useCallback((skillName: string, reply: OperationReview) => {
    setEnrollError(null);
    setEnrollSkillName(skillName);
    setEnrollReview(reply);
  }, []);
  const closeEnrollReview = useCallback(() => {
    setEnrollReview(null);
    setEnrollSkillName(null);
  }, []);

  /** "Sync here": brings a skill of the account onto this computer. */
  const includeCloudSkill = useCallback(
    async (cloudSkillId: string) => {
      latest.current.setDocError(null);
      try {
        await bridge.syncIncludeSkill(cloudSkillId);
        latest.current.flashSaveFeedback("Adding skill to this computer");
        await latest.current.refreshSnapshot();
      } catch (failure) {
        fail(failure);
      }
    },
    [bridge, latest, fail],
  );
  /** Keeps the skill (the selected one when none is given) as a local copy that no longer syncs. */
  const stopSyncing = useCallback(
    async (target?: LibrarySkill | null) => {
      const cloudSkillId = (target ?? latest.current.selectedSkill)?.cloudSkillId;
      if (!cloudSkillId) return;
      latest.current.setDocError(null);
      try {
        await bridge.syncStopSkill(cloudSkillId);
        latest.current.flashSaveFeedback("Kept as separate local copy");
        await latest.current.refreshSnapshot();
      } catch (failure) {
        fail(failure);
      }
    },
    [bridge, latest, fail],
  );

  return {
    savingAgent,
    syncing,
    signingIn,
    /** Signing in, or loading the snapshot that the attempt's end brought. */
    signInSettling: signingIn || loadingSignInEnd,
    upgradingGrant,
    updatingLaunch,
    enrollReview,
    enrollSkillName,
    enrolling,
    enrollError,
    toggleActive,
    toggleAgent,
    syncNow,
    pauseSync,
    resumeSync,
    signIn,
    cancelSignIn,
    signOut,
    requestGrant,
    cancelGrant,
    onSignInFinished,
    onSignedInLink,
    toggleBackgroundSync,
    startEnrollReview,
    confirmEnroll,
    showEnrollReview,
    closeEnrollReview,
    includeCloudSkill,
    stopSyncing,
  };
}

export type SyncActions = ReturnType<typeof useSyncActions>;

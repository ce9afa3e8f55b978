// The popover window's root: its own snapshot and status projection, the sync
// controls, the notices, the skill list with its switches and the footer actions.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { UpdateInfo } from "../shell/appTypes";
import { errorText } from "../shell/errors";
import { foregroundSyncIntervalMs, reloadDelayMs, shouldForegroundSync } from "../shell/snapshotLoading";
import { useLatest, useSnapshotLoader, useSubscription } from "../shell/useBridge";
import { projectStatus } from "../status/projection";
import { attemptFailureText, popoverAcceptsAttemptEnd } from "../account/accountState";
import { PopoverHeader } from "./PopoverHeader";
import { PopoverNotices } from "./PopoverNotices";
import { PopoverFooter } from "./PopoverFooter";
import { PopoverSkillList } from "./PopoverSkillList";
import { popoverSkillItems } from "./skillList";
import { usePopoverSkillSwitches } from "./usePopoverSkillSwitches";

/** The height the window is asked to take: rounded up and kept within 160..640. */
export function popoverHeight(cssPixels: number): number {
  return Math.min(640, Math.max(160, Math.ceil(cssPixels)));
}

export function PopoverRoot({ bridge }: { bridge: Bridge }) {
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [signingIn, setSigningIn] = useState(false);
  const [updatingLaunch, setUpdatingLaunch] = useState(false);
  const [availableUpdate, setAvailableUpdate] = useState<UpdateInfo | null>(null);
  const [installingUpdate, setInstallingUpdate] = useState(false);
  const lastForegroundSyncMs = useRef<number | null>(null);
  const signInAttemptId = useRef<string | null>(null);

  const { snapshot, setSnapshot, reload } = useSnapshotLoader(bridge, reloadDelayMs.popover, setErrorMessage);
  const projection = useMemo(() => (snapshot ? projectStatus(snapshot, busy) : null), [snapshot, busy]);
  const latest = useLatest({ snapshot, busy });
  const items = useMemo(
    () => (snapshot && projection ? popoverSkillItems(snapshot.library?.skills ?? [], projection.isFromGroup, projection.syncLabel) : []),
    [snapshot, projection],
  );
  const { savingSkillId, toggleAgent, toggleActive } = usePopoverSkillSwitches({
    bridge,
    projection,
    reload,
    setErrorMessage,
  });

  const fail = useCallback((error: unknown) => setErrorMessage(errorText(error)), []);

  const runSyncAction = useCallback(
    async (action: () => Promise<void>) => {
      setBusy(true);
      setErrorMessage(null);
      try {
        await action();
        await reload();
      } catch (error) {
        fail(error);
      } finally {
        setBusy(false);
      }
    },
    [reload, fail],
  );

  const syncNow = () =>
    runSyncAction(() => {
      lastForegroundSyncMs.current = Date.now();
      return bridge.syncNow();
    });

  useSubscription(
    () =>
      bridge.onPopoverOpened(() => {
        const { snapshot: current, busy: isBusy } = latest.current;
        const signedIn = current?.hostAvailable === true && current.status?.account?.signedIn === true;
        const paused = current?.status?.sync?.paused === true;
        const now = Date.now();
        if (
          signedIn &&
          !paused &&
          shouldForegroundSync({
            nowMs: now,
            lastForegroundSyncMs: lastForegroundSyncMs.current,
            lastCompletedAtMs: current?.status?.sync?.lastCompletedAt ?? null,
            busy: isBusy,
            intervalMs: foregroundSyncIntervalMs,
          })
        ) {
          lastForegroundSyncMs.current = now;
          bridge.syncNow().then(
            () => reload(true),
            () => {},
          );
        } else {
          void reload(true);
        }
      }),
    [bridge, reload],
  );
  useSubscription(() => bridge.onUpdateAvailable((update) => setAvailableUpdate(update)), [bridge]);
  useSubscription(
    () =>
      bridge.onSignInFinished((finished) => {
        // Another attempt's end is ignored only while this window waits for one of its own.
        if (!popoverAcceptsAttemptEnd(finished.attemptId, signInAttemptId.current)) return;
        signInAttemptId.current = null;
        setSigningIn(false);
        const failure = attemptFailureText(finished);
        if (failure !== null) setErrorMessage(failure);
        void reload();
      }),
    [bridge, reload],
  );

  const signIn = async () => {
    setSigningIn(true);
    setErrorMessage(null);
    try {
      signInAttemptId.current = await bridge.signInStart();
    } catch (error) {
      signInAttemptId.current = null;
      setSigningIn(false);
      fail(error);
    }
  };

  const cancelSignIn = async () => {
    signInAttemptId.current = null;
    await bridge.signInCancel().catch(() => {});
    setSigningIn(false);
  };

  const toggleLaunchAtSignin = async (enabled: boolean) => {
    setUpdatingLaunch(true);
    setErrorMessage(null);
    try {
      const service = await bridge.setLaunchAtSignin(enabled);
      setSnapshot((current) => (current ? { ...current, service } : current));
    } catch (error) {
      fail(error);
    } finally {
      setUpdatingLaunch(false);
    }
  };

  const installUpdate = async () => {
    setInstallingUpdate(true);
    setErrorMessage(null);
    try {
      // A successful install restarts the application and never answers; an answer means there
      // was nothing to install after all, so the offer is stale.
      await bridge.installUpdate();
      setInstallingUpdate(false);
      setAvailableUpdate(null);
    } catch (error) {
      setInstallingUpdate(false);
      fail(error);
    }
  };

  const openExternal = (url: string) => bridge.openExternalUrl(url).catch(fail);

  // Outside the preview the window follows the height of its content.
  const [shell, setShell] = useState<HTMLElement | null>(null);
  useEffect(() => {
    if (bridge.isPreview || !shell || typeof ResizeObserver === "undefined") return;
    const report = () => void bridge.resizePopover(popoverHeight(shell.getBoundingClientRect().height)).catch(() => {});
    report();
    const observer = new ResizeObserver(report);
    observer.observe(shell);
    return () => observer.disconnect();
  }, [bridge, shell]);

  if (!snapshot || !projection) {
    return (
      <div className="popover-shell popover-loading" ref={setShell}>
        <span className="spinner" role="status" aria-label="Loading Corvane" />
      </div>
    );
  }

  const libraryUrl = projection.websiteUrl("library");
  const syncedPersonalCount = items.filter((item) => item.rank === 0).length;

  const content = (
    <div className="popover-shell" ref={setShell}>
      <PopoverHeader
        badge={projection.badge}
        busy={busy || snapshot.status?.running === true}
        paused={projection.paused}
        canSyncNow={projection.canSyncNow}
        canPauseSync={projection.canPauseSync}
        canResumeSync={projection.canResumeSync}
        arrivingCount={projection.arrivingCount}
        syncedPersonalCount={syncedPersonalCount}
        followedGroupCount={projection.followedGroupCount}
        onSyncNow={syncNow}
        onPause={() => runSyncAction(() => bridge.syncPause())}
        onResume={() => runSyncAction(() => bridge.syncResume())}
      />
      <div className="divider" />
      {/* Notices come and go inside a live region that is always there, so each is read out. */}
      <div className="popover-notices" aria-live="polite">
        <PopoverNotices
          hostAvailable={snapshot.hostAvailable}
          hostError={snapshot.hostError}
          errorMessage={errorMessage}
          availableUpdate={availableUpdate}
          installingUpdate={installingUpdate}
          badge={projection.badge}
          attentionItems={projection.attentionItems}
          signingIn={signingIn}
          busy={busy}
          websiteLibraryUrl={libraryUrl}
          onDismissError={() => setErrorMessage(null)}
          onInstallUpdate={installUpdate}
          onDismissUpdate={() => setAvailableUpdate(null)}
          onRetryHost={() => void reload()}
          onSignIn={signIn}
          onCancelSignIn={cancelSignIn}
          onOpenExternal={openExternal}
        />
      </div>
      {snapshot.hostAvailable && items.length > 0 && (
        <>
          <div className="divider" />
          <PopoverSkillList
            items={items}
            allSkills={snapshot.library?.skills ?? []}
            projected={projection}
            savingSkillId={savingSkillId}
            accountBusy={busy}
            onToggleAgent={toggleAgent}
            onToggleActive={toggleActive}
            onOpenWeb={openExternal}
            onOpenFolder={(folder) => bridge.openSkillsFolder(folder).catch(fail)}
          />
        </>
      )}
      <div className="divider" />
      <PopoverFooter
        libraryUrl={libraryUrl}
        service={snapshot.service}
        updatingLaunch={updatingLaunch}
        onOpenWorkspace={() => void bridge.openWorkspace().catch(() => {})}
        onOpenWeb={openExternal}
        onOpenSkillsFolder={() => bridge.openSkillsFolder().catch(fail)}
        onToggleLaunchAtSignin={toggleLaunchAtSignin}
        onQuit={() => void bridge.quitApp().catch(fail)}
      />
    </div>
  );
  return bridge.isPreview ? <div className="preview-stage">{content}</div> : content;
}

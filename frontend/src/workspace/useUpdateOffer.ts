// The workspace's update offer: the offer from `corvane://update-available` (or
// one the settings page found), its toast keyed "app-update", the install with
// its busy and warning toasts, and the settings page's pending check.
//
// The toasts go through `UpdateNotices`, the part of the workspace's toast
// API this needs.
import { useCallback, useRef, useState } from "react";
import type { UpdateInfo } from "../shell/appTypes";
import type { Bridge } from "../shell/bridgeTypes";
import { errorText, installFailed } from "../shell/errors";
import { useLatest, useSubscription } from "../shell/useBridge";

export const updateToastKey = "app-update";

export interface UpdateNotice {
  message: string;
  tone: "good" | "info" | "busy" | "warn";
  key: string;
  action?: { label: string; onClick: () => void };
  persist?: boolean;
  dismissible?: boolean;
}

export interface UpdateNotices {
  showNotice(notice: UpdateNotice): unknown;
  clearNoticeByKey(key: string): void;
}

export interface UpdateOffer {
  availableUpdate: UpdateInfo | null;
  installingUpdate: boolean;
  /** The settings page is to run an update check (set by "Check for Updates…"). */
  pendingCheckUpdates: boolean;
  requestCheckUpdates(): void;
  clearPendingCheckUpdates(): void;
  /** Shows an offer: the event's, or what the settings page's own check found (null: none). */
  offerUpdate(update: UpdateInfo | null): void;
  installUpdate(): Promise<void>;
}

export function useUpdateOffer(bridge: Pick<Bridge, "onUpdateAvailable" | "installUpdate">, notices: UpdateNotices): UpdateOffer {
  const [availableUpdate, setAvailableUpdate] = useState<UpdateInfo | null>(null);
  const [installingUpdate, setInstallingUpdate] = useState(false);
  const [pendingCheckUpdates, setPendingCheckUpdates] = useState(false);
  const installing = useRef(false);
  const noticesRef = useLatest(notices);

  const install = useCallback(async () => {
    if (installing.current) return;
    installing.current = true;
    setInstallingUpdate(true);
    noticesRef.current.showNotice({ tone: "busy", key: updateToastKey, message: "Installing update…" });
    try {
      await bridge.installUpdate();
      // An install restarts the application and never answers: an answer means
      // the offer was stale (nothing newer to install), so it goes, and the
      // busy toast says so rather than spinning on.
      installing.current = false;
      setInstallingUpdate(false);
      setAvailableUpdate(null);
      noticesRef.current.showNotice({ tone: "good", key: updateToastKey, message: "You're on the latest version." });
    } catch (error) {
      installing.current = false;
      setInstallingUpdate(false);
      noticesRef.current.showNotice({ tone: "warn", key: updateToastKey, message: errorText(error, installFailed) });
    }
  }, [bridge, noticesRef]);

  const installRef = useLatest(install);
  const offerUpdate = useCallback(
    (update: UpdateInfo | null) => {
      setAvailableUpdate(update);
      if (!update) return;
      noticesRef.current.showNotice({
        tone: "info",
        key: updateToastKey,
        message: `Update ${update.version} ready`,
        action: { label: "Install & restart", onClick: () => void installRef.current() },
        persist: true,
        dismissible: true,
      });
    },
    [noticesRef, installRef],
  );

  const offerRef = useLatest(offerUpdate);
  useSubscription(() => bridge.onUpdateAvailable((update) => offerRef.current(update)), [bridge]);

  return {
    availableUpdate,
    installingUpdate,
    pendingCheckUpdates,
    requestCheckUpdates: useCallback(() => setPendingCheckUpdates(true), []),
    clearPendingCheckUpdates: useCallback(() => setPendingCheckUpdates(false), []),
    offerUpdate,
    installUpdate: install,
  };
}

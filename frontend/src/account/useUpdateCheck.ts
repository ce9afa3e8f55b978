// The settings page's "App updates" row: the check (from its button or asked
// for by the app menu), the "Up to date" state that lasts 3,200 ms, the page's
// copy of the offered update, and an install when the workspace has none.
import { useCallback, useEffect, useRef, useState } from "react";
import type { UpdateInfo } from "../shell/appTypes";
import type { Bridge } from "../shell/bridgeTypes";
import { errorText, installFailed, updateCheckFailed } from "../shell/errors";
import { useLatest } from "../shell/useBridge";

export type UpdateCheckState = "idle" | "checking" | "upToDate";
export type Notify = (tone: "good" | "info" | "warn" | "busy", message: string, key?: string) => void;

export const upToDateMs = 3_200;
export const updateCheckKey = "update-check";

export interface UpdateCheckOptions {
  bridge: Pick<Bridge, "checkForUpdate" | "installUpdate">;
  availableUpdate: UpdateInfo | null;
  pendingCheckUpdates: boolean;
  notify: Notify;
  /** Clears the alert line, and the status line too when `statusToo`. */
  clearMessages: (statusToo: boolean) => void;
  onCheckUpdatesHandled: () => void;
  onUpdateFound: (update: UpdateInfo | null) => void;
  /** The workspace's install (its busy toast, errors and flag); without one the page installs itself. */
  onInstallUpdate?: () => Promise<void>;
  /** Brings the row into view when the app menu asked for the check. */
  revealRow: () => void;
}

export function useUpdateCheck(options: UpdateCheckOptions) {
  const [state, setState] = useState<UpdateCheckState>("idle");
  const [offered, setOffered] = useState<UpdateInfo | null>(options.availableUpdate);
  const [installing, setInstalling] = useState(false);
  const installingNow = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);
  const latest = useLatest(options);

  const cancelTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      cancelTimer();
    };
  }, [cancelTimer]);

  // The page follows the workspace's offer; a new one ends "Up to date".
  useEffect(() => {
    setOffered(options.availableUpdate);
    if (options.availableUpdate) {
      cancelTimer();
      setState("idle");
    }
  }, [options.availableUpdate, cancelTimer]);

  const check = useCallback(
    async (origin: "button" | "menu") => {
      const { bridge, notify, clearMessages } = latest.current;
      cancelTimer();
      clearMessages(true);
      setState("checking");
      if (origin === "menu") notify("busy", "Checking for updates…", updateCheckKey);
      try {
        const update = await bridge.checkForUpdate();
        if (!mounted.current) return;
        setOffered(update ?? null);
        latest.current.onUpdateFound(update ?? null);
        if (update) {
          setState("idle");
        } else {
          setState("upToDate");
          latest.current.notify("good", "You're on the latest version.", updateCheckKey);
          timer.current = setTimeout(() => {
            timer.current = null;
            if (mounted.current) setState("idle");
          }, upToDateMs);
        }
      } catch (failure) {
        if (!mounted.current) return;
        setState("idle");
        latest.current.notify("warn", errorText(failure, updateCheckFailed), updateCheckKey);
      }
    },
    [latest, cancelTimer],
  );

  // "Check for Updates…" from the app menu, also when the page was already open.
  useEffect(() => {
    if (!options.pendingCheckUpdates) return;
    latest.current.onCheckUpdatesHandled();
    latest.current.revealRow();
    void check("menu");
  }, [options.pendingCheckUpdates, latest, check]);

  const install = useCallback(async () => {
    const { onInstallUpdate, bridge, notify, clearMessages } = latest.current;
    if (onInstallUpdate) {
      await onInstallUpdate();
      return;
    }
    if (installingNow.current) return;
    installingNow.current = true;
    clearMessages(false);
    setInstalling(true);
    try {
      await bridge.installUpdate();
      // An install restarts the application; an answer means there was nothing newer to install.
      if (!mounted.current) return;
      setInstalling(false);
      setOffered(null);
      notify("good", "You're on the latest version.");
    } catch (failure) {
      if (!mounted.current) return;
      setInstalling(false);
      notify("warn", errorText(failure, installFailed));
    } finally {
      installingNow.current = false;
    }
  }, [latest]);

  return { state, offered, installing, check, install };
}

// The workspace's one transient message. Success and progress show here, in
// the status bar's capsule; failures of document operations go to the error bar.
//
// API for the views and actions that show toasts:
//   const { notice, showNotice, dismissNotice, clearNoticeByKey, pauseNotice, resumeNotice } = useToasts();
//   showNotice({ message: "Saved" })                       -> id; good, gone after 3.2 s
//   showNotice({ tone: "warn", message })                  -> stays 6.5 s, dismissible
//   showNotice({ tone: "busy", message, key: "app-update" }) -> stays until replaced or cleared by key
//   showNotice({ tone: "info", message, action: { label, onClick } }) -> stays until dismissed
// A new toast replaces the current one at once. The status bar pauses the timer
// while the pointer is over the capsule and restarts it in full when it leaves.
import { useCallback, useEffect, useRef, useState } from "react";

export type ToastTone = "good" | "info" | "warn" | "busy";

export interface ToastAction {
  label: string;
  onClick: () => void;
  /** The action is running: its button is disabled. */
  busy?: boolean;
}

/** What a caller gives; `toastLifetime` fills in the rest. */
export interface ToastOptions {
  message: string;
  tone?: ToastTone;
  action?: ToastAction;
  persist?: boolean;
  autoDismissMs?: number | null;
  dismissible?: boolean;
  /** Lets the caller replace or clear its own toast later ("app-update", "update-check"). */
  key?: string;
}

export interface Toast {
  id: number;
  tone: ToastTone;
  message: string;
  action?: ToastAction;
  persist: boolean;
  autoDismissMs: number | null;
  dismissible: boolean;
  key?: string;
}

export const warnToastMs = 6_500;
export const toastMs = 3_200;

/** How long a toast stays and whether it can be dismissed, from what the caller gave. */
export function toastLifetime(options: Omit<ToastOptions, "message">): Pick<Toast, "persist" | "autoDismissMs" | "dismissible"> {
  const tone = options.tone ?? "good";
  const persistent = (dismissible: boolean) => ({
    persist: true,
    autoDismissMs: null,
    dismissible: options.dismissible ?? dismissible,
  });
  if (options.persist === true) return persistent(tone !== "busy");
  if (tone === "busy") return persistent(false);
  if (options.action && options.persist !== false) return persistent(true);
  if (tone === "warn") {
    return { persist: false, autoDismissMs: options.autoDismissMs ?? warnToastMs, dismissible: options.dismissible ?? true };
  }
  return { persist: false, autoDismissMs: options.autoDismissMs ?? toastMs, dismissible: options.dismissible ?? false };
}

export interface Toasts {
  notice: Toast | null;
  showNotice: (options: ToastOptions) => number;
  /** Removes the current toast; with an id, only when that toast is the current one. */
  dismissNotice: (id?: number) => void;
  clearNoticeByKey: (key: string) => void;
  pauseNotice: () => void;
  resumeNotice: () => void;
}

export function useToasts(): Toasts {
  const [notice, setNotice] = useState<Toast | null>(null);
  const nextId = useRef(1);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastShown = useRef<Toast | null>(null);
  const paused = useRef(false);
  /** The current toast, for the callbacks (the state lags a render behind). */
  const shown = useRef<Toast | null>(null);

  const cancelTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  const schedule = useCallback(
    (toast: Toast) => {
      cancelTimer();
      if (toast.persist || toast.autoDismissMs === null || paused.current) return;
      timer.current = setTimeout(() => {
        timer.current = null;
        if (shown.current?.id !== toast.id) return;
        shown.current = null;
        setNotice(null);
      }, toast.autoDismissMs);
    },
    [cancelTimer],
  );

  const showNotice = useCallback(
    (options: ToastOptions) => {
      const toast: Toast = {
        id: nextId.current++,
        tone: options.tone ?? "good",
        message: options.message,
        ...(options.action ? { action: options.action } : {}),
        ...toastLifetime(options),
        ...(options.key !== undefined ? { key: options.key } : {}),
      };
      lastShown.current = toast;
      shown.current = toast;
      paused.current = false;
      setNotice(toast);
      schedule(toast);
      return toast.id;
    },
    [schedule],
  );

  // Dismissing a toast that was already replaced leaves the current one and its timer alone.
  const dismissNotice = useCallback(
    (id?: number) => {
      if (id !== undefined && shown.current?.id !== id) return;
      cancelTimer();
      paused.current = false;
      shown.current = null;
      setNotice(null);
    },
    [cancelTimer],
  );

  const clearNoticeByKey = useCallback((key: string) => {
    if (shown.current?.key !== key) return;
    shown.current = null;
    setNotice(null);
  }, []);

  const pauseNotice = useCallback(() => {
    paused.current = true;
    cancelTimer();
  }, [cancelTimer]);

  const resumeNotice = useCallback(() => {
    paused.current = false;
    if (lastShown.current) schedule(lastShown.current);
  }, [schedule]);

  useEffect(() => cancelTimer, [cancelTimer]);

  return { notice, showNotice, dismissNotice, clearNoticeByKey, pauseNotice, resumeNotice };
}

// The object the desktop host injects into our pages at document start.

export interface CorvaneHost {
  /** Resolves to the reply JSON; rejects with the user-facing failure text. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a host event; returns the function that ends the subscription. */
  listen(event: string, handler: (payload: unknown) => void): (() => void) | Promise<() => void>;
  label?: string;
}

declare global {
  interface Window {
    __CORVANE__?: CorvaneHost;
  }
}

/** The host object of this page, when the page runs inside the application. */
export function hostOf(win: Window | undefined): CorvaneHost | undefined {
  const host = win?.__CORVANE__;
  if (host && typeof host.invoke === "function" && typeof host.listen === "function") return host;
  return undefined;
}

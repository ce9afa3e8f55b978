// The app menu's Settings… and Check for Updates…: the backend's
// `corvane://open-settings` opens the settings view, and a request to check for
// updates waits as `pendingCheckUpdates` until the settings page has run it.
import { useCallback, useMemo, useState } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import { useSubscription } from "../../shell/useBridge";
import type { WorkspaceView } from "../workspaceView";

export function useSettingsRequest(bridge: Pick<Bridge, "onOpenSettings">, openPage: (view: WorkspaceView) => void) {
  const [pendingCheckUpdates, setPendingCheckUpdates] = useState(false);
  useSubscription(
    () =>
      bridge.onOpenSettings(({ checkUpdates }) => {
        openPage({ kind: "settings" });
        if (checkUpdates) setPendingCheckUpdates(true);
      }),
    [bridge, openPage],
  );
  const clearPendingCheckUpdates = useCallback(() => setPendingCheckUpdates(false), []);
  return useMemo(() => ({ pendingCheckUpdates, clearPendingCheckUpdates }), [pendingCheckUpdates, clearPendingCheckUpdates]);
}

// The workspace's "Devices & Hub" view: the computers of the signed-in account,
// each but this one disconnectable in two presses, and pairing this computer
// with a self-hosted hub over SSH once its fingerprint was shown and confirmed.
// Names and texts from the engine and other computers are shown as text only.
import { useCallback, useEffect, useState } from "react";
import type { FormEvent } from "react";
import type { Device, HubPairingReview } from "../shell/accountTypes";
import type { Bridge } from "../shell/bridgeTypes";
import { errorText } from "../shell/errors";
import { useOneAction } from "../shell/useOneAction";
import { lastSeenText } from "./lastSeen";
import "./account.css";

export type DevicesBridge = Pick<Bridge, "listDevices" | "revokeDevice" | "inspectHubPairing" | "confirmHubPairing">;

export interface DevicesPageProps {
  signedIn: boolean;
  bridge: DevicesBridge;
  /** The clock of the last-seen texts (tests pass their own). */
  now?: () => number;
}

export function DevicesPage({ signedIn, bridge, now = Date.now }: DevicesPageProps) {
  const [devices, setDevices] = useState<Device[]>([]);
  const [loading, setLoading] = useState(false);
  const [listError, setListError] = useState<string | null>(null);
  const [confirmingId, setConfirmingId] = useState<string | null>(null);
  const [destination, setDestination] = useState("");
  const [review, setReview] = useState<HubPairingReview | null>(null);
  const [paired, setPaired] = useState<string | null>(null);
  const [hubError, setHubError] = useState<string | null>(null);
  // One disconnect at a time, its busy key the device's id; inspecting and pairing each run one at a time.
  const removeRun = useOneAction();
  const inspectRun = useOneAction();
  const pairRun = useOneAction();
  const removingId = removeRun.busy;
  const inspecting = inspectRun.busy !== null;
  const pairing = pairRun.busy !== null;

  // The list changes on other computers (a sign-in, a sign-out) with no word to this one: it loads
  // again whenever the window comes back to the front, so that the page does not keep old rows.
  const [loads, setLoads] = useState(0);
  useEffect(() => {
    const again = () => setLoads((count) => count + 1);
    window.addEventListener("focus", again);
    return () => window.removeEventListener("focus", again);
  }, []);

  // One load per signed-in state and return of the window; a load that ends after the state changed
  // again, or after the page was left, is dropped.
  useEffect(() => {
    if (!signedIn) return;
    let current = true;
    // A load on the window's return keeps the rows in view until the new ones come.
    if (loads === 0) setLoading(true);
    setListError(null);
    bridge
      .listDevices(null)
      .then(
        (reply) => {
          if (current) setDevices(Array.isArray(reply?.items) ? reply.items : []);
        },
        (failure) => {
          if (current) setListError(errorText(failure));
        },
      )
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
      setLoading(false);
    };
  }, [signedIn, bridge, loads]);

  const runRemove = removeRun.run;
  const disconnect = useCallback(
    (deviceId: string) =>
      runRemove(
        deviceId,
        async () => {
          await bridge.revokeDevice(deviceId);
          setDevices((list) => list.map((device) => (device.deviceId === deviceId ? { ...device, status: "revoked" } : device)));
          setConfirmingId(null);
        },
        { error: setListError },
      ),
    [runRemove, bridge],
  );

  const inspect = async (event: FormEvent) => {
    event.preventDefault();
    const target = destination.trim();
    // The inspect form waits while a pairing runs: a new review would take the pairing's place.
    if (!target || pairRun.isRunning()) return;
    await inspectRun.run(
      "inspect",
      async () => {
        setPaired(null);
        setReview(null);
        setReview(await bridge.inspectHubPairing(target));
      },
      { error: setHubError },
    );
  };

  const pair = async () => {
    if (!review) return;
    await pairRun.run(
      "pair",
      async () => {
        await bridge.confirmHubPairing({ reviewToken: review.reviewToken, confirmedFingerprint: review.fingerprint });
        setPaired(`Paired with ${review.hubName}.`);
        setReview(null);
        setDestination("");
      },
      { error: setHubError },
    );
  };

  let card;
  if (!signedIn) {
    card = (
      <div className="ws-pref-row">
        <div className="ws-pref-info">
          <strong>Not signed in</strong>
          <span>Sign in to view and manage computers connected to your account.</span>
        </div>
      </div>
    );
  } else if (loading) {
    card = (
      <div className="ws-pref-row">
        <div className="ws-pref-info">
          <strong>Loading connected devices…</strong>
        </div>
      </div>
    );
  } else if (devices.length === 0) {
    card = (
      <div className="ws-pref-row">
        <div className="ws-pref-info">
          <strong>No devices found</strong>
          <span>Signed-in computers appear here once they connect.</span>
        </div>
      </div>
    );
  } else {
    const at = now();
    card = devices.map((device) => {
      const revoked = device.status === "revoked";
      const seen = revoked ? "Disconnected" : lastSeenText(device.lastSeenAt, at);
      const platform = typeof device.platform === "string" && device.platform ? device.platform : null;
      const canDisconnect = !device.isCurrent && !revoked;
      return (
        <div key={device.deviceId} className="ws-pref-row acct-device" data-device-id={device.deviceId}>
          <div className="ws-pref-info">
            <strong>
              {device.name}
              {device.isCurrent ? " (This computer)" : ""}
            </strong>
            <span>{revoked || !platform ? seen : `${seen} · ${platform}`}</span>
          </div>
          {canDisconnect && (
            <div className="acct-row-actions">
              {confirmingId === device.deviceId ? (
                <>
                  <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => setConfirmingId(null)}>
                    Cancel
                  </button>
                  <button
                    type="button"
                    className="ws-btn-danger ws-btn-sm"
                    disabled={removingId === device.deviceId}
                    onClick={() => void disconnect(device.deviceId)}
                  >
                    {removingId === device.deviceId ? "Removing…" : "Disconnect"}
                  </button>
                </>
              ) : (
                <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => setConfirmingId(device.deviceId)}>
                  Disconnect
                </button>
              )}
            </div>
          )}
        </div>
      );
    });
  }

  return (
    <div className="ws-page acct-page">
      <div className="ws-page-head">
        <h1 className="ws-page-title">Devices &amp; Hub</h1>
        <p className="ws-page-sub">Manage computers connected to your account or pair a self-hosted Private Hub over SSH.</p>
      </div>

      <section className="ws-pref-section" aria-label="Connected computers">
        <h2 className="acct-section-title">Connected computers</h2>
        {listError && (
          <p className="ws-dialog-error" role="alert">
            {listError}
          </p>
        )}
        <div className="ws-pref-card">{card}</div>
      </section>

      <section className="ws-pref-section" aria-label="Private SSH Hub">
        <h2 className="acct-section-title">Private SSH Hub</h2>
        {paired && (
          <p className="acct-status" role="status">
            {paired}
          </p>
        )}
        {hubError && (
          <p className="ws-dialog-error" role="alert">
            {hubError}
          </p>
        )}
        <div className="ws-pref-card">
          <form className="acct-hub-form" aria-label="Pair a self-hosted hub" onSubmit={(event) => void inspect(event)}>
            <strong>Pair a self-hosted hub</strong>
            <p>
              Enter an SSH destination (such as <code>you@hub.example</code>) to inspect its fingerprint before pairing.
            </p>
            <div className="acct-hub-input">
              <input
                type="text"
                className="acct-input"
                aria-label="SSH destination"
                autoComplete="off"
                spellCheck={false}
                placeholder="admin@skills.example"
                value={destination}
                disabled={inspecting || pairing}
                onChange={(event) => setDestination(event.target.value)}
              />
              <button type="submit" className="ws-btn-primary ws-btn-sm" disabled={inspecting || pairing || destination.trim() === ""}>
                {inspecting ? "Inspecting…" : "Inspect hub"}
              </button>
            </div>
          </form>
          {review && (
            <div className="acct-warning acct-hub-review" role="group" aria-label={`Confirm fingerprint for ${review.hubName}`}>
              <strong>Confirm fingerprint for {review.hubName}</strong>
              <p>Verify this fingerprint matches your server before completing pairing:</p>
              <code className="acct-fingerprint">{review.fingerprint}</code>
              <div className="acct-warning-actions">
                <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={pairing} onClick={() => setReview(null)}>
                  Cancel
                </button>
                <button type="button" className="ws-btn-primary ws-btn-sm" disabled={pairing} onClick={() => void pair()}>
                  {pairing ? "Pairing…" : "Confirm & pair"}
                </button>
              </div>
            </div>
          )}
        </div>
      </section>
    </div>
  );
}

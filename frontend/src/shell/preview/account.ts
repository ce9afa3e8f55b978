// The preview's account: signing in and out, grants, the GitHub token,
// devices, the hub, recovery and setup health.
import type { CommandMethods } from "../bridgeTypes";
import type { PreviewContext } from "./context";
import { previewSnapshot } from "./samples";
import { clone, previewDelays } from "./context";
import { applyImportSamples } from "./importSamples";

const hubFingerprint = "5c1f0e9d8b7a69584736251403f2e1d0c9b8a7968574635241302f1e0d9c8b7a";
const grantScopes: Record<string, string> = {
  groupManagement: "groups:manage",
  groupEditing: "groups:publish",
  publishing: "skills:publish",
};

export function accountCommands(preview: PreviewContext) {
  let signInTimer: unknown = undefined;
  let attempts = 0;

  function finishAttempt(attemptId: string): void {
    for (const listener of [...preview.signInListeners]) listener({ attemptId, state: "complete" });
    preview.notify();
  }

  function signOutHere(): void {
    preview.snapshot = previewSnapshot("signed-out", preview.clock.now());
    preview.notify();
  }

  return {
    signInStart: async () => {
      if (signInTimer !== undefined) preview.clock.clearTimeout(signInTimer);
      attempts += 1;
      const attemptId = `preview-${attempts}`;
      signInTimer = preview.clock.setTimeout(() => {
        signInTimer = undefined;
        preview.snapshot = previewSnapshot("default", preview.clock.now());
        if (preview.importSamples) applyImportSamples(preview.snapshot);
        finishAttempt(attemptId);
      }, previewDelays.signIn);
      return attemptId;
    },

    signInCancel: async () => {
      if (signInTimer !== undefined) preview.clock.clearTimeout(signInTimer);
      signInTimer = undefined;
    },

    authUpgradeStart: async (grant: string) => {
      attempts += 1;
      const attemptId = `preview-upgrade-${attempts}`;
      preview.clock.setTimeout(() => {
        const scope = grantScopes[grant];
        const account = preview.snapshot.status?.account;
        if (scope && account) {
          const scopes = account.scopes ?? [];
          if (!scopes.includes(scope)) account.scopes = [...scopes, scope];
        }
        finishAttempt(attemptId);
      }, previewDelays.approval);
      return attemptId;
    },

    signOut: async () => signOutHere(),

    confirmFreshStart: async (_fingerprint: string) => signOutHere(),

    githubTokenStatus: async () => clone(preview.world.tokenStatus),

    githubTokenSet: async (token: string) => {
      preview.world.tokenStatus = { stored: token.trim() !== "", login: "sample-user" };
      return clone(preview.world.tokenStatus);
    },

    githubTokenClear: async () => {
      preview.world.tokenStatus = { stored: false, login: null };
      return clone(preview.world.tokenStatus);
    },

    listDevices: async (_cursor?: string | null) => ({ items: clone(preview.world.devices) }),

    revokeDevice: async (deviceId: string) => {
      const device = preview.world.devices.find((d) => d.deviceId === deviceId);
      if (device) device.status = "revoked";
      preview.notify();
    },

    inspectHubPairing: async (destination: string) => {
      const trimmed = destination.trim();
      const host = trimmed.slice(trimmed.lastIndexOf("@") + 1);
      return {
        hubName: `${host} Hub`,
        fingerprint: hubFingerprint,
        instance: "hub-instance-preview",
        reviewToken: `preview-hub-${preview.clock.now()}`,
        expiresAt: preview.nowSeconds() + 180,
      };
    },

    confirmHubPairing: async (request) => ({
      deviceId: "dev-paired-preview",
      hub: { name: "Private Hub", fingerprint: request.confirmedFingerprint },
    }),

    listRecovery: async () => ({ operations: [], libraryJournals: [] }),

    runRecovery: async () => {
      preview.notify();
    },

    reviewFreshStart: async () => ({ fingerprint: "preview-fresh-fp", setAside: [], keptAt: null }),

    checkSetupHealth: async () => ({
      healthy: true,
      findings: [],
      locations: [
        { name: "Shared library", path: "~/.agents/skills", detail: "Ready", healthy: true },
        { name: "Claude", path: "~/.claude/skills", detail: "Linked cleanly", healthy: true },
        { name: "Codex", path: "~/.codex/config.toml", detail: "Configured", healthy: true },
      ],
    }),
  } satisfies Partial<CommandMethods>;
}

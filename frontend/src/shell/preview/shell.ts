// The preview's application commands: launch at sign-in, links, the windows
// and updates.
import type { CommandMethods } from "../bridgeTypes";
import type { PreviewContext } from "./context";
import { clone } from "./context";

export function shellCommands(preview: PreviewContext) {
  return {
    setLaunchAtSignin: async (enabled: boolean) => {
      const service = (preview.snapshot.service ??= { available: true, installed: false, running: false, otherOwner: null });
      service.installed = enabled;
      service.ownedByThisApp = enabled;
      service.running = enabled;
      preview.notify();
      return clone(service);
    },

    getAppLoginStatus: async () => ({ supported: true, enabled: true, requiresApproval: false, detail: null }),

    setAppLoginEnabled: async (enabled: boolean) => ({ supported: true, enabled, requiresApproval: false, detail: null }),

    openExternalUrl: async (url: string) => {
      preview.openUrl(url);
    },

    openWorkspace: async (_skillId?: string | null) => {},

    resizePopover: async (_height: number) => {},

    updateTrayTooltip: async (_tooltip: string) => {},

    installUpdate: async () => {},

    quitApp: async () => {},

    checkForUpdate: async () => null,
  } satisfies Partial<CommandMethods>;
}

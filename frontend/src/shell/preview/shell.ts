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

    // The preview keeps no profile: its drafts last as long as the page.
    keepDraft: async (skillId: string, path: string, text?: string | null) => {
      preview.keptDrafts = preview.keptDrafts.filter((draft) => draft.skillId !== skillId || draft.path !== path);
      if (typeof text === "string") preview.keptDrafts.push({ skillId, path, text });
    },

    keptDrafts: async () => clone(preview.keptDrafts),

    checkForUpdate: async () => null,
  } satisfies Partial<CommandMethods>;
}

// The preview's events: the update and sign-in listeners the commands tell,
// and the update offer the page's query asks for; the host's other events
// never come in a browser.
import type { EventMethods, Unsubscribe, Updated } from "../bridgeTypes";
import type { SignInFinished } from "../accountTypes";
import type { UpdateInfo } from "../appTypes";
import type { PreviewContext } from "./context";

const silent = async (): Promise<Unsubscribe> => () => {};

export function previewEvents(preview: PreviewContext): EventMethods {
  return {
    onUpdated: async (callback: (update: Updated) => void): Promise<Unsubscribe> => {
      const listener = (update: Updated) => callback(update);
      preview.updateListeners.add(listener);
      return () => preview.updateListeners.delete(listener);
    },

    onSignInFinished: async (callback: (finished: SignInFinished) => void): Promise<Unsubscribe> => {
      const listener = (finished: SignInFinished) => callback(finished);
      preview.signInListeners.add(listener);
      return () => preview.signInListeners.delete(listener);
    },

    onPopoverOpened: silent,
    onOpenSkill: silent,
    onOpenSettings: silent,
    onUpdateAvailable: async (callback: (update: UpdateInfo) => void): Promise<Unsubscribe> => {
      const offer = preview.updateOffer;
      if (!offer) return () => {};
      // After the subscription is in place, as an event from the host would come.
      let live = true;
      preview.clock.setTimeout(() => {
        if (live) callback({ ...offer });
      }, 0);
      return () => {
        live = false;
      };
    },
    onNavigate: silent,
    onDeepLink: silent,
    onRuntimeSwitching: silent,
    onDragDrop: silent,
  };
}

// The settings page's texts that name a place or key of the Mac, and the
// words a person on another desktop reads in their place. Every other text of
// the page is the same everywhere.
import { keyHint } from "../shell/keyHints";

export interface SettingsTexts {
  textSizeHint: string;
  resetSizeTitle: string;
  launchDescription: string;
  launchEnabled: string;
  tokenStoredAs: (login: string) => string;
  tokenStored: string;
  tokenForm: (website: string) => string;
}

/** `inFile`: the engine keeps the token in its private file, not in the keyring. */
export function settingsTexts(mac: boolean, inFile = false): SettingsTexts {
  const keyring = mac ? "system keychain" : "system keyring";
  const store = inFile ? "a private file on this computer" : keyring;
  const yourStore = inFile ? store : `your ${keyring}`;
  return {
    textSizeHint: keyHint("Scales both live preview and raw Markdown (⌘+ / ⌘− / ⌘0).", mac),
    resetSizeTitle: keyHint("Reset to default size (⌘0)", mac),
    launchDescription: mac
      ? "Keep Corvane ready in your menu bar when your Mac starts."
      : "Keep Corvane ready in your tray when you log in.",
    launchEnabled: mac ? "Corvane will open in your menu bar when you sign in." : "Corvane will open in your tray when you sign in.",
    tokenStoredAs: (login) => `Signed in as @${login} (stored in ${store})`,
    tokenStored: `Stored in ${store} for private imports`,
    tokenForm: (website) =>
      `Optional GitHub token (Contents: read) stored in ${yourStore} for importing skills from private repos. Never sent to ${website}.`,
  };
}

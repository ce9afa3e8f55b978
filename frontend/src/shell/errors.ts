// Turning a rejected bridge call into the text the views show: an error
// object's message (the preview), otherwise the rejection itself, which in the
// application is already the backend's sentence. A rejection that carries no
// text at all (none, an empty message, something that is not a sentence) shows
// the action's own sentence instead, never "undefined".

/** What most engine-backed commands say when their call did not complete. */
export const engineUnreachable = "Corvane couldn't reach the sync engine.";

/** What `load_snapshot` says when its call did not complete. */
export const refreshFailed = "Corvane couldn't refresh right now.";

/** What `check_for_update` says when the check fails. */
export const updateCheckFailed = "Corvane couldn't check for updates right now.";

/** What `install_update` says when the download or the installation fails. */
export const installFailed = "Corvane couldn't install the update right now.";

/** What `open_skills_folder` says when it fails. */
export const skillsFolderFailed = "Corvane couldn't open the skills folder.";

export function errorText(rejection: unknown, fallback: string = engineUnreachable): string {
  let text: unknown = rejection;
  if (rejection instanceof Error) text = rejection.message;
  else if (rejection !== null && typeof rejection === "object" && "message" in rejection) text = (rejection as { message: unknown }).message;
  if (typeof text === "number" || typeof text === "boolean") text = String(text);
  if (typeof text !== "string" || text.trim() === "" || text === "undefined" || text === "null") return fallback;
  return text;
}

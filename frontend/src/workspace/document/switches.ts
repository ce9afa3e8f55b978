// The switches away from the open document that wait for the person's answer, as the workspace
// names them: to a skill, to a file, or back and forth through the navigation history.
import type { NavigationHistory } from "../navigationHistory";
import type { WorkspaceView } from "../workspaceView";
import type { Switch } from "./documentMachine";

export type { CarriedDraft } from "./documentMachine";
export { skillToSelect } from "./documentMachine";

/** A move back or forward through the navigation history: the history to make current and its entry. */
export interface HistoryMove {
  history: NavigationHistory;
  entry: WorkspaceView;
}

/** A switch away from a document with unsaved edits, waiting for the user's answer. */
export type PendingSwitch = Switch<{ kind: "nav" } & HistoryMove>;

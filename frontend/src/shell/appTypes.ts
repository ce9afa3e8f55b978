// Replies of the application's own commands (updates, launch at login).

export interface UpdateInfo {
  version: string;
  /** Null when the update carries no release notes. */
  notes: string | null;
}

export interface LoginItemStatus {
  supported: boolean;
  enabled: boolean;
  requiresApproval: boolean;
  detail: string | null;
}

export interface OpenSettingsRequest {
  checkUpdates: boolean;
}

export type NavigationDirection = "back" | "forward";

export interface DragPosition {
  x: number;
  y: number;
}

/** A file drag from the system over this window; positions in device pixels. */
export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: DragPosition }
  | { type: "over"; position: DragPosition }
  | { type: "drop"; paths: string[]; position: DragPosition }
  | { type: "leave" };

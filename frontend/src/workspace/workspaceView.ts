// What the workspace's main area shows; also an entry of its navigation history.

export type AddSkillStep = "entry" | "discover" | "review";

export type WorkspaceView =
  | { kind: "editor"; skillId?: string; filePath?: string }
  | { kind: "add-skill"; step: AddSkillStep }
  | { kind: "history"; skillId: string }
  | { kind: "settings" }
  | { kind: "groups" }
  | { kind: "group"; groupId: string }
  | { kind: "removed" }
  | { kind: "sync" }
  | { kind: "devices" };

/** Whether opening `next` would show what `current` already shows (then the current view object is kept). */
export function sameView(current: WorkspaceView, next: WorkspaceView): boolean {
  if (current.kind !== next.kind) return false;
  switch (next.kind) {
    case "add-skill":
      return (current as typeof next).step === next.step;
    case "group":
      return (current as typeof next).groupId === next.groupId;
    case "history":
      return (current as typeof next).skillId === next.skillId;
    default:
      return true;
  }
}

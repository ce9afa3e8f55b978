import { describe, expect, it } from "vitest";
import { sameView } from "./workspaceView";
import type { WorkspaceView } from "./workspaceView";

describe("sameView", () => {
  it.each<[WorkspaceView, WorkspaceView, boolean]>([
    [{ kind: "editor" }, { kind: "editor" }, true],
    [{ kind: "editor", skillId: "a", filePath: "SKILL.md" }, { kind: "editor" }, true],
    [{ kind: "removed" }, { kind: "settings" }, false],
    [{ kind: "add-skill", step: "entry" }, { kind: "add-skill", step: "entry" }, true],
    [{ kind: "add-skill", step: "entry" }, { kind: "add-skill", step: "review" }, false],
    [{ kind: "group", groupId: "a" }, { kind: "group", groupId: "b" }, false],
    [{ kind: "history", skillId: "a" }, { kind: "history", skillId: "a" }, true],
    [{ kind: "history", skillId: "a" }, { kind: "history", skillId: "b" }, false],
  ])("%o then %o: %s", (current, next, same) => {
    expect(sameView(current, next)).toBe(same);
  });
});

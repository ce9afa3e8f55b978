// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act, useState } from "react";
import { useNavigation } from "./useNavigation";
import type { PendingSwitch } from "./document/switches";
import type { WorkspaceView } from "./workspaceView";
import { cleanup, render } from "../test/render";

afterEach(cleanup);

/**
 * The root's part in navigation: a view, a selection, a dirty flag and the
 * pending switch, with the clock in the test's hand.
 */
function harness() {
  const clock = { now: 0 };
  const state = {} as {
    activeView: WorkspaceView;
    selected: { skillId: string | null; path: string };
    pending: PendingSwitch | null;
    nav: ReturnType<typeof useNavigation>;
    setView: (view: WorkspaceView) => void;
    select: (skillId: string, path?: string) => void;
    setDirty: (dirty: boolean) => void;
    answer: (kind: "discard" | "stay") => void;
  };
  function Root() {
    const [activeView, setActiveView] = useState<WorkspaceView>({ kind: "editor" });
    const [selected, setSelected] = useState<{ skillId: string | null; path: string }>({ skillId: null, path: "SKILL.md" });
    const [dirty, setDirty] = useState(false);
    const [pending, setPending] = useState<PendingSwitch | null>(null);
    const selectDocument = (skillId: string, path: string) => {
      setActiveView({ kind: "editor" });
      setSelected({ skillId, path });
    };
    const nav = useNavigation({
      activeView,
      setActiveView,
      selectedSkillId: selected.skillId,
      selectedFilePath: selected.path,
      shouldConfirmLeave: dirty,
      selectDocument,
      raisePendingSwitch: setPending,
      now: () => clock.now,
    });
    Object.assign(state, {
      activeView,
      selected,
      pending,
      nav,
      setView: setActiveView,
      select: (skillId: string, path = "SKILL.md") => selectDocument(skillId, path),
      setDirty,
      answer: (kind: "discard" | "stay") => {
        const waiting = pending;
        setPending(null);
        if (kind === "discard" && waiting?.kind === "nav") nav.applyHistoryMove(waiting);
      },
    });
    return null;
  }
  render(<Root />);
  const step = (change: () => void) => act(change);
  return { clock, state, step };
}

const kinds = (entries: readonly WorkspaceView[]) =>
  entries.map((entry) => (entry.kind === "editor" ? `editor:${entry.skillId}:${entry.filePath}` : entry.kind));

describe("useNavigation", () => {
  it("records each view once and nothing while no skill is open", () => {
    const { state, step } = harness();
    expect(state.nav.navHistory.entries).toEqual([]);
    step(() => state.select("a"));
    step(() => state.setView({ kind: "settings" }));
    step(() => state.setView({ kind: "settings" }));
    step(() => state.select("a", "notes.md"));
    expect(kinds(state.nav.navHistory.entries)).toEqual(["editor:a:SKILL.md", "settings", "editor:a:notes.md"]);
    expect(state.nav.navHistory.index).toBe(2);
  });

  it("does not record the views it applies, and moves once per 90 ms whatever asked", () => {
    const { clock, state, step } = harness();
    step(() => state.select("a"));
    step(() => state.setView({ kind: "settings" }));
    step(() => state.setView({ kind: "sync" }));

    clock.now = 1_000;
    step(() => state.nav.navigateHistory("back"));
    expect(state.activeView).toEqual({ kind: "settings" });
    clock.now = 1_089;
    step(() => state.nav.navigateHistory("back"));
    expect(state.activeView).toEqual({ kind: "settings" });
    clock.now = 1_090;
    step(() => state.nav.navigateHistory("back"));
    expect(state.activeView).toEqual({ kind: "editor" });
    expect(state.selected).toEqual({ skillId: "a", path: "SKILL.md" });
    expect(kinds(state.nav.navHistory.entries)).toEqual(["editor:a:SKILL.md", "settings", "sync"]);
    expect(state.nav.navHistory.index).toBe(0);

    // Nowhere to go is not a move: the next request is not held back by it.
    clock.now = 1_100;
    step(() => state.nav.navigateHistory("back"));
    clock.now = 1_181;
    step(() => state.nav.navigateHistory("forward"));
    expect(state.activeView).toEqual({ kind: "settings" });
  });

  it("holds a move away from unsaved edits until the banner is answered", () => {
    const { clock, state, step } = harness();
    step(() => state.setView({ kind: "settings" }));
    step(() => state.select("a"));
    step(() => state.setDirty(true));

    step(() => state.nav.navigateHistory("back"));
    expect(state.activeView).toEqual({ kind: "editor" });
    expect(state.pending).toMatchObject({ kind: "nav", entry: { kind: "settings" }, history: { index: 0 } });
    expect(state.nav.navHistory.index).toBe(1);

    step(() => state.answer("stay"));
    expect(state.activeView).toEqual({ kind: "editor" });

    clock.now = 200;
    step(() => state.nav.navigateHistory("back"));
    step(() => state.answer("discard"));
    expect(state.activeView).toEqual({ kind: "settings" });
    expect(state.nav.navHistory.index).toBe(0);
    expect(state.nav.navHistory.entries).toHaveLength(2);
  });

  it("asks nothing outside the editor view", () => {
    const { state, step } = harness();
    step(() => state.select("a"));
    step(() => state.setView({ kind: "removed" }));
    step(() => state.setDirty(true));
    step(() => state.nav.navigateHistory("back"));
    expect(state.pending).toBeNull();
    expect(state.activeView).toEqual({ kind: "editor" });
  });

  it("goes back to the editor without a history, and drops a removed skill's entries", () => {
    const { state, step } = harness();
    step(() => state.setView({ kind: "groups" }));
    step(() => state.nav.goBackView());
    expect(state.activeView).toEqual({ kind: "editor" });

    step(() => state.select("x"));
    step(() => state.setView({ kind: "history", skillId: "x" }));
    step(() => state.setView({ kind: "groups" }));
    step(() => state.nav.dropSkillFromHistory("x"));
    expect(kinds(state.nav.navHistory.entries)).toEqual(["groups"]);
    expect(state.nav.navHistory.index).toBe(0);
  });

  it("reopens the skill of a history entry", () => {
    const { clock, state, step } = harness();
    step(() => state.select("a"));
    step(() => state.setView({ kind: "history", skillId: "a" }));
    step(() => state.select("b"));
    clock.now = 500;
    step(() => state.nav.navigateHistory("back"));
    expect(state.activeView).toEqual({ kind: "history", skillId: "a" });
    expect(state.selected.skillId).toBe("a");
    // The applied move was not recorded as a new entry.
    expect(state.nav.navHistory.entries).toHaveLength(3);
  });
});

// @vitest-environment jsdom
// The prompts and confirmations against the preview backend, with the open
// document, the snapshot loader and its `corvane://updated` debounce as the
// workspace wires them; the clock is fake.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, useEffect } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import { createPreviewBridge } from "../../shell/preview/backend";
import { createPreviewWorld } from "../../shell/preview/world";
import { useSnapshotLoader } from "../../shell/useBridge";
import { reloadDelayMs } from "../../shell/snapshotLoading";
import { cleanup, render } from "../../test/render";
import { useDocumentLifecycle } from "../document/useDocumentLifecycle";
import { useSkillActions } from "./useSkillActions";
import type { WorkspaceView } from "../workspaceView";

const start = Date.UTC(2025, 0, 6, 9, 0, 0);
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(start);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(bridge: Bridge) {
  const seen = {
    current: null as null | {
      lifecycle: ReturnType<typeof useDocumentLifecycle>;
      actions: ReturnType<typeof useSkillActions>;
      skills: string[];
      view: WorkspaceView;
    },
  };
  const toasts: string[] = [];
  const dropped: string[] = [];
  let view: WorkspaceView = { kind: "editor" };
  function Harness() {
    const flashSaveFeedback = (text: string) => toasts.push(text);
    const lifecycle = useDocumentLifecycle({ bridge, showEditor: () => (view = { kind: "editor" }), flashSaveFeedback });
    const { setDocError } = lifecycle.document;
    const { snapshot, reload } = useSnapshotLoader(bridge, reloadDelayMs.workspace, setDocError, lifecycle.document.rereadOpenDocument);
    const skills = snapshot?.library?.skills ?? [];
    const { followLibrary } = lifecycle.selection;
    useEffect(() => {
      if (snapshot) followLibrary(snapshot.library?.skills ?? []);
    }, [snapshot, followLibrary]);
    const actions = useSkillActions({
      bridge,
      skills,
      selectedSkillId: lifecycle.selection.selectedSkillId,
      selectedFilePath: lifecycle.selection.selectedFilePath,
      refreshSnapshot: (includeService) => reload(includeService),
      flashSaveFeedback,
      setDocError,
      showEditor: () => (view = { kind: "editor" }),
      setActiveView: (update) => (view = update(view)),
      requestDocument: lifecycle.selection.requestDocument,
      selectDocument: lifecycle.selection.selectDocument,
      clearSelection: lifecycle.selection.clearSelection,
      reloadAfterChange: lifecycle.reloadAfterChange,
      followFileRename: lifecycle.followFileRename,
      dropSkillFromHistory: (id) => dropped.push(id),
    });
    seen.current = { lifecycle, actions, skills: skills.map((skill) => skill.id), view };
    return null;
  }
  render(<Harness />);
  const lifecycle = () => seen.current!.lifecycle;
  const state = () => {
    const { selection, document, view: docView } = lifecycle();
    return {
      skillId: selection.selectedSkillId,
      path: selection.selectedFilePath,
      pendingSwitch: selection.pendingSwitch,
      draft: docView.draftText,
      dirty: docView.dirty,
      files: document.openSkillFiles.map((file) => file.path),
      changedOnDisk: document.externalChangeAvailable,
      error: document.docError,
    };
  };
  return { seen, state, lifecycle, actions: () => seen.current!.actions, toasts, dropped, view: () => view };
}

/** Runs `operation` and lets every reply and timer that follows it run, the 240 ms quiet period included. */
async function run(operation: () => unknown = () => {}) {
  await act(async () => {
    await operation();
    await vi.advanceTimersByTimeAsync(1000);
  });
}

async function opened(path = "checklist.md") {
  const world = createPreviewWorld(start);
  const bridge = createPreviewBridge("default", { world });
  const harness = mount(bridge);
  await run();
  await run(() => harness.lifecycle().selection.onSelectSkill("skill-review-pr"));
  if (path !== "SKILL.md") await run(() => harness.lifecycle().selection.onSelectFile(path));
  expect(harness.state()).toMatchObject({ skillId: "skill-review-pr", path, dirty: false });
  return { bridge, ...harness };
}

/** Types into the open document. */
async function edit(harness: Awaited<ReturnType<typeof opened>>, text: string) {
  await run(() => harness.lifecycle().document.onEditorChange(text));
  expect(harness.state().dirty).toBe(true);
}

async function submit(harness: Awaited<ReturnType<typeof opened>>, open: () => void, value: string) {
  await run(open);
  await run(() => harness.actions().submitPrompt(value));
}

describe("follow-ups never lose an unsaved draft", () => {
  it("renaming the open file moves it to its new path with the draft as its unsaved text", async () => {
    const harness = await opened("checklist.md");
    await edit(harness, "my unsaved checklist");
    await submit(harness, () => harness.actions().openPrompt("rename-file", null, "checklist.md", "checklist.md"), "refs/list.md");
    expect(harness.state()).toMatchObject({
      path: "refs/list.md",
      draft: "my unsaved checklist",
      dirty: true,
      pendingSwitch: null,
      error: null,
    });
    expect(harness.state().files).toContain("refs/list.md");
    expect(harness.toasts).toContain("Renamed to refs/list.md");
    expect(harness.actions().promptKind).toBeNull();
  });

  it("deleting another file keeps the draft and refreshes the file list", async () => {
    const harness = await opened("checklist.md");
    await edit(harness, "my unsaved checklist");
    await run(() => harness.actions().requestDelete({ kind: "file", path: "scripts/diff-summary.sh", skill: { id: "skill-review-pr", name: "review-pr" } }));
    await run(() => harness.actions().onConfirmDeleteEntry());
    expect(harness.state()).toMatchObject({ path: "checklist.md", draft: "my unsaved checklist", dirty: true, changedOnDisk: false });
    expect(harness.state().files).not.toContain("scripts/diff-summary.sh");
    expect(harness.toasts).toContain("Deleted scripts/diff-summary.sh");
    expect(harness.actions().pendingDeleteEntry).toBeNull();
  });

  it("a follow-up that finds the open file changed on disk shows the banner and keeps the draft", async () => {
    const harness = await opened("SKILL.md");
    await edit(harness, "my unsaved body");
    const draft = harness.state().draft;
    // Someone else saves SKILL.md, then the skill is renamed here.
    await run(() => harness.bridge.saveSkill({ id: "skill-review-pr", text: "---\nname: review-pr\n---\nfrom elsewhere\n", expectedRevision: "" }));
    await submit(harness, () => harness.actions().openPrompt("rename", null), "review-code");
    expect(harness.state()).toMatchObject({ draft, dirty: true, changedOnDisk: true, pendingSwitch: null });
  });

  it("renaming the open skill carries the new name into the unsaved SKILL.md, with no changed-on-disk notice", async () => {
    const harness = await opened("SKILL.md");
    const body = "my unsaved body\n";
    await run(() => harness.lifecycle().document.onEditorChange(body));
    await submit(harness, () => harness.actions().openPrompt("rename", null), "Review Code");
    const state = harness.state();
    expect(state).toMatchObject({ dirty: true, changedOnDisk: false, pendingSwitch: null, error: null });
    expect(state.draft).toMatch(/^---\n(?:.*\n)*name: review-code\n/);
    expect(state.draft).not.toContain("name: review-pr");
    expect(state.draft.endsWith(body)).toBe(true);
    // Saving writes the new name and the edits, over the renamed file.
    await run(() => harness.lifecycle().document.handleSave());
    const saved = await harness.bridge.readSkill("skill-review-pr");
    expect(saved.text).toBe(state.draft);
    expect(harness.state()).toMatchObject({ dirty: false, error: null });
  });

  it("a new file while the draft is unsaved waits behind the pending-switch banner", async () => {
    const harness = await opened("checklist.md");
    await edit(harness, "my unsaved checklist");
    await submit(harness, () => harness.actions().openPrompt("add-file", null, "refs/"), "refs/notes.md");
    expect(harness.state()).toMatchObject({
      path: "checklist.md",
      draft: "my unsaved checklist",
      dirty: true,
      pendingSwitch: { kind: "file", path: "refs/notes.md" },
    });
    // "Discard" opens the new file with its first line.
    await run(() => harness.lifecycle().selection.discardPendingSwitch());
    expect(harness.state()).toMatchObject({ path: "refs/notes.md", draft: "# refs/notes\n\n", dirty: false });
  });

  it("a copy of the skill opens behind the banner too", async () => {
    const harness = await opened("checklist.md");
    const before = harness.seen.current!.skills;
    await edit(harness, "my unsaved checklist");
    await submit(harness, () => harness.actions().openPrompt("duplicate", null), "review-pr-copy");
    const copy = harness.seen.current!.skills.find((id) => !before.includes(id));
    expect(copy).toBeDefined();
    expect(harness.state()).toMatchObject({
      skillId: "skill-review-pr",
      draft: "my unsaved checklist",
      pendingSwitch: { kind: "skill", skillId: copy, path: "SKILL.md" },
    });
  });
});

describe("without unsaved edits", () => {
  it("a new file opens at once, seeded with its heading", async () => {
    const harness = await opened("SKILL.md");
    await submit(harness, () => harness.actions().openPrompt("add-file", null), "/guide.md");
    expect(harness.state()).toMatchObject({ path: "guide.md", draft: "# guide\n\n", dirty: false, pendingSwitch: null });
  });

  it("deleting the folder that holds the open file opens SKILL.md", async () => {
    const harness = await opened("scripts/diff-summary.sh");
    await run(() => harness.actions().requestDelete({ kind: "folder", path: "scripts/", fileCount: 1, skill: { id: "skill-review-pr", name: "review-pr" } }));
    await run(() => harness.actions().onConfirmDeleteEntry());
    expect(harness.state()).toMatchObject({ path: "SKILL.md", dirty: false });
    expect(harness.state().files).not.toContain("scripts/diff-summary.sh");
  });

  it("removing the open skill selects the first personal skill and drops its history", async () => {
    const harness = await opened("SKILL.md");
    await run(() => harness.actions().requestRemove(null));
    expect(harness.actions().confirmRemoveOpen).toBe(true);
    await run(() => harness.actions().onConfirmRemoveSkill());
    expect(harness.dropped).toEqual(["skill-review-pr"]);
    expect(harness.seen.current!.skills).not.toContain("skill-review-pr");
    expect(harness.state().skillId).not.toBeNull();
    expect(harness.state().skillId).not.toBe("skill-review-pr");
    expect(harness.actions().confirmRemoveOpen).toBe(false);
  });
});

describe("the prompt", () => {
  it.each<[string, string, string | null, string, string | null]>([
    ["a new SKILL.md", "add-file", null, "skill.md", "SKILL.md already exists in this skill folder."],
    ["renaming onto SKILL.md", "rename-file", "checklist.md", "Skill.MD", "SKILL.md cannot be overwritten by a rename."],
    ["renaming with no file", "rename-file", null, "other.md", "No file selected to rename."],
    ["an unchanged rename just closes", "rename-file", "checklist.md", "checklist.md", null],
  ])("%s", async (_name, kind, target, value, error) => {
    const harness = await opened("checklist.md");
    await submit(harness, () => harness.actions().openPrompt(kind as "add-file", null, target ?? "", target), value);
    expect(harness.actions().promptError).toBe(error);
    expect(harness.actions().promptKind).toBe(error === null ? null : kind);
    expect(harness.actions().promptBusy).toBe(false);
  });

  it("is busy while the engine works and keeps its failure open", async () => {
    const harness = await opened("checklist.md");
    let refuse!: (reason: unknown) => void;
    harness.bridge.renameSkill = () => new Promise((_resolve, reject) => (refuse = reject));
    await run(() => harness.actions().openPrompt("rename", null));
    let submitted!: Promise<void>;
    await act(async () => {
      submitted = harness.actions().submitPrompt("other");
    });
    expect(harness.actions().promptBusy).toBe(true);
    await run(async () => {
      refuse("A skill named other already exists.");
      await submitted;
    });
    expect(harness.actions()).toMatchObject({ promptBusy: false, promptKind: "rename", promptError: "A skill named other already exists." });
  });

  it("a group skill's files are renamed only in a live editing room", async () => {
    const harness = await opened("checklist.md");
    const group = harness.seen.current!.skills.find((id) => id.startsWith("path:"));
    expect(group).toBeDefined();
    await run(() => harness.lifecycle().selection.onSelectSkill(group!));
    await submit(harness, () => harness.actions().openPrompt("rename-file", null, "notes.md", "notes.md"), "other.md");
    expect(harness.actions().promptError).toBe("You can only rename files in an editable live group skill.");
  });
});

// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { useDocumentLifecycle } from "./useDocumentLifecycle";
import { skillToSelect } from "./switches";
import type { Bridge } from "../../shell/bridgeTypes";
import type { LibrarySkill } from "../../shell/snapshot";
import type { FileReadResult, SavedRevision, SkillDocument, SkillFileEntry } from "../../shell/libraryTypes";
import { cleanup, deferred, render, settle } from "../../test/render";

afterEach(cleanup);

type Lifecycle = ReturnType<typeof useDocumentLifecycle>;

const entry = (path: string, sha256 = `sha-${path}`): SkillFileEntry => ({ path, size: 1, executable: false, sha256 });

/**
 * The engine as the document sees it: skills with SKILL.md and other files.
 * Calls answer at once unless `hold` is set, then they wait in `held`.
 */
function scriptedEngine() {
  const skills = new Map<string, { text: string; revision: string; managed: string; files: Map<string, FileReadResult> }>();
  const calls: { command: string; args: unknown }[] = [];
  const held: { command: string; settle: ReturnType<typeof deferred<unknown>> }[] = [];
  const engine = {
    skills,
    calls,
    held,
    hold: false,
    failSave: null as string | null,
    add(id: string, text: string, others: Record<string, Partial<FileReadResult>> = {}, managed = "none") {
      const files = new Map<string, FileReadResult>();
      for (const [path, file] of Object.entries(others)) {
        files.set(path, { path, size: 4, offset: 0, length: 4, complete: true, executable: false, sha256: `sha-${path}`, ...file });
      }
      skills.set(id, { text, revision: `${id}-r1`, managed, files });
    },
  };
  const answer = <T,>(command: string, args: unknown, reply: () => T): Promise<T> => {
    calls.push({ command, args });
    if (!engine.hold) {
      try {
        return Promise.resolve(reply());
      } catch (failure) {
        return Promise.reject(failure);
      }
    }
    const waiting = deferred<unknown>();
    held.push({ command, settle: waiting });
    return waiting.promise.then(() => reply());
  };
  const bridge = {
    isPreview: true,
    readSkill: (id: string) =>
      answer<SkillDocument>("readSkill", id, () => {
        const skill = skills.get(id);
        if (!skill) throw "Corvane couldn't find that skill.";
        return {
          id,
          text: skill.text,
          revision: skill.revision,
          contentHash: skill.revision,
          files: [entry("SKILL.md", skill.revision), ...[...skill.files.keys()].map((path) => entry(path))],
          folder: `/skills/${id}`,
          managed: skill.managed,
        };
      }),
    readSkillFile: (id: string, path: string) =>
      answer<FileReadResult>("readSkillFile", [id, path], () => {
        const file = skills.get(id)?.files.get(path);
        if (!file) throw "Corvane couldn't read that file.";
        return file;
      }),
    saveSkill: (request: { id: string; text: string; expectedRevision: string }) =>
      answer<SavedRevision>("saveSkill", request, () => {
        if (engine.failSave) throw engine.failSave;
        const skill = skills.get(request.id)!;
        skill.text = request.text;
        skill.revision = `${request.id}-r${Number(skill.revision.split("-r").pop()) + 1}`;
        return { revision: skill.revision };
      }),
    saveSkillFile: (request: { id: string; path: string; text?: string }) =>
      answer<SavedRevision>("saveSkillFile", request, () => {
        if (engine.failSave) throw engine.failSave;
        return { revision: `${request.path}-saved` };
      }),
    openExternalUrl: (url: string) => answer("openExternalUrl", url, () => undefined),
    // The profile's kept drafts, outside what these cases count.
    keptDrafts: async () => [],
    keepDraft: async () => {},
  } as unknown as Bridge;
  return { engine, bridge };
}

function mount(bridge: Bridge) {
  const current: { doc: Lifecycle | null } = { doc: null };
  const showEditor = vi.fn();
  const flashSaveFeedback = vi.fn();
  function Harness() {
    current.doc = useDocumentLifecycle({ bridge, showEditor, flashSaveFeedback });
    return null;
  }
  render(<Harness />);
  // The three parts read as one record: their names do not overlap but for equal values.
  const doc = () => ({
    ...current.doc!.selection,
    ...current.doc!.document,
    ...current.doc!.view,
    reloadAfterChange: current.doc!.reloadAfterChange,
  });
  return { doc, showEditor, flashSaveFeedback };
}

const skillMd = "---\nname: alpha\ndescription: First\n---\n\n# Alpha\n";

/** Runs a lifecycle operation inside act and lets its replies arrive. */
async function run(operation: () => unknown) {
  let result: unknown;
  await act(async () => {
    result = await operation();
  });
  await settle();
  return result;
}

async function opened(setup: (engine: ReturnType<typeof scriptedEngine>["engine"]) => void, skillId = "a") {
  const { engine, bridge } = scriptedEngine();
  setup(engine);
  const harness = mount(bridge);
  await run(() => harness.doc().onSelectSkill(skillId));
  return { engine, ...harness };
}

describe("loading", () => {
  it("opens SKILL.md with its revision, its file list and a new epoch", async () => {
    const { doc } = await opened((engine) => engine.add("a", skillMd, { "notes.md": { text: "n" } }));
    expect(doc()).toMatchObject({
      selectedSkillId: "a",
      selectedFilePath: "SKILL.md",
      draftText: skillMd,
      savedText: skillMd,
      revision: "a-r1",
      dirty: false,
      awaitingDoc: false,
      switchingFile: false,
      editorMode: "live",
      editorValue: "# Alpha\n",
      readOnly: false,
    });
    expect(doc().openSkillFiles.map((file) => file.path)).toEqual(["SKILL.md", "notes.md"]);
    expect(doc().docEpoch).toBeGreaterThan(0);
    expect(doc().frontmatterEntries?.map((e) => e.key)).toEqual(["name", "description"]);
  });

  it("a later selection wins over a load still on its way", async () => {
    const { engine, bridge } = scriptedEngine();
    engine.add("a", "A text");
    engine.add("b", "B text");
    const { doc } = mount(bridge);
    engine.hold = true;
    await run(() => doc().onSelectSkill("a"));
    await run(() => doc().onSelectSkill("b"));
    expect(doc().awaitingDoc).toBe(true);
    const [first, second] = engine.held.filter((call) => call.command === "readSkill").slice(-2);
    await run(() => second.settle.resolve(undefined));
    await run(() => first.settle.resolve(undefined));
    expect(doc().selectedSkillId).toBe("b");
    expect(doc().draftText).toBe("B text");
  });

  it("a binary image becomes a read-only preview with the file's SHA-256 as revision", async () => {
    const { doc } = await opened((engine) =>
      engine.add("a", skillMd, { "logo.png": { text: undefined, base64: "iVBO", size: 2048, sha256: "img-sha" } }),
    );
    await run(() => doc().onSelectFile("logo.png"));
    expect(doc()).toMatchObject({
      binaryImagePreview: { dataUrl: "data:image/png;base64,iVBO", size: 2048 },
      binaryFileNotice: true,
      draftText: "",
      revision: "img-sha",
      readOnly: true,
      editorMode: "code",
    });
  });

  it("a binary file that is no image, or not read completely, gets the notice only", async () => {
    const { doc } = await opened((engine) =>
      engine.add("a", skillMd, {
        "data.bin": { text: undefined, base64: "AAAA" },
        "big.png": { text: undefined, base64: "iVBO", complete: false },
      }),
    );
    for (const path of ["data.bin", "big.png"]) {
      await run(() => doc().onSelectFile(path));
      expect([doc().binaryFileNotice, doc().binaryImagePreview]).toEqual([true, null]);
    }
  });

  it("a failed load shows its sentence and stops waiting", async () => {
    const { doc } = await opened(() => {}, "missing");
    expect(doc().docError).toBe("Corvane couldn't find that skill.");
    expect([doc().awaitingDoc, doc().switchingFile]).toEqual([false, false]);
  });

  it("a managed skill is read-only; Markdown files follow the Markdown mode, others are code", async () => {
    const { doc } = await opened((engine) => engine.add("a", skillMd, { "run.sh": { text: "echo" } }, "collection"));
    expect(doc().readOnly).toBe(true);
    expect(doc().frontmatterWarning).toBeNull();
    await run(() => doc().setMarkdownMode("raw"));
    expect([doc().editorMode, doc().editorValue]).toEqual(["raw", skillMd]);
    await run(() => doc().onSelectFile("run.sh"));
    expect(doc().editorMode).toBe("code");
  });
});

describe("editing SKILL.md in live mode", () => {
  it("keeps the front-matter block when the editor reports the body", async () => {
    const { doc } = await opened((engine) => engine.add("a", skillMd));
    await run(() => doc().onEditorChange("# Alpha\n\nMore.\n"));
    expect(doc().draftText).toBe("---\nname: alpha\ndescription: First\n---\n\n# Alpha\n\nMore.\n");
    expect(doc().dirty).toBe(true);
    expect(doc().wordCount).toBe(3);
  });

  it("keeps a line end typed at the start of the body in what the editor is given", async () => {
    const { doc } = await opened((engine) => engine.add("a", skillMd));
    await run(() => doc().onEditorChange("\n# Alpha\n"));
    expect(doc().editorValue).toBe("\n# Alpha\n");
    await run(() => doc().onUpdateFrontmatter("description", "Second"));
    expect(doc().editorValue).toBe("\n# Alpha\n");
    expect(doc().draftText).toBe("---\nname: alpha\ndescription: Second\n---\n\n\n# Alpha\n");
  });

  it("a field typed into a file without a block creates one and warns until both fields exist", async () => {
    const { doc } = await opened((engine) => engine.add("a", "# Alpha\n"));
    expect(doc().frontmatterWarning).toBe("SKILL.md needs a --- front matter block with name and description before saving.");
    await run(() => doc().onUpdateFrontmatter("name", "alpha"));
    expect(doc().draftText).toBe("---\nname: alpha\n---\n\n# Alpha\n");
    expect(doc().frontmatterWarning).toBe("Add a short description before saving.");
    expect(doc().editorValue).toBe("# Alpha\n");
  });

  it("outside live mode the editor reports the whole text", async () => {
    const { doc } = await opened((engine) => engine.add("a", skillMd));
    await run(() => doc().setMarkdownMode("raw"));
    await run(() => doc().onEditorChange("whole"));
    expect(doc().draftText).toBe("whole");
  });
});

describe("saving", () => {
  it("saves SKILL.md with the revision it was loaded at and takes the new one", async () => {
    const { doc, engine, flashSaveFeedback } = await opened((e) => e.add("a", skillMd));
    await run(() => doc().onEditorChange("# Alpha\nedited\n"));
    expect(await run(() => doc().handleSave())).toBe(true);
    expect(engine.calls.filter((c) => c.command === "saveSkill").map((c) => c.args)).toEqual([
      { id: "a", text: "---\nname: alpha\ndescription: First\n---\n\n# Alpha\nedited\n", expectedRevision: "a-r1" },
    ]);
    expect([doc().revision, doc().dirty]).toEqual(["a-r2", false]);
    expect(flashSaveFeedback).toHaveBeenCalledWith("Saved");
  });

  it("saves another file with its SHA-256, or null when it has none", async () => {
    const { doc, engine } = await opened((e) => e.add("a", skillMd, { "n.md": { text: "n" }, "e.md": { text: "e", sha256: "" } }));
    for (const path of ["n.md", "e.md"]) {
      await run(() => doc().onSelectFile(path));
      await run(() => doc().onEditorChange("changed"));
      await run(() => doc().handleSave());
    }
    expect(engine.calls.filter((c) => c.command === "saveSkillFile").map((c) => c.args)).toEqual([
      { id: "a", path: "n.md", text: "changed", expectedRevision: "sha-n.md" },
      { id: "a", path: "e.md", text: "changed", expectedRevision: null },
    ]);
  });

  it("a refused save keeps the draft dirty and shows the sentence", async () => {
    const { doc, engine } = await opened((e) => e.add("a", skillMd));
    engine.failSave = "This skill changed on disk. Reload it before saving.";
    await run(() => doc().onEditorChange("x"));
    expect(await run(() => doc().handleSave())).toBe(false);
    expect([doc().docError, doc().dirty, doc().savingDoc]).toEqual([engine.failSave, true, false]);
  });

  it("a read-only document is not saved", async () => {
    const { doc, engine } = await opened((e) => e.add("a", skillMd, {}, "plugin"));
    await run(() => doc().onEditorChange("x"));
    expect(await run(() => doc().handleSave())).toBe(false);
    expect(engine.calls.some((c) => c.command === "saveSkill")).toBe(false);
  });

  it("a save whose document was left meanwhile leaves the new document's saved text alone", async () => {
    const { doc, engine } = await opened((e) => {
      e.add("a", skillMd);
      e.add("b", "B text");
    });
    await run(() => doc().onEditorChange("A edit"));
    engine.hold = true;
    let saved: Promise<boolean> | undefined;
    await act(async () => {
      saved = doc().handleSave();
    });
    engine.hold = false;
    // The save is still out: leave for b, giving up the draft.
    await run(() => doc().onSelectSkill("b"));
    expect(doc().pendingSwitch).toEqual({ kind: "skill", skillId: "b" });
    await run(() => doc().discardPendingSwitch());
    expect(doc().draftText).toBe("B text");
    await run(() => engine.held[0].settle.resolve(undefined));
    await run(() => saved);
    expect([doc().savedText, doc().revision, doc().dirty]).toEqual(["B text", "b-r1", false]);
  });
});

describe("a save asked for while the document is busy", () => {
  /** Answers every held call in the order it came, and those that come meanwhile. */
  async function answerHeld(engine: ReturnType<typeof scriptedEngine>["engine"]) {
    for (let i = 0; i < engine.held.length; i++) await run(() => engine.held[i].settle.resolve(undefined));
  }
  const saves = (engine: ReturnType<typeof scriptedEngine>["engine"]) =>
    engine.calls.filter((c) => c.command === "saveSkill").map((c) => c.args);

  it("waits for the save that is out, then saves the text typed since", async () => {
    const { doc, engine } = await opened((e) => e.add("a", skillMd));
    await run(() => doc().setMarkdownMode("raw"));
    await run(() => doc().onEditorChange(`${skillMd}one\n`));
    engine.hold = true;
    let first: Promise<boolean> | undefined;
    await act(async () => {
      first = doc().handleSave();
    });
    await run(() => doc().onEditorChange(`${skillMd}one\ntwo\n`));
    let second: Promise<boolean> | undefined;
    await act(async () => {
      second = doc().handleSave();
    });
    expect(doc().savingDoc).toBe(true);
    await answerHeld(engine);
    expect([await first, await second]).toEqual([true, true]);
    expect(saves(engine)).toEqual([
      { id: "a", text: `${skillMd}one\n`, expectedRevision: "a-r1" },
      { id: "a", text: `${skillMd}one\ntwo\n`, expectedRevision: "a-r2" },
    ]);
    expect([doc().dirty, doc().savingDoc, doc().revision, engine.skills.get("a")!.text]).toEqual([
      false,
      false,
      "a-r3",
      `${skillMd}one\ntwo\n`,
    ]);
  });

  it("waits for a reload of the open skill, keeps what was typed meanwhile and saves it", async () => {
    const { doc, engine } = await opened((e) => e.add("a", skillMd, { "n.md": { text: "n" } }));
    await run(() => doc().setMarkdownMode("raw"));
    // Another file of the skill changed: the clean document is read again.
    engine.skills.get("a")!.files.set("new.md", { path: "new.md", size: 1, offset: 0, length: 1, complete: true, executable: false, sha256: "x", text: "" });
    engine.hold = true;
    await run(() => doc().reloadAfterChange("a", "SKILL.md"));
    await run(() => doc().onEditorChange(`${skillMd}typed\n`));
    let saved: Promise<boolean> | undefined;
    await act(async () => {
      saved = doc().handleSave();
    });
    await answerHeld(engine);
    expect(await saved).toBe(true);
    expect(saves(engine)).toEqual([{ id: "a", text: `${skillMd}typed\n`, expectedRevision: "a-r1" }]);
    expect([doc().draftText, doc().dirty, doc().revision, doc().savingDoc]).toEqual([`${skillMd}typed\n`, false, "a-r2", false]);
    expect(doc().openSkillFiles.map((f) => f.path)).toContain("new.md");
  });

  it("text typed during a reload that finds the file changed on disk stays, with the changed-on-disk notice", async () => {
    const { doc, engine } = await opened((e) => e.add("a", skillMd));
    engine.hold = true;
    await run(() => doc().reloadAfterChange("a", "SKILL.md"));
    await run(() => doc().onEditorChange("# typed\n"));
    Object.assign(engine.skills.get("a")!, { text: "From disk\n", revision: "a-r7" });
    await answerHeld(engine);
    expect(doc().draftText).toContain("# typed");
    expect([doc().dirty, doc().revision, doc().externalChangeAvailable]).toEqual([true, "a-r1", true]);
  });
});

describe("switching with unsaved edits", () => {
  it.each(["skill", "file"] as const)("leaving for another %s waits for an answer", async (kind) => {
    const { doc, showEditor } = await opened((e) => {
      e.add("a", skillMd, { "n.md": { text: "n" } });
      e.add("b", "B");
    });
    await run(() => doc().onEditorChange("edit"));
    await run(() => (kind === "skill" ? doc().onSelectSkill("b") : doc().onSelectFile("n.md")));
    expect(doc().pendingSwitch).toEqual(kind === "skill" ? { kind, skillId: "b" } : { kind, path: "n.md" });
    expect([doc().selectedSkillId, doc().selectedFilePath]).toEqual(["a", "SKILL.md"]);
    expect(showEditor).toHaveBeenCalled();
    await run(() => doc().cancelPendingSwitch());
    expect([doc().pendingSwitch, doc().dirty]).toEqual([null, true]);
  });

  it("Discard switches at once and gives up the draft", async () => {
    const { doc } = await opened((e) => {
      e.add("a", skillMd);
      e.add("b", "B");
    });
    await run(() => doc().onEditorChange("edit"));
    await run(() => doc().onSelectSkill("b"));
    await run(() => doc().discardPendingSwitch());
    expect([doc().selectedSkillId, doc().draftText, doc().dirty, doc().pendingSwitch]).toEqual(["b", "B", false, null]);
  });

  it("Save & continue switches only after a successful save", async () => {
    const { doc, engine } = await opened((e) => {
      e.add("a", skillMd);
      e.add("b", "B");
    });
    await run(() => doc().onEditorChange("edit"));
    await run(() => doc().onSelectSkill("b"));
    engine.failSave = "Corvane couldn't reach the sync engine.";
    await run(() => doc().handleSave(doc().pendingSwitch));
    expect(doc().selectedSkillId).toBe("a");
    engine.failSave = null;
    await run(() => doc().handleSave(doc().pendingSwitch));
    expect([doc().selectedSkillId, doc().draftText]).toEqual(["b", "B"]);
  });

  it("saving a clean document with a pending switch applies it without a backend call", async () => {
    const { doc, engine } = await opened((e) => {
      e.add("a", skillMd);
      e.add("b", "B");
    });
    expect(await run(() => doc().handleSave({ kind: "skill", skillId: "b" }))).toBe(true);
    expect(doc().selectedSkillId).toBe("b");
    expect(engine.calls.some((c) => c.command.startsWith("save"))).toBe(false);
  });

  it("a line-ending change alone leaves without asking", async () => {
    const { doc } = await opened((e) => {
      e.add("a", "one\ntwo\n");
      e.add("b", "B");
    });
    await run(() => doc().setMarkdownMode("raw"));
    await run(() => doc().onEditorChange("one\r\ntwo\r\n"));
    await run(() => doc().onSelectSkill("b"));
    expect([doc().pendingSwitch, doc().selectedSkillId]).toEqual([null, "b"]);
  });
});

describe("after a change elsewhere", () => {
  async function changedOnDisk(dirty: boolean) {
    const harness = await opened((e) => e.add("a", skillMd, { "n.md": { text: "n" } }));
    if (dirty) await run(() => harness.doc().onEditorChange("# mine\n"));
    const skill = harness.engine.skills.get("a")!;
    skill.text = "---\nname: alpha\n---\n\nFrom disk\n";
    skill.revision = "a-r9";
    skill.files.set("new.md", { path: "new.md", size: 1, offset: 0, length: 1, complete: true, executable: false, sha256: "x", text: "" });
    return harness;
  }

  it("a clean SKILL.md takes the new text without a new epoch", async () => {
    const { doc } = await changedOnDisk(false);
    const epoch = doc().docEpoch;
    await run(() => doc().rereadOpenDocument());
    expect([doc().draftText, doc().savedText, doc().revision]).toEqual([
      "---\nname: alpha\n---\n\nFrom disk\n",
      "---\nname: alpha\n---\n\nFrom disk\n",
      "a-r9",
    ]);
    expect([doc().docEpoch, doc().externalChangeAvailable]).toEqual([epoch, false]);
    expect(doc().openSkillFiles.map((f) => f.path)).toContain("new.md");
  });

  it("a dirty SKILL.md keeps the draft and offers the reload", async () => {
    const { doc } = await changedOnDisk(true);
    await run(() => doc().rereadOpenDocument());
    expect([doc().externalChangeAvailable, doc().revision]).toEqual([true, "a-r1"]);
    expect(doc().draftText).toContain("# mine");
    await run(() => doc().reloadFromDisk());
    expect([doc().externalChangeAvailable, doc().draftText, doc().dirty]).toEqual([false, "---\nname: alpha\n---\n\nFrom disk\n", false]);
  });

  it("another open file only refreshes the file list", async () => {
    const harness = await opened((e) => e.add("a", skillMd, { "n.md": { text: "n" } }));
    await run(() => harness.doc().onSelectFile("n.md"));
    harness.engine.skills.get("a")!.revision = "a-r9";
    harness.engine.skills.get("a")!.files.set("new.md", { path: "new.md", size: 1, offset: 0, length: 1, complete: true, executable: false, sha256: "x", text: "" });
    await run(() => harness.doc().rereadOpenDocument());
    expect([harness.doc().draftText, harness.doc().revision]).toEqual(["n", "sha-n.md"]);
    expect(harness.doc().openSkillFiles.map((f) => f.path)).toContain("new.md");
  });

  it("a reply for a document that was left meanwhile is dropped", async () => {
    const { doc, engine } = await changedOnDisk(false);
    engine.add("b", "B");
    engine.hold = true;
    await run(() => doc().rereadOpenDocument());
    engine.hold = false;
    await run(() => doc().onSelectSkill("b"));
    await run(() => engine.held[0].settle.resolve(undefined));
    expect([doc().selectedSkillId, doc().draftText]).toEqual(["b", "B"]);
  });

  it("the reply to this window's own save brings no banner", async () => {
    const { doc, engine } = await opened((e) => e.add("a", skillMd));
    await run(() => doc().onEditorChange("# mine\n"));
    engine.hold = true;
    let saved: Promise<boolean> | undefined;
    await act(async () => {
      saved = doc().handleSave();
    });
    // The engine has written the file and announced it; its re-read answers before the save's reply.
    Object.assign(engine.skills.get("a")!, { text: doc().draftText, revision: "a-r2" });
    await run(() => doc().rereadOpenDocument());
    await run(() => engine.held[1].settle.resolve(undefined));
    await run(() => engine.held[0].settle.resolve(undefined));
    await run(() => saved);
    expect([doc().externalChangeAvailable, doc().dirty, doc().revision]).toEqual([false, false, "a-r3"]);
  });
});

describe("what is shown belongs to the selected document", () => {
  const saves = (engine: ReturnType<typeof scriptedEngine>["engine"]) =>
    engine.calls.filter((call) => call.command === "saveSkill" || call.command === "saveSkillFile");

  it("a file read only in part opens read-only with its notice and is never saved", async () => {
    const { doc, engine } = await opened((e) =>
      e.add("a", skillMd, { "notes.md": { text: "the first part", size: 1_500_000, length: 14, complete: false, sha256: "whole" } }),
    );
    // A history load carries a draft into it: the part stays what is shown, nothing takes its place.
    await run(() => doc().requestDocument("a", "notes.md", { text: "a version's text", notice: null }));
    expect(doc()).toMatchObject({
      draftText: "the first part",
      readOnly: true,
      dirty: false,
      partialNotice: "Only the first part of notes.md is shown.",
    });
    await run(() => doc().onEditorChange("the first part, edited"));
    expect(await run(() => doc().handleSave())).toBe(false);
    expect(saves(engine)).toEqual([]);
    // The next whole file is editable again.
    await run(() => doc().onSelectFile("SKILL.md"));
    expect([doc().readOnly, doc().partialNotice]).toEqual([false, null]);
  });

  it("a failed file read shows its sentence and none of the document open before", async () => {
    const { doc, engine } = await opened((e) => {
      e.add("a", skillMd);
      e.add("b", "B text", { "ok.md": { text: "ok" } });
    });
    await run(() => doc().onEditorChange("# typed into A\n"));
    await run(() => doc().discardPendingSwitch());
    await run(() => doc().selectDocument("b", "missing.md"));
    expect(doc()).toMatchObject({
      selectedSkillId: "b",
      selectedFilePath: "missing.md",
      loadError: "Corvane couldn't read that file.",
      docError: "Corvane couldn't read that file.",
      draftText: "",
      editorValue: "",
      readOnly: true,
      dirty: false,
      awaitingDoc: false,
    });
    expect(doc().openSkillFiles.map((file) => file.path)).toEqual(["SKILL.md", "ok.md"]);
    expect(await run(() => doc().handleSave())).toBe(false);
    expect(saves(engine)).toEqual([]);
  });

  it("the error bar does not stand in for the selected document's load", async () => {
    const { doc, engine } = await opened((e) => {
      e.add("a", skillMd, { "a-only.md": { text: "a" } });
      e.add("b", "B text");
    });
    engine.hold = true;
    await run(() => doc().onSelectSkill("b"));
    // Another action's failure (a snapshot reload, a sync) fills the window's error bar meanwhile.
    await run(() => doc().setDocError("Corvane couldn't refresh right now."));
    expect(doc()).toMatchObject({ awaitingDoc: true, switchingFile: true, draftText: "", readOnly: true, loadError: null });
    // Neither A's file tree nor A's revision is shown under B while B's read is slow.
    expect(doc().openSkillFiles).toEqual([]);
    // A load asked for A (a page that moved on) changes nothing.
    await run(() => doc().loadDocument("a", "SKILL.md"));
    engine.hold = false;
    for (const call of engine.held) await run(() => call.settle.resolve(undefined));
    expect(doc()).toMatchObject({ selectedSkillId: "b", draftText: "B text", revision: "b-r1" });
    expect(engine.calls.filter((call) => call.command === "readSkill").map((call) => call.args)).toEqual(["a", "b"]);
  });

  it("after Keep my draft the next save replaces what is on disk", async () => {
    const { doc, engine } = await opened((e) => e.add("a", skillMd));
    await run(() => doc().onEditorChange("# mine\n"));
    Object.assign(engine.skills.get("a")!, { text: "changed elsewhere\n", revision: "a-r5" });
    await run(() => doc().rereadOpenDocument());
    expect(doc().externalChangeAvailable).toBe(true);
    await run(() => doc().keepDraft());
    expect([doc().externalChangeAvailable, doc().dirty]).toEqual([false, true]);
    expect(await run(() => doc().handleSave())).toBe(true);
    expect(saves(engine).map((call) => (call.args as { expectedRevision: string }).expectedRevision)).toEqual(["a-r5"]);
    expect(engine.skills.get("a")!.text).toContain("# mine");
  });
});

describe("links and images inside the document", () => {
  it("opens web addresses outside and files of the skill inside", async () => {
    const { doc, engine } = await opened((e) => e.add("a", skillMd, { "checklist.md": { text: "c" } }));
    await run(() => doc().onOpenLink("  HTTPS://example.com/a "));
    await run(() => doc().onOpenLink("./missing.md"));
    await run(() => doc().onOpenLink(""));
    expect(doc().selectedFilePath).toBe("SKILL.md");
    await run(() => doc().onOpenLink("./checklist.md"));
    expect(doc().selectedFilePath).toBe("checklist.md");
    expect(engine.calls.filter((c) => c.command === "openExternalUrl").map((c) => c.args)).toEqual(["HTTPS://example.com/a"]);
  });

  it.each<[string, Partial<FileReadResult> | null, string | null]>([
    ["img/logo.svg", { text: "<svg/>" }, "data:image/svg+xml;charset=utf-8,%3Csvg%2F%3E"],
    ["img/logo.png", { text: undefined, base64: "iVBO" }, "data:image/png;base64,iVBO"],
    ["img/logo.png", { text: undefined, base64: "iVBO", complete: false }, null],
    ["img/notes.md", { text: "x" }, null],
    ["img/gone.png", null, null],
  ])("%s gives %s", async (path, file, address) => {
    const { doc } = await opened((e) => e.add("a", skillMd, file ? { [path]: file } : {}));
    const relative = path.replace("img/", "./img/");
    expect(await doc().resolveImageSrc(relative)).toBe(address);
  });

  it("an image path that climbs out of the skill gives nothing", async () => {
    const { doc, engine } = await opened((e) => e.add("a", skillMd));
    expect(await doc().resolveImageSrc("../other/logo.png")).toBeNull();
    expect(engine.calls.some((c) => c.command === "readSkillFile")).toBe(false);
  });
});

describe("following the library", () => {
  const skill = (id: string, group = false): LibrarySkill => ({ id, name: id, source: group ? { kind: "group" } : null });

  it.each<[string | null, LibrarySkill[], string | null]>([
    ["b", [skill("a"), skill("b")], "b"],
    ["gone", [skill("g", true), skill("a")], "a"],
    [null, [skill("g", true), skill("h", true)], "g"],
    ["gone", [], null],
  ])("selected %s in %o keeps %s", (current, skills, next) => {
    expect(skillToSelect(current, skills)).toBe(next);
  });

  it("a removed selection moves to the first personal skill's SKILL.md", async () => {
    const { doc } = await opened((e) => {
      e.add("a", skillMd, { "n.md": { text: "n" } });
      e.add("b", "B");
    });
    await run(() => doc().onSelectFile("n.md"));
    await run(() => doc().followLibrary([skill("b")]));
    expect([doc().selectedSkillId, doc().selectedFilePath, doc().draftText]).toEqual(["b", "SKILL.md", "B"]);
  });
});

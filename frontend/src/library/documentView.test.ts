import { describe, expect, it } from "vitest";
import type { DocumentState } from "./documentView";
import { documentView } from "./documentView";

const skillMd = "---\nname: alpha\ndescription: First\n---\n\n# Alpha\n";

function state(overrides: Partial<DocumentState> = {}): DocumentState {
  return {
    filePath: "SKILL.md",
    currentKey: "a:SKILL.md",
    loadedKey: "a:SKILL.md",
    docEpoch: 1,
    savedText: skillMd,
    draftText: skillMd,
    reportedBody: null,
    managedKind: "none",
    markdownMode: "live",
    docLoading: false,
    loadFailure: null,
    partial: false,
    binaryFileNotice: false,
    notUtf8Text: false,
    binaryImagePreview: null,
    imageDimensions: null,
    imageCheckerboard: true,
    codePreviewOpen: false,
    ...overrides,
  };
}

describe("documentView", () => {
  it.each<[string, Partial<DocumentState>, string]>([
    ["SKILL.md in live mode shows the body", {}, "# Alpha\n"],
    ["SKILL.md in raw mode shows the whole text", { markdownMode: "raw" }, skillMd],
    ["the editor's own body while the draft is what it made", { reportedBody: { draft: skillMd, body: "\n# Alpha\n" } }, "\n# Alpha\n"],
    ["a stale report gives way to the parsed body", { reportedBody: { draft: "older", body: "x" } }, "# Alpha\n"],
    ["another file shows its text", { filePath: "notes.md", draftText: "n", savedText: "n" }, "n"],
  ])("editor value: %s", (_name, overrides, value) => {
    expect(documentView(state(overrides)).editorValue).toBe(value);
  });

  it.each<[string, Partial<DocumentState>, { editorMode: string; readOnly: boolean; dirty: boolean }]>([
    ["a written SKILL.md", {}, { editorMode: "live", readOnly: false, dirty: false }],
    ["an edited draft", { draftText: `${skillMd}more\n` }, { editorMode: "live", readOnly: false, dirty: true }],
    ["a managed skill", { managedKind: "plugin" }, { editorMode: "live", readOnly: true, dirty: false }],
    ["a binary file", { filePath: "a.png", binaryFileNotice: true, draftText: "", savedText: "" }, { editorMode: "code", readOnly: true, dirty: false }],
    ["a script", { filePath: "run.py", draftText: "x", savedText: "x" }, { editorMode: "code", readOnly: false, dirty: false }],
  ])("modes: %s", (_name, overrides, expected) => {
    expect(documentView(state(overrides))).toMatchObject(expected);
  });

  it.each<[string, Partial<DocumentState>, boolean, boolean]>([
    ["loaded", {}, false, false],
    ["reloading the same document", { docLoading: true }, false, true],
    ["the selection moved on", { currentKey: "a:notes.md" }, true, true],
    ["the load failed", { currentKey: "a:notes.md", docLoading: true, loadFailure: { key: "a:notes.md", message: "gone" } }, false, false],
    // The window's error bar (a failed snapshot reload, a sync) is no answer for the selected document.
    ["another document's load failed", { currentKey: "b:SKILL.md", loadFailure: { key: "a:notes.md", message: "gone" } }, true, true],
    ["a reload of the loaded document failed", { loadFailure: { key: "a:SKILL.md", message: "gone" } }, false, false],
    ["nothing selected", { currentKey: null, loadedKey: null }, false, false],
  ])("waiting: %s", (_name, overrides, switchingFile, awaitingDoc) => {
    expect(documentView(state(overrides))).toMatchObject({ switchingFile, awaitingDoc });
  });

  it("warns about SKILL.md's front matter only where it can be written", () => {
    const bare = "# No block\n";
    expect(documentView(state({ draftText: bare })).frontmatterWarning).not.toBeNull();
    expect(documentView(state({ draftText: bare, managedKind: "plugin" })).frontmatterWarning).toBeNull();
    expect(documentView(state({ draftText: "" })).frontmatterWarning).toBeNull();
    expect(documentView(state({ filePath: "notes.md", draftText: bare })).frontmatterWarning).toBeNull();
  });

  it("counts the body of SKILL.md and the whole of other files", () => {
    const body = documentView(state());
    const whole = documentView(state({ filePath: "notes.md" }));
    expect(whole.wordCount).toBeGreaterThan(body.wordCount);
    expect(whole.tokenCount).toBeGreaterThan(body.tokenCount);
  });

  // Whatever is shown belongs to the selected document: another document's text, state and
  // revision never appear under its name, and nothing of it can be edited or saved there.
  it.each<[string, Partial<DocumentState>, Record<string, unknown>]>([
    [
      "the selection moved to another skill",
      { currentKey: "b:SKILL.md", draftText: `${skillMd}typed\n` },
      { draftText: "", editorValue: "", readOnly: true, dirty: false, shouldConfirmLeave: false, loadedKey: null, loadError: null, frontmatterEntries: null },
    ],
    [
      "the selected file failed to load",
      { currentKey: "a:notes.md", filePath: "notes.md", loadFailure: { key: "a:notes.md", message: "No such file." } },
      { draftText: "", readOnly: true, dirty: false, loadError: "No such file.", awaitingDoc: false },
    ],
    [
      "another skill's binary file stays behind",
      { currentKey: "b:SKILL.md", binaryFileNotice: true, binaryImagePreview: { dataUrl: "data:,", size: 1 } },
      { binaryFileNotice: false, binaryImagePreview: null },
    ],
    [
      "a file read in part",
      { filePath: "notes.md", currentKey: "a:notes.md", loadedKey: "a:notes.md", partial: true, draftText: "n", savedText: "n" },
      { readOnly: true, partialNotice: "Only the first part of notes.md is shown.", draftText: "n" },
    ],
    ["a whole file", { filePath: "notes.md", currentKey: "a:notes.md", loadedKey: "a:notes.md", draftText: "n", savedText: "n" }, { readOnly: false, partialNotice: null }],
  ])("belongs to the selection: %s", (_name, overrides, expected) => {
    expect(documentView(state(overrides))).toMatchObject(expected);
  });
});

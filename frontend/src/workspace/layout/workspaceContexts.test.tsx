// @vitest-environment jsdom
// The layout's contexts: read only inside their providers, kept while what
// they carry is the same, so that a toast leaves the open document alone.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { EditorView } from "@codemirror/view";
import { createHostBridge } from "../../shell/bridge";
import { previewSnapshot } from "../../shell/preview/samples";
import { cleanup, render, settle } from "../../test/render";
import { scriptedApplication } from "../../test/scriptedHost";
import { installLayoutShims } from "../../library/editor/testSupport";
import { WorkspaceRoot } from "../WorkspaceRoot";
import { useChrome, useCommands, useDocument, useNotices, usePages, useSameFields, useSelection, useSync } from "./workspaceContexts";

// The editor pane as drawn, counted: the real one, each time it draws.
const editorPane = vi.hoisted(() => ({ draws: 0 }));
vi.mock("../../library/EditorPane", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../library/EditorPane")>();
  return {
    ...actual,
    EditorPane: (props: Parameters<typeof actual.EditorPane>[0]) => {
      editorPane.draws += 1;
      return actual.EditorPane(props);
    },
  };
});

beforeAll(installLayoutShims);
afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

describe("the contexts' accessors", () => {
  it.each([
    ["useDocument", useDocument],
    ["useSelection", useSelection],
    ["useCommands", useCommands],
    ["usePages", usePages],
    ["useSync", useSync],
    ["useChrome", useChrome],
    ["useNotices", useNotices],
  ])("%s throws outside the workspace's providers instead of handing back nothing", (_name, use) => {
    function Reader() {
      use();
      return null;
    }
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      expect(() => render(<Reader />)).toThrow(/outside the workspace's providers/);
    } finally {
      quiet.mockRestore();
    }
  });
});

describe("useSameFields", () => {
  const run = () => {
    const ran: object[] = [];
    function Probe({ value }: { value: object }) {
      ran.push(useSameFields(value));
      return null;
    }
    return { ran, Probe };
  };
  const save = () => {};

  it.each<[string, boolean, object, object]>([
    ["a fresh object with the same fields", true, { text: "a", save }, { text: "a", save }],
    ["a field changed", false, { text: "a", save }, { text: "b", save }],
    ["a function replaced", false, { text: "a", save }, { text: "a", save: () => {} }],
    ["a field added", false, { text: "a" }, { text: "a", save }],
    ["a field dropped", false, { text: "a", save }, { text: "a" }],
    ["one field undefined, the other absent", false, { text: "a", extra: undefined }, { text: "a", other: undefined }],
  ])("%s: the earlier object kept: %s", (_what, kept, first, second) => {
    const { ran, Probe } = run();
    const view = render(<Probe value={first} />);
    view.rerender(<Probe value={second} />);
    expect(ran[1] === first).toBe(kept);
    expect(ran[1]).toEqual(kept ? first : second);
  });
});

describe("a toast over the open document", () => {
  const skillText = (name: string) => `---\nname: ${name}\ndescription: About ${name}\n---\n\n# ${name}\n\nSome words to select.\n`;

  async function mountWithOpenDocument() {
    const app = scriptedApplication(
      {
        load_snapshot: () => previewSnapshot("default", Date.now()),
        read_skill: (args) => ({
          id: args.id,
          text: skillText(String(args.id)),
          revision: `rev-${String(args.id)}`,
          contentHash: `rev-${String(args.id)}`,
          files: [{ path: "SKILL.md", size: 10, executable: false, sha256: `rev-${String(args.id)}` }],
          folder: `/skills/${String(args.id)}`,
          managed: "none",
        }),
        take_pending_deep_link: () => null,
      },
      "default",
    );
    const { container } = render(<WorkspaceRoot bridge={createHostBridge(app.host)} />);
    for (let turn = 0; turn < 40 && !container.querySelector(".cm-editor"); turn += 1) {
      await settle();
      await act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
    }
    const shown = container.querySelector<HTMLElement>(".cm-editor");
    expect(shown).not.toBeNull();
    return { app, container, editor: EditorView.findFromDOM(shown!)! };
  }

  it("shows in the status bar and leaves the editor undrawn, the same view, its selection where it was", async () => {
    const { app, container, editor } = await mountWithOpenDocument();
    const text = editor.state.doc.toString();
    const anchor = text.indexOf("words");
    act(() => editor.dispatch({ selection: { anchor, head: anchor + "words".length } }));
    const drawsBefore = editorPane.draws;
    expect(drawsBefore).toBeGreaterThan(0);

    await app.emit("corvane://update-available", { version: "9.9.9", notes: null });
    await settle();

    expect(container.textContent).toContain("Update 9.9.9 ready");
    expect(editorPane.draws).toBe(drawsBefore);
    expect(EditorView.findFromDOM(container.querySelector<HTMLElement>(".cm-editor")!)).toBe(editor);
    const { from, to } = editor.state.selection.main;
    expect(editor.state.sliceDoc(from, to)).toBe("words");
  });

  it("still draws the editor for what it shows: a typed change reaches the pane", async () => {
    const { container, editor } = await mountWithOpenDocument();
    const drawsBefore = editorPane.draws;
    act(() => editor.dispatch({ changes: { from: editor.state.doc.length, insert: "More." }, userEvent: "input.type" }));
    await settle();
    expect(editorPane.draws).toBeGreaterThan(drawsBefore);
    expect(container.querySelector(".cm-content")?.textContent).toContain("More.");
  });
});

// @vitest-environment jsdom
// The whole workspace over the real bridge, the application side scripted:
// what the root wires together (the palette's commands, the open document
// following the account).
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { EditorView } from "@codemirror/view";
import { createHostBridge } from "../shell/bridge";
import { previewSnapshot } from "../shell/preview/samples";
import { cleanup, click, render, settle, typeValue } from "../test/render";
import { scriptedApplication } from "../test/scriptedHost";
import { installLayoutShims } from "../library/editor/testSupport";
import { ScriptedDocument, ScriptedSocket, fileState, person } from "../groups/scriptedRoom";
import { liveRoomCode } from "./liveRoomLoader";
import { CommandPalette, ContextMenu, DeleteConfirmations, PromptDialog } from "./lazyViews";
import { WorkspaceRoot } from "./WorkspaceRoot";
import { filesBesideFolderText } from "./useDropImport";

beforeAll(installLayoutShims);
// Each case starts from a workspace that never ran: the skill last open and the view preferences
// are kept in the page's storage, and one case's choice would otherwise open the next one's.
afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

const skillText = (name: string) => `---\nname: ${name}\ndescription: About ${name}\n---\n\n# ${name}\n`;

/** Answers for a library of the sample world: every skill reads as a one-file folder. */
function libraryAnswers(): Record<string, (args: Record<string, unknown>) => unknown> {
  const document = (id: string) => ({
    id,
    text: skillText(id),
    revision: `rev-${id}`,
    contentHash: `rev-${id}`,
    files: [{ path: "SKILL.md", size: 10, executable: false, sha256: `rev-${id}` }],
    folder: `/skills/${id}`,
    managed: "none",
  });
  return {
    read_skill: (args) => document(String(args.id)),
    read_skill_file: (args) => ({
      path: args.path,
      size: 0,
      offset: 0,
      length: 0,
      complete: true,
      executable: false,
      sha256: `rev-${String(args.path)}`,
      text: "",
    }),
    take_pending_deep_link: () => null,
  };
}

async function mountRoot(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}, sample: Parameters<typeof previewSnapshot>[0] = "default") {
  const app = scriptedApplication({ load_snapshot: () => previewSnapshot(sample, Date.now()), ...libraryAnswers(), ...answers }, sample);
  const bridge = createHostBridge(app.host);
  const view = render(<WorkspaceRoot bridge={bridge} />);
  await settle();
  await settle();
  return { app, view, container: view.container };
}

/** Lets the page run until `done` holds (a bounded number of turns, each also a task, so a view's chunk can arrive). */
async function until(done: () => boolean) {
  for (let turn = 0; turn < 40 && !done(); turn += 1) {
    await settle();
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
  }
}

// The views the workspace loads when first opened are loaded once here, so
// opening one in a test waits for no module to be read; the overlays and the
// live room's code are loaded ahead as the workspace itself does.
beforeAll(async () => {
  await Promise.all([
    import("../groups/ShareSheet"),
    import("../account/SettingsView"),
    import("../sync/SyncAccountPage"),
    CommandPalette.preload(),
    PromptDialog.preload(),
    ContextMenu.preload(),
    DeleteConfirmations.preload(),
    liveRoomCode.load(),
  ]);
});

const errorBars = (container: HTMLElement) =>
  [...container.querySelectorAll(".ws-error-bar .ws-notice-text")].map((bar) => bar.textContent);

function pressKey(key: string, init: KeyboardEventInit = {}) {
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true, cancelable: true, ...init }));
  });
}

function paletteTitles(container: HTMLElement) {
  return [...container.querySelectorAll(".ws-palette-item .ws-palette-title")].map((row) => row.textContent);
}

function runPaletteRow(container: HTMLElement, query: string, label: string) {
  pressKey("k");
  const input = container.querySelector<HTMLInputElement>(".ws-palette-input");
  expect(input).not.toBeNull();
  typeValue(input!, query);
  const row = [...container.querySelectorAll(".ws-palette-item")].find(
    (item) => item.querySelector(".ws-palette-title")?.textContent === label,
  );
  expect(row, `no palette row "${label}" among ${paletteTitles(container).join(", ")}`).toBeDefined();
  click(row!);
}

describe("the command palette through the workspace", () => {
  it("offers adding a file to the open skill; a new Markdown file starts with its heading and a blank line", async () => {
    const { app, container } = await mountRoot({ save_skill_file: () => ({ revision: "r1" }) });
    runPaletteRow(container, "add file", "Add file to skill");
    await settle();
    expect(container.querySelector(".ws-palette-input")).toBeNull();
    const dialog = container.querySelector<HTMLFormElement>('form[role="dialog"]')!;
    expect(dialog.textContent).toContain("New file");
    typeValue(dialog.querySelector("input")!, "references/notes.md");
    act(() => {
      dialog.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    });
    await until(() => app.count("save_skill_file") > 0);
    expect(app.calls.find((call) => call.command === "save_skill_file")?.args.request).toMatchObject({
      id: "skill-review-pr",
      path: "references/notes.md",
      text: "# references/notes\n\n",
    });
  });

  it("offers sharing a synced skill and opens the share sheet", async () => {
    const { container } = await mountRoot({
      get_hosted_visibility: () => ({ visibility: "private" }),
    });
    runPaletteRow(container, "share", "Share or publish skill");
    await until(() => container.querySelector('.gr-share[role="dialog"]') !== null);
    expect(container.querySelector(".ws-palette-input")).toBeNull();
    expect(container.querySelector('.gr-share[role="dialog"]')?.getAttribute("aria-label")).toBe("Share review-pr");
  });

  it("leaves both out where they do not apply: no share for a skill that is not synced", async () => {
    const { container } = await mountRoot({}, "signed-out");
    pressKey("k");
    typeValue(container.querySelector<HTMLInputElement>(".ws-palette-input")!, "skill");
    expect(paletteTitles(container)).toContain("Add file to skill");
    expect(paletteTitles(container)).not.toContain("Share or publish skill");
  });
});

describe("one command, every way in", () => {
  const menuItem = (scope: ParentNode | null, label: string) =>
    [...(scope?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]') ?? [])].find((item) => item.textContent?.startsWith(label));
  const sidebarRow = (container: HTMLElement, name: string) =>
    [...container.querySelectorAll(".ws-nav-btn")].find((button) => button.textContent?.includes(name))!;

  /** The ways of asking for the new-file prompt on the open skill: the palette, the top bar's menu, the skill's own menu. */
  const newFileWays: [string, (container: HTMLElement) => void][] = [
    ["the palette", (container) => runPaletteRow(container, "add file", "Add file to skill")],
    [
      "the top bar's skill actions",
      (container) => {
        click(container.querySelector('button[aria-label="Skill actions"]')!);
        click([...container.querySelectorAll('.ws-dropdown [role="menuitem"]')].find((item) => item.textContent?.startsWith("New file…"))!);
      },
    ],
    [
      "the skill's right-click menu",
      (container) => {
        act(() => {
          sidebarRow(container, "review-pr").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
        });
        click(menuItem(container.querySelector(".ws-context-menu"), "New file…")!);
      },
    ],
  ];

  it.each(newFileWays)("%s opens the one new-file prompt, and it creates the file in the open skill", async (_way, ask) => {
    const { app, container } = await mountRoot({ save_skill_file: () => ({ revision: "r1" }) });
    ask(container);
    await settle();
    const dialog = container.querySelector<HTMLFormElement>('form[role="dialog"]')!;
    expect(dialog.textContent).toContain("New file");
    typeValue(dialog.querySelector("input")!, "notes.txt");
    act(() => {
      dialog.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    });
    await until(() => app.count("save_skill_file") > 0);
    expect(app.calls.find((call) => call.command === "save_skill_file")?.args.request).toMatchObject({
      id: "skill-review-pr",
      path: "notes.txt",
    });
  });

  it.each<[string, (container: HTMLElement) => void]>([
    ["Ctrl+N", () => pressKey("n")],
    ["the palette", (container) => runPaletteRow(container, "add skill", "Add skill (New · GitHub · Community)")],
    ["the sidebar's button", (container) => click(container.querySelector(".ws-new-skill")!)],
  ])("%s opens the add-skill page", async (_way, ask) => {
    const { container } = await mountRoot({ list_agents: () => [] });
    ask(container);
    await until(() => container.querySelector(".ws-add-skill") !== null);
    expect(container.querySelector(".ws-topbar-tab")?.textContent).toBe("Add skill");
  });

  it("offers neither the palette row nor the top bar's entry for a file that cannot be edited", async () => {
    const { container } = await mountRoot();
    click(sidebarRow(container, "team-style"));
    await until(() => container.querySelector(".ws-doc-pill--muted") !== null);
    click(container.querySelector('button[aria-label="Skill actions"]')!);
    expect(menuItem(container.querySelector(".ws-dropdown"), "New file…")).toBeUndefined();
    expect(menuItem(container.querySelector(".ws-dropdown"), "Version history")).toBeDefined();
    click(container.querySelector('button[aria-label="Skill actions"]')!);
    pressKey("k");
    typeValue(container.querySelector<HTMLInputElement>(".ws-palette-input")!, "file");
    expect(paletteTitles(container)).not.toContain("Add file to skill");
  });
});

describe("a file edited and saved", () => {
  const crlf = (text: string) => text.replace(/\n/g, "\r\n");
  const skillMd = "---\nname: review-pr\ndescription: Reviews\n---\n\n# Review\n\nRead the diff.\n";
  const notes = "one\ntwo\n";
  const saveButton = (container: HTMLElement) => [...container.querySelectorAll("button")].find((b) => b.textContent === "Save");
  const editor = (container: HTMLElement) => EditorView.findFromDOM(container.querySelector(".cm-editor") as HTMLElement)!;
  /** Types at the end of the editor's text, as its input does (no render in between unless the caller waits for one). */
  const typeAtEnd = (container: HTMLElement, text: string) => {
    const view = editor(container);
    view.dispatch({ changes: { from: view.state.doc.length, insert: text }, userEvent: "input.type" });
  };
  const answers = (ending: (text: string) => string): Record<string, (args: Record<string, unknown>) => unknown> => ({
    read_skill: (args) => ({
      id: args.id,
      text: ending(skillMd),
      revision: "rev-md",
      contentHash: "rev-md",
      files: [
        { path: "SKILL.md", size: skillMd.length, executable: false, sha256: "rev-md" },
        { path: "notes.txt", size: notes.length, executable: false, sha256: "rev-notes" },
      ],
      folder: `/skills/${String(args.id)}`,
      managed: "none",
    }),
    read_skill_file: (args) => ({ path: args.path, size: notes.length, offset: 0, length: notes.length, complete: true, executable: false, sha256: "rev-notes", text: ending(notes) }),
    save_skill: () => ({ revision: "rev-md-2" }),
    save_skill_file: () => ({ revision: "rev-notes-2" }),
  });

  /** Each way the skill's files are edited: how it opens, the editor's label there, the command that saves it and the text it started with. */
  const documents: [string, (container: HTMLElement) => void, string, string, string][] = [
    ["SKILL.md in live mode", () => {}, "Skill Markdown editor", "save_skill", skillMd],
    ["SKILL.md in raw mode", () => pressKey("e"), "Skill Markdown source editor", "save_skill", skillMd],
    ["another file", (container) => click(container.querySelector('.ws-file-btn[title="notes.txt"]')!), "Skill file editor", "save_skill_file", notes],
  ];

  async function opened(ending: (text: string) => string, open: (container: HTMLElement) => void, label: string) {
    const mounted = await mountRoot(answers(ending));
    await until(() => mounted.container.querySelector('.ws-file-btn[title="notes.txt"]') !== null);
    open(mounted.container);
    await until(() => mounted.container.querySelector(".cm-content")?.getAttribute("aria-label") === label);
    return mounted;
  }

  it.each(documents)("%s keeps CR LF throughout", async (_what, open, label, command, before) => {
    const { app, container } = await opened(crlf, open, label);
    act(() => typeAtEnd(container, "A new line.\n"));
    await settle();
    pressKey("s");
    await until(() => app.count(command) > 0);
    expect(app.calls.find((call) => call.command === command)?.args.request).toMatchObject({ text: crlf(`${before}A new line.\n`) });
    // The saved text and the editor's differ only in their line endings: nothing is left unsaved.
    await until(() => saveButton(container) === undefined);
    expect(saveButton(container)).toBeUndefined();
  });

  it.each(documents)("%s: Save clicked before the last keys typed were drawn saves them too", async (_what, open, label, command, before) => {
    const { app, container } = await opened((text) => text, open, label);
    act(() => typeAtEnd(container, "First.\n"));
    await until(() => saveButton(container) !== undefined);
    // The click comes before the render that takes in what was just typed, as on a busy machine.
    act(() => {
      typeAtEnd(container, "Second.\n");
      saveButton(container)!.click();
    });
    await until(() => app.count(command) > 0);
    expect(app.calls.filter((call) => call.command === command).map((call) => call.args.request)).toMatchObject([
      { text: `${before}First.\nSecond.\n` },
    ]);
    await until(() => saveButton(container) === undefined);
    expect(saveButton(container)).toBeUndefined();
  });
});

describe("the engine calls of a save", () => {
  const skillMd = "---\nname: review-pr\ndescription: Reviews\n---\n\n# Review\n";
  const answers = (): Record<string, (args: Record<string, unknown>) => unknown> => ({
    read_skill: (args) => ({
      id: args.id,
      text: skillMd,
      revision: "rev-md",
      contentHash: "rev-md",
      files: [{ path: "SKILL.md", size: skillMd.length, executable: false, sha256: "rev-md" }],
      folder: `/skills/${String(args.id)}`,
      managed: "none",
    }),
    save_skill: () => ({ revision: "rev-md-2" }),
  });
  const saveButton = (container: HTMLElement) => [...container.querySelectorAll("button")].find((b) => b.textContent === "Save");

  /** The announcements that follow a change, as the application sends them, and the quiet period after them. */
  async function announce(app: ReturnType<typeof scriptedApplication>, updates: Record<string, unknown>[]) {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      for (const update of updates) await app.emit("corvane://updated", update);
      await act(async () => {
        vi.advanceTimersByTime(1000);
      });
    } finally {
      vi.useRealTimers();
    }
    await settle();
    await settle();
  }

  async function savedOnce() {
    const mounted = await mountRoot(answers());
    const { app, container } = mounted;
    await until(() => container.querySelector(".cm-content") !== null && app.count("read_skill") > 0);
    const view = EditorView.findFromDOM(container.querySelector(".cm-editor") as HTMLElement)!;
    act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: "More.\n" }, userEvent: "input.type" }));
    await until(() => saveButton(container) !== undefined);
    const before = { snapshots: app.count("load_snapshot"), reads: app.count("read_skill") };
    pressKey("s");
    await until(() => app.count("save_skill") > 0 && saveButton(container) === undefined);
    return { ...mounted, before };
  }

  it("is one write and one snapshot: the page does not read back the file it wrote", async () => {
    const { app, before } = await savedOnce();
    // Once as the command answers, once as the engine's event stream tells of it.
    await announce(app, [{ reason: "library.save" }, { reason: "library.save", skillId: "skill-review-pr", path: "SKILL.md" }]);
    expect({ saves: app.count("save_skill"), snapshots: app.count("load_snapshot") - before.snapshots, reads: app.count("read_skill") - before.reads }).toEqual({
      saves: 1,
      snapshots: 1,
      reads: 0,
    });
  });

  it.each<[string, Record<string, unknown>[]]>([
    ["a change on disk", [{ reason: "library.changed" }]],
    ["a save of the same file by someone else, after this window's own was told", [{ reason: "library.save", skillId: "skill-review-pr", path: "SKILL.md" }]],
  ])("%s is news: the open file is read again", async (_what, later) => {
    const { app, before } = await savedOnce();
    await announce(app, [{ reason: "library.save" }, { reason: "library.save", skillId: "skill-review-pr", path: "SKILL.md" }]);
    await announce(app, later);
    expect(app.count("read_skill") - before.reads).toBe(1);
  });
});

describe("a file the editor cannot take whole", () => {
  const bytes = (values: number[]) => Buffer.from(values).toString("base64");
  const latin1 = bytes([...Buffer.from("Caf"), 0xe9, 0x0a]);
  const reply = (file: Record<string, unknown>) => ({ path: "notes.txt", size: 5, offset: 0, length: 5, complete: true, executable: false, sha256: "rev-notes", ...file });
  const answers = (file: Record<string, unknown>): Record<string, (args: Record<string, unknown>) => unknown> => ({
    read_skill: (args) => ({
      id: args.id,
      text: skillText(String(args.id)),
      revision: "rev-md",
      contentHash: "rev-md",
      files: [
        { path: "SKILL.md", size: 10, executable: false, sha256: "rev-md" },
        { path: "notes.txt", size: 5, executable: false, sha256: "rev-notes" },
      ],
      folder: `/skills/${String(args.id)}`,
      managed: "none",
    }),
    read_skill_file: () => reply(file),
  });

  it.each<[string, Record<string, unknown>, string, string | null]>([
    ["Latin-1 text", { base64: latin1 }, "notes.txt is not UTF-8 text and cannot be edited here.", null],
    ["binary content", { base64: bytes([0x00, 0x01, 0xff, 0x0a]) }, "notes.txt is a binary file and cannot be edited as text.", null],
    [
      "the first part of a larger file",
      { text: "one two three\n", size: 3_000_000, length: 14, complete: false },
      "Only the first part of notes.txt is shown. It is read-only, so the rest of the file stays as it is.",
      "First part: Plain text · 2 lines · ~3 tokens",
    ],
  ])("%s says what it is and what the counts are of", async (_what, file, notice, counts) => {
    const { container } = await mountRoot(answers(file));
    await until(() => container.querySelector('.ws-file-btn[title="notes.txt"]') !== null);
    click(container.querySelector('.ws-file-btn[title="notes.txt"]')!);
    const shown = () => container.querySelector(".ws-binary-notice p, .ws-doc-callout--partial")?.textContent ?? null;
    await until(() => shown() !== null);
    expect(shown()).toBe(notice);
    expect(container.querySelector(".ws-status-metrics")?.textContent ?? null).toBe(counts);
  });
});

describe("files dropped on a skill in the sidebar", () => {
  /** Puts `skillId`'s sidebar row under every point, as the host's drop position finds it. */
  function pointAtRow(container: HTMLElement, skillId: string) {
    const row = container.querySelector(`[data-drop-skill-id="${skillId}"]`);
    expect(row).not.toBeNull();
    document.elementFromPoint = () => row;
  }

  it("shows every refusal and skip of one drop in one error bar, and stores the rest", async () => {
    const tooLarge = (path: string) => `${path.split("/").pop()} is too large to attach here.`;
    const { app, container } = await mountRoot({
      classify_dropped_paths: (args) => ({ folders: [], files: args.paths }),
      read_dropped_local_file: (args) => {
        const path = String(args.path);
        if (path.includes("big")) return Promise.reject(tooLarge(path));
        return { name: path.split("/").pop(), size: 2, bytes: [104, 105] };
      },
      save_skill_file: () => ({ revision: "r2" }),
    });
    pointAtRow(container, "skill-review-pr");
    await app.emit("drag://drop", {
      paths: ["/drop/big-one.bin", "/drop/notes.md", "/drop/big-two.bin", "/drop/SKILL.md"],
      position: { x: 10, y: 10 },
    });
    await until(() => errorBars(container).length > 0 && app.count("load_snapshot") > 1);
    const saves = app.calls.filter((call) => call.command === "save_skill_file");
    expect(saves.map((call) => (call.args.request as { path: string }).path)).toEqual(["notes.md"]);
    expect(errorBars(container)).toEqual([
      "big-one.bin is too large to attach here. big-two.bin is too large to attach here. Skipped SKILL.md (edit the main skill file directly).",
    ]);
    expect(container.querySelector(".ws-toast, [role='status']")?.textContent ?? "").toContain("Added notes.md");
  });

  it("a drop the reader refuses whole still shows every refusal", async () => {
    const { app, container } = await mountRoot({
      classify_dropped_paths: (args) => ({ folders: [], files: args.paths }),
      read_dropped_local_file: (args) => Promise.reject(`${String(args.path).slice(6)} is too large to attach here.`),
    });
    pointAtRow(container, "skill-review-pr");
    await app.emit("drag://drop", { paths: ["/drop/a.bin", "/drop/b.bin"], position: { x: 10, y: 10 } });
    await until(() => errorBars(container).length > 0);
    expect(errorBars(container)).toEqual([
      "a.bin is too large to attach here. b.bin is too large to attach here.",
    ]);
    expect(app.count("save_skill_file")).toBe(0);
  });
});

describe("a folder dropped on the workspace", () => {
  // The drop opens the add-skill view, whose module is read ahead like the other views'.
  beforeAll(() => import("../sync/AddSkillWizard"));

  it.each<[string, string[], string[]]>([
    ["alone", ["/drop/skills"], []],
    ["with a file beside it", ["/drop/skills", "/drop/notes.md"], [filesBesideFolderText(1)]],
    ["with two files beside it", ["/drop/a.md", "/drop/skills", "/drop/b.png"], [filesBesideFolderText(2)]],
  ])("is imported %s, and any files left out are named", async (_case, paths, bars) => {
    const { app, container } = await mountRoot({
      classify_dropped_paths: (args) => ({
        folders: (args.paths as string[]).filter((path) => !path.includes(".")),
        files: (args.paths as string[]).filter((path) => path.includes(".")),
      }),
    });
    document.elementFromPoint = () => null;
    await app.emit("drag://drop", { paths, position: { x: 10, y: 10 } });
    await until(() => app.count("discover_local_folders") > 0);
    expect(app.calls.find((call) => call.command === "discover_local_folders")?.args).toMatchObject({ paths: ["/drop/skills"] });
    expect(errorBars(container)).toEqual(bars);
  });
});

describe("the sync page through the workspace", () => {
  it("a background service with an empty owner label is this application's to switch", async () => {
    const snapshot = () => {
      const taken = previewSnapshot("default", Date.now());
      return { ...taken, service: { available: true, installed: false, running: false, otherOwner: "" } };
    };
    const { app, container } = await mountRoot({
      load_snapshot: snapshot,
      set_launch_at_signin: (args) => ({ available: true, installed: args.enabled, running: args.enabled, otherOwner: "" }),
    });
    runPaletteRow(container, "sync & account", "Sync & Account");
    await until(() => container.querySelector("[role=switch]") !== null);
    const toggle = container.querySelector<HTMLButtonElement>("[role=switch]")!;
    expect(toggle.closest(".ws-pref-row")?.textContent).toContain("Keep syncing when Corvane is closed.");
    expect(toggle.disabled).toBe(false);
    click(toggle);
    await until(() => app.count("set_launch_at_signin") > 0);
    expect(app.calls.find((call) => call.command === "set_launch_at_signin")?.args).toEqual({ enabled: true });
  });
});

describe("one setting, each place's own words", () => {
  it("the appearance popover calls the middle reading width Medium, the settings page Balanced", async () => {
    const { container } = await mountRoot({ get_app_login_status: () => ({ supported: true, enabled: false, requiresApproval: false, detail: null }) });
    const choices = (scope: Element | null) =>
      [...(scope?.querySelectorAll('[aria-label="Reading column width"] button') ?? [])].map((choice) => choice.textContent);
    const aa = [...container.querySelectorAll("button")].find((candidate) => candidate.textContent?.startsWith("Aa · "))!;
    click(aa);
    expect(choices(container.querySelector('[aria-label="Reading appearance"]'))).toEqual(["Narrow", "Medium", "Wide"]);
    pressKey(",");
    await until(() => container.querySelector(".ws-page") !== null && choices(container.querySelector(".ws-page")).length > 0);
    expect(choices(container.querySelector(".ws-page"))).toEqual(["Narrow", "Balanced", "Wide"]);
  });
});

describe("the sidebar's width through the workspace", () => {
  const setWindowWidth = (width: number) => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
    act(() => void window.dispatchEvent(new Event("resize")));
  };

  it("a small window narrows the drawn sidebar; a large one gives the person's width back", async () => {
    localStorage.setItem("corvane-desktop-sidebar-width", "400");
    const innerWidth = window.innerWidth;
    try {
      const { container } = await mountRoot();
      const drawn = () => container.querySelector<HTMLElement>(".ws-shell")!.style.getPropertyValue("--ws-sidebar-width");
      const separator = () => container.querySelector('[role="separator"][aria-label="Resize sidebar"]')!.getAttribute("aria-valuenow");
      setWindowWidth(1400);
      expect([drawn(), separator()]).toEqual(["400px", "400"]);
      setWindowWidth(560);
      expect([drawn(), separator()]).toEqual(["220px", "220"]);
      setWindowWidth(1400);
      expect([drawn(), separator(), localStorage.getItem("corvane-desktop-sidebar-width")]).toEqual(["400px", "400", "400"]);
    } finally {
      Object.defineProperty(window, "innerWidth", { configurable: true, value: innerWidth });
      localStorage.removeItem("corvane-desktop-sidebar-width");
    }
  });
});

describe("a group skill while group editing is approved in the browser", () => {
  const sockets: ScriptedSocket[] = [];
  class PageSocket extends ScriptedSocket {
    constructor(url: string, protocols: string[]) {
      super(url, protocols[0]);
      sockets.push(this);
    }
  }
  afterEach(() => {
    vi.unstubAllGlobals();
    sockets.length = 0;
  });

  it("offers the approval on the read-only file, then the open file becomes editable without reopening it", async () => {
    vi.stubGlobal("WebSocket", PageSocket);
    const account = { scopes: ["skills:read", "skills:write", "groups:read"] };
    const snapshot = () => {
      const taken = previewSnapshot("default", Date.now());
      taken.capabilities = [...(taken.capabilities ?? []), "groups.live"];
      taken.status!.account!.scopes = [...account.scopes];
      return taken;
    };
    const mayEdit = () => account.scopes.includes("groups:publish");
    const { app, container } = await mountRoot({
      load_snapshot: snapshot,
      groups_live_ticket: (args) => ({
        canEdit: mayEdit(),
        live: mayEdit(),
        ...(mayEdit() ? { wsPath: `/live/v1/groups/group-eng/skills/gskill-style/room?file=${String(args.file)}&ticket=t1` } : {}),
        accountId: "me",
        role: "owner",
        membershipVersion: 2,
        visibility: "private",
        version: 1,
        revisionId: "r1",
        installName: "team-style",
      }),
      auth_upgrade_start: () => ({ attemptId: "approve-1", authorizationUrl: null }),
      sync_now: () => null,
    });
    const row = [...container.querySelectorAll(".ws-nav-btn")].find((button) => button.textContent?.includes("team-style"))!;
    click(row);
    const allow = () => [...container.querySelectorAll(".ws-notice-bar button")].find((button) => button.textContent === "Allow in browser…");
    await until(() => allow() !== undefined);
    expect(container.querySelector(".ws-doc-pill--muted")?.textContent).toBe("Read-only");
    expect(allow()!.closest(".ws-notice-bar")!.textContent).toContain(
      "Approve group editing in your browser once to edit this file with your group.",
    );
    click(allow()!);
    await until(() => app.count("auth_upgrade_start") > 0);
    expect(app.calls.find((call) => call.command === "auth_upgrade_start")?.args).toEqual({ grant: "groupEditing" });
    expect(container.textContent).toContain("Waiting for approval…");

    // Approved in the browser: the attempt ends and the next snapshot carries the scope.
    account.scopes.push("groups:publish");
    await app.emit("corvane://sign-in-finished", { attemptId: "approve-1", state: "complete", message: null });
    await until(() => sockets.length > 0);
    expect(app.count("groups_live_ticket")).toBe(2);
    const socket = sockets[0];
    const room = new ScriptedDocument("---\nname: team-style\n---\n\n# Style\n");
    await act(async () => {
      socket.open();
      socket.receiveJson({ type: "hello", you: "c-1", people: [person("c-1", "me")], file: fileState({ version: 1, revisionId: "r1" }) });
      socket.receive(room.step2());
    });
    await until(() => container.querySelector(".ws-doc-title-input") !== null);
    expect(container.querySelector<HTMLInputElement>(".ws-doc-title-input")!.readOnly).toBe(false);
    expect(container.querySelector(".ws-doc-pill--muted")).toBeNull();
    expect(allow()).toBeUndefined();
  });

  it("says that the person's role changed when it takes editing away from the open file", async () => {
    vi.stubGlobal("WebSocket", PageSocket);
    let role = "owner";
    const mayEdit = () => role !== "member";
    const { app, container } = await mountRoot({
      load_snapshot: () => {
        const taken = previewSnapshot("default", Date.now());
        taken.capabilities = [...(taken.capabilities ?? []), "groups.live"];
        taken.status!.account!.scopes = ["skills:read", "skills:write", "groups:read", "groups:publish"];
        for (const group of taken.follows?.groups ?? []) if (group.groupId === "group-eng") group.role = role;
        return taken;
      },
      groups_live_ticket: (args) => ({
        canEdit: mayEdit(),
        live: mayEdit(),
        ...(mayEdit() ? { wsPath: `/live/v1/groups/group-eng/skills/gskill-style/room?file=${String(args.file)}&ticket=t1` } : {}),
        accountId: "me",
        role,
        membershipVersion: mayEdit() ? 2 : null,
        visibility: "private",
        version: 1,
        revisionId: "r1",
        installName: "team-style",
      }),
      sync_now: () => null,
    });
    const row = [...container.querySelectorAll(".ws-nav-btn")].find((button) => button.textContent?.includes("team-style"))!;
    click(row);
    await until(() => sockets.length > 0);
    const room = new ScriptedDocument("---\nname: team-style\n---\n\n# Style\n");
    await act(async () => {
      sockets[0].open();
      sockets[0].receiveJson({ type: "hello", you: "c-1", people: [person("c-1", "me")], file: fileState({ version: 1, revisionId: "r1" }) });
      sockets[0].receive(room.step2());
    });
    await until(() => container.querySelector<HTMLInputElement>(".ws-doc-title-input")?.readOnly === false);

    // Made a member on the group's page: the engine's event reloads the snapshot.
    role = "member";
    await app.emit("corvane://updated", { reason: "groups.role.changed" });
    const notices = () => [...container.querySelectorAll(".ws-notice-bar")].map((bar) => bar.textContent);
    await until(() =>
      notices().includes("Your role in Engineering changed to member. You can still read this file, but no longer edit it."),
    );
    await until(() => container.querySelector(".ws-doc-pill--muted")?.textContent === "Read-only");
    expect(container.textContent).not.toContain("Offline");
  });
});

describe("the workspace between keys, windows and runs", () => {
  afterEach(() => window.localStorage.clear());
  const activeRow = (container: HTMLElement) => container.querySelector(".ws-nav-btn--active")?.textContent ?? null;

  it.each<[string, string, boolean]>([
    ["Ctrl+=", "=", false],
    ["Ctrl++, typed as Ctrl+Shift+= on most keyboards", "+", true],
  ])("%s makes the text larger", async (_keys, key, shiftKey) => {
    await mountRoot();
    pressKey(key, { shiftKey });
    await settle();
    expect(window.localStorage.getItem("corvane-desktop-font-size")).toBe("16.5");
  });

  it("the skill actions menu closes when the window loses the focus (to the popover) and on Escape", async () => {
    const { container } = await mountRoot();
    const button = container.querySelector<HTMLButtonElement>('button[aria-label="Skill actions"]')!;
    const menu = () => container.querySelector('.ws-dropdown[role="menu"]');
    click(button);
    expect(menu()).not.toBeNull();
    act(() => {
      window.dispatchEvent(new FocusEvent("blur"));
    });
    expect(menu()).toBeNull();
    click(button);
    expect(menu()).not.toBeNull();
    pressKey("Escape", { ctrlKey: false });
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it.each<[string, (dialog: HTMLElement) => void]>([
    [
      "Escape",
      (dialog) =>
        act(() => {
          dialog.querySelector("input")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
        }),
    ],
    ["Cancel", (dialog) => click([...dialog.querySelectorAll("button")].find((b) => b.textContent === "Cancel")!)],
  ])("a dialog opened from the skill actions menu gives the focus back to its button on %s", async (_way, close) => {
    const { container } = await mountRoot();
    const button = container.querySelector<HTMLButtonElement>('button[aria-label="Skill actions"]')!;
    const dialog = () => container.querySelector<HTMLElement>('[role="dialog"]');
    button.focus();
    click(button);
    click([...container.querySelectorAll('.ws-dropdown [role="menuitem"]')].find((item) => item.textContent?.startsWith("New file…"))!);
    await until(() => dialog() !== null && document.activeElement === dialog()!.querySelector("input"));
    close(dialog()!);
    await until(() => dialog() === null);
    expect(document.activeElement).toBe(button);
  });

  it("opens the skill that was open when it last ran, and the first one when that skill is gone", async () => {
    const first = await mountRoot();
    const firstOpen = activeRow(first.container);
    const other = [...first.container.querySelectorAll<HTMLButtonElement>(".ws-nav-btn")].find(
      (row) => row.textContent === "sql-safety",
    )!;
    click(other);
    await until(() => activeRow(first.container) === "sql-safety");
    cleanup();

    const again = await mountRoot();
    await until(() => activeRow(again.container) !== null);
    expect(activeRow(again.container)).toBe("sql-safety");
    cleanup();

    window.localStorage.setItem("corvane-desktop-last-skill", "skill-long-gone");
    const without = await mountRoot();
    await until(() => activeRow(without.container) !== null);
    expect(activeRow(without.container)).toBe(firstOpen);
  });
});

describe("a group skill's file whose name the live room does not take", () => {
  it("opens read-only and says why, where it opened looking editable and dropped what was typed", async () => {
    const files = [
      { path: "SKILL.md", size: 10, executable: false, sha256: "s1" },
      { path: "my notes.md", size: 6, executable: false, sha256: "s2" },
    ];
    const { app, container } = await mountRoot({
      load_snapshot: () => {
        const taken = previewSnapshot("default", Date.now());
        taken.capabilities = [...(taken.capabilities ?? []), "groups.live"];
        return taken;
      },
      read_skill: (args) => ({
        id: args.id,
        text: skillText("team-style"),
        revision: "r1",
        contentHash: "r1",
        files,
        folder: `/skills/${String(args.id)}`,
        managed: "none",
      }),
      read_skill_file: (args) => ({
        path: args.path, size: 6, offset: 0, length: 6, complete: true, executable: false, sha256: "s2", text: "Notes\n",
      }),
      groups_live_ticket: () => ({ canEdit: true, live: true, accountId: "me", role: "owner", membershipVersion: 2, visibility: "private", version: 1, revisionId: "r1" }),
      sync_now: () => null,
    });
    click([...container.querySelectorAll(".ws-nav-btn")].find((button) => button.textContent?.includes("team-style"))!);
    await until(() => [...container.querySelectorAll(".ws-file-btn")].some((row) => row.textContent === "my notes.md"));
    click([...container.querySelectorAll(".ws-file-btn")].find((row) => row.textContent === "my notes.md")!);
    await until(() => container.querySelector(".ws-notice-bar") !== null);
    expect(container.querySelector(".ws-notice-bar")?.textContent).toBe(
      "This file can't be edited together: only files whose names use letters, digits, \".\", \"_\" and \"-\" are edited live. Rename it to edit it.",
    );
    expect(app.calls.filter((call) => call.command === "groups_live_ticket").map((call) => call.args.file)).not.toContain("my notes.md");
    expect(container.querySelector(".cm-content")?.getAttribute("contenteditable")).toBe("false");
  });
});

describe("what a screen reader is told", () => {
  /** The live regions around the element that shows `words`, innermost first. */
  const regionsAround = (container: HTMLElement, words: string) => {
    const shown = [...container.querySelectorAll("*")].find((element) => element.children.length === 0 && element.textContent === words);
    const regions: Element[] = [];
    for (let at = shown?.parentElement?.closest("[aria-live]"); at; at = at.parentElement?.closest("[aria-live]")) regions.push(at);
    return regions;
  };

  // Assistive technologies read out a change inside a live region that was already there; a region
  // that arrives together with its words is drawn and never read.
  it.each<[string, Record<string, (args: Record<string, unknown>) => unknown>, (app: Awaited<ReturnType<typeof mountRoot>>["app"], container: HTMLElement) => Promise<void>, string]>([
    [
      "a toast",
      {},
      async (app) => {
        await app.emit("corvane://update-available", { version: "9.9.9", notes: null });
      },
      "Update 9.9.9 ready",
    ],
    [
      "an error bar",
      {
        classify_dropped_paths: (args) => ({ folders: [], files: args.paths }),
        read_dropped_local_file: () => Promise.reject("a.bin is too large to attach here."),
      },
      async (app, container) => {
        document.elementFromPoint = () => container.querySelector('[data-drop-skill-id="skill-review-pr"]');
        await app.emit("drag://drop", { paths: ["/drop/a.bin"], position: { x: 10, y: 10 } });
      },
      "a.bin is too large to attach here.",
    ],
  ])("%s appears inside a live region that was there before it", async (_what, answers, show, words) => {
    const { app, container } = await mountRoot(answers);
    const regionsBefore = new Set(container.querySelectorAll("[aria-live]"));
    await show(app, container);
    await until(() => regionsAround(container, words).length > 0);
    expect(regionsAround(container, words).some((region) => regionsBefore.has(region))).toBe(true);
  });
});

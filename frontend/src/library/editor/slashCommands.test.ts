// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { ensureSyntaxTree } from "@codemirror/language";
import {
  builtinSlashCommands,
  findSlashTrigger,
  isSlashBlocked,
  placeSlashMenu,
  rankSlashCommands,
  runSlashCommand,
  slashMenuStep,
} from "./slashCommands";
import { liveMarkdown } from "./editorExtensions";
import { frontmatterLength } from "./frontmatterBlock";
import { testEditor } from "./testEditor";
import type { TestEditor } from "./testEditor";
import { directions } from "./testSupport";

let editor: TestEditor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
  vi.restoreAllMocks();
});

describe("findSlashTrigger", () => {
  it.each([
    ["/", 1, { from: 10, to: 11, query: "" }],
    ["/h", 2, { from: 10, to: 12, query: "h" }],
    ["text /co", 8, { from: 15, to: 18, query: "co" }],
    ["tab\t/x-y_1", 10, { from: 14, to: 20, query: "x-y_1" }],
    ["a/", 2, null],
    ["/a b", 4, null],
    ["/a.b", 4, null],
    ["/abc", 2, { from: 10, to: 12, query: "a" }],
    ["", 0, null],
    ["/", 0, null],
    ["/", 2, null],
    [`/${"a".repeat(24)}`, 25, { from: 10, to: 35, query: "a".repeat(24) }],
    [`/${"a".repeat(25)}`, 26, null],
  ])("%j with the caret at %i", (line, caret, expected) => {
    expect(findSlashTrigger(line, 10, 10 + caret)).toEqual(expected);
  });
});

describe("rankSlashCommands", () => {
  const ids = (query: string) => rankSlashCommands(builtinSlashCommands, query).map((item) => item.id);
  it.each([
    ["", ["h1", "h2", "h3", "bullet", "checklist", "code", "table", "quote", "divider"]],
    ["h", ["h1", "h2", "h3", "divider", "checklist"]],
    ["list", ["bullet", "checklist"]],
    ["x", ["checklist"]],
    ["  H2 ", ["h2"]],
    ["table", ["table"]],
    ["snippet", ["code"]],
    ["horizontal", ["divider"]],
    ["zzz", []],
  ])("%j", (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });
});

describe("placeSlashMenu", () => {
  it.each([
    ["below the line", { top: 100, bottom: 120, left: 300 }, 9, 1000, 800, { top: 126, left: 300, above: false }],
    ["312 high from seven items", { top: 600, bottom: 620, left: 300 }, 7, 1000, 800, { top: 282, left: 300, above: true }],
    ["a short menu near the bottom", { top: 760, bottom: 780, left: 10 }, 1, 1000, 800, { top: 696, left: 12, above: true }],
    ["no room above either", { top: 100, bottom: 120, left: 990 }, 9, 1000, 300, { top: -24, left: 744, above: false }],
    ["kept 12 px inside", { top: 10, bottom: 20, left: 0 }, 1, 1000, 800, { top: 26, left: 12, above: false }],
  ])("%s", (_name, coords, count, width, height, expected) => {
    expect(placeSlashMenu(coords, count, width, height)).toEqual(expected);
  });
});

describe("isSlashBlocked", () => {
  const stateOf = (doc: string) => {
    const state = EditorState.create({ doc, extensions: liveMarkdown() });
    ensureSyntaxTree(state, doc.length, 5000);
    return state;
  };
  it.each([
    ["plain text", "a /", 2, false, false],
    ["inline code", "a `x /y` b", 5, false, true],
    ["a fenced block", "```\n/\n```\n", 4, false, true],
    ["an indented block", "    code /\n", 9, false, true],
    ["an address", "see https://x.dev/path", 17, false, true],
    ["the front-matter block", "---\nname: /x\n---\n\nBody /", 10, false, true],
    ["the body below front matter", "---\nname: x\n---\n\nBody /", 21, false, false],
    ["the hidden block", "---\nname: x\n---\n\n\n/", 16, true, true],
    ["after the hidden block", "---\nname: x\n---\n\n\n/", 18, true, false],
  ])("%s", (_name, doc, position, hide, expected) => {
    expect(isSlashBlocked(stateOf(doc), position, hide)).toBe(expected);
  });
});

describe("frontmatterLength", () => {
  it.each([
    ["---\nname: a\n---\n\n\nBody", 18],
    ["---\r\nname: a\r\n---\r\n\r\nBody", 21],
    ["---\n\n---\n", 9],
    ["---\n---\n\nBody", 0],
    ["--- \nname: a\n---\n", 0],
    ["---\nname: a\n---Body", 15],
    ["Body\n---\na\n---\n", 0],
    ["---\na", 0],
  ])("%j is %i", (text, expected) => {
    expect(frontmatterLength(text)).toBe(expected);
  });
});

/** An editor with the slash menu's step run on every update, as the component does. */
function slashEditor(marked: string, options: { readOnly?: boolean; hideFrontmatter?: boolean } = {}) {
  let menu: ReturnType<typeof slashMenuStep>["menu"] = null;
  let dismissedAt: number | null = null;
  vi.spyOn(EditorView.prototype, "coordsAtPos").mockReturnValue({ top: 100, bottom: 120, left: 200, right: 200 });
  vi.spyOn(EditorView.prototype, "hasFocus", "get").mockReturnValue(true);
  const made = testEditor(marked, {
    ...options,
    onUpdate: (update) => {
      if (update.transactions.length === 0 && !update.focusChanged) return;
      const step = slashMenuStep(update.view, menu, dismissedAt, options.hideFrontmatter ?? false);
      menu = step.menu;
      dismissedAt = step.dismissedAt;
    },
  });
  editor = made;
  return {
    editor: made,
    menu: () => menu,
    dismiss: () => {
      dismissedAt = menu?.from ?? null;
      menu = null;
    },
  };
}

describe("the slash menu", () => {
  it("opens with all nine items on a slash at the line start", () => {
    const { editor, menu } = slashEditor("Intro\n‸");
    editor.type("/");
    expect(menu()?.items).toHaveLength(9);
    expect(menu()).toMatchObject({ from: 6, to: 7, query: "", top: 126, left: 200, above: false, selectedIndex: 0 });
  });

  it("opens nothing after a letter", () => {
    const { editor, menu } = slashEditor("and‸");
    editor.type("/");
    expect(menu()).toBeNull();
  });

  it("closes on the 25th query character", () => {
    const { editor, menu } = slashEditor("‸");
    editor.type(`/${"h".repeat(24)}`);
    editor.type("h");
    expect(menu()).toBeNull();
  });

  it("filters as the query grows and closes without a match", () => {
    const { editor, menu } = slashEditor("‸");
    editor.type("/");
    editor.type("li");
    expect(menu()?.items.map((item) => item.id)).toEqual(["bullet", "checklist", "divider"]);
    editor.type("zz");
    expect(menu()).toBeNull();
  });

  it("stays closed after Escape until the slash is typed again", () => {
    const { editor, menu, dismiss } = slashEditor("‸");
    editor.type("/");
    dismiss();
    editor.type("h");
    expect(menu()).toBeNull();
    editor.view.dispatch({ changes: { from: 0, to: 2 }, selection: { anchor: 0 } });
    editor.type("/");
    expect(menu()?.items).toHaveLength(9);
  });

  for (const direction of directions) {
    it(`closes when the selection stops being empty (${direction})`, () => {
      const { editor, menu } = slashEditor("word ‸");
      editor.type("/h");
      expect(menu()).not.toBeNull();
      const end = editor.view.state.doc.length;
      editor.view.dispatch({ selection: direction === "forward" ? { anchor: 0, head: end } : { anchor: end, head: 0 } });
      expect(menu()).toBeNull();
    });
  }

  it.each([
    ["inline code", "`code ‸`"],
    ["a fenced block", "```\n‸\n```"],
  ])("does not open inside %s", (_name, marked) => {
    const { editor, menu } = slashEditor(marked);
    ensureSyntaxTree(editor.view.state, editor.view.state.doc.length, 5000);
    editor.type("/");
    expect(menu()).toBeNull();
  });

});

describe("running an item", () => {
  type Run = { id: string; before: string; after: string };
  const runs: Run[] = [
    { id: "h1", before: "/he‸", after: "# ‸" },
    { id: "h2", before: "Intro\n/‸", after: "Intro\n## ‸" },
    { id: "bullet", before: "/‸", after: "- ‸" },
    { id: "checklist", before: "a /to‸", after: "a - [ ] ‸" },
    { id: "code", before: "/code‸", after: "```\n‸\n```" },
    { id: "table", before: "/t‸", after: "| ‸Column 1 | Column 2 |\n| --- | --- |\n|  |  |" },
    { id: "quote", before: "/‸", after: "> ‸" },
    { id: "divider", before: "/hr‸", after: "---\n\n‸" },
  ];
  for (const direction of directions) {
    it.each(runs)(`$id replaces the slash and query (${direction} selection before)`, ({ id, before, after }) => {
      editor = testEditor(before, {}, direction);
      const caret = editor.view.state.selection.main.head;
      const line = editor.view.state.doc.lineAt(caret);
      const trigger = findSlashTrigger(line.text, line.from, caret)!;
      const item = builtinSlashCommands.find((command) => command.id === id)!;
      expect(runSlashCommand(editor.view, trigger, item)).toBe(true);
      expect(editor.marked()).toBe(after);
    });
  }

  it.each(runs)("$id is refused in a read-only editor", ({ id, before }) => {
    editor = testEditor(before, { readOnly: true });
    const caret = editor.view.state.selection.main.head;
    const line = editor.view.state.doc.lineAt(caret);
    const item = builtinSlashCommands.find((command) => command.id === id)!;
    expect(runSlashCommand(editor.view, findSlashTrigger(line.text, line.from, caret)!, item)).toBe(false);
    expect(editor.marked()).toBe(before);
  });
});

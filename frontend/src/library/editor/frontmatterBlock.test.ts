// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { EditorSelection } from "@codemirror/state";
import {
  cursorCharLeft,
  cursorCharRight,
  deleteCharBackward,
  deleteCharForward,
  deleteLine,
  history,
  insertNewlineAndIndent,
  selectAll,
  undo,
} from "@codemirror/commands";
import { parseFrontmatter } from "../frontmatter";
import { hideFrontmatterBlock, protectFrontmatter, protectedFrontmatterEnd } from "./frontmatterBlock";
import { externalValueAnnotation } from "./editorExtensions";
import { EditorView } from "@codemirror/view";
import { EditorState } from "@codemirror/state";
import type { TransactionSpec } from "@codemirror/state";
import { testEditor } from "./testEditor";
import type { TestEditor } from "./testEditor";
import { forEachSeed, seededRandom } from "./testSupport";
import { builtinSlashCommands, runSlashCommand } from "./slashCommands";
import { formattingKeymap } from "./formattingKeys";
import { Text } from "@codemirror/state";

let editor: TestEditor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

const hidden = (doc: string) => {
  editor = testEditor(`‸${doc}`, { hideFrontmatter: true });
  return [...editor.view.contentDOM.querySelectorAll(".cm-line")].map((line) => line.textContent);
};

describe("hideFrontmatterBlock", () => {
  it("hides the block and the blank lines after it", () => {
    expect(hidden("---\nname: a\n---\n\n\nBody\ntext")).toEqual(["Body", "text"]);
  });

  it("keeps the first body line whole, with its line classes", () => {
    hidden("---\nname: a\n---\n\n# Body");
    expect(editor!.view.contentDOM.querySelector(".cm-heading-1")?.textContent).toBe("# Body");
  });

  it.each([
    ["a first line with blanks after the hyphens", "--- \nname: a\n---\nBody"],
    ["no closing line", "---\nname: a\nBody"],
    ["text before the block", "Intro\n---\nname: a\n---\n"],
  ])("hides nothing with %s", (_name, doc) => {
    hidden(doc);
    expect(editor!.view.contentDOM.textContent).toContain("name: a");
  });

  it("moves the caret over the block in one step", () => {
    editor = testEditor("---\nname: a\n---\n\n‸Body", { hideFrontmatter: true });
    cursorCharLeft(editor.view);
    expect(editor.view.state.selection.main.head).toBe(0);
    cursorCharRight(editor.view);
    expect(editor.view.state.selection.main.head).toBe(17);
  });

  it("follows the block as it changes", () => {
    editor = testEditor("---\nname: a\n---\n‸Body", { hideFrontmatter: true });
    editor.view.dispatch({ changes: { from: 0, to: 15, insert: "" }, annotations: [] , filter: false});
    const lines = [...editor.view.contentDOM.querySelectorAll(".cm-line")].map((line) => line.textContent);
    expect(lines).toEqual(["", "Body"]);
  });
});

describe("protectedFrontmatterEnd", () => {
  it.each([
    ["---\nname: a\n---\n\nBody", 16],
    ["---\r\nname: a\r\n---\r\n\r\nBody", 19],
    ["---\nname: a\n---", 15],
    ["---\nname: a\n---x", 15],
    ["Body", 0],
  ])("%j", (doc, expected) => {
    expect(protectedFrontmatterEnd(Text.of(doc.split("\n")))).toBe(expected);
  });
});

describe("the hidden block refuses the user's edits", () => {
  const block = "---\nname: a\ndescription: b\n---\n";
  it.each([
    ["Backspace at the top of the body", `${block}\n‸Body`, () => deleteCharBackward(editor!.view), `${block}‸Body`],
    ["Backspace twice", `${block}\n‸Body`, () => (deleteCharBackward(editor!.view), deleteCharBackward(editor!.view)), `${block}‸Body`],
    ["Delete with the caret before the block", `‸${block}Body`, () => deleteCharForward(editor!.view), `${block}‸Body`],
    ["typing before the block", `‸${block}Body`, () => editor!.type("x"), `${block}x‸Body`],
    ["replacing everything", `${block}Body‸`, () => (selectAll(editor!.view), editor!.type("new")), `${block}new‸`],
    ["deleting the first body line", `${block}‸Body\nmore`, () => deleteLine(editor!.view), `${block}‸\nmore`],
    ["a new line at the body's start", `${block}‸Body`, () => insertNewlineAndIndent(editor!.view), `${block}\n‸Body`],
    ["typing after a block that ends the text", "---\nname: a\n---‸", () => editor!.type("x"), "---\nname: a\n---\nx‸"],
  ])("%s", (_name, before, act, after) => {
    editor = testEditor(before, { hideFrontmatter: true });
    act();
    expect(editor.marked()).toBe(after);
  });

  it("lets the host's value and undo through", () => {
    editor = testEditor(`${block}‸Body`, { hideFrontmatter: true });
    editor.type("x");
    undo(editor.view);
    expect(editor.view.state.doc.toString()).toBe(`${block}Body`);
  });
});

describe("random edits never corrupt the hidden block", () => {
  const blocks = [
    "---\nname: review-pr\ndescription: Reviews pull requests\n---\n\n",
    "---\r\nname: a\r\n---\r\n",
    "---\nname: a\n---",
    "---\ndescription: >\n  folded\n  text\n---\n\n\n",
  ];
  const bodies = ["", "Body", "# Title\n\n- [ ] task\n\n| a | b |\n| - | - |\n", "---\n\nafter a rule\n---\n"];
  const texts = ["x", "\n", "---", "\n---\n", "/", " ", "`", "# ", "\t"];

  // The block's protection is a state filter: the cases run on editor states
  // alone (the commands see a stand-in for the view), a thousand in a moment.
  let state = EditorState.create();
  const view = {
    get state() {
      return state;
    },
    dispatch: (...specs: TransactionSpec[]) => {
      state = state.update(...specs).state;
    },
    focus: () => {},
  } as unknown as EditorView;
  const type = (text: string) => {
    const { from, to } = state.selection.main;
    view.dispatch({ changes: { from, to, insert: text }, selection: { anchor: from + text.length }, userEvent: "input.type" });
  };
  const deleteOneLine = () => {
    const line = state.doc.lineAt(state.selection.main.head);
    view.dispatch({ changes: { from: Math.max(0, line.from - 1), to: line.to }, userEvent: "delete.line" });
  };

  const runCase = (seed: number) => {
    const random = seededRandom(seed);
    const start = random.pick(blocks);
    const body = start.endsWith("\n") ? random.pick(bodies) : "";
    state = EditorState.create({
      doc: start + body,
      extensions: [history(), hideFrontmatterBlock(), protectFrontmatter((tr) => tr.annotation(externalValueAnnotation) === true)],
    });
    const original = parseFrontmatter(start + body);
    expect(original.hasFrontmatter).toBe(true);
    for (let step = 0; step < 8; step += 1) {
      const length = view.state.doc.length;
      const a = random.int(length + 1);
      const b = random.int(length + 1);
      view.dispatch({ selection: random.int(2) ? EditorSelection.single(a, b) : EditorSelection.single(b, a) });
      switch (random.int(9)) {
        case 0:
          deleteCharBackward(view);
          break;
        case 1:
          deleteCharForward(view);
          break;
        case 2:
          deleteOneLine();
          break;
        case 3:
          insertNewlineAndIndent(view);
          break;
        case 4:
          selectAll(view);
          type(random.pick(texts));
          break;
        case 5:
          random.pick(formattingKeymap).run!(view);
          break;
        case 6: {
          const head = view.state.selection.main.head;
          runSlashCommand(view, { from: head, to: head, query: "" }, random.pick(builtinSlashCommands));
          break;
        }
        case 7:
          undo(view);
          break;
        default:
          type(random.pick(texts));
      }
      const now = parseFrontmatter(view.state.doc.toString());
      expect(now.hasFrontmatter).toBe(true);
      expect(now.yamlText).toBe(original.yamlText);
      expect(now.entries).toEqual(original.entries);
    }
  };

  it("over 1,000 seeded cases", () => forEachSeed(1000, runCase), 30_000);
});

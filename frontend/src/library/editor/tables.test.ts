// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { ensureSyntaxTree } from "@codemirror/language";
import { columnAlignment, isDelimiterRow, parseCellInline, parseMarkdownTable, renderCellInline, splitTableRow } from "./tables";
import { testEditor } from "./testEditor";
import type { TestEditor } from "./testEditor";

let editor: TestEditor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

describe("splitTableRow", () => {
  it.each([
    ["| a | b |", ["a", "b"]],
    ["a | b", ["a", "b"]],
    ["|", [""]],
    ["| a \\| b | c |", ["a | b", "c"]],
    ["| `x | y` | z |", ["`x | y`", "z"]],
    ["| `x \\| y` | z |", ["`x | y`", "z"]],
    ["| a | b \\|", ["a", "b |"]],
    ["  | a |  ", ["a"]],
    ["||", [""]],
    ["| a || b |", ["a", "", "b"]],
  ])("%j", (line, cells) => {
    expect(splitTableRow(line)).toEqual(cells);
  });
});

describe("delimiters and alignment", () => {
  it.each([
    [["---", ":--", "--:", ":-:"], true],
    [[" - "], true],
    [["--", "x"], false],
    [[":"], false],
    [[], false],
  ])("%j is a delimiter row: %s", (cells, expected) => {
    expect(isDelimiterRow(cells)).toBe(expected);
  });

  it.each([
    ["---", "left"],
    [":---", "left"],
    ["---:", "right"],
    [":---:", "center"],
    [" :-: ", "center"],
  ])("%j aligns %s", (cell, expected) => {
    expect(columnAlignment(cell)).toBe(expected);
  });
});

describe("parseMarkdownTable", () => {
  it("reads headers, alignments and rows, filling short rows and cutting long ones", () => {
    expect(parseMarkdownTable("| A | B | C |\r\n| :-: | --: | --- |\n| 1 |\n\n| 1 | 2 | 3 | 4 |\n")).toEqual({
      headers: ["A", "B", "C"],
      alignments: ["center", "right", "left"],
      rows: [
        ["1", "", ""],
        ["1", "2", "3"],
      ],
    });
  });

  it("aligns columns past a short delimiter row to the left", () => {
    expect(parseMarkdownTable("| A | B |\n| --: |")?.alignments).toEqual(["right", "left"]);
  });

  it.each([["| A |"], ["| A |\n| x |"], [""], ["\n\n"]])("gives null for %j", (text) => {
    expect(parseMarkdownTable(text)).toBeNull();
  });
});

describe("cell formatting", () => {
  it.each([
    ["plain", [{ kind: "text", text: "plain" }]],
    [
      "a `code` b",
      [
        { kind: "text", text: "a " },
        { kind: "code", text: "code" },
        { kind: "text", text: " b" },
      ],
    ],
    ["[docs](https://x.dev)", [{ kind: "link", label: "docs", url: "https://x.dev" }]],
    ["**bold** and __also__", [{ kind: "strong", text: "bold" }, { kind: "text", text: " and " }, { kind: "strong", text: "also" }]],
    ["~~gone~~ *em* _em_", [{ kind: "del", text: "gone" }, { kind: "text", text: " " }, { kind: "em", text: "em" }, { kind: "text", text: " " }, { kind: "em", text: "em" }]],
    ["`**not bold**`", [{ kind: "code", text: "**not bold**" }]],
    ["**a `b`** c", [{ kind: "strong", text: "a `b`" }, { kind: "text", text: " c" }]],
    ["[a](with space)", [{ kind: "text", text: "[a](with space)" }]],
    ["*unclosed", [{ kind: "text", text: "*unclosed" }]],
  ])("%j", (text, segments) => {
    expect(parseCellInline(text)).toEqual(segments);
  });

  it("builds elements from text and routes link clicks", () => {
    const cell = document.createElement("td");
    const open = vi.fn();
    renderCellInline(cell, "<b>x</b> `y` [go](https://x.dev) [bad](javascript:alert(1)) **s** *e* ~~d~~", open);
    expect(cell.querySelector("b")).toBeNull();
    expect(cell.querySelector("code.ws-md-table-code")?.textContent).toBe("y");
    const [good, bad] = [...cell.querySelectorAll("a.ws-md-table-link")] as HTMLAnchorElement[];
    expect(good.getAttribute("href")).toBe("https://x.dev");
    expect(bad.hasAttribute("href")).toBe(false);
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    good.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledWith("https://x.dev");
    expect([...cell.querySelectorAll("strong, em, del")].map((node) => node.tagName)).toEqual(["STRONG", "EM", "DEL"]);
  });
});

const table = "| Name | Count |\n| :-- | :-: |\n| a | 1 |\n| b | 2 |";

function tableEditor(marked: string, readOnly = false, onOpenLink = vi.fn()) {
  editor = testEditor(marked, { readOnly, onOpenLink });
  ensureSyntaxTree(editor.view.state, editor.view.state.doc.length, 5000);
  editor.view.dispatch({});
  return editor.view.contentDOM.querySelector(".ws-md-table-wrap") as HTMLElement | null;
}

describe("markdownTables", () => {
  it("draws a table away from the caret", () => {
    const wrap = tableEditor(`‸Intro\n\n${table}\n`);
    expect(wrap?.title).toBe("Click to edit table Markdown");
    expect([...wrap!.querySelectorAll("th")].map((th) => th.textContent)).toEqual(["Name", "Count"]);
    expect([...wrap!.querySelectorAll("tbody tr")].map((tr) => tr.textContent)).toEqual(["a1", "b2"]);
    expect((wrap!.querySelector("td:nth-child(2)") as HTMLElement).style.textAlign).toBe("center");
    expect((wrap!.querySelector("td") as HTMLElement).style.textAlign).toBe("");
  });

  it("shows the source while the caret is in the table", () => {
    expect(tableEditor(`Intro\n\n| Na‸me | Count |\n| :-- | :-: |\n| a | 1 |\n`)).toBeNull();
  });

  it("draws it in a read-only editor under the caret, without the edit tooltip", () => {
    const wrap = tableEditor(`${table}‸`, true);
    expect(wrap?.title).toBe("");
  });

  it.each([
    ["a header cell", "th", 7],
    ["the first body row", "tbody tr:nth-child(1) td", 7 + 17 + 14],
    ["the second body row", "tbody tr:nth-child(2) td", 7 + 17 + 14 + 10],
  ])("puts the caret into the source on a press on %s", (_name, selector, position) => {
    const wrap = tableEditor(`‸Intro\n\n${table}\n`);
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    wrap!.querySelector(selector)!.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(editor!.view.state.selection.main.head).toBe(position);
  });

  it("starts the second body row's press at the table's fourth source line", () => {
    const wrap = tableEditor(`‸Intro\n\n${table}\n`);
    wrap!.querySelector("tbody tr:nth-child(2) td")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    const { head } = editor!.view.state.selection.main;
    expect(editor!.view.state.doc.lineAt(head)).toMatchObject({ number: 6, from: head, text: "| b | 2 |" });
  });

  it("keeps the drawn table when only its position moves", () => {
    const wrap = tableEditor(`‸Intro\n\n${table}\n`);
    editor!.type("more ");
    expect(editor!.view.contentDOM.querySelector(".ws-md-table-wrap")).toBe(wrap);
    wrap!.querySelector("tbody tr:nth-child(2) td")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(editor!.view.state.doc.lineAt(editor!.view.state.selection.main.head).text).toBe("| b | 2 |");
  });

  it("does nothing on a press in a read-only editor, but still opens links", () => {
    const open = vi.fn();
    const wrap = tableEditor(`‸Intro\n\n| [go](https://x.dev) |\n| - |\n`, true, open);
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    wrap!.querySelector("th")!.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(false);
    expect(editor!.view.state.selection.main.head).toBe(0);
    (wrap!.querySelector("a") as HTMLAnchorElement).click();
    expect(open).toHaveBeenCalledWith("https://x.dev");
  });
});

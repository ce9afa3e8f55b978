// GFM tables in the live mode, drawn as HTML tables with a little inline
// formatting in their cells. While the selection touches a table its source
// is shown instead; a click on a cell puts the caret into that row's source.
// Cells are built element by element from text: nothing in a document is
// ever read as HTML.
import type { EditorState, Extension, Range } from "@codemirror/state";
import { Decoration, WidgetType } from "@codemirror/view";
import type { EditorView } from "@codemirror/view";
import type { DecorationSet } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { viewportDecorationField } from "./viewportField";
import type { Span } from "./viewportField";

export type Alignment = "left" | "center" | "right";

export interface MarkdownTable {
  headers: string[];
  alignments: Alignment[];
  rows: string[][];
}

export type CellSegment =
  | { kind: "text"; text: string }
  | { kind: "code"; text: string }
  | { kind: "link"; label: string; url: string }
  | { kind: "strong"; text: string }
  | { kind: "del"; text: string }
  | { kind: "em"; text: string };

/** The cells of one table row. */
export function splitTableRow(line: string): string[] {
  let text = line.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|") && !text.endsWith("\\|")) text = text.slice(0, -1);
  const cells: string[] = [];
  let cell = "";
  let inCode = false;
  for (let i = 0; i < text.length; i += 1) {
    const char = text[i];
    if (char === "\\" && text[i + 1] === "|") {
      cell += "|";
      i += 1;
    } else if (char === "`") {
      inCode = !inCode;
      cell += char;
    } else if (char === "|" && !inCode) {
      cells.push(cell.trim());
      cell = "";
    } else {
      cell += char;
    }
  }
  cells.push(cell.trim());
  return cells;
}

export function isDelimiterRow(cells: readonly string[]): boolean {
  return cells.length > 0 && cells.every((cell) => /^:?-+:?$/.test(cell.trim()));
}

export function columnAlignment(delimiterCell: string): Alignment {
  const cell = delimiterCell.trim();
  if (cell.length > 1 && cell.startsWith(":") && cell.endsWith(":")) return "center";
  if (cell.endsWith(":")) return "right";
  return "left";
}

export function parseMarkdownTable(text: string): MarkdownTable | null {
  const lines = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  if (lines.length < 2) return null;
  const headers = splitTableRow(lines[0]);
  const delimiter = splitTableRow(lines[1]);
  if (headers.length === 0 || !isDelimiterRow(delimiter)) return null;
  const alignments = headers.map((_, i) => columnAlignment(delimiter[i] ?? "---"));
  const rows = lines.slice(2).map((line) => {
    const cells = splitTableRow(line).slice(0, headers.length);
    while (cells.length < headers.length) cells.push("");
    return cells;
  });
  return { headers, alignments, rows };
}

/** The inline forms of a cell, in the order that wins when two start at one place. */
const cellForms: readonly [RegExp, (match: RegExpExecArray) => CellSegment][] = [
  [/`([^`]+)`/g, (m) => ({ kind: "code", text: m[1] })],
  [/\[([^\]]+)\]\(([^)\s]+)\)/g, (m) => ({ kind: "link", label: m[1], url: m[2] })],
  [/\*\*([^*_]+)\*\*|__([^*_]+)__/g, (m) => ({ kind: "strong", text: m[1] ?? m[2] })],
  [/~~([^~]+)~~/g, (m) => ({ kind: "del", text: m[1] })],
  [/\*([^*]+)\*|_([^_]+)_/g, (m) => ({ kind: "em", text: m[1] ?? m[2] })],
];

export function parseCellInline(text: string): CellSegment[] {
  const segments: CellSegment[] = [];
  let pos = 0;
  while (pos < text.length) {
    let best: { match: RegExpExecArray; make: (match: RegExpExecArray) => CellSegment } | null = null;
    for (const [pattern, make] of cellForms) {
      pattern.lastIndex = pos;
      const match = pattern.exec(text);
      if (match && (!best || match.index < best.match.index)) best = { match, make };
    }
    if (!best) break;
    if (best.match.index > pos) segments.push({ kind: "text", text: text.slice(pos, best.match.index) });
    segments.push(best.make(best.match));
    pos = best.match.index + best.match[0].length;
  }
  if (pos < text.length) segments.push({ kind: "text", text: text.slice(pos) });
  return segments;
}

/** Addresses an anchor may carry; others are still handed to onOpenLink on click. */
const linkableAddress = /^(?:https?:|mailto:|[^:]*$)/i;

export function renderCellInline(element: HTMLElement, text: string, onOpenLink: (url: string) => void): void {
  for (const segment of parseCellInline(text)) {
    switch (segment.kind) {
      case "text":
        element.append(segment.text);
        break;
      case "code": {
        const code = document.createElement("code");
        code.className = "ws-md-table-code";
        code.textContent = segment.text;
        element.append(code);
        break;
      }
      case "link": {
        const anchor = document.createElement("a");
        anchor.className = "ws-md-table-link";
        if (linkableAddress.test(segment.url)) anchor.href = segment.url;
        anchor.textContent = segment.label;
        anchor.addEventListener("mousedown", (event) => event.stopPropagation());
        anchor.addEventListener("auxclick", (event) => event.preventDefault());
        anchor.addEventListener("click", (event) => {
          event.preventDefault();
          onOpenLink(segment.url);
        });
        element.append(anchor);
        break;
      }
      default: {
        const tag = segment.kind === "strong" ? "strong" : segment.kind === "em" ? "em" : "del";
        const node = document.createElement(tag);
        node.textContent = segment.text;
        element.append(node);
      }
    }
  }
}

/** Where the caret goes for a press on body row `row` (from 0): the start of that row's source line. */
export function rowSourcePosition(tableText: string, tableFrom: number, row: number): number {
  const lines = tableText.split("\n");
  let offset = 0;
  for (let i = 0; i < row + 2 && i < lines.length; i += 1) offset += lines[i].length + 1;
  return tableFrom + offset;
}

/** Where a drawn table's source starts now. */
const tableStart = new WeakMap<HTMLElement, { from: number }>();

export class MarkdownTableWidget extends WidgetType {
  constructor(
    readonly text: string,
    readonly from: number,
    readonly readOnly: boolean,
    readonly table: MarkdownTable,
    readonly onOpenLink: (url: string) => void,
  ) {
    super();
  }

  override eq(other: WidgetType): boolean {
    return other instanceof MarkdownTableWidget && other.text === this.text && other.from === this.from && other.readOnly === this.readOnly;
  }

  /** A table that only moved keeps its drawn element; presses then use the new start. */
  override updateDOM(dom: HTMLElement, _view: EditorView, from?: WidgetType): boolean {
    if (!(from instanceof MarkdownTableWidget) || from.text !== this.text || from.readOnly !== this.readOnly) return false;
    const start = tableStart.get(dom);
    if (start) start.from = this.from;
    return true;
  }

  toDOM(view: EditorView): HTMLElement {
    const wrap = document.createElement("div");
    const start = { from: this.from };
    tableStart.set(wrap, start);
    wrap.className = "ws-md-table-wrap";
    if (!this.readOnly) wrap.title = "Click to edit table Markdown";
    const table = document.createElement("table");
    table.className = "ws-md-table";
    const place = (event: MouseEvent, position: number) => {
      event.preventDefault();
      view.dispatch({ selection: { anchor: Math.min(position, view.state.doc.length) } });
      view.focus();
    };
    const cell = (tag: "th" | "td", text: string, column: number, onPress: (event: MouseEvent) => void) => {
      const element = document.createElement(tag);
      const alignment = this.table.alignments[column];
      if (alignment !== "left") element.style.textAlign = alignment;
      renderCellInline(element, text, this.onOpenLink);
      if (!this.readOnly) element.addEventListener("mousedown", onPress);
      return element;
    };
    const head = document.createElement("thead");
    const headRow = document.createElement("tr");
    this.table.headers.forEach((text, column) => headRow.append(cell("th", text, column, (event) => place(event, start.from))));
    head.append(headRow);
    table.append(head);
    if (this.table.rows.length > 0) {
      const body = document.createElement("tbody");
      this.table.rows.forEach((cells, row) => {
        const tr = document.createElement("tr");
        const press = (event: MouseEvent) => place(event, rowSourcePosition(this.text, start.from, row));
        cells.forEach((text, column) => tr.append(cell("td", text, column, press)));
        body.append(tr);
      });
      table.append(body);
    }
    wrap.append(table);
    return wrap;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

const noTables = new Set(["Paragraph", "FencedCode", "CodeBlock", "HTMLBlock", "Frontmatter", "MathBlock"]);

function tableDecorations(state: EditorState, span: Span, readOnly: boolean, onOpenLink: (url: string) => void): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  const editable = !readOnly && !state.readOnly;
  syntaxTree(state).iterate({
    from: span.from,
    to: span.to,
    enter: (node) => {
      if (noTables.has(node.name)) return false;
      if (node.name !== "Table") return undefined;
      if (editable && state.selection.ranges.some((range) => range.from <= node.to && range.to >= node.from)) return false;
      const text = state.doc.sliceString(node.from, node.to);
      const table = parseMarkdownTable(text);
      if (table) {
        ranges.push(
          Decoration.replace({ widget: new MarkdownTableWidget(text, node.from, !editable, table, onOpenLink), block: true }).range(
            node.from,
            node.to,
          ),
        );
      }
      return false;
    },
  });
  return Decoration.set(ranges, true);
}

export interface MarkdownTablesOptions {
  readOnly: boolean;
  onOpenLink: (url: string) => void;
}

/** The tables of a live editor, computed over the viewport like the images. */
export function markdownTables({ readOnly, onOpenLink }: MarkdownTablesOptions): Extension {
  return viewportDecorationField((state, span) => tableDecorations(state, span, readOnly, onOpenLink)).extension;
}

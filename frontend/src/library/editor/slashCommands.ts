// The slash menu's logic: the blocks it offers, where a "/" opens it, how the
// typed query ranks the blocks, where the menu sits on screen, and running an
// item. The menu itself is drawn by SlashMenu; the editor keeps its state.
import { EditorSelection } from "@codemirror/state";
import type { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { documentFrontmatterLength } from "./frontmatterBlock";

export interface SlashCommand {
  id: string;
  label: string;
  description: string;
  keywords: readonly string[];
  /** A short text shown in the item's box. */
  badge: string;
  /** Replaces the "/" and the query. */
  insert: string;
  /** Where the caret goes inside `insert`; its end when absent. */
  cursorOffset?: number;
}

export interface SlashTrigger {
  /** Position of the "/". */
  from: number;
  /** The caret. */
  to: number;
  /** The characters after the "/". */
  query: string;
}

export interface SlashMenuState extends SlashTrigger {
  top: number;
  left: number;
  above: boolean;
  items: readonly SlashCommand[];
  selectedIndex: number;
}

const fence = "```";

export const builtinSlashCommands: readonly SlashCommand[] = [
  { id: "h1", label: "Heading 1", description: "Large section title", keywords: ["heading", "title", "h1", "#"], badge: "H1", insert: "# " },
  { id: "h2", label: "Heading 2", description: "Medium section heading", keywords: ["heading", "subheading", "h2", "##"], badge: "H2", insert: "## " },
  { id: "h3", label: "Heading 3", description: "Small subsection heading", keywords: ["heading", "h3", "###"], badge: "H3", insert: "### " },
  { id: "bullet", label: "Bullet list", description: "Unordered list item", keywords: ["list", "bullet", "ul", "-"], badge: "•", insert: "- " },
  {
    id: "checklist",
    label: "Checklist",
    description: "Task item with checkbox",
    keywords: ["todo", "task", "check", "checkbox", "list"],
    badge: "☐",
    insert: "- [ ] ",
  },
  {
    id: "code",
    label: "Code block",
    description: "Fenced code snippet",
    keywords: ["code", "fence", "snippet", "pre", fence],
    badge: "</>",
    insert: `${fence}\n\n${fence}`,
    cursorOffset: 4,
  },
  {
    id: "table",
    label: "Table",
    description: "Two-column Markdown table",
    keywords: ["table", "grid", "columns", "rows"],
    badge: "⊞",
    insert: "| Column 1 | Column 2 |\n| --- | --- |\n|  |  |",
    cursorOffset: 2,
  },
  { id: "quote", label: "Quote", description: "Callout or blockquote", keywords: ["quote", "blockquote", "callout", ">"], badge: "“", insert: "> " },
  {
    id: "divider",
    label: "Divider",
    description: "Horizontal rule",
    keywords: ["divider", "hr", "rule", "line", "separator"],
    badge: "---",
    insert: "---\n\n",
  },
];

const queryChar = /[A-Za-z0-9_-]/;

/** The "/" and query before the caret in a line, or null when there is none. */
export function findSlashTrigger(lineText: string, lineFrom: number, head: number): SlashTrigger | null {
  const n = head - lineFrom;
  if (n < 1 || n > lineText.length) return null;
  let slash = n - 1;
  while (slash >= 0 && lineText[slash] !== "/") {
    // At most 24 query characters.
    if (n - 1 - slash >= 24 || !queryChar.test(lineText[slash])) return null;
    slash -= 1;
  }
  if (slash < 0) return null;
  if (slash > 0 && lineText[slash - 1] !== " " && lineText[slash - 1] !== "\t") return null;
  return { from: lineFrom + slash, to: head, query: lineText.slice(slash + 1, n) };
}

const blockedNodes = new Set(["FencedCode", "CodeBlock", "InlineCode", "CodeText", "URL", "Frontmatter"]);

/** True where a "/" must not open the menu: code, addresses, the front matter. */
export function isSlashBlocked(state: EditorState, position: number, hideFrontmatter: boolean): boolean {
  if (hideFrontmatter) {
    if (position < documentFrontmatterLength(state.doc)) return true;
  }
  for (let node: ReturnType<ReturnType<typeof syntaxTree>["resolveInner"]> | null = syntaxTree(state).resolveInner(position, -1); node; node = node.parent) {
    if (blockedNodes.has(node.name)) return true;
  }
  return false;
}

/** The items that match a query, best first; an empty query keeps all in order. */
export function rankSlashCommands(items: readonly SlashCommand[], query: string): SlashCommand[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...items];
  const rankOf = (item: SlashCommand): number | null => {
    const id = item.id.toLowerCase();
    const label = item.label.toLowerCase();
    const keywords = item.keywords.map((keyword) => keyword.toLowerCase());
    if (id === q || label === q) return 0;
    if (id.startsWith(q) || label.startsWith(q)) return 1;
    if (keywords.some((keyword) => keyword.startsWith(q))) return 2;
    if (label.includes(q) || keywords.some((keyword) => keyword.includes(q))) return 3;
    if (item.description.toLowerCase().includes(q)) return 4;
    return null;
  };
  return items
    .map((item, index) => ({ item, index, rank: rankOf(item) }))
    .filter((entry): entry is { item: SlashCommand; index: number; rank: number } => entry.rank !== null)
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.item);
}

export const slashItemHeight = 46;
export const slashMenuMaxHeight = 312;
export const slashMenuWidth = 244;

export interface Box {
  top: number;
  bottom: number;
  left: number;
}

/** Where the menu goes for a "/" at `coords` in a window of the given size. */
export function placeSlashMenu(
  coords: Box,
  itemCount: number,
  windowWidth: number,
  windowHeight: number,
): { top: number; left: number; above: boolean } {
  const height = Math.min(itemCount * slashItemHeight + 12, slashMenuMaxHeight);
  const above = windowHeight - coords.bottom < height + 16 && coords.top > height + 16;
  const top = above ? Math.max(12, coords.top - height - 6) : Math.min(windowHeight - height - 12, coords.bottom + 6);
  const left = Math.max(12, Math.min(windowWidth - slashMenuWidth - 12, coords.left));
  return { top, left, above };
}

/**
 * One step of the menu after an update: the menu to show (or null), and the
 * dismissed position to keep.
 */
export function slashMenuStep(
  view: EditorView,
  open: SlashMenuState | null,
  dismissedAt: number | null,
  hideFrontmatter: boolean,
): { menu: SlashMenuState | null; dismissedAt: number | null } {
  const { state } = view;
  const main = state.selection.main;
  if (!view.hasFocus || !main.empty) return { menu: null, dismissedAt: view.hasFocus ? dismissedAt : null };
  const line = state.doc.lineAt(main.head);
  const trigger = findSlashTrigger(line.text, line.from, main.head);
  if (!trigger) return { menu: null, dismissedAt: null };
  if (trigger.from === dismissedAt || isSlashBlocked(state, trigger.from, hideFrontmatter)) return { menu: null, dismissedAt };
  const items = rankSlashCommands(builtinSlashCommands, trigger.query);
  const coords = items.length > 0 ? view.coordsAtPos(trigger.from) : null;
  if (!coords) return { menu: null, dismissedAt };
  const window = view.dom.ownerDocument.defaultView;
  const place = placeSlashMenu(coords, items.length, window?.innerWidth ?? 0, window?.innerHeight ?? 0);
  const selectedIndex =
    open && open.from === trigger.from && open.query === trigger.query ? Math.min(open.selectedIndex, items.length - 1) : 0;
  return { menu: { ...trigger, ...place, items, selectedIndex }, dismissedAt };
}

/** Replaces the "/" and query by the item's text and puts the caret inside it. Refused when read-only. */
export function runSlashCommand(view: EditorView, menu: SlashTrigger, item: SlashCommand): boolean {
  if (view.state.readOnly) return false;
  const caret = menu.from + (item.cursorOffset ?? item.insert.length);
  view.dispatch({
    changes: { from: menu.from, to: menu.to, insert: item.insert },
    selection: EditorSelection.cursor(caret),
    scrollIntoView: true,
    userEvent: "input.complete",
  });
  view.focus();
  return true;
}

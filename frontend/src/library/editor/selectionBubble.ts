// Where the selection bubble goes, and what its buttons do. The bubble sits
// above the selection in the live mode, for selections of up to 240
// characters, and wraps the selection in Markdown marks.
import type { EditorView } from "@codemirror/view";
import { boldMarks, codeMarks, italicMarks, linkMarks, wrapMarks } from "./formattingKeys";
import type { Marks } from "./formattingKeys";

export interface BubblePosition {
  top: number;
  left: number;
}

export const bubbleMaxSelection = 240;

interface Coords {
  top: number;
  left: number;
  right: number;
}

/** The bubble's centre point for a selection whose ends are at `start` and `end`. */
export function placeBubble(start: Coords | null, end: Coords | null, windowWidth: number): BubblePosition | null {
  if (!start || !end) return null;
  const left = (start.left + end.right) / 2;
  const top = Math.min(start.top, end.top) - 40;
  return { top: Math.max(48, top), left: Math.max(96, Math.min(windowWidth - 96, left)) };
}

/** The bubble for the editor's state now, or null while it is hidden. */
export function bubbleFor(view: EditorView): BubblePosition | null {
  const main = view.state.selection.main;
  if (!view.hasFocus || main.empty || main.to - main.from > bubbleMaxSelection) return null;
  const window = view.dom.ownerDocument.defaultView;
  return placeBubble(view.coordsAtPos(main.from), view.coordsAtPos(main.to), window?.innerWidth ?? 0);
}

export interface BubbleAction {
  label: string;
  title: string;
  marks: Marks;
}

export const bubbleActions: readonly BubbleAction[] = [
  { label: "B", title: "Bold (⌘B)", marks: boldMarks },
  { label: "I", title: "Italic (⌘I)", marks: italicMarks },
  { label: "</>", title: "Inline code", marks: codeMarks },
  { label: "Link", title: "Link (⌘⇧K)", marks: linkMarks },
];

/** Wraps the selection in the action's marks; refused when read-only or nothing is selected. */
export function runBubbleAction(view: EditorView, action: BubbleAction): boolean {
  if (view.state.readOnly || view.state.selection.main.empty) return false;
  view.dispatch(wrapMarks(view.state, action.marks));
  view.focus();
  return true;
}

// Whether a place on the page takes typed text: what the keyboard shortcuts leave alone, and
// what typing held for a page still loading must not take from.

/** Whether an element takes typed text: an input, a text area, an editable element or the code editor. */
export function takesText(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLElement && element.isContentEditable) return true;
  return element.closest("input, textarea, [contenteditable]:not([contenteditable='false']), .cm-editor") !== null;
}

// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { markerLength, softIndent } from "./softIndent";
import type { MeasureSpan } from "./softIndent";
import { installLayoutShims } from "./testSupport";

// jsdom has no layout: every character is 8 pixels wide.
const measure: MeasureSpan = (_view, from, to) => (to - from) * 8;

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

function open(doc: string) {
  installLayoutShims();
  const plugin = softIndent(measure);
  view = new EditorView({ parent: document.body, state: EditorState.create({ doc, extensions: plugin }) });
  const current = view;
  const indents = () => {
    const found: { from: number; style: string }[] = [];
    current.plugin(plugin)!.decorations.between(0, current.state.doc.length, (from, _to, deco) => {
      found.push({ from, style: String(deco.spec.attributes?.style ?? "") });
    });
    return found;
  };
  return { view: current, indents };
}

/** Lets the view measure, and the transaction that hands over the new indents run. */
async function settle() {
  await new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
  await Promise.resolve();
}

describe("markerLength", () => {
  it.each([
    ["- item", 2],
    ["* item", 2],
    ["12) item", 4],
    ["1. item", 3],
    ["- [ ] task", 6],
    ["> quoted", 2],
    ["> > - nested", 6],
    ["  indented", 2],
    ["plain text", 0],
    ["", 0],
  ])("%j hangs %i characters", (text, length) => {
    expect(markerLength(text)).toBe(length);
  });
});

describe("the hanging indents", () => {
  it("indent each marked line by its marker's width, once measured", async () => {
    const { indents } = open("# Title\n\n- one\n1. two\nplain\n");
    await settle();
    expect(indents()).toEqual([
      { from: 9, style: "padding-inline-start: 22px; text-indent: -16px;" },
      { from: 15, style: "padding-inline-start: 30px; text-indent: -24px;" },
    ]);
  });

  it("stay inside a document that shrank under them until they are measured again", async () => {
    const before = "# review-pr\n\nCheck the tests first.\n- Read the diff\n";
    const after = "# review-pr\n\nChanged outside.\n";
    const { view: editor, indents } = open(before);
    await settle();
    expect(indents().map((indent) => indent.from)).toEqual([before.indexOf("- Read")]);

    editor.dispatch({ changes: { from: 0, to: before.length, insert: after } });
    for (const { from } of indents()) expect(from).toBeLessThanOrEqual(after.length);
    // Typing into the shorter document, as a person does next, must not trip over the old indent.
    editor.dispatch({ changes: { from: after.length, insert: "- " }, selection: { anchor: after.length + 2 } });
    await settle();
    expect(indents()).toEqual([{ from: after.length, style: "padding-inline-start: 22px; text-indent: -16px;" }]);
  });
});

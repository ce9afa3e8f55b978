// @vitest-environment jsdom
// Typing into the skill editor: time per keystroke in a 1 MB SKILL.md against
// a 10 KB one (the baseline), in live and raw mode. Each keystroke goes through
// the whole component: the live preview's decorations, the widgets, the
// update listener that reports the text. Nothing asks for the syntax tree of
// the whole document and the decorations are computed over the viewport, so
// a keystroke should stay near the baseline.
import { afterAll, bench, describe } from "vitest";
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { EditorView } from "@codemirror/view";
import { forceParsing } from "@codemirror/language";
import { SkillEditor } from "../src/library/editor";
import type { EditorMode } from "../src/library/editor";
import { installLayoutShims } from "../src/library/editor/testSupport";
import { syntheticSkill } from "./syntheticSkill";

installLayoutShims();

const cleanups: (() => void)[] = [];
afterAll(() => cleanups.forEach((cleanup) => cleanup()));

/** A mounted editor with the caret in the body, near the top, and a keystroke function. */
function typist(text: string, mode: EditorMode) {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  let reported = 0;
  flushSync(() =>
    root.render(
      createElement(SkillEditor, {
        docKey: `bench:${mode}:${text.length}`,
        filePath: "SKILL.md",
        value: text,
        mode,
        onChange: (next: string) => {
          reported = next.length;
        },
        resolveImageSrc: () => "data:image/png;base64,iVBORw0KGgo=",
      }),
    ),
  );
  cleanups.push(() => {
    root.unmount();
    container.remove();
  });
  const view = EditorView.findFromDOM(container.querySelector(".cm-editor") as HTMLElement)!;
  // What the background parser reaches on its own while the user reads: the
  // viewport and 100,000 characters beyond it. Never the whole megabyte.
  forceParsing(view, Math.min(text.length, view.viewport.to + 100_000), 60_000);
  const caret = text.indexOf("Read the **diff**") + 5;
  view.dispatch({ selection: { anchor: caret } });
  let typed = false;
  return () => {
    // A character, then Backspace: the document keeps its size.
    const head = view.state.selection.main.head;
    if (typed) view.dispatch({ changes: { from: head - 1, to: head }, userEvent: "delete.backward" });
    else view.dispatch({ changes: { from: head, insert: "x" }, selection: { anchor: head + 1 }, userEvent: "input.type" });
    typed = !typed;
    return reported;
  };
}

const small = syntheticSkill(10_000);
const large = syntheticSkill(1_000_000);

describe("a keystroke in the live mode", () => {
  const smallLive = typist(small, "live");
  const largeLive = typist(large, "live");
  bench("10 KB SKILL.md (baseline)", () => {
    smallLive();
  });
  bench("1 MB SKILL.md", () => {
    largeLive();
  });
});

describe("a keystroke in the raw mode", () => {
  const smallRaw = typist(small, "raw");
  const largeRaw = typist(large, "raw");
  bench("10 KB SKILL.md (baseline)", () => {
    smallRaw();
  });
  bench("1 MB SKILL.md", () => {
    largeRaw();
  });
});

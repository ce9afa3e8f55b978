// @vitest-environment jsdom
// A long document stays cheap to type in: nothing the editor does asks for
// the syntax tree of the whole text, in any mode.
import { afterEach, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { EditorView } from "@codemirror/view";
import { syntaxTreeAvailable } from "@codemirror/language";
import { SkillEditor } from "./SkillEditor";
import type { EditorMode } from "./SkillEditor";
import { installLayoutShims } from "./testSupport";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => vi.restoreAllMocks());

const section = (n: number) =>
  `## Part ${n}\n\nSome **bold** text with a [link](https://x.dev/${n}) and \`code\`.\n\n- [ ] task ${n}\n\n| a | b |\n| - | - |\n| ${n} | x |\n\n![img](i${n}.png)\n\n`;
const long = `---\nname: long\ndescription: A long skill\n---\n\n${Array.from({ length: 8000 }, (_, n) => section(n)).join("")}`;

it.each(["live", "raw", "code"] as const)("typing in a 1 MB document in %s mode leaves most of it unparsed", (mode: EditorMode) => {
  installLayoutShims();
  vi.spyOn(EditorView.prototype, "hasFocus", "get").mockReturnValue(true);
  vi.spyOn(EditorView.prototype, "coordsAtPos").mockReturnValue({ top: 10, bottom: 20, left: 10, right: 10 });
  expect(long.length).toBeGreaterThan(1_000_000);
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  const onChange = vi.fn();
  act(() =>
    root.render(
      <SkillEditor
        docKey="long"
        filePath={mode === "code" ? "notes.md.yaml" : "SKILL.md"}
        value={long}
        mode={mode}
        onChange={onChange}
        resolveImageSrc={() => "data:image/png;base64,AA"}
      />,
    ),
  );
  const view = EditorView.findFromDOM(container.querySelector(".cm-editor") as HTMLElement)!;
  const at = long.indexOf("Some **bold**");
  act(() => view.dispatch({ selection: { anchor: at } }));
  for (const text of ["x", " /", "h", "\n"]) {
    act(() => {
      const head = view.state.selection.main.head;
      view.dispatch({ changes: { from: head, insert: text }, selection: { anchor: head + text.length }, userEvent: "input.type" });
    });
  }
  act(() => view.dispatch({ selection: { anchor: at, head: at + 20 } }));
  expect(onChange).toHaveBeenCalledTimes(4);
  expect(syntaxTreeAvailable(view.state, view.state.doc.length)).toBe(false);
  act(() => root.unmount());
  container.remove();
  // Building a 1 MB editor takes a second alone and several on a busy machine.
}, 30_000);

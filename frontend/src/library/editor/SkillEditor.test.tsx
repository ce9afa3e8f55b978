// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, createRef } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { EditorView } from "@codemirror/view";
import * as Y from "yjs";
import { Awareness } from "y-protocols/awareness";
import { SkillEditor } from "./SkillEditor";
import { collaborationExtension as bind } from "./collaboration";
import type { EditorHandle, SkillEditorProps } from "./SkillEditor";
import { directions, installLayoutShims } from "./testSupport";
import { keyHint } from "../../shell/keyHints";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLElement;
let props: SkillEditorProps;

beforeEach(() => {
  installLayoutShims();
  container = document.createElement("div");
  document.body.append(container);
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  container.remove();
  vi.restoreAllMocks();
});

function render(next: Partial<SkillEditorProps>) {
  const defaults = { docKey: "skill:SKILL.md:1", filePath: "SKILL.md", value: "", mode: "live" } as const;
  props = { ...defaults, ...props, ...next };
  act(() => {
    root ??= createRoot(container);
    root.render(<SkillEditor {...props} />);
  });
}

function mount(next: Partial<SkillEditorProps>) {
  props = {} as SkillEditorProps;
  render(next);
}

const host = () => container.querySelector(".ws-editor-host") as HTMLElement;
const view = () => EditorView.findFromDOM(container.querySelector(".cm-editor") as HTMLElement)!;
const text = () => view().state.doc.toString();

function type(insert: string) {
  act(() => {
    const { from, to } = view().state.selection.main;
    view().dispatch({ changes: { from, to, insert }, selection: { anchor: from + insert.length }, userEvent: "input.type" });
  });
}

function press(key: string, modifiers: { ctrl?: boolean; shift?: boolean } = {}) {
  // As a browser sends it: a shifted letter comes as its capital, with the key's code.
  const letter = /^[a-z]$/.test(key);
  const event = new KeyboardEvent("keydown", {
    key: letter && modifiers.shift ? key.toUpperCase() : key,
    keyCode: letter ? key.toUpperCase().charCodeAt(0) : 0,
    ctrlKey: modifiers.ctrl ?? false,
    shiftKey: modifiers.shift ?? false,
    bubbles: true,
    cancelable: true,
  });
  act(() => view().contentDOM.dispatchEvent(event));
  return event;
}

function select(anchor: number, head: number) {
  act(() => view().dispatch({ selection: { anchor, head } }));
}

/** jsdom has no layout: the editor reports focus and the "/" and selection ends at fixed places. */
function fakeLayout() {
  vi.spyOn(EditorView.prototype, "hasFocus", "get").mockReturnValue(true);
  vi.spyOn(EditorView.prototype, "coordsAtPos").mockImplementation((pos: number) => ({
    top: 200,
    bottom: 220,
    left: 100 + pos * 2,
    right: 102 + pos * 2,
  }));
}

describe("the host element", () => {
  it.each([
    ["live", "Skill Markdown editor", "true"],
    ["raw", "Skill Markdown source editor", "false"],
    ["code", "Skill file editor", "false"],
  ] as const)("%s mode", (mode, label, spellcheck) => {
    mount({ mode, value: "text", fontSize: 17, focusMode: true, filePath: mode === "code" ? "run.sh" : "SKILL.md" });
    expect(host().className).toBe(`ws-editor-host ws-editor-host--${mode} ws-editor-host--focus`);
    expect(host().style.getPropertyValue("--ws-editor-size")).toBe("17px");
    expect(host().dataset.readonly).toBe("false");
    expect(view().contentDOM.getAttribute("aria-label")).toBe(label);
    expect(view().contentDOM.getAttribute("spellcheck")).toBe(spellcheck);
    expect(container.querySelector(".cm-lineNumbers") !== null).toBe(mode === "code");
  });

  it.each([
    ["an editable file tells how to leave it, since Tab indents", false, "Tab indents. To leave the editor, press Escape, then Tab."],
    ["a read-only file, where Tab moves on, does not", true, null],
  ] as const)("%s", (_what, readOnly, description) => {
    mount({ value: "text", readOnly });
    expect(view().contentDOM.getAttribute("aria-description")).toBe(description);
  });

  it("shows the placeholder while empty", () => {
    mount({ placeholder: "Write instructions for your agents…" });
    expect(container.querySelector(".cm-placeholder")?.textContent).toBe("Write instructions for your agents…");
  });

  it("changes the text size without rebuilding", () => {
    mount({ value: "text" });
    const before = view();
    render({ fontSize: 19 });
    expect(view()).toBe(before);
    expect(host().style.getPropertyValue("--ws-editor-size")).toBe("19px");
  });

  it("marks the caret's line in focus mode", () => {
    mount({ value: "one\ntwo", focusMode: true });
    select(5, 5);
    expect(container.querySelector(".cm-focus-active")?.textContent).toBe("two");
  });
});

describe("changes and the host's value", () => {
  it("reports the user's edits with the whole text", () => {
    const onChange = vi.fn();
    mount({ value: "Hello", onChange });
    select(5, 5);
    type(" world");
    expect(onChange).toHaveBeenLastCalledWith("Hello world", false);
  });

  it("copies a new value in without reporting it, out of the undo history", () => {
    const onChange = vi.fn();
    mount({ value: "first", onChange });
    select(5, 5);
    type("!");
    render({ value: "replaced by the host" });
    expect(text()).toBe("replaced by the host");
    expect(onChange).toHaveBeenCalledTimes(1);
    press("z", { ctrl: true });
    expect(text()).toBe("replaced by the host");
    select(0, 0);
    type(">");
    expect(onChange).toHaveBeenLastCalledWith(">replaced by the host", false);
  });

  it("keeps the caret when the value changes elsewhere", () => {
    mount({ value: "abc def" });
    select(2, 2);
    render({ value: "abc def ghi" });
    expect(view().state.selection.main.head).toBe(2);
  });

  it("does not copy back the text it just reported", () => {
    const onChange = vi.fn();
    mount({ value: "a", onChange });
    select(1, 1);
    type("b");
    const dispatch = vi.spyOn(view(), "dispatch");
    render({ value: "ab" });
    expect(dispatch).not.toHaveBeenCalled();
  });

  it("saves on Mod-s and keeps the browser's save away", () => {
    const onSave = vi.fn();
    mount({ value: "x", onSave });
    const event = press("s", { ctrl: true });
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(event.defaultPrevented).toBe(true);
  });

  it("reads the latest callbacks without rebuilding", () => {
    const first = vi.fn();
    const second = vi.fn();
    mount({ value: "x", onSave: first });
    const before = view();
    render({ onSave: second });
    press("s", { ctrl: true });
    expect(view()).toBe(before);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["mode", { mode: "raw" }],
    ["docKey", { docKey: "other" }],
    ["readOnly", { readOnly: true }],
    ["focusMode", { focusMode: true }],
    ["hideFrontmatter", { hideFrontmatter: true }],
    ["placeholder", { placeholder: "Other…" }],
    ["resolveImageSrc", { resolveImageSrc: () => null }],
  ] as const)("rebuilds when %s changes, keeping the latest value", (_name, change) => {
    const onChange = vi.fn();
    mount({ value: "kept", onChange });
    const before = view();
    render(change);
    expect(view()).not.toBe(before);
    expect(text()).toBe("kept");
    expect(onChange).not.toHaveBeenCalled();
  });

  it("jumps to a heading's line through the handle", () => {
    const editorRef = createRef<EditorHandle>();
    mount({ value: "# A\ntext\n## B\nmore", editorRef });
    act(() => editorRef.current!.focusLine(3));
    expect(view().state.selection.main.head).toBe(9);
    act(() => editorRef.current!.focusLine(99));
    expect(view().state.doc.lineAt(view().state.selection.main.head).number).toBe(4);
    act(() => editorRef.current!.focusLine(-5));
    expect(view().state.selection.main.head).toBe(0);
  });
});

describe("a read-only editor", () => {
  it("refuses edits of every kind and shows no bubble or menu", () => {
    fakeLayout();
    const onChange = vi.fn();
    mount({ value: "- [ ] task\nword", readOnly: true, onChange });
    select(15, 15);
    expect(host().dataset.readonly).toBe("true");
    expect(view().contentDOM.getAttribute("contenteditable")).toBe("false");
    type("x");
    const box = container.querySelector(".cm-checkbox") as HTMLInputElement;
    const down = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    act(() => box.dispatchEvent(down));
    expect(down.defaultPrevented).toBe(true);
    press("b", { ctrl: true });
    expect(text()).toBe("- [ ] task\nword");
    expect(onChange).not.toHaveBeenCalled();
    select(11, 15);
    expect(container.querySelector(".ws-selection-bubble")).toBeNull();
  });

  it("still takes the host's value", () => {
    mount({ value: "a", readOnly: true });
    render({ value: "b" });
    expect(text()).toBe("b");
  });
});

describe("the slash menu", () => {
  const options = () => [...container.querySelectorAll(".ws-slash-item")] as HTMLElement[];
  const selected = () => options().findIndex((option) => option.classList.contains("is-selected"));

  it("opens at a slash with all items, placed below it", () => {
    fakeLayout();
    mount({ value: "Intro\n" });
    select(6, 6);
    type("/");
    const menu = container.querySelector(".ws-slash-menu") as HTMLElement;
    expect(menu.getAttribute("role")).toBe("listbox");
    expect(menu.getAttribute("aria-label")).toBe("Insert block");
    expect(menu.style.top).toBe("226px");
    expect(menu.style.left).toBe("112px");
    expect(options().map((option) => option.querySelector(".ws-slash-label")?.textContent)).toEqual([
      "Heading 1",
      "Heading 2",
      "Heading 3",
      "Bullet list",
      "Checklist",
      "Code block",
      "Table",
      "Quote",
      "Divider",
    ]);
    expect(options()[0].getAttribute("aria-selected")).toBe("true");
    expect(options()[0].querySelector(".ws-slash-badge")?.getAttribute("aria-hidden")).toBe("true");
  });

  it("moves with the arrows, wrapping around, and runs with Enter", () => {
    fakeLayout();
    mount({ value: "" });
    type("/");
    press("ArrowUp");
    expect(selected()).toBe(8);
    press("ArrowDown");
    expect(selected()).toBe(0);
    press("ArrowDown");
    expect(selected()).toBe(1);
    press("Enter");
    expect(text()).toBe("## ");
    expect(container.querySelector(".ws-slash-menu")).toBeNull();
  });

  it("runs the selected item with Tab and keeps the selection while the query holds", () => {
    fakeLayout();
    mount({ value: "" });
    type("/");
    press("ArrowDown");
    press("ArrowDown");
    press("ArrowDown");
    type("l");
    expect(selected()).toBe(0);
    press("Tab");
    expect(text()).toBe("- ");
  });

  it("stays closed after Escape until the slash is typed again", () => {
    fakeLayout();
    mount({ value: "" });
    type("/");
    press("Escape");
    expect(container.querySelector(".ws-slash-menu")).toBeNull();
    type("h");
    expect(container.querySelector(".ws-slash-menu")).toBeNull();
    act(() => view().dispatch({ changes: { from: 0, to: 2 }, userEvent: "delete" }));
    type("/");
    expect(options()).toHaveLength(9);
  });

  it("leaves the keys alone while closed", () => {
    fakeLayout();
    mount({ value: "a\nb" });
    select(0, 0);
    press("ArrowDown");
    expect(view().state.selection.main.head).toBeGreaterThan(0);
    press("Enter");
    expect(text()).toContain("\n");
  });

  it("selects on hover and runs on click", () => {
    fakeLayout();
    mount({ value: "" });
    type("/");
    act(() => options()[5].dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    expect(selected()).toBe(5);
    const down = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    act(() => options()[6].dispatchEvent(down));
    expect(down.defaultPrevented).toBe(true);
    act(() => options()[6].click());
    expect(text()).toBe("| Column 1 | Column 2 |\n| --- | --- |\n|  |  |");
    expect(view().state.selection.main.head).toBe(2);
  });

  it("closes when the editor loses focus", () => {
    fakeLayout();
    mount({ value: "" });
    type("/");
    vi.spyOn(EditorView.prototype, "hasFocus", "get").mockReturnValue(false);
    act(() => view().dispatch({ selection: { anchor: 1 } }));
    expect(container.querySelector(".ws-slash-menu")).toBeNull();
  });

  it.each(["raw", "code"] as const)("is not part of %s mode", (mode) => {
    fakeLayout();
    mount({ value: "", mode, filePath: "notes.md" });
    type("/");
    expect(container.querySelector(".ws-slash-menu")).toBeNull();
  });
});

describe("the selection bubble", () => {
  for (const direction of directions) {
    it(`wraps the selection and hides (${direction})`, () => {
      fakeLayout();
      mount({ value: "make this bold" });
      if (direction === "forward") select(5, 9);
      else select(9, 5);
      const bubble = container.querySelector(".ws-selection-bubble") as HTMLElement;
      expect(bubble.getAttribute("role")).toBe("toolbar");
      expect(bubble.getAttribute("aria-label")).toBe("Text formatting");
      expect([...bubble.querySelectorAll("button")].map((button) => [button.textContent, button.title])).toEqual([
        // The key hints in the page's platform form ("Ctrl+B" off macOS).
        ["B", keyHint("Bold (⌘B)")],
        ["I", keyHint("Italic (⌘I)")],
        ["</>", "Inline code"],
        ["Link", keyHint("Link (⌘⇧K)")],
      ]);
      expect(bubble.style.top).toBe("160px");
      expect(bubble.style.left).toBe(`${(110 + 120) / 2}px`);
      act(() => bubble.querySelector("button")!.click());
      expect(text()).toBe("make **this** bold");
      const { from, to } = view().state.selection.main;
      expect(text().slice(from, to)).toBe("this");
      expect(container.querySelector(".ws-selection-bubble")).toBeNull();
    });
  }

  it.each([
    ["I", "a *word*"],
    ["</>", "a `word`"],
    ["Link", "a [word](https://)"],
  ])("%s wraps in its marks", (label, expected) => {
    fakeLayout();
    mount({ value: "a word" });
    select(2, 6);
    const button = [...container.querySelectorAll(".ws-selection-bubble button")].find((b) => b.textContent === label) as HTMLElement;
    act(() => button.click());
    expect(text()).toBe(expected);
  });

  it.each([
    [240, true],
    [241, false],
  ])("with %i characters selected shows: %s", (length, shown) => {
    fakeLayout();
    mount({ value: "x".repeat(300) });
    select(0, length);
    expect(container.querySelector(".ws-selection-bubble") !== null).toBe(shown);
  });

  it("hides for an empty selection and keeps the focus on a press", () => {
    fakeLayout();
    mount({ value: "one two" });
    select(0, 3);
    const down = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    act(() => container.querySelector(".ws-selection-bubble")!.dispatchEvent(down));
    expect(down.defaultPrevented).toBe(true);
    select(3, 3);
    expect(container.querySelector(".ws-selection-bubble")).toBeNull();
  });
});

describe("scroll memory", () => {
  /** A scrolling parent that records the positions the editor sets. */
  function scroller() {
    const outer = document.createElement("div");
    outer.style.overflowY = "auto";
    let top = 0;
    const sets: number[] = [];
    Object.defineProperty(outer, "scrollHeight", { value: 2000 });
    Object.defineProperty(outer, "clientHeight", { value: 400 });
    Object.defineProperty(outer, "scrollTop", {
      get: () => top,
      set: (value: number) => {
        top = value;
        sets.push(value);
      },
    });
    container.replaceWith(outer);
    outer.append(container);
    const scrollTo = (value: number) => {
      top = value;
    };
    return { outer, sets, scrollTo };
  }
  const nextFrame = () => new Promise((done) => requestAnimationFrame(done));

  it("keeps the position when the same document is rebuilt, at once and after a frame", async () => {
    const { outer, sets, scrollTo } = scroller();
    mount({ value: "text" });
    scrollTo(640);
    render({ mode: "raw" });
    expect(sets).toEqual([640]);
    await act(nextFrame);
    expect(sets).toEqual([640, 640]);
    outer.remove();
  });

  it("starts another document without the old position", async () => {
    const { outer, sets, scrollTo } = scroller();
    mount({ value: "text" });
    scrollTo(640);
    render({ docKey: "other", value: "other" });
    await act(nextFrame);
    expect(sets).toEqual([]);
    outer.remove();
  });

  it("remembers nothing at the top", async () => {
    const { outer, sets } = scroller();
    mount({ value: "text" });
    render({ mode: "raw" });
    await act(nextFrame);
    expect(sets).toEqual([]);
    outer.remove();
  });
});

describe("editing together", () => {
  function room(initial: string) {
    const doc = new Y.Doc();
    const shared = doc.getText("file");
    shared.insert(0, initial);
    const awareness = new Awareness(doc);
    // Another member's document, kept in step with ours.
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc));
    doc.on("update", (update: Uint8Array, origin: unknown) => origin !== "remote" && Y.applyUpdate(other, update, "remote"));
    other.on("update", (update: Uint8Array, origin: unknown) => origin !== "remote" && Y.applyUpdate(doc, update, "remote"));
    return { doc, shared, awareness, other: other.getText("file") };
  }

  it("shows the shared text, tells received edits from the user's own, and ignores value", () => {
    const { shared, awareness, other } = room("---\nname: a\n---\n\nShared body");
    const onChange = vi.fn();
    mount({ value: "ignored", collaboration: { text: shared, awareness, bind }, onChange });
    expect(text()).toBe("---\nname: a\n---\n\nShared body");
    act(() => other.insert(other.length, "!"));
    expect(onChange).toHaveBeenLastCalledWith("---\nname: a\n---\n\nShared body!", true);
    select(0, 0);
    type("x");
    expect(onChange).toHaveBeenLastCalledWith("x---\nname: a\n---\n\nShared body!", false);
    expect(other.toString()).toBe("x---\nname: a\n---\n\nShared body!");
    render({ value: "also ignored" });
    expect(text()).toBe("x---\nname: a\n---\n\nShared body!");
  });

  it("undoes only the user's own edits, with the shared text's undo manager", () => {
    const { shared, awareness, other } = room("base");
    mount({ value: "", collaboration: { text: shared, awareness, bind } });
    select(4, 4);
    type(" mine");
    act(() => other.insert(0, "theirs "));
    press("z", { ctrl: true });
    expect(text()).toBe("theirs base");
    press("y", { ctrl: true });
    expect(text()).toBe("theirs base mine");
    press("z", { ctrl: true });
    press("z", { shift: true, ctrl: true });
    expect(text()).toBe("theirs base mine");
  });

  it("hides the front matter of the shared file and keeps the user's edits out of it", () => {
    const { shared, awareness, other } = room("---\nname: a\n---\n\nBody");
    mount({ value: "", collaboration: { text: shared, awareness, bind }, hideFrontmatter: true });
    expect(view().contentDOM.textContent).not.toContain("name: a");
    select(18, 18);
    act(() => {
      view().dispatch({ changes: { from: 0, to: 17 }, userEvent: "delete.backward" });
    });
    expect(other.toString()).toBe("---\nname: a\n---\nBody");
    act(() => other.delete(4, 7));
    expect(text()).toBe("---\n\n---\nBody");
  });

  it("cleans up after itself: undo manager, caret in the awareness, shared text observers", () => {
    const { shared, awareness } = room("text");
    mount({ value: "", collaboration: { text: shared, awareness, bind } });
    act(() => awareness.setLocalStateField("cursor", { anchor: 1, head: 1 }));
    const onChange = vi.fn();
    render({ onChange });
    act(() => root!.unmount());
    root = null;
    expect(awareness.getLocalState()?.cursor).toBeNull();
    act(() => shared.insert(0, "later "));
    expect(onChange).not.toHaveBeenCalled();
  });

  it("rebuilds on a new shared text", () => {
    const first = room("one");
    const second = room("two");
    mount({ value: "", collaboration: { text: first.shared, awareness: first.awareness, bind } });
    render({ collaboration: { text: second.shared, awareness: second.awareness, bind } });
    expect(text()).toBe("two");
  });
});

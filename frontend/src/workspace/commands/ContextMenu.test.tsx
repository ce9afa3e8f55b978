// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ContextMenu, placeContextMenu } from "./ContextMenu";
import type { ContextMenuRequest } from "./ContextMenu";
import { PromptDialog } from "./PromptDialog";
import type { PromptDialogProps } from "./PromptDialog";
import { button, cleanup, click, mouseDown, render, typeValue } from "../../test/render";

afterEach(cleanup);

describe("placeContextMenu", () => {
  const screen = { width: 1080, height: 740 };
  const size = { width: 216, height: 240 };
  it.each([
    ["at the pointer when it fits", { x: 100, y: 120 }, { left: 100, top: 120 }],
    ["moved up and left at the bottom-right corner", { x: 1075, y: 735 }, { left: 856, top: 492 }],
    ["kept 8 px in at the top-left", { x: 2, y: 0 }, { left: 8, top: 8 }],
    ["on the margin exactly", { x: 856, y: 492 }, { left: 856, top: 492 }],
  ])("%s", (_, point, expected) => {
    expect(placeContextMenu(point, size, screen)).toEqual(expected);
  });

  it("prefers the left margin in a window narrower than the menu", () => {
    expect(placeContextMenu({ x: 50, y: 50 }, size, { width: 200, height: 200 })).toEqual({ left: 8, top: 8 });
  });
});

describe("ContextMenu", () => {
  let ran: string[];
  let closed: number;
  const request = (overrides: Partial<ContextMenuRequest> = {}): ContextMenuRequest => ({
    x: 1075,
    y: 735,
    label: "Actions for review-pr",
    entries: [
      { kind: "item", id: "rename", label: "Rename…", run: () => ran.push("rename") },
      { kind: "item", id: "off", label: "Disabled", disabled: true, run: () => ran.push("off") },
      { kind: "separator" },
      { kind: "item", id: "remove", label: "Remove skill…", danger: true, shortcut: "⌘⌫", run: () => ran.push("remove") },
    ],
    ...overrides,
  });
  let props: { menu: ContextMenuRequest | null; onClose: () => void };
  const show = (menu: ContextMenuRequest | null) => {
    props = { menu, onClose: () => (closed += 1) };
    return render(<ContextMenu {...props} />);
  };
  const menuElement = () => document.querySelector<HTMLElement>(".ws-context-menu");
  const key = (name: string) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true })));
  const focusedLabel = () => document.querySelector(".ws-dropdown-item--focused")?.textContent;

  beforeEach(() => {
    ran = [];
    closed = 0;
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 1080 });
    Object.defineProperty(window, "innerHeight", { configurable: true, value: 740 });
  });

  it("opens 8 px inside the window at the bottom-right corner, labelled by the request", () => {
    show(request());
    const element = menuElement()!;
    expect([element.style.left, element.style.top, element.style.visibility]).toEqual(["856px", "492px", "visible"]);
    expect(element.getAttribute("role")).toBe("menu");
    expect(element.getAttribute("aria-label")).toBe("Actions for review-pr");
    expect(document.querySelector(".ws-dropdown-item--danger")?.textContent).toContain("Remove skill…");
    expect(document.querySelectorAll(".ws-dropdown-sep")).toHaveLength(1);
  });

  it("moves the keyboard focus over the enabled items and wraps; Enter closes, then runs", () => {
    show(request());
    key("ArrowUp");
    expect(focusedLabel()).toContain("Remove skill…");
    key("ArrowDown");
    expect(focusedLabel()).toBe("Rename…");
    key("ArrowDown");
    expect(focusedLabel()).toContain("Remove skill…");
    key("Enter");
    expect([closed, ran]).toEqual([1, ["remove"]]);
  });

  it("runs a clicked item after closing, and ignores a disabled one", () => {
    show(request());
    click(button(document.body, "Disabled"));
    expect([closed, ran]).toEqual([0, []]);
    click(button(document.body, "Rename…"));
    expect([closed, ran]).toEqual([1, ["rename"]]);
  });

  it.each<[string, () => void]>([
    ["an outside press", () => mouseDown(document.body)],
    ["Escape", () => key("Escape")],
    ["the window losing focus", () => act(() => void window.dispatchEvent(new Event("blur")))],
    ["a resize", () => act(() => void window.dispatchEvent(new Event("resize")))],
  ])("closes on %s", (_, trigger) => {
    show(request());
    trigger();
    expect(closed).toBe(1);
  });

  it("stays open on a press inside and cancels right clicks on itself", () => {
    show(request());
    mouseDown(menuElement()!);
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    act(() => void menuElement()!.dispatchEvent(event));
    expect([closed, event.defaultPrevented]).toEqual([0, true]);
  });

  it("listens to nothing while closed", () => {
    show(null);
    key("Escape");
    expect(closed).toBe(0);
    expect(menuElement()).toBeNull();
  });
});

describe("PromptDialog", () => {
  let submitted: string[];
  let closed: number;
  const base = (overrides: Partial<PromptDialogProps> = {}): PromptDialogProps => ({
    open: true,
    title: "New file",
    description: "Add a file to review-pr.",
    label: "File path",
    placeholder: "notes.md",
    initialValue: "docs/",
    submitLabel: "Create",
    busy: false,
    error: null,
    onSubmit: (value) => submitted.push(value),
    onClose: () => (closed += 1),
    ...overrides,
  });
  const field = () => document.querySelector<HTMLInputElement>(".ws-dialog-input")!;
  const submit = () => act(() => void document.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));

  beforeEach(() => {
    submitted = [];
    closed = 0;
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
  });
  afterEach(() => vi.useRealTimers());

  it("takes the initial value and focuses it with the text selected on the next frame", () => {
    render(<PromptDialog {...base()} />);
    expect(field().value).toBe("docs/");
    expect(document.activeElement).not.toBe(field());
    act(() => void vi.advanceTimersToNextFrame());
    expect(document.activeElement).toBe(field());
    expect([field().selectionStart, field().selectionEnd]).toEqual([0, 5]);
    expect(document.querySelector("[role=dialog]")?.getAttribute("aria-labelledby")).toBe(document.querySelector("h2")!.id);
  });

  it("sends the trimmed value and refuses a blank one", () => {
    render(<PromptDialog {...base()} />);
    typeValue(field(), "   ");
    expect(button(document.body, "Create").disabled).toBe(true);
    submit();
    typeValue(field(), "  docs/notes.md ");
    submit();
    expect(submitted).toEqual(["docs/notes.md"]);
  });

  it("closes on Escape in the field and on the backdrop", () => {
    render(<PromptDialog {...base()} />);
    act(() => void field().dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    mouseDown(document.querySelector(".ws-dialog")!);
    expect(closed).toBe(1);
    mouseDown(document.querySelector(".ws-overlay")!);
    expect(closed).toBe(2);
  });

  it("while busy: Working…, nothing sent, nothing closes; the error shows as an alert", () => {
    render(<PromptDialog {...base({ busy: true, error: "A file with that name already exists." })} />);
    expect(button(document.body, "Working…").disabled).toBe(true);
    expect(field().disabled).toBe(true);
    submit();
    act(() => void field().dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    mouseDown(document.querySelector(".ws-overlay")!);
    expect([submitted, closed]).toEqual([[], 0]);
    expect(document.querySelector("[role=alert]")?.textContent).toBe("A file with that name already exists.");
  });

  it("shows nothing while closed", () => {
    render(<PromptDialog {...base({ open: false })} />);
    expect(document.querySelector(".ws-overlay")).toBeNull();
  });
});

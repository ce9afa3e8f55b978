// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { MouseEvent as ReactMouseEvent } from "react";
import { cleanup, personalSkill, render } from "../../test/render";
import { allowsNativeContextMenu, copyToClipboard, useContextMenuActions } from "./useContextMenuActions";
import type { ContextMenuActionsOptions } from "./useContextMenuActions";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("the browser's own menu", () => {
  const page = document.createElement("div");
  page.innerHTML = `
    <div class="cm-content"><span id="in-editor">text</span></div>
    <input id="input" /><textarea id="area"></textarea>
    <div contenteditable="true"><b id="editable">x</b></div>
    <div contenteditable="false"><b id="not-editable">x</b></div>
    <div class="ws-context-menu"><button id="in-menu">Open</button></div>
    <nav><button id="row">alpha</button></nav>`;
  it.each([
    ["in-editor", true],
    ["input", true],
    ["area", true],
    ["editable", true],
    ["in-menu", true],
    ["not-editable", false],
    ["row", false],
  ])("over #%s shows: %s", (id, allowed) => {
    expect(allowsNativeContextMenu(page.querySelector(`#${id}`))).toBe(allowed);
  });

  it("is cancelled on the window while the workspace is mounted, except over editable text", () => {
    function Harness() {
      useContextMenuActions({ run: () => {} } as unknown as ContextMenuActionsOptions);
      return null;
    }
    const rendered = render(<Harness />);
    document.body.append(page);
    const rightClick = (id: string) => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      page.querySelector(`#${id}`)!.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect([rightClick("row"), rightClick("input")]).toEqual([true, false]);
    rendered.unmount();
    expect(rightClick("row")).toBe(false);
    page.remove();
  });
});

describe("Copy path", () => {
  it.each([
    ["a written clipboard shows the toast", () => Promise.resolve(), ["toast", "Copied path"]],
    ["a refused one the sentence", () => Promise.reject(new Error("denied")), ["error", "Could not copy path to clipboard."]],
  ] as const)("%s", async (_name, writeText, expected) => {
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    const seen: string[] = [];
    await copyToClipboard("/skills/alpha", {
      flashSaveFeedback: (text) => seen.push("toast", text),
      setDocError: (text) => seen.push("error", text ?? ""),
    });
    expect(seen).toEqual(expected);
  });
});

describe("opening a menu", () => {
  it("cancels the right click, keeps it from outer rows and labels the menu by its target", () => {
    const seen = { current: null as ReturnType<typeof useContextMenuActions> | null };
    function Harness() {
      seen.current = useContextMenuActions({
        run: () => {},
        snapshot: null,
        signedIn: false,
        isMac: true,
        selectedSkillId: null,
        isEditableGroupSkill: false,
      } as unknown as ContextMenuActionsOptions);
      return null;
    }
    render(<Harness />);
    const event = { clientX: 12, clientY: 34, preventDefault: vi.fn(), stopPropagation: vi.fn() };
    act(() => seen.current!.openFileMenu(personalSkill(), "refs\\notes.md", event as unknown as ReactMouseEvent<HTMLElement>));
    expect(event.preventDefault).toHaveBeenCalled();
    expect(event.stopPropagation).toHaveBeenCalled();
    expect(seen.current!.menu).toMatchObject({ x: 12, y: 34, label: "Actions for refs/notes.md" });
  });
});

describe("the skill menu's publish entry", () => {
  it.each([
    ["names the issuer's host, as the share sheet's tab does", "http://127.0.0.1:48123/", "Publish on 127.0.0.1:48123…"],
    ["names the service's own site without an issuer", null, "Publish on corvane.app…"],
  ])("%s", (_name, issuer, label) => {
    const seen = { current: null as ReturnType<typeof useContextMenuActions> | null };
    function Harness() {
      seen.current = useContextMenuActions({
        run: () => {},
        snapshot: { issuer },
        signedIn: true,
        isMac: false,
        selectedSkillId: null,
        isEditableGroupSkill: false,
      } as unknown as ContextMenuActionsOptions);
      return null;
    }
    render(<Harness />);
    const event = { clientX: 1, clientY: 1, preventDefault: vi.fn(), stopPropagation: vi.fn() };
    act(() => seen.current!.openSkillMenu(personalSkill({ cloudSkillId: "cs-1" }), event as unknown as ReactMouseEvent<HTMLElement>));
    const labels = seen.current!.menu!.entries.flatMap((entry) => (entry.kind === "item" ? [entry.label] : []));
    expect(labels).toContain(label);
  });
});

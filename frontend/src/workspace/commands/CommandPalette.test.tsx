// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { CommandPalette } from "./CommandPalette";
import type { CommandPaletteProps } from "./CommandPalette";
import type { PaletteItem } from "./paletteRanking";
import { catalogue, cleanup, click, mouseDown, personalSkill, render, typeValue } from "../../test/render";

afterEach(cleanup);

const skills = [
  personalSkill({ id: "s1", name: "release-notes", summary: "Notes for each release" }),
  personalSkill({ id: "s2", name: "sync-helper", summary: "Keeps things in step", cloudSkillId: "c2" }),
  personalSkill({ id: "s3", name: "reviewer", managed: "plugin", agents: ["claude"], summary: "Reviews" }),
];

function setup(extra: Partial<CommandPaletteProps> = {}) {
  const order: string[] = [];
  const onSelectSkill = vi.fn((id: string) => order.push(`select ${id}`));
  const onClose = vi.fn(() => order.push("close"));
  const syncNow = vi.fn(() => order.push("sync"));
  const commands: PaletteItem[] = [
    { id: "cmd:sync", label: "Sync now", hint: "Up to date", kind: "command", run: syncNow },
    { id: "cmd:settings", label: "Settings", kind: "command", shortcut: "Ctrl+,", run: () => order.push("settings") },
    { id: "heading:3:Usage", label: "Usage", hint: "Heading 2", kind: "heading", run: () => order.push("heading") },
  ];
  const props: CommandPaletteProps = {
    open: true,
    skills,
    followedGroups: [],
    agents: catalogue,
    commands,
    onSelectSkill,
    onClose,
    ...extra,
  };
  const view = render(<CommandPalette {...props} />);
  const input = () => view.container.querySelector<HTMLInputElement>(".ws-palette-input")!;
  const rows = () =>
    [...view.container.querySelectorAll(".ws-palette-item")].map((row) => ({
      title: row.querySelector(".ws-palette-title")?.textContent,
      end: row.querySelector(".ws-kbd, .ws-palette-kind")?.textContent,
      active: row.classList.contains("ws-palette-item--active"),
    }));
  const key = (name: string) =>
    act(() => {
      input().dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
    });
  return { view, props, input, rows, key, order, onClose, onSelectSkill };
}

describe("CommandPalette", () => {
  it("shows nothing while closed", () => {
    const { view } = setup({ open: false });
    expect(view.container.innerHTML).toBe("");
  });

  it("lists skills, commands and headings with badges, kinds and key hints for an empty query", () => {
    const { view, rows } = setup();
    const dialog = view.container.querySelector(".ws-overlay")!;
    expect(dialog.getAttribute("role")).toBe("dialog");
    expect(dialog.getAttribute("aria-label")).toBe("Command palette");
    expect(view.container.querySelector(".ws-palette-input")!.getAttribute("placeholder")).toBe("Jump to a skill or run a command…");
    expect(rows()).toEqual([
      { title: "release-notes", end: "Local", active: true },
      { title: "sync-helper", end: "Synced", active: false },
      { title: "Settings", end: "Ctrl+,", active: false },
      { title: "Sync now", end: "Action", active: false },
      { title: "Usage", end: "Section", active: false },
      { title: "reviewer", end: "Claude", active: false },
    ]);
  });

  it("ranks as the query is typed and selects the first row again", () => {
    const { input, rows, key } = setup();
    key("ArrowDown");
    typeValue(input(), "sync");
    expect(rows().map((row) => [row.title, row.active])).toEqual([
      ["sync-helper", true],
      ["Sync now", false],
    ]);
  });

  it("moves the selection with wrapping and keeps it inside a shorter list", () => {
    const { input, rows, key } = setup();
    const active = () => rows().findIndex((row) => row.active);
    key("ArrowUp");
    expect(active()).toBe(5);
    key("ArrowDown");
    expect(active()).toBe(0);
    key("ArrowDown");
    key("ArrowDown");
    expect(active()).toBe(2);
    typeValue(input(), "zzz");
    expect(rows()).toEqual([]);
    key("ArrowDown");
    key("Enter");
    expect(input().closest(".ws-palette")!.querySelector(".ws-palette-empty")?.textContent).toBe("No matching skills or commands.");
  });

  it("closes first, then runs the selected row on Enter", () => {
    const { input, key, order } = setup();
    typeValue(input(), "release");
    key("Enter");
    expect(order).toEqual(["close", "select s1"]);
  });

  it("runs a clicked row and selects a pointed one", () => {
    const { view, rows, order } = setup();
    const settings = [...view.container.querySelectorAll(".ws-palette-item")][2];
    act(() => {
      settings.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
    });
    expect(rows()[2].active).toBe(true);
    click(settings);
    expect(order).toEqual(["close", "settings"]);
  });

  it("closes on Escape and on a press on the backdrop, not inside the box", () => {
    const { view, key, onClose } = setup();
    mouseDown(view.container.querySelector(".ws-palette-input")!);
    expect(onClose).not.toHaveBeenCalled();
    mouseDown(view.container.querySelector(".ws-overlay")!);
    expect(onClose).toHaveBeenCalledTimes(1);
    key("Escape");
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("starts empty again each time it opens and focuses the field", async () => {
    const { view, props, input } = setup();
    typeValue(input(), "sync");
    view.rerender(<CommandPalette {...props} open={false} />);
    view.rerender(<CommandPalette {...props} open />);
    expect(input().value).toBe("");
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
    expect(document.activeElement).toBe(input());
  });

  it("shows at most 24 rows for an empty query and 40 for a typed one, drawing those in view and the selected one", () => {
    const many = Array.from({ length: 60 }, (_, i) => personalSkill({ id: `m${i}`, name: `match ${i}` }));
    const { view, input, rows, key } = setup({ skills: many });
    // Rows out of view are left out of the page; each option drawn then carries its place in the whole list.
    const options = () => [...view.container.querySelectorAll("[role=option]")];
    const total = () => Number(options()[0].getAttribute("aria-setsize") ?? options().length);
    expect(total()).toBe(24);
    typeValue(input(), "match");
    expect(total()).toBe(40);
    expect(rows().length).toBeLessThan(40);
    key("ArrowUp");
    const selected = view.container.querySelector(`#${input().getAttribute("aria-activedescendant")}`);
    expect(selected?.getAttribute("aria-selected")).toBe("true");
    expect(selected?.getAttribute("aria-posinset")).toBe("40");
  });
});

// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { DeleteConfirmations, deleteEntryCopy } from "./DeleteConfirmations";
import type { DeleteConfirmationsProps, PendingDeleteEntry } from "./DeleteConfirmations";
import { button, cleanup, click, mouseDown, render } from "../test/render";

afterEach(cleanup);

const skill = { id: "skill-a", name: "alpha" };

function props(overrides: Partial<DeleteConfirmationsProps> = {}): DeleteConfirmationsProps {
  return {
    pendingDeleteEntry: null,
    deletingEntry: false,
    onCancelDeleteEntry: vi.fn(),
    onConfirmDeleteEntry: vi.fn(),
    confirmRemoveOpen: false,
    actionSkill: null,
    removingSkill: false,
    onCancelRemoveSkill: vi.fn(),
    onConfirmRemoveSkill: vi.fn(),
    ...overrides,
  };
}

describe("the delete sentence", () => {
  it.each<[PendingDeleteEntry, string]>([
    [{ kind: "file", path: "notes.md", skill }, "Removes “notes.md” from alpha. A backup copy is kept in local file history."],
    [{ kind: "folder", path: "docs", skill }, "Removes the folder “docs” from alpha. A backup copy is kept in local file history."],
    [{ kind: "folder", path: "docs", fileCount: 0, skill }, "Removes the folder “docs” from alpha. A backup copy is kept in local file history."],
    [{ kind: "folder", path: "docs", fileCount: 1, skill }, "Removes the folder “docs” and its 1 file from alpha. A backup copy is kept in local file history."],
    [{ kind: "folder", path: "docs", fileCount: 3, skill }, "Removes the folder “docs” and its 3 files from alpha. A backup copy is kept in local file history."],
  ])("%o", (entry, copy) => {
    expect(deleteEntryCopy(entry)).toBe(copy);
  });
});

describe("the dialogs", () => {
  it("shows nothing without a pending entry or an open removal", () => {
    const { container } = render(<DeleteConfirmations {...props({ actionSkill: { name: "alpha" } })} />);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    ["file", "Delete file"],
    ["folder", "Delete folder"],
  ] as const)("a %s asks with its own button, and confirms through the callback", (kind, confirm) => {
    const onConfirmDeleteEntry = vi.fn();
    const onCancelDeleteEntry = vi.fn();
    const entry: PendingDeleteEntry = { kind, path: "docs/a.md", fileCount: 2, skill };
    const { container } = render(<DeleteConfirmations {...props({ pendingDeleteEntry: entry, onConfirmDeleteEntry, onCancelDeleteEntry })} />);
    const dialog = container.querySelector('[role="dialog"]')!;
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.getAttribute("aria-label")).toBe("Delete docs/a.md");
    expect(dialog.querySelector(".ws-dialog-title")!.textContent).toBe("Delete “docs/a.md”?");
    expect(button(dialog, confirm).className).toBe("ws-btn-danger");
    click(button(dialog, confirm));
    click(button(dialog, "Cancel"));
    expect(onConfirmDeleteEntry).toHaveBeenCalledTimes(1);
    expect(onCancelDeleteEntry).toHaveBeenCalledTimes(1);
  });

  it("removing a skill names it and moves it to Recently Removed", () => {
    const onConfirmRemoveSkill = vi.fn();
    const { container } = render(
      <DeleteConfirmations {...props({ confirmRemoveOpen: true, actionSkill: { name: "alpha" }, onConfirmRemoveSkill })} />,
    );
    const dialog = container.querySelector('[role="dialog"]')!;
    expect(dialog.getAttribute("aria-label")).toBe("Remove alpha");
    expect(dialog.querySelector(".ws-dialog-title")!.textContent).toBe("Remove “alpha”?");
    expect(dialog.querySelector(".ws-dialog-copy")!.textContent).toBe(
      "Moves this skill and its agent links to Recently Removed. You can restore it later.",
    );
    expect(button(dialog, "Remove skill").className).toBe("ws-btn-primary");
    click(button(dialog, "Remove skill"));
    expect(onConfirmRemoveSkill).toHaveBeenCalledTimes(1);
  });

  it("a press on the backdrop cancels, one inside the dialog does not, and nothing cancels while running", () => {
    const onCancelRemoveSkill = vi.fn();
    const base = { confirmRemoveOpen: true, actionSkill: { name: "alpha" }, onCancelRemoveSkill };
    const view = render(<DeleteConfirmations {...props(base)} />);
    mouseDown(view.container.querySelector(".ws-dialog")!);
    expect(onCancelRemoveSkill).not.toHaveBeenCalled();
    mouseDown(view.container.querySelector(".ws-overlay")!);
    expect(onCancelRemoveSkill).toHaveBeenCalledTimes(1);

    view.rerender(<DeleteConfirmations {...props({ ...base, removingSkill: true })} />);
    mouseDown(view.container.querySelector(".ws-overlay")!);
    expect(onCancelRemoveSkill).toHaveBeenCalledTimes(1);
    const buttons = [...view.container.querySelectorAll("button")];
    expect(buttons.map((b) => [b.textContent, b.disabled])).toEqual([
      ["Cancel", true],
      ["Removing…", true],
    ]);
  });

  it("a running delete says so and holds both buttons", () => {
    const entry: PendingDeleteEntry = { kind: "file", path: "a.md", skill };
    const { container } = render(<DeleteConfirmations {...props({ pendingDeleteEntry: entry, deletingEntry: true })} />);
    expect([...container.querySelectorAll("button")].map((b) => [b.textContent, b.disabled])).toEqual([
      ["Cancel", true],
      ["Deleting…", true],
    ]);
  });
});

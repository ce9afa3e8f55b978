// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { RemovedSkillsPage, removedLine } from "./RemovedSkillsPage";
import type { RemovedSkillsPageProps } from "./RemovedSkillsPage";
import type { RemovedSkill, SkillLocation } from "../shell/libraryTypes";
import { button, cleanup, click, deferred, render, settle } from "../test/render";

afterEach(cleanup);

const item = (removedId: string, name: string, reason?: string): RemovedSkill => ({ removedId, name, removedAt: 1_700_000_000, reason });

/** A bridge whose every call waits for the test. */
function scriptedBridge() {
  const lists: ReturnType<typeof deferred<{ items: RemovedSkill[] }>>[] = [];
  const restores: { removedId: string; reply: ReturnType<typeof deferred<SkillLocation>> }[] = [];
  const bridge: RemovedSkillsPageProps["bridge"] = {
    listRemovedSkills: () => {
      const call = deferred<{ items: RemovedSkill[] }>();
      lists.push(call);
      return call.promise;
    },
    restoreRemovedSkill: (removedId: string) => {
      const reply = deferred<SkillLocation>();
      restores.push({ removedId, reply });
      return reply.promise;
    },
  };
  return { bridge, lists, restores };
}

const rowTexts = (container: HTMLElement) =>
  [...container.querySelectorAll(".ws-pref-row")].map((row) => row.textContent);

describe("the removed line", () => {
  const date = () => "DATE";
  it.each([
    [undefined, "Removed DATE"],
    ["manual", "Removed DATE"],
    ["", "Removed DATE"],
    ["agent_folder_missing", "Removed DATE · agent folder missing"],
  ])("reason %s", (reason, line) => {
    expect(removedLine(item("r", "x", reason), date)).toBe(line);
  });

  it("reads removedAt as Unix seconds", () => {
    const seen: Date[] = [];
    removedLine(item("r", "x"), (day) => {
      seen.push(day);
      return "";
    });
    expect(seen[0].getTime()).toBe(1_700_000_000_000);
  });
});

describe("RemovedSkillsPage", () => {
  it("loads, then lists the items in the reply's order", async () => {
    const { bridge, lists } = scriptedBridge();
    const { container } = render(<RemovedSkillsPage bridge={bridge} onRestored={vi.fn()} />);
    expect(container.querySelector(".ws-page-title")!.textContent).toBe("Recently removed");
    expect(rowTexts(container)).toEqual(["Loading…Checking recently removed skills on this computer."]);
    lists[0].resolve({ items: [item("r2", "zeta"), item("r1", "alpha", "sync_conflict")] });
    await settle();
    expect([...container.querySelectorAll(".ws-pref-info strong")].map((name) => name.textContent)).toEqual(["zeta", "alpha"]);
    expect(container.querySelectorAll(".ws-pref-row")[1].textContent).toMatch(/ · sync conflictRestore$/);
  });

  it("says when nothing was removed, also for a reply without items", async () => {
    const { bridge, lists } = scriptedBridge();
    const { container } = render(<RemovedSkillsPage bridge={bridge} onRestored={vi.fn()} />);
    lists[0].resolve({} as { items: RemovedSkill[] });
    await settle();
    expect(rowTexts(container)).toEqual([
      "Nothing in Recently removedSkills you remove from this computer appear here so you can restore them.",
    ]);
  });

  it("shows a failed load in its error line", async () => {
    const { bridge, lists } = scriptedBridge();
    const { container } = render(<RemovedSkillsPage bridge={bridge} onRestored={vi.fn()} />);
    lists[0].reject("Corvane couldn't reach the sync engine.");
    await settle();
    expect(container.querySelector('[role="alert"]')!.textContent).toBe("Corvane couldn't reach the sync engine.");
    expect(rowTexts(container)[0]).toMatch(/^Nothing in Recently removed/);
  });

  it("restores one item at a time, drops it and reports the new skill", async () => {
    const { bridge, lists, restores } = scriptedBridge();
    const onRestored = vi.fn();
    const { container } = render(<RemovedSkillsPage bridge={bridge} onRestored={onRestored} />);
    lists[0].resolve({ items: [item("r1", "alpha"), item("r2", "beta")] });
    await settle();
    const [first, second] = [...container.querySelectorAll<HTMLButtonElement>(".ws-pref-row button")];
    click(first);
    expect(first.textContent).toBe("Restoring…");
    expect(first.disabled).toBe(true);
    click(second);
    expect(restores.map((call) => call.removedId)).toEqual(["r1"]);
    restores[0].reply.resolve({ id: "skill-alpha", folder: "/skills/alpha" });
    await settle();
    expect([...container.querySelectorAll(".ws-pref-info strong")].map((name) => name.textContent)).toEqual(["beta"]);
    expect(onRestored).toHaveBeenCalledWith("skill-alpha");
    click(button(container, "Restore"));
    expect(restores.map((call) => call.removedId)).toEqual(["r1", "r2"]);
  });

  it("a failed restore keeps the list and shows the failure", async () => {
    const { bridge, lists, restores } = scriptedBridge();
    const onRestored = vi.fn();
    const { container } = render(<RemovedSkillsPage bridge={bridge} onRestored={onRestored} />);
    lists[0].resolve({ items: [item("r1", "alpha")] });
    await settle();
    click(button(container, "Restore"));
    restores[0].reply.reject(new Error("That skill's folder is in use."));
    await settle();
    expect(container.querySelector('[role="alert"]')!.textContent).toBe("That skill's folder is in use.");
    expect(button(container, "Restore").disabled).toBe(false);
    expect(onRestored).not.toHaveBeenCalled();
  });
});

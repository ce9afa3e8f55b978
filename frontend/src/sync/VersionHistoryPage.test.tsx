// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { button, cleanup, click, deferred, render, settle } from "../test/render";
import { VersionHistoryPage } from "./VersionHistoryPage";
import type { GroupHistoryContext, HistoryBridge, VersionHistoryPageProps } from "./VersionHistoryPage";

afterEach(cleanup);

type Handlers = { [K in keyof HistoryBridge]?: (...args: Parameters<HistoryBridge[K]>) => unknown };

/** A bridge that answers from a script (a value, a promise the test settles, or a throw) and logs every call. */
function scriptedBridge(overrides: Handlers = {}) {
  const calls: string[] = [];
  const handlers: Handlers = {
    listSkillRevisions: () => ({ revisions: [] }),
    listSyncHistory: () => ({
      revisions: [
        { revisionId: "c1", createdAt: 1_700_000_000, deviceName: "This laptop" },
        { revisionId: "c2", createdAt: 1_699_990_000, deviceName: "Studio" },
        { revisionId: "c3", createdAt: 1_699_980_000, deviceName: "Old box" },
      ],
    }),
    compareSyncRevision: () => ({ changes: [{ path: "SKILL.md", change: "changed" }] }),
    readSyncRevisionManifest: () => ({ files: [{ path: "SKILL.md", size: 10 }] }),
    readSyncRevision: (_skill, revisionId, path) => textFile(path ?? "SKILL.md", `# Skill\nthen ${revisionId}\n`),
    readSkill: () => ({ text: "# Skill\nnow\n" }),
    readSkillFile: (_id, path) => textFile(path, "now file\n"),
    removeSyncRevision: () => undefined,
    restoreSyncRevision: () => ({}),
    ...overrides,
  };
  const bridge = new Proxy({} as HistoryBridge, {
    get: (_target, name: string) =>
      (...args: unknown[]) => {
        calls.push([name, ...args.filter((arg) => typeof arg === "string")].join(" "));
        const handler = (handlers as Record<string, ((...a: unknown[]) => unknown) | undefined>)[name];
        if (!handler) return Promise.reject(new Error(`unscripted ${name}`));
        return Promise.resolve().then(() => handler(...args));
      },
  });
  return { bridge, calls };
}

const textFile = (path: string, text: string, complete = true) => ({
  path,
  size: text.length,
  offset: 0,
  length: text.length,
  complete,
  executable: false,
  sha256: "",
  text,
});

async function flush() {
  for (let round = 0; round < 6; round += 1) await settle();
}

function mount(bridge: HistoryBridge, props: Partial<VersionHistoryPageProps> = {}) {
  const events: string[] = [];
  const element = (extra: Partial<VersionHistoryPageProps>) => (
    <VersionHistoryPage
      skillId="skill-1"
      cloudSkillId="cloud-1"
      group={null}
      skillName="review-pr"
      currentSkillMdText=""
      readOnly={false}
      bridge={bridge}
      onLoadIntoEditor={(text, path) => events.push(`load ${path} ${JSON.stringify(text)}`)}
      onRestored={(source) => events.push(`restored ${source}`)}
      onBack={() => events.push("back")}
      now={() => 1_700_000_100_000}
      locale="en-US"
      {...props}
      {...extra}
    />
  );
  const rendered = render(element({}));
  return { ...rendered, events, update: (extra: Partial<VersionHistoryPageProps>) => rendered.rerender(element(extra)) };
}

const railRow = (container: HTMLElement, text: string) => {
  const row = [...container.querySelectorAll<HTMLButtonElement>(".sv-rail-row")].find((node) => node.textContent?.includes(text));
  if (!row) throw new Error(`no row ${text}`);
  return row;
};
const removedLines = (container: HTMLElement) => [...container.querySelectorAll(".sv-diff-row--removed .sv-diff-text")].map((node) => node.textContent);
const actionNames = (container: HTMLElement) => [...container.querySelectorAll(".sv-version-actions > button, .sv-version-actions .sv-menu-anchor > button")].map((node) => node.getAttribute("aria-label") ?? node.textContent);

describe("VersionHistoryPage", () => {
  it("selects the newest version that is not current and shows its diff against the current copy", async () => {
    const { bridge, calls } = scriptedBridge();
    const { container } = mount(bridge);
    expect(container.textContent).toContain("Loading saved versions…");
    await flush();
    expect(container.querySelector("[aria-label='Version history for review-pr']")).not.toBeNull();
    expect(railRow(container, "Studio").getAttribute("aria-current")).toBe("true");
    expect(railRow(container, "This laptop").textContent).toContain("Current");
    expect(calls).toContain("compareSyncRevision cloud-1 c2 local");
    expect(removedLines(container)).toEqual(["then c2"]);
    expect(container.querySelector(".sv-diff-stats")?.textContent).toBe("+1  \u22121");
  });

  it("never shows a stale pair when replies come back out of order", async () => {
    const compares = { c2: deferred<unknown>(), c3: deferred<unknown>() };
    const reads = { c2: deferred<unknown>(), c3: deferred<unknown>() };
    const { bridge } = scriptedBridge({
      compareSyncRevision: (_skill, from) => compares[from as "c2" | "c3"].promise,
      readSyncRevision: (_skill, revisionId) => reads[revisionId as "c2" | "c3"].promise,
    });
    const { container } = mount(bridge);
    await flush();
    expect(container.textContent).toContain("Comparing files with your current copy…");

    // c2's compare is still out when c3 is chosen; c3's compare and read come back first.
    click(railRow(container, "Old box"));
    compares.c3.resolve({ changes: [{ path: "SKILL.md", change: "changed" }] });
    await flush();
    reads.c3.resolve(textFile("SKILL.md", "# Skill\nthen c3\n"));
    await flush();
    expect(removedLines(container)).toEqual(["then c3"]);

    compares.c2.resolve({ changes: [{ path: "other.md", change: "added" }] });
    reads.c2.resolve(textFile("SKILL.md", "# Skill\nthen c2\n"));
    await flush();
    expect(removedLines(container)).toEqual(["then c3"]);
    expect(container.querySelector(".sv-file-bar")?.textContent).toBe("SKILL.mdChanged");
  });

  it("drops a read of the previous version that ends after the next one was chosen", async () => {
    const reads = { c2: deferred<unknown>(), c3: deferred<unknown>() };
    const { bridge } = scriptedBridge({ readSyncRevision: (_skill, revisionId) => reads[revisionId as "c2" | "c3"].promise });
    const { container } = mount(bridge);
    await flush();
    click(railRow(container, "Old box"));
    await flush();
    reads.c2.resolve(textFile("SKILL.md", "# Skill\nthen c2\n"));
    await flush();
    expect(container.textContent).toContain("Reading SKILL.md…");
    expect(removedLines(container)).toEqual([]);
    reads.c3.resolve(textFile("SKILL.md", "# Skill\nthen c3\n"));
    await flush();
    expect(removedLines(container)).toEqual(["then c3"]);
  });

  it("shows a failed compare in the error bar and never the match banner", async () => {
    const { bridge } = scriptedBridge({
      compareSyncRevision: () => {
        throw new Error("Corvane couldn't reach the sync engine.");
      },
    });
    const { container } = mount(bridge);
    await flush();
    expect(container.querySelector("[role=alert]")?.textContent).toContain("Corvane couldn't reach the sync engine.");
    expect(container.textContent).not.toContain("This version matches your current copy on this computer.");
    click(button(container, "Dismiss"));
    expect(container.querySelector("[role=alert]")).toBeNull();
  });

  it("shows the match banner when a version has no changed file", async () => {
    const { bridge } = scriptedBridge({ compareSyncRevision: () => ({ changes: [] }) });
    const { container } = mount(bridge);
    await flush();
    expect(container.textContent).toContain("This version matches your current copy on this computer.");
    expect(container.querySelector(".sv-file-bar")?.textContent).toBe("SKILL.md");
  });

  it("keeps the other lists when one fails, with its sentence in the error bar", async () => {
    const { bridge } = scriptedBridge({
      listSkillRevisions: () => Promise.reject("Could not read saved copies."),
    });
    const { container } = mount(bridge);
    await flush();
    expect(container.querySelector("[role=alert]")?.textContent).toContain("Could not read saved copies.");
    expect(container.querySelectorAll(".sv-rail-row")).toHaveLength(3);
  });

  it("says there are no versions and shows no rail", async () => {
    const { bridge } = scriptedBridge({ listSyncHistory: () => ({ revisions: [] }) });
    const { container } = mount(bridge);
    await flush();
    expect(container.textContent).toContain("No earlier versions yet.");
    expect(container.querySelector("[aria-label='Saved versions']")).toBeNull();
  });

  it.each<[string, Partial<VersionHistoryPageProps>, Handlers, string | null, string[]]>([
    ["a synced version that is not current", {}, {}, null, ["Restore version…", "Version actions"]],
    ["the current synced version (loading only)", {}, {}, "This laptop", ["Version actions"]],
    ["a read-only page", { readOnly: true }, {}, null, ["Version actions"]],
    ["a single synced version (loading only)", {}, { listSyncHistory: () => ({ revisions: [{ revisionId: "only" }] }) }, null, ["Version actions"]],
    ["a single synced version on a read-only page", { readOnly: true }, { listSyncHistory: () => ({ revisions: [{ revisionId: "only" }] }) }, null, []],
  ])("offers the right actions for %s", async (_name, props, handlers, pick, names) => {
    const { bridge } = scriptedBridge(handlers);
    const { container } = mount(bridge, props);
    await flush();
    if (pick) click(railRow(container, pick));
    await flush();
    expect(actionNames(container)).toEqual(names);
  });

  it("offers a read-only page's removal but not its loading", async () => {
    const { bridge } = scriptedBridge();
    const { container } = mount(bridge, { readOnly: true });
    await flush();
    click(button(container, "Version actions"));
    expect([...container.querySelectorAll("[role=menuitem]")].map((node) => node.textContent)).toEqual(["Remove version for good…"]);
  });

  const group: GroupHistoryContext = {
    groupId: "g",
    skillId: "gs",
    filePath: "SKILL.md",
    canEdit: false,
    expectedRevisionId: null,
    expectedVisibility: null,
  };
  const groupHandlers: Handlers = {
    listGroupSkillHistory: () => ({
      revisions: [
        { revisionId: "g1", createdAt: 1_700_000_000, editor: { displayName: "Ada" } },
        { revisionId: "g2", createdAt: 1_699_000_000, editor: { displayName: "Bo" } },
        { revisionId: "g3", createdAt: 1_698_000_000 },
      ],
    }),
    compareGroupSkillRevision: () => ({ changes: [{ path: "run.sh", change: "mode" }] }),
    readGroupSkillRevisionManifest: () => ({ files: [{ path: "SKILL.md", size: 5 }, { path: "run.sh", size: 8 }] }),
    readGroupSkillRevision: (_g, _s, _r, path) => ({ ...textFile(path ?? "", "now file\n"), binary: false, revision: "g2" }),
    restoreGroupSkillRevision: () => ({}),
    removeGroupSkillRevision: () => undefined,
  };

  it("asks a group skill for group versions and local saves only, and offers nothing without canEdit", async () => {
    const { bridge, calls } = scriptedBridge(groupHandlers);
    const { container } = mount(bridge, { group, readOnly: true });
    await flush();
    expect(calls.some((call) => call.startsWith("listSyncHistory"))).toBe(false);
    expect(railRow(container, "Bo").getAttribute("aria-current")).toBe("true");
    expect(actionNames(container)).toEqual([]);
    expect(container.querySelector(".sv-file-bar")?.textContent).toBe("run.sh+x");
    expect(container.textContent).toContain("File contents are identical; only the executable (+x) permission changed.");
    click(button(container, "All files (2)"));
    expect(container.querySelector(".sv-file-bar")?.textContent).toBe("SKILL.mdrun.sh+x");
  });

  it("restores a group version with the context's expectations when the group allows editing", async () => {
    const { bridge, calls } = scriptedBridge(groupHandlers);
    const { container, events } = mount(bridge, { group: { ...group, canEdit: true, expectedRevisionId: "g1" } });
    await flush();
    click(button(container, "Restore version…"));
    click(button(container, "Restore for group"));
    await flush();
    expect(calls).toContain("restoreGroupSkillRevision");
    expect(events).toEqual(["restored group", "back"]);
  });

  it("removes a synced version and selects the first remaining one of the same list", async () => {
    const { bridge, calls } = scriptedBridge({
      listSkillRevisions: () => ({ revisions: [{ revisionId: "l1", savedAt: 1_699_999_000, bytes: 12 }] }),
    });
    const { container } = mount(bridge);
    await flush();
    click(button(container, "Version actions"));
    click(button(container, "Remove version for good…"));
    expect(container.textContent).toContain("Remove this version permanently? It cannot be undone.");
    click(button(container, "Remove for good"));
    await flush();
    expect(calls).toContain("removeSyncRevision cloud-1 c2");
    expect(container.querySelectorAll(".sv-rail-row")).toHaveLength(3);
    expect(railRow(container, "This laptop").getAttribute("aria-current")).toBe("true");
    expect(container.querySelector(".sv-menu")).toBeNull();
  });

  it("shows a failed restore in the error bar and stays", async () => {
    const { bridge } = scriptedBridge({ restoreSyncRevision: () => Promise.reject("Sync is paused. Resume sync to continue.") });
    const { container, events } = mount(bridge);
    await flush();
    click(button(container, "Restore version…"));
    click(button(container, "Restore version"));
    await flush();
    expect(container.querySelector("[role=alert]")?.textContent).toContain("Sync is paused. Resume sync to continue.");
    expect(events).toEqual([]);
  });

  it("loads a local save into the editor, compared with the editor's unsaved text", async () => {
    const { bridge, calls } = scriptedBridge({
      listSyncHistory: () => ({ revisions: [] }),
      listSkillRevisions: () => ({ revisions: [{ revisionId: "l1", savedAt: 1_699_999_000, bytes: 12 }] }),
      readSkillRevision: () => ({ text: "# Skill\nsaved\n" }),
    });
    const { container, events } = mount(bridge, { currentSkillMdText: "# Skill\ndraft\n" });
    await flush();
    expect(calls.some((call) => call.startsWith("readSkill "))).toBe(false);
    expect([...container.querySelectorAll(".sv-diff-row--added .sv-diff-text")].map((node) => node.textContent)).toEqual(["draft"]);
    click(button(container, "Load into editor"));
    expect(events).toEqual(['load SKILL.md "# Skill\\nsaved\\n"', "back"]);
  });

  it("shows the copies kept of the skill's other files: a saved one loads into the editor, a deleted one comes back", async () => {
    const saved: unknown[] = [];
    const { bridge } = scriptedBridge({
      listSyncHistory: () => ({ revisions: [] }),
      listSkillRevisions: () => ({
        revisions: [
          { revisionId: "l2", savedAt: 1_699_999_500, bytes: 9, path: "notes.md", removed: true },
          { revisionId: "l1", savedAt: 1_699_999_000, bytes: 8, path: "references/a.md" },
        ],
      }),
      readSkillRevision: (_id, revisionId) =>
        revisionId === "l2" ? { path: "notes.md", removed: true, size: 9, text: "gone now\n" } : { path: "references/a.md", size: 8, text: "earlier\n" },
      saveSkillFile: (request) => {
        saved.push(request);
        return { path: request.path, revision: "r" };
      },
    });
    const { container, events } = mount(bridge, { onFileRestored: (path) => events.push(`restored file ${path}`) });
    await flush();
    expect(railRow(container, "notes.md (deleted)")).toBeTruthy();
    expect(actionNames(container)).toEqual(["Restore file"]);
    click(button(container, "Restore file"));
    await flush();
    expect(saved).toEqual([{ id: "skill-1", path: "notes.md", expectedRevision: null, text: "gone now\n" }]);
    expect(events).toEqual(["restored file notes.md", "back"]);

    click(railRow(container, "references/a.md"));
    await flush();
    expect(removedLines(container)).toEqual(["earlier"]);
    click(button(container, "Load into editor"));
    expect(events.slice(2)).toEqual(['load references/a.md "earlier\\n"', "back"]);
  });

  it("loads a synced file from the menu, but offers no loading of a file read only in part", async () => {
    const { bridge } = scriptedBridge();
    const { container, events } = mount(bridge);
    await flush();
    click(button(container, "Version actions"));
    click(button(container, "Load SKILL.md into editor"));
    expect(events).toEqual(['load SKILL.md "# Skill\\nthen c2\\n"', "back"]);

    const partial = scriptedBridge({
      readSyncRevision: (_s, _r, path) => textFile(path ?? "", "# Skill\nthen", false),
    });
    cleanup();
    const second = mount(partial.bridge);
    await flush();
    expect(second.container.textContent).toContain("Only part of this file could be read");
    expect(second.container.querySelector(".sv-diff")).toBeNull();
    click(button(second.container, "Version actions"));
    expect([...second.container.querySelectorAll("[role=menuitem]")].map((node) => node.textContent)).toEqual(["Remove version for good…"]);
  });

  it("moves through the versions with the arrow keys", async () => {
    const { bridge } = scriptedBridge();
    const { container } = mount(bridge);
    await flush();
    const rail = container.querySelector("[aria-label='Saved versions']")!;
    const press = (key: string) =>
      act(() => {
        rail.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
      });
    press("ArrowDown");
    expect(railRow(container, "Old box").getAttribute("aria-current")).toBe("true");
    press("ArrowDown");
    expect(railRow(container, "Old box").getAttribute("aria-current")).toBe("true");
    press("ArrowUp");
    press("ArrowUp");
    press("ArrowUp");
    expect(railRow(container, "This laptop").getAttribute("aria-current")).toBe("true");
  });

  it("shows image cards from data addresses and binary files by their sizes", async () => {
    const { bridge } = scriptedBridge({
      compareSyncRevision: () => ({
        changes: [
          { path: "logo.svg", change: "changed" },
          { path: "font.woff2", change: "added" },
        ],
      }),
      readSyncRevision: (_s, _r, path) => textFile(path ?? "", "<svg xmlns='http://www.w3.org/2000/svg'/>"),
      readSkillFile: (_id, path) =>
        path === "font.woff2"
          ? { path, size: 2048, offset: 0, length: 2048, complete: true, executable: false, sha256: "", base64: "AAAA" }
          : textFile(path, "<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>"),
    });
    const { container } = mount(bridge);
    await flush();
    expect(container.textContent).toContain("Binary file (WOFF2) · text diff is not shown for binary assets.");
    expect(container.querySelector(".sv-binary-rows")?.textContent).toBe("Selected versionNot presentCurrent copy2.0 KB");
    click([...container.querySelectorAll<HTMLButtonElement>("[role=tab]")].find((tab) => tab.textContent?.includes("logo.svg"))!);
    await flush();
    const images = [...container.querySelectorAll("img")];
    expect(images.map((image) => image.getAttribute("alt"))).toEqual(["logo.svg in selected version", "logo.svg in current copy"]);
    expect(images.every((image) => image.getAttribute("src")!.startsWith("data:image/svg+xml;charset=utf-8,"))).toBe(true);
    expect(container.querySelector("svg")).toBeNull();
    expect(container.textContent).toContain("Then (2h ago)");
  });
});

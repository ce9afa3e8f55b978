// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DragDropEvent } from "../shell/appTypes";
import type { Bridge } from "../shell/bridgeTypes";
import type { DroppedPaths } from "../shell/syncTypes";
import type { LibrarySkill } from "../shell/snapshot";
import { render } from "../test/render";
import { groupDropLimit, personalDropLimit } from "./dropFiles";
import { fileDropMissedText, filesBesideFolderText, useDropImport } from "./useDropImport";
import type { DropHover, DropImportOptions, FolderDrop } from "./useDropImport";

const personal: LibrarySkill = { id: "skill-a", name: "Alpha" };
const group: LibrarySkill = { id: "skill-g", name: "Shared", source: { kind: "group", groupId: "grp" } };

/**
 * The page the drags pass over, laid out in CSS pixels: a group header at
 * y 0–99, a skill row at 100–199 (a folder of it at 200–299), a group skill
 * row at 300–399, plain space below.
 */
function page() {
  document.body.innerHTML = `
    <div data-drop-group-id="grp"><span id="header">Team</span></div>
    <div data-drop-skill-id="skill-a" data-drop-folder-prefix="" data-drop-key="skill:skill-a"><span id="row">Alpha</span></div>
    <div data-drop-skill-id="skill-a" data-drop-folder-prefix="docs/" data-drop-key="folder:skill-a:docs"><span id="folder">docs</span></div>
    <div data-drop-skill-id="skill-g" data-drop-folder-prefix="" data-drop-key="skill:skill-g"><span id="grouprow">Shared</span></div>
    <div id="empty"></div>`;
  const at = (id: string) => document.getElementById(id);
  document.elementFromPoint = (_x: number, y: number) =>
    y < 100 ? at("header") : y < 200 ? at("row") : y < 300 ? at("folder") : y < 400 ? at("grouprow") : at("empty");
}

/** A bridge that plays the host's drag events and answers from a table of paths. */
function scriptedHost(kinds: Record<string, "folder" | "file" | "missing">) {
  let listener: ((event: DragDropEvent) => void) | null = null;
  const reads: Array<[string, number]> = [];
  const pending: Array<() => void> = [];
  let holdClassification = false;
  const classify = (paths: string[]): DroppedPaths => ({
    folders: paths.filter((path) => kinds[path] === "folder"),
    files: paths.filter((path) => kinds[path] === "file"),
  });
  const bridge = {
    async onDragDrop(callback: (event: DragDropEvent) => void) {
      listener = callback;
      return () => {
        listener = null;
      };
    },
    classifyDroppedPaths(paths: string[]) {
      if (!holdClassification) return Promise.resolve(classify(paths));
      return new Promise<DroppedPaths>((resolve) => pending.push(() => resolve(classify(paths))));
    },
    async readDroppedLocalFile(path: string, maxBytes: number) {
      reads.push([path, maxBytes]);
      if (path.includes("unreadable")) throw new Error(`Could not read ${path}.`);
      return { name: path.split("/").pop(), size: 1, bytes: [120] };
    },
  } as unknown as Bridge;
  return {
    bridge,
    reads,
    hold() {
      holdClassification = true;
    },
    async release() {
      await act(async () => pending.splice(0).forEach((resolve) => resolve()));
    },
    async send(event: DragDropEvent) {
      await act(async () => listener?.(event));
    },
    get subscribed() {
      return listener !== null;
    },
  };
}

function mount(bridge: Bridge) {
  const seen = { hover: null as DropHover | null, folders: [] as FolderDrop[], files: [] as string[], errors: [] as string[] };
  const options: DropImportOptions = {
    bridge,
    getSkills: () => [personal, group],
    onDropFolders: (drop) => void seen.folders.push(drop),
    onDropFiles: (skill, files, prefix, refusals) =>
      void seen.files.push(`${skill.id} ${prefix}[${files.map((file) => file.name).join(",")}]${refusals.map((text) => ` (${text})`).join("")}`),
    onFileError: (text) => void seen.errors.push(text),
  };
  function Probe() {
    seen.hover = useDropImport(options);
    return null;
  }
  const rendered = render(<Probe />);
  return { seen, rendered };
}

const at = (y: number, x = 10) => ({ x, y });

describe("following a drag over the workspace", () => {
  beforeEach(() => {
    page();
    vi.stubGlobal("devicePixelRatio", 1);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    document.body.innerHTML = "";
  });

  it("imports the folder and ignores the file when both are dropped", async () => {
    const host = scriptedHost({ "/d/folder": "folder", "/d/a.md": "file" });
    const { seen } = mount(host.bridge);
    await host.send({ type: "enter", paths: ["/d/folder", "/d/a.md"], position: at(150) });
    expect(seen.hover).toEqual({ folderDragVeil: true, dropHoverGroupId: null, nativeFileDropKey: null });
    await host.send({ type: "over", position: at(50) });
    expect(seen.hover).toEqual({ folderDragVeil: false, dropHoverGroupId: "grp", nativeFileDropKey: null });
    await host.send({ type: "drop", paths: ["/d/folder", "/d/a.md"], position: at(150) });
    expect(seen.folders).toEqual([{ paths: ["/d/folder"], groupId: null, seq: 1 }]);
    expect(seen.files).toEqual([]);
    expect(host.reads).toEqual([]);
    expect(seen.errors).toEqual([filesBesideFolderText(1)]);
    expect(seen.hover).toEqual({ folderDragVeil: false, dropHoverGroupId: null, nativeFileDropKey: null });

    await host.send({ type: "drop", paths: ["/d/folder"], position: at(50) });
    expect(seen.folders[1]).toEqual({ paths: ["/d/folder"], groupId: "grp", seq: 2 });
  });

  it("highlights rows that take files and drops nothing on a group header", async () => {
    const host = scriptedHost({ "/d/a.md": "file" });
    const { seen } = mount(host.bridge);
    await host.send({ type: "enter", paths: ["/d/a.md"], position: at(50) });
    expect(seen.hover).toEqual({ folderDragVeil: false, dropHoverGroupId: null, nativeFileDropKey: null });
    await host.send({ type: "over", position: at(250) });
    expect(seen.hover?.nativeFileDropKey).toBe("folder:skill-a:docs");
    await host.send({ type: "over", position: at(500) });
    expect(seen.hover?.nativeFileDropKey).toBeNull();
    await host.send({ type: "drop", paths: ["/d/a.md"], position: at(50) });
    expect(seen.files).toEqual([]);
    expect(seen.folders).toEqual([]);
    expect(host.reads).toEqual([]);
  });

  it.each<[string, number]>([
    ["a group header", 50],
    ["no row at all", 500],
  ])("says where files go when they are dropped on %s", async (_where, y) => {
    const host = scriptedHost({ "/d/a.md": "file" });
    const { seen } = mount(host.bridge);
    await host.send({ type: "enter", paths: ["/d/a.md"], position: at(y) });
    await host.send({ type: "drop", paths: ["/d/a.md"], position: at(y) });
    expect(seen.errors).toEqual([fileDropMissedText]);
    expect(seen.files).toEqual([]);
    expect(host.reads).toEqual([]);
  });

  it("reads dropped files with the skill's limit and hands on the rest with every refusal", async () => {
    const host = scriptedHost({ "/d/a.md": "file", "/d/unreadable.md": "file", "/d/b.md": "file", "/d/unreadable2.md": "file" });
    const { seen } = mount(host.bridge);
    await host.send({ type: "drop", paths: ["/d/a.md", "/d/unreadable.md", "/d/b.md", "/d/unreadable2.md"], position: at(250) });
    expect(host.reads).toEqual([
      ["/d/a.md", personalDropLimit],
      ["/d/unreadable.md", personalDropLimit],
      ["/d/b.md", personalDropLimit],
      ["/d/unreadable2.md", personalDropLimit],
    ]);
    expect(seen.errors).toEqual([]);
    expect(seen.files).toEqual(["skill-a docs/[a.md,b.md] (Could not read /d/unreadable.md.) (Could not read /d/unreadable2.md.)"]);

    // Nothing readable: the refusals alone, as one text.
    await host.send({ type: "drop", paths: ["/d/unreadable.md", "/d/unreadable2.md"], position: at(150) });
    expect(seen.errors).toEqual(["Could not read /d/unreadable.md. Could not read /d/unreadable2.md."]);
    expect(seen.files).toHaveLength(1);

    await host.send({ type: "drop", paths: ["/d/a.md"], position: at(350) });
    expect(host.reads.at(-1)).toEqual(["/d/a.md", groupDropLimit]);
  });

  it.each([
    ["scales positions by the device-pixel ratio", 2, at(300, 10), "skill:skill-a"],
    ["takes a position outside the scaled window as given", 2, at(150, 100_000), "skill:skill-a"],
    ["falls back to a ratio of 1", 0, at(150), "skill:skill-a"],
  ] as const)("%s", async (_name, ratio, position, key) => {
    vi.stubGlobal("devicePixelRatio", ratio);
    const host = scriptedHost({ "/d/a.md": "file" });
    const { seen } = mount(host.bridge);
    await host.send({ type: "enter", paths: ["/d/a.md"], position });
    expect(seen.hover?.nativeFileDropKey).toBe(key);
  });

  it("forgets the drag at leave, and a late answer for a left drag changes nothing", async () => {
    const host = scriptedHost({ "/d/folder": "folder" });
    const { seen } = mount(host.bridge);
    await host.send({ type: "enter", paths: ["/d/folder"], position: at(150) });
    await host.send({ type: "leave" });
    expect(seen.hover).toEqual({ folderDragVeil: false, dropHoverGroupId: null, nativeFileDropKey: null });
    await host.send({ type: "over", position: at(150) });
    expect(seen.hover?.folderDragVeil).toBe(false);

    host.hold();
    await host.send({ type: "enter", paths: ["/d/folder"], position: at(150) });
    await host.send({ type: "leave" });
    await host.release();
    expect(seen.hover?.folderDragVeil).toBe(false);
  });

  it("stops listening when unmounted", async () => {
    const host = scriptedHost({});
    const { rendered } = mount(host.bridge);
    await act(async () => undefined);
    expect(host.subscribed).toBe(true);
    rendered.unmount();
    expect(host.subscribed).toBe(false);
  });
});

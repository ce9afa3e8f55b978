import { describe, expect, it } from "vitest";
import {
  compareFileList,
  defaultVersion,
  fileChangeTag,
  fileChangeTitle,
  fileCompareKind,
  formatByteSize,
  imageDataUrl,
  mergeVersionLists,
  stepSelection,
  versionAge,
  versionTimestampMs,
} from "./versionHistory";
import type { VersionDocument } from "./versionHistory";

describe("versionTimestampMs", () => {
  it.each<[unknown, number | null]>([
    [1_700_000_000, 1_700_000_000_000],
    [1_700_000_000_000, 1_700_000_000_000],
    [99_999_999_999, 99_999_999_999_000],
    [0, null],
    [-5, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    ["1700000000", null],
    [undefined, null],
  ])("%s → %s", (value, expected) => {
    expect(versionTimestampMs(value)).toBe(expected);
  });
});

describe("versionAge", () => {
  const now = Date.UTC(2026, 11, 16, 12, 0, 0);
  it.each<[number, string]>([
    [0, "Just now"],
    [59, "Just now"],
    [90, "1m ago"],
    [59 * 60 + 59, "59m ago"],
    [3600, "1h ago"],
    [23 * 3600, "23h ago"],
    [13 * 86_400, "13d ago"],
    [20 * 86_400, "Nov 26"],
    [-30, "Just now"],
  ])("%d seconds ago reads %s", (seconds, text) => {
    expect(versionAge(now - seconds * 1000, now, "en-US")).toBe(text);
  });
});

describe("formatByteSize", () => {
  it.each<[unknown, string]>([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [1_048_576, "1.00 MB"],
    [-1, "0 B"],
    [Number.NaN, "0 B"],
    [null, "0 B"],
  ])("%s → %s", (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text);
  });
});

describe("mergeVersionLists and defaultVersion", () => {
  const merged = mergeVersionLists(
    [
      { revisionId: "g1", createdAt: 1_700_000_000, editor: { displayName: "Ada" }, deviceName: "Laptop" },
      { revisionId: "g2", savedAt: 1_700_000_000_000, deviceName: "Studio" },
      { revisionId: "g3", summary: "Edited" },
    ],
    [{ revisionId: "c1" }, { revisionId: "c2", summary: "Sync" }],
    [{ revisionId: "l1", savedAt: 1_600_000_000, bytes: 1536 }],
  );

  it("orders group, synced, then local, marking the first of each account list current", () => {
    expect(merged.map((entry) => [entry.key, entry.isCurrent, entry.subtitle, entry.timestampMs])).toEqual([
      ["group:g1", true, "Ada", 1_700_000_000_000],
      ["group:g2", false, "Studio", 1_700_000_000_000],
      ["group:g3", false, "Edited", null],
      ["cloud:c1", true, "Synced", null],
      ["cloud:c2", false, "Sync", null],
      ["local:l1", false, "SKILL.md · 1.5 KB", 1_600_000_000_000],
    ]);
  });

  it("selects the newest version that is not current, else the first, else none", () => {
    expect(defaultVersion(merged)?.key).toBe("group:g2");
    expect(defaultVersion(mergeVersionLists([], [{ revisionId: "only" }], []))?.key).toBe("cloud:only");
    expect(defaultVersion([])).toBeNull();
  });

  it("steps through the flat list with the arrow keys, staying at the ends", () => {
    expect(stepSelection(merged, null, 1)?.key).toBe("group:g1");
    expect(stepSelection(merged, "group:g1", -1)?.key).toBe("group:g1");
    expect(stepSelection(merged, "group:g3", 1)?.key).toBe("cloud:c1");
    expect(stepSelection(merged, "local:l1", 1)?.key).toBe("local:l1");
  });
});

describe("compareFileList", () => {
  it("puts SKILL.md first, then paths in order, and adds the manifest's other files as unchanged", () => {
    const { changed, all } = compareFileList(
      [
        { path: "z.md", change: "removed", fromSize: 4 },
        { path: "run.sh", change: "mode", fromSize: 9, toSize: 9 },
        { path: "skill.md", change: "changed", fromSize: 10, toSize: 12 },
        { path: "odd.md", change: "renamed" },
      ],
      [
        { path: "a.md", size: 3 },
        { path: "run.sh", size: 9 },
        { path: "skill.md", size: 10 },
      ],
    );
    expect(changed.map((file) => `${file.path}:${file.change}`)).toEqual(["skill.md:changed", "odd.md:changed", "run.sh:mode", "z.md:removed"]);
    expect(changed[3]).toEqual({ path: "z.md", change: "removed", fromSize: 4, toSize: null });
    expect(all.map((file) => `${file.path}:${file.change}`)).toEqual([
      "skill.md:changed",
      "a.md:unchanged",
      "odd.md:changed",
      "run.sh:mode",
      "z.md:removed",
    ]);
    expect(all[1]).toEqual({ path: "a.md", change: "unchanged", fromSize: 3, toSize: 3 });
  });
});

describe("how a file is compared", () => {
  const text = (path: string, body: string, complete = true): VersionDocument => ({ path, size: body.length, text: body, complete });
  const bytes = (path: string, base64: string, complete = true): VersionDocument => ({ path, size: 3, base64, complete });

  it.each<[string, VersionDocument | null, VersionDocument | null, string]>([
    ["logo.png", bytes("logo.png", "AAA"), null, "image"],
    ["logo.svg", text("logo.svg", "<svg/>"), text("logo.svg", "<svg/>"), "image"],
    ["data.bin", bytes("data.bin", "AAA"), text("data.bin", "x"), "binary"],
    ["notes.md", null, text("notes.md", "x"), "text"],
    ["notes.md", null, null, "text"],
  ])("%s is compared as %#", (path, then, now, kind) => {
    expect(fileCompareKind(path, then, now)).toBe(kind);
  });

  it.each<[string, VersionDocument | null, string | null]>([
    ["logo.svg", text("logo.svg", "<svg a='1'/>"), "data:image/svg+xml;charset=utf-8,%3Csvg%20a%3D'1'%2F%3E"],
    ["logo.png", bytes("logo.png", "iVBO"), "data:image/png;base64,iVBO"],
    ["logo.png", bytes("logo.png", "iVBO", false), null],
    ["logo.png", null, null],
    ["notes.md", text("notes.md", "x"), null],
  ])("the data address of %s (%#)", (path, document, address) => {
    expect(imageDataUrl(path, document)).toBe(address);
  });

  it.each([
    ["SKILL.md", "changed", "Markdown · Changed", "Changed"],
    ["run.sh", "mode", "Shell · Executable permission changed", "+x"],
    ["a.png", "added", "PNG · Added since this version", "Added"],
    ["b.py", "removed", "Python · Removed since this version", "Removed"],
    ["LICENSE", "unchanged", "Text · Matches current copy", "Unchanged"],
  ] as const)("%s %s: %s", (path, change, title, tag) => {
    expect(fileChangeTitle(path, change)).toBe(title);
    expect(fileChangeTag(change)).toBe(tag);
  });
});

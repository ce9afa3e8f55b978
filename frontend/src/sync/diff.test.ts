import { describe, expect, it } from "vitest";
import { diffArrays } from "diff";
import { diffAllLines, diffLineCounts, diffLines, foldUnchangedLines, lineDiff, reviewSizeLabel, splitLines } from "./diff";
import type { DiffLine } from "./diff";
import { referenceAllLines, referenceLines } from "../test/lineDiffReference";

const ctx = (text: string, oldLine: number, newLine: number): DiffLine => ({ kind: "context", text, oldLine, newLine });
const del = (text: string, oldLine: number): DiffLine => ({ kind: "removed", text, oldLine });
const add = (text: string, newLine: number): DiffLine => ({ kind: "added", text, newLine });
const fold = (count: number): DiffLine => ({
  kind: "omitted",
  text: `${count} unchanged ${count === 1 ? "line" : "lines"}`,
  omittedCount: count,
});
const lines = (...items: string[]) => items.join("\n");
const numbered = (prefix: string, count: number) => Array.from({ length: count }, (_, k) => `${prefix}${k}`);

describe("diffLines", () => {
  it.each<[string, string, string, DiffLine[]]>([
    ["equal texts", "a\nb", "a\nb", []],
    ["only the line endings differ", "a\r\nb", "a\nb", [fold(2)]],
    ["empty against one line", "", "x", [del("", 1), add("x", 1)]],
    ["a lone carriage return stays in its line", "a\rb", "a\nb", [del("a\rb", 1), add("a", 1), add("b", 2)]],
    ["one line replaced", lines("a", "b", "c"), lines("a", "x", "c"), [ctx("a", 1, 1), del("b", 2), add("x", 2), ctx("c", 3, 3)]],
    ["removal first on a tie", lines("p", "q"), lines("q", "p"), [del("p", 1), ctx("q", 2, 1), add("p", 2)]],
    ["a final line ending is a last empty line", "a", "a\n", [ctx("a", 1, 1), add("", 2)]],
    [
      "common last lines are numbered from each side's end",
      lines("a", "b", "z"),
      lines("z"),
      [del("a", 1), del("b", 2), ctx("z", 3, 1)],
    ],
  ])("%s", (_name, before, after, expected) => {
    expect(diffLines(before, after)).toEqual(expected);
  });

  it("folds forty unchanged lines between two changes to two, a fold of 36, and two", () => {
    const middle = numbered("same", 40);
    const before = lines("old-1", ...middle, "old-2");
    const after = lines("new-1", ...middle, "new-2");
    const result = diffLines(before, after);
    expect(result.map((line) => line.kind)).toEqual([
      "removed",
      "added",
      "context",
      "context",
      "omitted",
      "context",
      "context",
      "removed",
      "added",
    ]);
    expect(result[4]).toEqual(fold(36));
    expect(result[2]).toEqual(ctx("same0", 2, 2));
    expect(result[6]).toEqual(ctx("same39", 41, 41));
  });

  it("labels a fold of one line in the singular", () => {
    // Five unchanged lines between the changes: two kept on each side, one folded.
    const before = lines("x", "1", "2", "3", "4", "5", "y");
    const after = lines("X", "1", "2", "3", "4", "5", "Y");
    expect(diffLines(before, after).filter((line) => line.kind === "omitted")).toEqual([fold(1)]);
  });

  it("aligns middles of 500 × 500 lines but not of 500 × 501", () => {
    const shared = numbered("keep", 250);
    // Kept lines interleaved with changed ones, so that an alignment shows them as context; the
    // middles start and end with different lines, so trimming leaves all of them.
    const oldMiddle = shared.flatMap((line, k) => [`old${k}`, line]);
    const newMiddle = shared.flatMap((line, k) => [line, `new${k}`]);
    const aligned = diffAllLines(lines("top", ...oldMiddle, "end"), lines("top", ...newMiddle, "end"));
    expect(aligned.filter((line) => line.kind === "context")).toHaveLength(252);

    const notAligned = diffAllLines(lines("top", ...oldMiddle, "end"), lines("top", ...newMiddle, "extra", "end"));
    const kinds = notAligned.slice(1, -1).map((line) => line.kind);
    expect(kinds).toEqual([...Array(500).fill("removed"), ...Array(501).fill("added")]);
    expect(notAligned[1]).toEqual(del("old0", 2));
    expect(notAligned[501]).toEqual(add("keep0", 2));
    expect(notAligned.at(-1)).toEqual(ctx("end", 502, 503));
  });

  it("keeps only the changes with no context lines", () => {
    expect(diffLines(lines("a", "b", "c", "d"), lines("a", "B", "c", "d"), 0)).toEqual([fold(1), del("b", 2), add("B", 2), fold(2)]);
  });
});

describe("foldUnchangedLines", () => {
  it("folds a list of context lines into one entry and leaves a list of changes alone", () => {
    expect(foldUnchangedLines([ctx("a", 1, 1), ctx("b", 2, 2)], 2)).toEqual([fold(2)]);
    expect(foldUnchangedLines([del("a", 1), add("b", 1)], 2)).toEqual([del("a", 1), add("b", 1)]);
    expect(foldUnchangedLines([], 2)).toEqual([]);
  });
});

describe("reviewSizeLabel", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1_048_576, "1024.0 KB"],
  ])("%d bytes → %s", (bytes, label) => {
    expect(reviewSizeLabel(bytes)).toBe(label);
  });
});

/** A small seeded generator, so a failing case can be run again. */
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function randomText(next: () => number): string {
  const alphabet = ["a", "b", "c", "", "d e", "a"];
  const count = Math.floor(next() * 9);
  const out: string[] = [];
  for (let k = 0; k < count; k += 1) out.push(alphabet[Math.floor(next() * alphabet.length)]);
  const ending = next() < 0.2 ? "\r\n" : "\n";
  return out.join(ending);
}

describe("diffLines over random pairs", () => {
  it("rebuilds both texts, numbers lines upwards and changes as few lines as a minimal diff", () => {
    const next = random(20_241_216);
    for (let round = 0; round < 1000; round += 1) {
      const before = randomText(next);
      const after = next() < 0.15 ? before : next() < 0.5 ? randomText(next) : mutate(before, next);
      const all = diffAllLines(before, after);
      const where = `case ${round}: ${JSON.stringify(before)} → ${JSON.stringify(after)}`;
      if (before === after) {
        expect(all, where).toEqual([]);
        expect(diffLines(before, after), where).toEqual([]);
        continue;
      }
      const oldSide = all.filter((line) => line.kind !== "added");
      const newSide = all.filter((line) => line.kind !== "removed");
      expect(oldSide.map((line) => line.text), where).toEqual(splitLines(before));
      expect(newSide.map((line) => line.text), where).toEqual(splitLines(after));
      expect(oldSide.map((line) => line.oldLine), where).toEqual(oldSide.map((_, k) => k + 1));
      expect(newSide.map((line) => line.newLine), where).toEqual(newSide.map((_, k) => k + 1));

      const changed = all.filter((line) => line.kind !== "context").length;
      const minimal = diffArrays(splitLines(before), splitLines(after))
        .filter((part) => part.added || part.removed)
        .reduce((sum, part) => sum + part.value.length, 0);
      expect(changed, where).toBe(minimal);

      // Folding keeps every change and accounts for every unchanged line.
      const folded = diffLines(before, after);
      expect(folded.filter((line) => line.kind !== "context" && line.kind !== "omitted").length, where).toBe(changed);
      const unchanged = folded.reduce(
        (sum, line) => sum + (line.kind === "context" ? 1 : line.kind === "omitted" ? line.omittedCount! : 0),
        0,
      );
      expect(unchanged, where).toBe(all.length - changed);
    }
  });
});

function mutate(text: string, next: () => number): string {
  const parts = splitLines(text);
  const edits = 1 + Math.floor(next() * 3);
  for (let k = 0; k < edits; k += 1) {
    const at = Math.floor(next() * (parts.length + 1));
    const roll = next();
    if (roll < 0.4) parts.splice(at, 0, "n");
    else if (roll < 0.8 && parts.length > 1) parts.splice(Math.min(at, parts.length - 1), 1);
    else parts[Math.min(at, parts.length - 1)] = "m";
  }
  return parts.join("\n");
}

/** Every entry of a lazily built diff, asked for from the end backwards and then in order. */
function everyEntry(before: string, after: string, context: number | null): DiffLine[] {
  const diff = lineDiff(before, after, context);
  const backwards: DiffLine[] = [];
  for (let index = diff.length - 1; index >= 0; index -= 1) {
    expect(diff.kindAt(index)).toBe(diff.at(index).kind);
    backwards.unshift(diff.at(index));
  }
  const forwards = Array.from({ length: diff.length }, (_, index) => diff.at(index));
  expect(forwards).toEqual(backwards);
  return forwards;
}

describe("the line diff against the step-by-step one", () => {
  const long = numbered("a long text's line ", 3000);
  const edited = (at: number[], text = "edited") => {
    const copy = [...long];
    for (const k of at) copy[k] = text;
    return copy;
  };
  const pairs: [string, string, string][] = [
    ["empty against empty with a line ending", "", "\n"],
    ["empty against text", "", lines("a", "b")],
    ["text against empty", lines("a", "b"), ""],
    ["a final line ending added", lines("a", "b"), lines("a", "b", "")],
    ["a final line ending removed", lines("a", "b", ""), lines("a", "b")],
    ["a final CRLF against LF", "a\r\nb\r\n", "a\nb\n"],
    ["CRLF against LF on some lines", "a\r\nb\nc\r\nd", "a\nb\r\nc\nx"],
    ["a lone carriage return", "a\rb\nc", "a\nb\nc"],
    ["a carriage return before CRLF", "a\r\r\nb", "a\r\nb"],
    ["the same line twice at the start", lines("a", "a", "b"), lines("a", "b")],
    ["one text the other's end", lines("x", "abc"), "abc"],
    ["one text the other's end with its line ending", lines("x", "abc"), "\nabc"],
    ["one text the other's start", lines("abc", "x"), "abc"],
    ["repeated lines around a change", lines("r", "r", "r", "x", "r", "r"), lines("r", "r", "y", "r", "r", "r")],
    ["long lines parting past a block", `${"x".repeat(9000)}a\nend`, `${"x".repeat(9000)}b\nend`],
    ["long lines parting in their ending", `${"x".repeat(9000)}\r\nend`, `${"x".repeat(9000)}\nend`],
    ["3,000 lines, one edit", long.join("\n"), edited([1500]).join("\n")],
    ["3,000 lines, CRLF against LF", long.join("\r\n"), long.join("\n")],
    ["3,000 lines, far-apart edits past the limit", long.join("\n"), edited([10, 2990]).join("\n")],
    ["3,000 lines, edits at both ends", long.join("\n"), edited([0, 2999]).join("\n")],
    ["3,000 lines, a line inserted", long.join("\n"), [...long.slice(0, 700), "new", ...long.slice(700)].join("\n")],
    ["3,000 lines against their first half", long.join("\n"), long.slice(0, 1500).join("\n")],
    ["3,000 lines against their second half", long.join("\n"), long.slice(1500).join("\n")],
  ];

  it.each(pairs)("%s", (_name, before, after) => {
    for (const context of [0, 1, 2, 3]) {
      expect(everyEntry(before, after, context), `context ${context}`).toEqual(referenceLines(before, after, context));
      expect(diffLines(before, after, context)).toEqual(referenceLines(before, after, context));
    }
    const all = referenceAllLines(before, after);
    expect(everyEntry(before, after, null)).toEqual(all);
    expect(diffAllLines(before, after)).toEqual(all);
    expect(diffLineCounts(before, after)).toEqual({
      added: all.filter((line) => line.kind === "added").length,
      removed: all.filter((line) => line.kind === "removed").length,
    });
  });

  it("gives the same entries over random pairs", () => {
    const next = random(20_261_217);
    for (let round = 0; round < 1500; round += 1) {
      const before = randomText(next);
      const after = next() < 0.1 ? before : next() < 0.4 ? randomText(next) : mutate(before, next);
      const where = `case ${round}: ${JSON.stringify(before)} → ${JSON.stringify(after)}`;
      const context = Math.floor(next() * 4);
      expect(diffLines(before, after, context), where).toEqual(referenceLines(before, after, context));
      expect(diffAllLines(before, after), where).toEqual(referenceAllLines(before, after));
    }
  });

  it("has no entries for equal texts and refuses an entry past its end", () => {
    const same = lineDiff("a\nb", "a\nb");
    expect([same.length, same.added, same.removed]).toEqual([0, 0, 0]);
    const diff = lineDiff("a", "b");
    expect(() => diff.at(2)).toThrow(RangeError);
    expect(() => diff.at(-1)).toThrow(RangeError);
  });
});

// The line diff against the npm package `diff` (Myers' algorithm), on the
// texts the views compare: a SKILL.md with a few edits, middles at the size
// limit, a long text with two far-apart edits (past the limit: not aligned),
// and two long lines that differ at their ends. Each case prints both
// changed-line counts: equal within the limit, larger past it (where the
// middles are shown whole rather than aligned).
import { bench, describe } from "vitest";
import { diffArrays } from "diff";
import { diffLines, splitLines } from "../src/sync/diff";

function lines(count: number, prefix: string): string[] {
  return Array.from({ length: count }, (_, k) => `${prefix} line ${k}: keep the steps short and the checks explicit.`);
}

const skillBefore = lines(300, "skill");
const skillAfter = [...skillBefore];
skillAfter[20] = "An edited step near the top.";
skillAfter.splice(150, 0, "A new line in the middle.", "And another.");
skillAfter.splice(280, 1);

const limitBefore = lines(500, "limit");
const limitAfter = limitBefore.map((line, k) => (k % 2 === 0 ? `${line} (changed)` : line));
// Make the first and last lines differ so that the whole middle stays 500 × 500.
limitAfter[499] = "the last line changed";

const longBefore = lines(20_000, "long");
const longAfter = [...longBefore];
longAfter[10] = "an edit near the top";
longAfter[19_990] = "an edit near the end";

const wide = "x".repeat(512 * 1024);
const cases: [string, string, string][] = [
  ["300-line SKILL.md with a few edits", skillBefore.join("\n"), skillAfter.join("\n")],
  ["middles at the limit (500 × 500, half changed)", limitBefore.join("\n"), limitAfter.join("\n")],
  ["20,000 lines with two far-apart edits", longBefore.join("\n"), longAfter.join("\n")],
  ["two 512 KB lines differing at the end", `${wide}a`, `${wide}b`],
];

const ours = (before: string, after: string) =>
  diffLines(before, after, 0).filter((line) => line.kind === "added" || line.kind === "removed").length;
const myers = (before: string, after: string) =>
  diffArrays(splitLines(before), splitLines(after))
    .filter((part) => part.added || part.removed)
    .reduce((sum, part) => sum + part.value.length, 0);

for (const [name, before, after] of cases) {
  console.log(`${name}: changed lines, diffLines ${ours(before, after)}, diff (Myers) ${myers(before, after)}`);
  describe(name, () => {
    bench("diff (Myers), the baseline", () => {
      myers(before, after);
    });
    bench("diffLines", () => {
      ours(before, after);
    });
  });
}

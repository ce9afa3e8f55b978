// The front end's one text comparison: a line diff by longest common
// subsequence over the changed middle of two texts, with the unchanged lines
// folded away except for a few around each change.
//
// The diff is kept as runs (so many context lines from here, so many removed
// lines from there) over an index of where each line starts and ends, and an
// entry becomes an object only when it is asked for: a view of a long degraded
// diff builds the few rows it draws, not tens of thousands.

export type DiffLineKind = "context" | "removed" | "added" | "omitted";

export interface DiffLine {
  kind: DiffLineKind;
  /** The line without its line ending; for "omitted", the label of the fold. */
  text: string;
  /** 1-based, in the old text ("context" and "removed"). */
  oldLine?: number;
  /** 1-based, in the new text ("context" and "added"). */
  newLine?: number;
  /** How many lines were folded ("omitted"). */
  omittedCount?: number;
}

/**
 * The table is (changed old + 1) × (changed new + 1) 32-bit cells: this many
 * middle pairs (about 1 MB) is the most that is aligned. Past it the middles
 * are shown as all removed, then all added.
 */
export const alignLimit = 250_000;

/** Lines at "\n" and "\r\n" (a lone "\r" stays in its line); an empty text is one empty line. */
export function splitLines(text: string): string[] {
  return text.split(/\r?\n/);
}

const carriageReturn = 13;

/** Where each line of a text starts and ends (before its line ending), split as `splitLines` does. */
class TextLines {
  readonly count: number;
  /** Where each line starts, the first at 0; the array may run on past the last line. */
  private readonly starts: Int32Array;

  constructor(readonly text: string) {
    // One pass: room for a line every 32 characters, doubled when that runs out.
    let starts = new Int32Array((text.length >>> 5) + 16);
    let count = 1;
    for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) {
      if (count === starts.length) {
        const more = new Int32Array(count * 2);
        more.set(starts);
        starts = more;
      }
      starts[count] = at + 1;
      count += 1;
    }
    this.count = count;
    this.starts = starts;
  }

  start(index: number): number {
    return this.starts[index];
  }

  end(index: number): number {
    if (index === this.count - 1) return this.text.length;
    const ending = this.starts[index + 1] - 1;
    return ending > this.starts[index] && this.text.charCodeAt(ending - 1) === carriageReturn ? ending - 1 : ending;
  }

  line(index: number): string {
    return this.text.slice(this.starts[index], this.end(index));
  }
}

/** Whether line `i` of `a` and line `j` of `b` have the same characters. */
function sameLine(a: TextLines, i: number, b: TextLines, j: number): boolean {
  let from = a.start(i);
  const to = a.end(i);
  let other = b.start(j);
  if (to - from !== b.end(j) - other) return false;
  const left = a.text;
  const right = b.text;
  for (; from < to; from += 1, other += 1) if (left.charCodeAt(from) !== right.charCodeAt(other)) return false;
  return true;
}

/** How many characters two texts share from their start. */
function commonPrefixLength(a: string, b: string): number {
  const most = Math.min(a.length, b.length);
  // Whole blocks first, compared natively, then the block where they part.
  let at = 0;
  for (let block = 4096; at + block <= most && a.slice(at, at + block) === b.slice(at, at + block); ) at += block;
  while (at < most && a.charCodeAt(at) === b.charCodeAt(at)) at += 1;
  return at;
}

/** How many characters two texts share at their end. */
function commonSuffixLength(a: string, b: string): number {
  const most = Math.min(a.length, b.length);
  let at = 0;
  for (let block = 4096; at + block <= most && a.slice(a.length - at - block, a.length - at) === b.slice(b.length - at - block, b.length - at); ) {
    at += block;
  }
  while (at < most && a.charCodeAt(a.length - 1 - at) === b.charCodeAt(b.length - 1 - at)) at += 1;
  return at;
}

/** A run of entries of one kind, lines `oldStart`… and `newStart`… (0-based) on the sides it has. */
interface Run {
  kind: DiffLineKind;
  oldStart: number;
  newStart: number;
  count: number;
}

/** Appends a run, joining it to the last one when that is of the same kind. */
function pushRun(runs: Run[], kind: DiffLineKind, oldStart: number, newStart: number, count: number) {
  if (count <= 0) return;
  const last = runs[runs.length - 1];
  if (last && last.kind === kind) last.count += count;
  else runs.push({ kind, oldStart, newStart, count });
}

/** The whole line diff of two different texts as runs: every line of both, in order. */
function diffRuns(before: TextLines, after: TextLines): Run[] {
  const oldCount = before.count;
  const newCount = after.count;

  // A line whose ending lies within the characters both texts share from
  // their start is in both, at the same place; from there on, line by line.
  const shared = commonPrefixLength(before.text, after.text);
  let prefix = 0;
  while (prefix < oldCount - 1 && before.start(prefix + 1) <= shared) prefix += 1;
  while (prefix < oldCount && prefix < newCount && sameLine(before, prefix, after, prefix)) prefix += 1;

  // The same from the end, with the line ending before each line, and never
  // reaching into the common first lines.
  const sharedEnd = commonSuffixLength(before.text, after.text);
  const most = Math.min(oldCount, newCount) - prefix;
  let suffix = 0;
  while (
    suffix < most &&
    oldCount - 1 - suffix > 0 &&
    before.text.length - before.start(oldCount - 1 - suffix) + 1 <= sharedEnd
  ) {
    suffix += 1;
  }
  while (suffix < most && sameLine(before, oldCount - 1 - suffix, after, newCount - 1 - suffix)) suffix += 1;

  const runs: Run[] = [];
  pushRun(runs, "context", 0, 0, prefix);
  const oldEnd = oldCount - suffix;
  const newEnd = newCount - suffix;
  const m = oldEnd - prefix;
  const n = newEnd - prefix;
  if (m > 0 && n > 0 && m * n <= alignLimit) {
    alignMiddles(before, after, prefix, m, n, runs);
  } else {
    pushRun(runs, "removed", prefix, prefix, m);
    pushRun(runs, "added", oldEnd, prefix, n);
  }
  pushRun(runs, "context", oldEnd, newEnd, suffix);
  return runs;
}

/**
 * Longest common subsequence of the two middles, `m` old and `n` new lines
 * from line `prefix` on. Lines are interned to small numbers first so that
 * filling the table compares integers, not strings.
 */
function alignMiddles(before: TextLines, after: TextLines, prefix: number, m: number, n: number, runs: Run[]) {
  const ids = new Map<string, number>();
  const intern = (lines: TextLines, count: number) => {
    const out = new Uint32Array(count);
    for (let k = 0; k < count; k += 1) {
      const line = lines.line(prefix + k);
      let id = ids.get(line);
      if (id === undefined) {
        id = ids.size;
        ids.set(line, id);
      }
      out[k] = id;
    }
    return out;
  };
  const a = intern(before, m);
  const b = intern(after, n);

  // table[i * width + j]: LCS length of a[i..] and b[j..]; row m and column n stay 0.
  const width = n + 1;
  const table = new Uint32Array((m + 1) * width);
  for (let i = m - 1; i >= 0; i -= 1) {
    const row = i * width;
    const below = row + width;
    const ai = a[i];
    for (let j = n - 1; j >= 0; j -= 1) {
      if (ai === b[j]) table[row + j] = table[below + j + 1] + 1;
      else {
        const down = table[below + j];
        const right = table[row + j + 1];
        table[row + j] = down >= right ? down : right;
      }
    }
  }

  let i = 0;
  let j = 0;
  while (i < m && j < n) {
    if (a[i] === b[j]) {
      pushRun(runs, "context", prefix + i, prefix + j, 1);
      i += 1;
      j += 1;
    } else if (table[(i + 1) * width + j] >= table[i * width + j + 1]) {
      // On a tie the removal comes first.
      pushRun(runs, "removed", prefix + i, prefix + j, 1);
      i += 1;
    } else {
      pushRun(runs, "added", prefix + i, prefix + j, 1);
      j += 1;
    }
  }
  pushRun(runs, "removed", prefix + i, prefix + j, m - i);
  pushRun(runs, "added", prefix + m, prefix + j, n - j);
}

/**
 * Keeps `context` unchanged lines on each side of every change and folds the
 * rest of each run of unchanged lines into one "omitted" run. Every change is
 * the nearest one to the context lines beside it, so a run keeps its first
 * lines when a change comes before it and its last when one follows.
 */
function foldRuns(runs: readonly Run[], context: number): Run[] {
  const out: Run[] = [];
  runs.forEach((run, index) => {
    if (run.kind !== "context") {
      out.push(run);
      return;
    }
    const head = index > 0 ? Math.min(context, run.count) : 0;
    const tail = index < runs.length - 1 ? Math.min(context, run.count) : 0;
    if (head + tail >= run.count) {
      out.push(run);
      return;
    }
    const folded = run.count - head - tail;
    pushRun(out, "context", run.oldStart, run.newStart, head);
    out.push({ kind: "omitted", oldStart: run.oldStart + head, newStart: run.newStart + head, count: folded });
    pushRun(out, "context", run.oldStart + head + folded, run.newStart + head + folded, tail);
  });
  return out;
}

/** Entries `first`… (`length` of them) of a line diff, all of one kind. */
export interface DiffSpan {
  kind: DiffLineKind;
  first: number;
  length: number;
}

/** A line diff whose entries are built when asked for. */
export interface LineDiff {
  /** The number of entries. */
  readonly length: number;
  /** Entry `index`, as `diffLines` gives it. */
  at(index: number): DiffLine;
  /** The kind of entry `index`, without building it. */
  kindAt(index: number): DiffLineKind;
  /** The entries as runs of one kind, in order. */
  spans(): DiffSpan[];
  /** How many entries are added and removed lines. */
  readonly added: number;
  readonly removed: number;
}

class RunDiff implements LineDiff {
  readonly length: number;
  readonly added: number;
  readonly removed: number;
  /** Where each run's first entry is. */
  private readonly firsts: Int32Array;
  /** The run of the last entry asked for: rows are mostly asked for in order. */
  private last = 0;

  constructor(
    private readonly runs: readonly Run[],
    private readonly before: TextLines | null,
    private readonly after: TextLines | null,
  ) {
    this.firsts = new Int32Array(runs.length);
    let length = 0;
    let added = 0;
    let removed = 0;
    runs.forEach((run, index) => {
      this.firsts[index] = length;
      length += run.kind === "omitted" ? 1 : run.count;
      if (run.kind === "added") added += run.count;
      else if (run.kind === "removed") removed += run.count;
    });
    this.length = length;
    this.added = added;
    this.removed = removed;
  }

  private runAt(index: number): number {
    const { firsts } = this;
    const runs = firsts.length;
    let run = this.last;
    if (index >= firsts[run] && (run + 1 === runs || index < firsts[run + 1])) return run;
    run += 1;
    if (run < runs && index >= firsts[run] && (run + 1 === runs || index < firsts[run + 1])) return (this.last = run);
    let low = 0;
    let high = runs - 1;
    while (low < high) {
      const middle = (low + high + 1) >>> 1;
      if (firsts[middle] <= index) low = middle;
      else high = middle - 1;
    }
    return (this.last = low);
  }

  kindAt(index: number): DiffLineKind {
    return this.runs[this.runAt(index)].kind;
  }

  spans(): DiffSpan[] {
    return this.runs.map((run, index) => ({
      kind: run.kind,
      first: this.firsts[index],
      length: run.kind === "omitted" ? 1 : run.count,
    }));
  }

  at(index: number): DiffLine {
    if (index < 0 || index >= this.length) throw new RangeError(`no diff entry ${index}`);
    const which = this.runAt(index);
    const run = this.runs[which];
    const offset = index - this.firsts[which];
    const oldLine = run.oldStart + offset;
    const newLine = run.newStart + offset;
    switch (run.kind) {
      case "context":
        return { kind: "context", text: this.before!.line(oldLine), oldLine: oldLine + 1, newLine: newLine + 1 };
      case "removed":
        return { kind: "removed", text: this.before!.line(oldLine), oldLine: oldLine + 1 };
      case "added":
        return { kind: "added", text: this.after!.line(newLine), newLine: newLine + 1 };
      default:
        return { kind: "omitted", text: omittedLabel(run.count), omittedCount: run.count };
    }
  }
}

const noDifference: LineDiff = new RunDiff([], null, null);

/**
 * The line diff of two texts, folded with `context` unchanged lines around
 * each change, or not folded when `context` is null.
 */
export function lineDiff(oldText: string, newText: string, context: number | null = 2): LineDiff {
  if (oldText === newText) return noDifference;
  const before = new TextLines(oldText);
  const after = new TextLines(newText);
  const runs = diffRuns(before, after);
  return new RunDiff(context === null ? runs : foldRuns(runs, context), before, after);
}

function entries(diff: LineDiff): DiffLine[] {
  const out = new Array<DiffLine>(diff.length);
  for (let index = 0; index < diff.length; index += 1) out[index] = diff.at(index);
  return out;
}

/** `diffLines` without folding: every line of both texts, in order. */
export function diffAllLines(oldText: string, newText: string): DiffLine[] {
  return entries(lineDiff(oldText, newText, null));
}

/** The label of a fold of `count` unchanged lines. */
export function omittedLabel(count: number): string {
  return `${count} unchanged ${count === 1 ? "line" : "lines"}`;
}

/** Keeps `context` unchanged lines on each side of every change and folds each other run into one entry. */
export function foldUnchangedLines(entries: readonly DiffLine[], context: number): DiffLine[] {
  const keep = new Uint8Array(entries.length);
  entries.forEach((entry, index) => {
    if (entry.kind === "context") return;
    const from = Math.max(0, index - context);
    const to = Math.min(entries.length - 1, index + context);
    for (let k = from; k <= to; k += 1) keep[k] = 1;
  });
  const out: DiffLine[] = [];
  let run = 0;
  const flush = () => {
    if (run > 0) out.push({ kind: "omitted", text: omittedLabel(run), omittedCount: run });
    run = 0;
  };
  entries.forEach((entry, index) => {
    if (keep[index]) {
      flush();
      out.push(entry);
    } else {
      run += 1;
    }
  });
  flush();
  return out;
}

/** The folded line diff of two texts, with `context` unchanged lines around each change. */
export function diffLines(oldText: string, newText: string, context = 2): DiffLine[] {
  return entries(lineDiff(oldText, newText, context));
}

/** The number of added and of removed lines between two texts. */
export function diffLineCounts(oldText: string, newText: string): { added: number; removed: number } {
  const diff = lineDiff(oldText, newText, null);
  return { added: diff.added, removed: diff.removed };
}

/** A review's file size: bytes below 1 KB, else KB with one decimal; there is no larger unit. */
export function reviewSizeLabel(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  return `${(bytes / 1024).toFixed(1)} KB`;
}

// The line diff written step by step, every line a string and every entry an
// object: the reference the fast version in sync/diff.ts is checked against.

/** An entry as the line diff gives it. */
interface DiffLine {
  kind: "context" | "removed" | "added" | "omitted";
  text: string;
  oldLine?: number;
  newLine?: number;
  omittedCount?: number;
}

const alignLimit = 250_000;

function splitLines(text: string): string[] {
  return text.split(/\r?\n/);
}

/** `diffLines` without folding: every line of both texts, in order. */
export function referenceAllLines(oldText: string, newText: string): DiffLine[] {
  if (oldText === newText) return [];
  const before = splitLines(oldText);
  const after = splitLines(newText);

  let prefix = 0;
  while (prefix < before.length && prefix < after.length && before[prefix] === after[prefix]) prefix += 1;
  let suffix = 0;
  while (
    suffix < before.length - prefix &&
    suffix < after.length - prefix &&
    before[before.length - 1 - suffix] === after[after.length - 1 - suffix]
  ) {
    suffix += 1;
  }

  const out: DiffLine[] = [];
  for (let k = 1; k <= prefix; k += 1) out.push({ kind: "context", text: before[k - 1], oldLine: k, newLine: k });

  const oldEnd = before.length - suffix;
  const newEnd = after.length - suffix;
  const m = oldEnd - prefix;
  const n = newEnd - prefix;
  const removed = (i: number): DiffLine => ({ kind: "removed", text: before[prefix + i], oldLine: prefix + 1 + i });
  const added = (j: number): DiffLine => ({ kind: "added", text: after[prefix + j], newLine: prefix + 1 + j });

  if (m * n <= alignLimit) {
    alignMiddles(before.slice(prefix, oldEnd), after.slice(prefix, newEnd), out, removed, added, prefix);
  } else {
    for (let i = 0; i < m; i += 1) out.push(removed(i));
    for (let j = 0; j < n; j += 1) out.push(added(j));
  }

  for (let k = 0; k < suffix; k += 1) {
    out.push({ kind: "context", text: before[oldEnd + k], oldLine: oldEnd + 1 + k, newLine: newEnd + 1 + k });
  }
  return out;
}

/**
 * Longest common subsequence of the two middles. Lines are interned to small
 * numbers first so that filling the table compares integers, not strings.
 */
function alignMiddles(
  oldMiddle: string[],
  newMiddle: string[],
  out: DiffLine[],
  removed: (i: number) => DiffLine,
  added: (j: number) => DiffLine,
  prefix: number,
) {
  const m = oldMiddle.length;
  const n = newMiddle.length;
  const ids = new Map<string, number>();
  const intern = (line: string) => {
    let id = ids.get(line);
    if (id === undefined) {
      id = ids.size;
      ids.set(line, id);
    }
    return id;
  };
  const a = Uint32Array.from(oldMiddle, intern);
  const b = Uint32Array.from(newMiddle, intern);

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
      out.push({ kind: "context", text: oldMiddle[i], oldLine: prefix + 1 + i, newLine: prefix + 1 + j });
      i += 1;
      j += 1;
    } else if (table[(i + 1) * width + j] >= table[i * width + j + 1]) {
      // On a tie the removal comes first.
      out.push(removed(i));
      i += 1;
    } else {
      out.push(added(j));
      j += 1;
    }
  }
  for (; i < m; i += 1) out.push(removed(i));
  for (; j < n; j += 1) out.push(added(j));
}

/** The label of a fold of `count` unchanged lines. */
function omittedLabel(count: number): string {
  return `${count} unchanged ${count === 1 ? "line" : "lines"}`;
}

/** Keeps `context` unchanged lines on each side of every change and folds each other run into one entry. */
export function referenceFold(entries: readonly DiffLine[], context: number): DiffLine[] {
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
export function referenceLines(oldText: string, newText: string, context = 2): DiffLine[] {
  if (oldText === newText) return [];
  return referenceFold(referenceAllLines(oldText, newText), context);
}


// How the command palette finds and orders its rows for a typed query: each
// item gets a score from the tier of its best match, a bonus for its scope and
// a small penalty for a long label. No React here.

export type PaletteItemKind = "skill" | "command" | "heading";

export interface PaletteItem {
  id: string;
  label: string;
  hint?: string;
  badge?: string;
  kind: PaletteItemKind;
  /** Lower ranks come first; skills default to 0 and everything else to 1. */
  scopeRank?: number;
  /** The key hint shown at the row's end. */
  shortcut?: string;
  run: () => void;
}

/** Rows the palette shows for a query with text, and for an empty one. */
export const paletteLimits = { query: 40, empty: 24 } as const;

/** Lower case, runs of "-", "_" and "/" and runs of white space as one space, trimmed. */
export function normalisePaletteText(text: string): string {
  return text.toLowerCase().replace(/[-_/]+/g, " ").replace(/\s+/g, " ").trim();
}

const words = (text: string) => (text === "" ? [] : text.split(" "));

const separators = " -_/";

/**
 * How well the characters of `compact` occur in order in `label` (both lower
 * case), for queries such as "sn" for "Sync now": 0 when they do not, else
 * 400 plus 8 for each match at a word start and 4 for each match that follows
 * the previous match directly, at most 440.
 */
export function subsequenceScore(compact: string, label: string): number {
  if (compact.length < 2 || compact.length > label.length) return 0;
  let matched = 0;
  let wordStarts = 0;
  let adjacent = 0;
  for (let at = 0; at < label.length && matched < compact.length; at += 1) {
    if (label[at] !== compact[matched]) continue;
    if (at === 0 || separators.includes(label[at - 1])) wordStarts += 1;
    if (matched > 0 && label[at - 1] === compact[matched - 1]) adjacent += 1;
    matched += 1;
  }
  if (matched < compact.length) return 0;
  return 400 + Math.min(40, 8 * wordStarts + 4 * adjacent);
}

export const effectiveScopeRank = (item: Pick<PaletteItem, "kind" | "scopeRank">) =>
  item.scopeRank ?? (item.kind === "skill" ? 0 : 1);

const scopeBonus = [30, 20, 10];

const everyIn = (queryWords: readonly string[], text: string) =>
  queryWords.length > 0 && queryWords.every((word) => text.includes(word));

/** The tier of the item's best match, before bonus and penalty; 0 for no match. */
function baseScore(q: string, item: PaletteItem): number {
  const qn = normalisePaletteText(q);
  const queryWords = words(qn);
  const label = item.label.toLowerCase();
  const ln = normalisePaletteText(label);
  if (label === q || (qn !== "" && ln === qn)) return 1000;
  if (label.startsWith(q) || (qn !== "" && ln.startsWith(qn))) return 850;
  const labelWords = words(ln);
  if (queryWords.length > 0 && queryWords.every((word) => labelWords.some((labelWord) => labelWord.startsWith(word)))) {
    return 700;
  }
  if (label.includes(q) || (qn !== "" && ln.includes(qn)) || (queryWords.length >= 2 && everyIn(queryWords, ln))) {
    return 550;
  }
  const subsequence = subsequenceScore(q.replace(/[\s\-_/]/g, ""), label);
  if (subsequence > 0) return subsequence;
  const badge = (item.badge ?? "").toLowerCase();
  if ((badge !== "" && badge.includes(q)) || everyIn(queryWords, badge)) return 250;
  const hint = (item.hint ?? "").toLowerCase();
  if (hint.includes(q)) return 175;
  if (everyIn(queryWords, `${ln} ${badge} ${normalisePaletteText(hint)}`)) return 140;
  return 0;
}

/** The item's score for `query`; 0 means it is not shown. An empty query scores every item 1. */
export function scorePaletteItem(query: string, item: PaletteItem): number {
  const q = query.trim().toLowerCase();
  if (q === "") return 1;
  const base = baseScore(q, item);
  if (base === 0) return 0;
  const bonus = scopeBonus[effectiveScopeRank(item)] ?? 0;
  return base + bonus - 0.05 * Math.min(60, item.label.length);
}

const collator = new Intl.Collator(undefined, { sensitivity: "base" });
const byLabel = (a: PaletteItem, b: PaletteItem) => collator.compare(a.label, b.label);

/**
 * The first `limit` entries in `compare` order, as a stable sort would give
 * them. Only the kept rows are ever ordered, so a keystroke over a large
 * library compares each item with the last kept row and little more.
 */
function firstInOrder<T>(entries: Iterable<T>, compare: (a: T, b: T) => number, limit: number): T[] {
  const kept: T[] = [];
  if (limit <= 0) return kept;
  for (const entry of entries) {
    if (kept.length === limit && compare(entry, kept[limit - 1]) >= 0) continue;
    let low = 0;
    let high = kept.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (compare(kept[middle], entry) <= 0) low = middle + 1;
      else high = middle;
    }
    kept.splice(low, 0, entry);
    if (kept.length > limit) kept.pop();
  }
  return kept;
}

/**
 * The rows to show, best first: for an empty query every item by scope and
 * label; otherwise the matching items by score, then label.
 */
export function rankPaletteItems(
  query: string,
  items: readonly PaletteItem[],
  limit: number = paletteLimits.query,
): PaletteItem[] {
  if (query.trim() === "") {
    return firstInOrder(items, (a, b) => effectiveScopeRank(a) - effectiveScopeRank(b) || byLabel(a, b), limit);
  }
  const scored: { item: PaletteItem; score: number }[] = [];
  for (const item of items) {
    const score = scorePaletteItem(query, item);
    if (score > 0) scored.push({ item, score });
  }
  return firstInOrder(scored, (a, b) => b.score - a.score || byLabel(a.item, b.item), limit).map((entry) => entry.item);
}

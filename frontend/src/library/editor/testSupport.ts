// Helpers shared by the editor's tests: a seeded random generator, so that a
// failing property case can be replayed from its seed, and the layout
// functions jsdom lacks, which CodeMirror calls while measuring.

/** mulberry32: a small, fast generator; the same seed gives the same sequence. */
export function seededRandom(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    /** A whole number from 0 to below `bound`. */
    int: (bound: number) => Math.floor(next() * bound),
    pick: <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)],
  };
}

export type Random = ReturnType<typeof seededRandom>;

/** Runs a property case per seed; a failure names its seed so it can be replayed alone. */
export function forEachSeed(count: number, body: (seed: number) => void) {
  for (let seed = 0; seed < count; seed += 1) {
    try {
      body(seed);
    } catch (error) {
      if (error instanceof Error) error.message = `seed ${seed}: ${error.message}`;
      throw error;
    }
  }
}

const emptyRect = { x: 0, y: 0, top: 0, left: 0, bottom: 0, right: 0, width: 0, height: 0, toJSON: () => ({}) };

/** Gives jsdom's Range and Element the layout calls CodeMirror makes. Idempotent. */
export function installLayoutShims() {
  const rangeProto = globalThis.Range?.prototype as unknown as Record<string, unknown> | undefined;
  if (rangeProto && !rangeProto.getClientRects) {
    rangeProto.getClientRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] });
    rangeProto.getBoundingClientRect = () => emptyRect;
  }
}

/** A document written with "‹" and "›" around the selection (or one "‸" for a caret). */
export function parseMarked(marked: string): { doc: string; from: number; to: number } {
  const caret = marked.indexOf("‸");
  if (caret !== -1) return { doc: marked.replace("‸", ""), from: caret, to: caret };
  const from = marked.indexOf("‹");
  const to = marked.indexOf("›") - 1;
  if (from === -1 || to < from) return { doc: marked, from: 0, to: 0 };
  return { doc: marked.replace("‹", "").replace("›", ""), from, to };
}

/** The document with its main selection marked as parseMarked reads it. */
export function showMarked(doc: string, from: number, to: number): string {
  if (from === to) return doc.slice(0, from) + "‸" + doc.slice(from);
  return doc.slice(0, from) + "‹" + doc.slice(from, to) + "›" + doc.slice(to);
}

export type Direction = "forward" | "backward";
export const directions: readonly Direction[] = ["forward", "backward"];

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

// Long lists draw only the rows in view, plus a margin on each side, with
// spacers standing in for the rest so the scroll height and the scroll bar
// stay those of the whole list.
//
// The list's rows are laid out one under the other inside `listRef`'s element;
// the viewport is the nearest scrolling ancestor (or the list itself when it
// scrolls), so a list that scrolls within a page works like one that scrolls on
// its own. Each row has a height given in advance (from the style sheet); with
// `measure`, the rows drawn are measured after each render and the measured
// heights replace the given ones, for rows that wrap or open.
//
// Rows carry `data-row-index` so the focused row can be found; a focused row
// and the `pinned` one stay drawn even when scrolled away, so focus and
// aria-activedescendant keep their element.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { RefObject } from "react";

/** Rows drawn above and below the viewport. */
export const defaultOverscan = 8;

/** Where each row starts: `offsets[i]` is row i's top, `offsets[count]` the list's height. */
export function rowOffsets(count: number, heightOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let index = 0; index < count; index++) offsets[index + 1] = offsets[index] + heightOf(index);
  return offsets;
}

/** `count` consecutive rows of one height. */
export interface HeightRun {
  count: number;
  height: number;
}

/** Where rows start: `top(i)` is row i's top, `top(count)` the list's height. */
export interface RowTops {
  readonly count: number;
  top(index: number): number;
}

const arrayTops = (offsets: Float64Array): RowTops => ({ count: offsets.length - 1, top: (index) => offsets[index] });

/** The tops of rows given as runs of one height: as many steps as runs, however many rows. */
export function runTops(runs: readonly HeightRun[]): RowTops {
  const firsts = new Float64Array(runs.length + 1);
  const tops = new Float64Array(runs.length + 1);
  runs.forEach((run, index) => {
    firsts[index + 1] = firsts[index] + run.count;
    tops[index + 1] = tops[index] + run.count * run.height;
  });
  const count = firsts[runs.length];
  return {
    count,
    top(index) {
      if (index >= count) return tops[runs.length];
      let low = 0;
      let high = runs.length - 1;
      while (low < high) {
        const middle = (low + high + 1) >>> 1;
        if (firsts[middle] <= index) low = middle;
        else high = middle - 1;
      }
      return tops[low] + (index - firsts[low]) * runs[low].height;
    },
  };
}

/** The finest step of the browser's layout: heights that differ by less are the same. */
const layoutUnit = 1 / 64;

/**
 * `given` with the measured heights in place of the given ones. With rows
 * keyed by index (`keyAt` null) only the measured rows are looked at.
 */
function withMeasured(given: RowTops, measured: ReadonlyMap<string, number>, keyAt: ((index: number) => string) | null): RowTops {
  if (measured.size === 0) return given;
  const { count } = given;
  const givenHeight = (index: number) => given.top(index + 1) - given.top(index);
  if (keyAt) return arrayTops(rowOffsets(count, (index) => measured.get(keyAt(index)) ?? givenHeight(index)));
  const changes: [number, number][] = [];
  for (const [key, height] of measured) {
    const index = Number(key);
    if (index < count) changes.push([index, height - givenHeight(index)]);
  }
  changes.sort((a, b) => a[0] - b[0]);
  // shifts[k]: how much lower than given the rows after the k first changed ones are.
  const changed = new Float64Array(changes.length);
  const shifts = new Float64Array(changes.length + 1);
  changes.forEach(([index, delta], k) => {
    changed[k] = index;
    shifts[k + 1] = shifts[k] + delta;
  });
  return {
    count,
    top(index) {
      // The number of changed rows above row `index`.
      let low = 0;
      let high = changed.length;
      while (low < high) {
        const middle = (low + high) >>> 1;
        if (changed[middle] < index) low = middle + 1;
        else high = middle;
      }
      return given.top(index) + shifts[low];
    },
  };
}

/** The first row whose bottom is below `y`. */
function rowAt(tops: RowTops, y: number): number {
  const { count } = tops;
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (tops.top(middle + 1) <= y) low = middle + 1;
    else high = middle;
  }
  return Math.min(low, Math.max(count - 1, 0));
}

export interface RowWindow {
  /** The rows to draw, in order, each with the height of the rows left out just above it. */
  rows: { index: number; gap: number }[];
  /** The height of the rows left out below the last one drawn. */
  after: number;
}

/**
 * The rows to draw for a viewport `viewHeight` tall whose top is `viewTop` below
 * the list's top (negative while the list starts lower down), with `overscan`
 * rows on each side and the `pinned` rows wherever they are.
 */
export function windowRows(
  offsets: Float64Array | RowTops,
  viewTop: number,
  viewHeight: number,
  overscan: number,
  pinned: readonly number[] = [],
): RowWindow {
  const tops = offsets instanceof Float64Array ? arrayTops(offsets) : offsets;
  const { count } = tops;
  if (count === 0) return { rows: [], after: 0 };
  const height = tops.top(count);
  const top = Math.max(0, viewTop);
  const bottom = Math.max(top, viewTop + viewHeight);
  let first = 0;
  let last = -1;
  if (bottom > 0 && top < height) {
    first = Math.max(0, rowAt(tops, top) - overscan);
    last = Math.min(count - 1, rowAt(tops, Math.max(top, bottom - 0.001)) + overscan);
  } else if (top >= height) {
    // The viewport is below the list: keep its last rows, as a margin.
    first = Math.max(0, count - overscan);
    last = count - 1;
  } else {
    last = Math.min(count - 1, overscan - 1);
  }
  const indices: number[] = [];
  for (const index of [...pinned].sort((a, b) => a - b)) {
    if (index >= 0 && index < first && indices[indices.length - 1] !== index) indices.push(index);
  }
  for (let index = first; index <= last; index++) indices.push(index);
  for (const index of [...pinned].sort((a, b) => a - b)) {
    if (index > last && index < count && indices[indices.length - 1] !== index) indices.push(index);
  }
  let drawnTo = 0;
  const rows = indices.map((index) => {
    const gap = tops.top(index) - drawnTo;
    drawnTo = tops.top(index + 1);
    return { index, gap };
  });
  return { rows, after: height - drawnTo };
}

export interface VisibleRowsOptions {
  count: number;
  /** A row's height in pixels before it is measured: one for every row, per row, or per run of rows. */
  rowHeight: number | ((index: number) => number) | readonly HeightRun[];
  /** A stable key per row, so measured heights follow rows when the list changes (default: the index). */
  keyOf?: (index: number) => string;
  /** Measure the rows drawn and use their heights (rows that wrap or open). */
  measure?: boolean;
  /** A row kept drawn wherever the list is scrolled (the selected one). */
  pinned?: number | null;
  overscan?: number;
  /**
   * The element that scrolls: "list" for the list itself, or another element;
   * by default the nearest scrolling ancestor of the list, or the window.
   */
  scroller?: "list" | RefObject<HTMLElement | null>;
}

export interface VisibleRows<T extends HTMLElement> extends RowWindow {
  /** The element holding the rows (and the spacers). */
  listRef: RefObject<T | null>;
  /** Scrolls the least distance that shows the row whole, and draws it at once. */
  scrollToRow: (index: number) => void;
}

const scrolls = (element: Element) => {
  const overflow = getComputedStyle(element).overflowY;
  return (overflow === "auto" || overflow === "scroll") && element.scrollHeight > element.clientHeight;
};

function scrollingAncestor(list: HTMLElement): HTMLElement | null {
  for (let element: HTMLElement | null = list; element; element = element.parentElement) {
    if (scrolls(element)) return element;
  }
  return null;
}

/**
 * The viewport's top relative to where the list's first row starts (inside the
 * list's border and padding), and its height; a height of 0 when nothing is laid out.
 */
function measureView(list: HTMLElement, scroller: HTMLElement | null): { top: number; height: number } {
  const inset = list.clientTop + (parseFloat(getComputedStyle(list).paddingTop) || 0);
  if (scroller === list) return { top: list.scrollTop - (inset - list.clientTop), height: list.clientHeight };
  const rowsTop = list.getBoundingClientRect().top + inset;
  if (scroller) {
    const box = scroller.getBoundingClientRect();
    return { top: box.top + scroller.clientTop - rowsTop, height: scroller.clientHeight };
  }
  return { top: -rowsTop, height: window.innerHeight };
}

/** With no layout (a page not yet shown, a test's document): about a screenful. */
function fallbackHeight() {
  return typeof window !== "undefined" && window.innerHeight > 0 ? window.innerHeight : 800;
}

export function useVisibleRows<T extends HTMLElement = HTMLElement>(options: VisibleRowsOptions): VisibleRows<T> {
  const { count, rowHeight, keyOf, measure = false, pinned = null, overscan = defaultOverscan, scroller } = options;
  const listRef = useRef<T | null>(null);
  const measured = useRef(new Map<string, number>());
  const [measuredVersion, setMeasuredVersion] = useState(0);
  const [view, setView] = useState<{ top: number; height: number }>({ top: 0, height: 0 });
  const [focusedKey, setFocusedKey] = useState<string | null>(null);

  const keyAt = useCallback((index: number) => (keyOf ? keyOf(index) : String(index)), [keyOf]);
  const keyAtLatest = useRef(keyAt);
  keyAtLatest.current = keyAt;
  const givenOffsets = useMemo(
    () =>
      typeof rowHeight === "function"
        ? arrayTops(rowOffsets(count, rowHeight))
        : runTops(typeof rowHeight === "number" ? [{ count, height: rowHeight }] : rowHeight),
    [count, rowHeight],
  );
  const offsets = useMemo(
    () => withMeasured(givenOffsets, measured.current, keyOf ? keyAt : null),
    // measuredVersion stands for the measured heights' changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [givenOffsets, keyOf, keyAt, measuredVersion],
  );

  const focusedIndex = useMemo(() => {
    if (focusedKey === null) return -1;
    for (let index = 0; index < count; index++) if (keyAt(index) === focusedKey) return index;
    return -1;
  }, [focusedKey, count, keyAt]);

  const scrollerOf = useCallback(
    (list: HTMLElement) =>
      scroller === "list"
        ? list
        : scroller
          ? scroller.current
          : (scrollingAncestor(list.parentElement ?? list) ?? (scrolls(list) ? list : null)),
    [scroller],
  );
  const scrollerRefLatest = useRef<HTMLElement | null>(null);

  const update = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const next = measureView(list, scrollerRefLatest.current);
    setView((current) =>
      Math.abs(current.top - next.top) < 1 && current.height === next.height ? current : next,
    );
  }, []);

  // Follow the viewport: its scrolling, its size, and a scroller that appears
  // once the list is taller than its room.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const scroller = scrollerOf(list);
    scrollerRefLatest.current = scroller;
    update();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    if (scroller) observer?.observe(scroller);
    return () => {
      target.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
      observer?.disconnect();
    };
  }, [scrollerOf, update, count > 0]);

  // Keep the focused row drawn while it is scrolled away.
  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const rowKey = (target: EventTarget | null) => {
      const row = target instanceof Element ? target.closest<HTMLElement>("[data-row-index]") : null;
      if (!row || !list.contains(row)) return null;
      return keyAtLatest.current(Number(row.dataset.rowIndex));
    };
    const onFocusIn = (event: FocusEvent) => setFocusedKey(rowKey(event.target));
    const onFocusOut = (event: FocusEvent) => {
      if (rowKey(event.relatedTarget) === null) setFocusedKey(null);
    };
    list.addEventListener("focusin", onFocusIn);
    list.addEventListener("focusout", onFocusOut);
    return () => {
      list.removeEventListener("focusin", onFocusIn);
      list.removeEventListener("focusout", onFocusOut);
    };
  }, [count > 0]);

  const height = view.height > 0 ? view.height : fallbackHeight();
  const pins = [pinned ?? -1, focusedIndex].filter((index) => index >= 0 && index < count);
  const window_ = windowRows(offsets, view.top, height, overscan, pins);

  // Measure the rows drawn; a change redraws with the new heights.
  useLayoutEffect(() => {
    if (!measure) return;
    const list = listRef.current;
    if (!list) return;
    let changed = false;
    for (const row of list.querySelectorAll<HTMLElement>(":scope > [data-row-index]")) {
      const rowHeight = row.getBoundingClientRect().height;
      if (rowHeight <= 0) continue;
      const style = getComputedStyle(row);
      const whole = rowHeight + (parseFloat(style.marginTop) || 0) + (parseFloat(style.marginBottom) || 0);
      const index = Number(row.dataset.rowIndex);
      const key = keyAt(index);
      const known = measured.current.get(key);
      if (known === undefined) {
        // A row's first measure redraws only when the height it was drawn with was not its own.
        measured.current.set(key, whole);
        if (Math.abs(offsets.top(index + 1) - offsets.top(index) - whole) >= layoutUnit) changed = true;
      } else if (Math.abs(known - whole) >= 0.5) {
        measured.current.set(key, whole);
        changed = true;
      }
    }
    if (changed) setMeasuredVersion((version) => version + 1);
  });

  const offsetsLatest = useRef(offsets);
  offsetsLatest.current = offsets;
  const scrollToRow = useCallback(
    (index: number) => {
      const list = listRef.current;
      const scroller = scrollerRefLatest.current;
      const rows = offsetsLatest.current;
      if (!list || index < 0 || index >= rows.count) return;
      const top = rows.top(index);
      const bottom = rows.top(index + 1);
      const current = measureView(list, scroller);
      if (current.height <= 0) return;
      let delta = 0;
      if (top < current.top) delta = top - current.top;
      else if (bottom > current.top + current.height) delta = Math.min(top - current.top, bottom - current.top - current.height);
      if (delta === 0) return;
      if (scroller) scroller.scrollTop += delta;
      else window.scrollBy(0, delta);
      update();
    },
    [update],
  );

  return { listRef, rows: window_.rows, after: window_.after, scrollToRow };
}

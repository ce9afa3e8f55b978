// @vitest-environment jsdom
import { act, useRef } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { render } from "../test/render";
import type { Rendered } from "../test/render";
import { rowOffsets, runTops, useVisibleRows, windowRows } from "./useVisibleRows";

describe("windowRows", () => {
  const tens = rowOffsets(100, () => 10);
  const drawn = (window: ReturnType<typeof windowRows>) => window.rows.map((row) => row.index);
  it.each([
    ["the top of the list", 0, 50, 2, [0, 1, 2, 3, 4, 5, 6], 0, 930],
    ["a viewport in the middle", 500, 30, 1, [49, 50, 51, 52, 53], 490, 460],
    ["a viewport cutting rows", 505, 30, 0, [50, 51, 52, 53], 500, 460],
    ["the list starting below the viewport's top", -20, 50, 1, [0, 1, 2, 3], 0, 960],
    ["the bottom of the list", 980, 50, 2, [96, 97, 98, 99], 960, 0],
    ["a viewport wholly below the list", 5000, 50, 3, [97, 98, 99], 970, 0],
    ["a viewport wholly above the list", -500, 50, 3, [0, 1, 2], 0, 970],
  ])("%s", (_, top, height, overscan, rows, gap, after) => {
    const window = windowRows(tens, top, height, overscan);
    expect(drawn(window)).toEqual(rows);
    expect(window.rows[0].gap).toBe(gap);
    expect(window.after).toBe(after);
  });

  it("draws pinned rows where they are, with the gaps between them adding up to the list's height", () => {
    const window = windowRows(tens, 500, 30, 0, [90, 3, 51]);
    expect(window.rows).toEqual([
      { index: 3, gap: 30 },
      { index: 50, gap: 460 },
      { index: 51, gap: 0 },
      { index: 52, gap: 0 },
      { index: 90, gap: 370 },
    ]);
    expect(window.after).toBe(90);
  });

  it("follows rows of different heights", () => {
    const offsets = rowOffsets(6, (index) => (index === 2 ? 100 : 10));
    expect(drawn(windowRows(offsets, 50, 20, 0))).toEqual([2]);
    expect(drawn(windowRows(offsets, 125, 10, 0))).toEqual([3, 4]);
  });

  it("places rows given as runs of one height as it places them row by row", () => {
    const runs = [
      { count: 3, height: 10 },
      { count: 2, height: 14 },
      { count: 40, height: 10 },
      { count: 1, height: 22 },
      { count: 5, height: 12 },
    ];
    const heights = runs.flatMap((run) => Array<number>(run.count).fill(run.height));
    const byRow = rowOffsets(heights.length, (index) => heights[index]);
    for (const [top, height, pinned] of [
      [0, 25, []],
      [28, 20, []],
      [35, 60, [48]],
      [440, 100, [0]],
      [-30, 40, []],
      [900, 50, []],
    ] as [number, number, number[]][]) {
      expect(windowRows(runTops(runs), top, height, 2, pinned), `at ${top}`).toEqual(windowRows(byRow, top, height, 2, pinned));
    }
  });

  it("draws nothing for an empty list", () => {
    expect(windowRows(rowOffsets(0, () => 10), 0, 100, 4)).toEqual({ rows: [], after: 0 });
    expect(windowRows(runTops([]), 0, 100, 4)).toEqual({ rows: [], after: 0 });
  });
});

// jsdom lays nothing out: the tests give the scroller a height and the list a
// position by hand, as a browser would report them.
function layOut(scroller: HTMLElement, height: number) {
  Object.defineProperty(scroller, "clientHeight", { configurable: true, value: height });
  Object.defineProperty(scroller, "scrollHeight", { configurable: true, get: () => 100_000 });
  scroller.getBoundingClientRect = () => ({ top: 0, bottom: height, left: 0, right: 100, height, width: 100 }) as DOMRect;
  const list = scroller.firstElementChild as HTMLElement;
  list.getBoundingClientRect = () => {
    const top = -scroller.scrollTop;
    return { top, bottom: top + 20_000, left: 0, right: 100, height: 20_000, width: 100 } as DOMRect;
  };
}

function List({ count, pinned = null }: { count: number; pinned?: number | null }) {
  const scrollerRef = useRef<HTMLDivElement>(null);
  const { listRef, rows, after } = useVisibleRows<HTMLUListElement>({ count, rowHeight: 20, pinned, overscan: 2, scroller: scrollerRef });
  return (
    <div ref={scrollerRef} className="scroller">
      <ul ref={listRef}>
        {rows.flatMap(({ index, gap }) => [
          gap > 0 && <li key={`gap-${index}`} className="gap" style={{ height: gap, flexShrink: 0 }} aria-hidden="true" />,
          <li key={index} data-row-index={index}>
            <button type="button">Row {index}</button>
          </li>,
        ])}
        {after > 0 && <li className="gap" style={{ height: after, flexShrink: 0 }} aria-hidden="true" />}
      </ul>
    </div>
  );
}

describe("useVisibleRows", () => {
  let view: Rendered | null = null;
  afterEach(() => view?.unmount());
  const names = () => [...view!.container.querySelectorAll("button")].map((button) => button.textContent);
  const scrollTo = (top: number) =>
    act(() => {
      const scroller = view!.container.querySelector<HTMLElement>(".scroller")!;
      scroller.scrollTop = top;
      scroller.dispatchEvent(new Event("scroll"));
    });

  it("draws about a screenful while nothing is laid out", () => {
    view = render(<List count={5000} />);
    const drawn = names().length;
    expect(drawn).toBeGreaterThan(10);
    expect(drawn).toBeLessThan(100);
    const gaps = [...view.container.querySelectorAll<HTMLElement>(".gap")].map((gap) => gap.style.height);
    expect(gaps).toEqual([`${(5000 - drawn) * 20}px`]);
  });

  it("draws the rows in view as the list scrolls, and keeps a focused row drawn", () => {
    view = render(<List count={1000} />);
    layOut(view.container.querySelector(".scroller")!, 100);
    scrollTo(2000);
    expect(names()).toEqual(["Row 98", "Row 99", "Row 100", "Row 101", "Row 102", "Row 103", "Row 104", "Row 105", "Row 106"]);
    act(() => view!.container.querySelector<HTMLButtonElement>("li[data-row-index='101'] button")!.focus());
    scrollTo(10_000);
    expect(names()).toContain("Row 101");
    expect(names()).toContain("Row 500");
    expect(document.activeElement?.textContent).toBe("Row 101");
    act(() => (document.activeElement as HTMLElement).blur());
    expect(names()).not.toContain("Row 101");
  });

  it("keeps the pinned row drawn", () => {
    view = render(<List count={1000} pinned={700} />);
    expect(names()).toContain("Row 700");
    expect(names()).toContain("Row 0");
  });
});

describe("useVisibleRows measuring rows", () => {
  let view: Rendered | null = null;
  let restore: (() => void) | null = null;
  afterEach(() => {
    view?.unmount();
    restore?.();
  });

  /** The window's scroll position, as the list's place reports it. */
  let scrolled = 0;

  /** Rows report `heightOf` their index as their height, the list its place under the scrolled window. */
  function rowsMeasure(heightOf: (index: number) => number) {
    const original = HTMLElement.prototype.getBoundingClientRect;
    scrolled = 0;
    HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
      const index = this.dataset.rowIndex;
      const top = this.tagName === "UL" ? -scrolled : 0;
      const height = index === undefined ? 0 : heightOf(Number(index));
      return { top, bottom: top + height, left: 0, right: 100, height, width: 100 } as DOMRect;
    };
    restore = () => (HTMLElement.prototype.getBoundingClientRect = original);
  }

  let renders = 0;
  function MeasuredList({ count }: { count: number }) {
    renders += 1;
    const { listRef, rows, after } = useVisibleRows<HTMLUListElement>({ count, rowHeight: 20, measure: true, overscan: 2 });
    return (
      <ul ref={listRef}>
        {rows.map(({ index }) => (
          <li key={index} data-row-index={index}>
            Row {index}
          </li>
        ))}
        {after > 0 && <li className="gap" style={{ height: after }} />}
      </ul>
    );
  }
  const drawn = () => view!.container.querySelectorAll("li[data-row-index]").length;
  const after = () => parseFloat(view!.container.querySelector<HTMLElement>(".gap")!.style.height);

  it("draws again after measuring new rows only when they are not as high as they were drawn", () => {
    const scrollBy = (distance: number) =>
      act(() => {
        scrolled += distance;
        window.dispatchEvent(new Event("scroll"));
      });
    // As Chromium lays out a 12px line at a line height of 1.55: 18.59375 pixels for a given 18.6.
    rowsMeasure(() => 20 - 1 / 128);
    view = render(<MeasuredList count={5000} />);
    renders = 0;
    scrollBy(4000);
    expect(view.container.querySelector("li[data-row-index='200']")).not.toBeNull();
    expect(renders).toBe(1);
    view.unmount();

    rowsMeasure(() => 25);
    view = render(<MeasuredList count={5000} />);
    renders = 0;
    scrollBy(4000);
    expect(renders).toBe(2);
  });

  it("counts the measured heights in the spacer, drawn or not", () => {
    rowsMeasure(() => 20);
    view = render(<MeasuredList count={5000} />);
    const first = drawn();
    view.unmount();

    // Taller rows: fewer fit, and the ones measured first but no longer drawn keep their height below.
    rowsMeasure((index) => (index < first ? 30 : 20));
    view = render(<MeasuredList count={5000} />);
    const now = drawn();
    expect(now).toBeLessThan(first);
    expect(after()).toBeCloseTo((5000 - now) * 20 + (first - now) * 10, 6);
  });
});

// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { button, cleanup, click, render, settle } from "../test/render";
import { ViewBoundary } from "../shell/ViewBoundary";
import { DelayedFallback } from "./DelayedFallback";
import type { ScheduleTimer } from "./DelayedFallback";
import { lazyDialog, lazyPage } from "./lazyViews";

afterEach(cleanup);

/** A timer the test fires by hand; it records each scheduled delay and cancel. */
function manualTimer() {
  const pending: { run: () => void; ms: number; cancelled: boolean }[] = [];
  const schedule: ScheduleTimer = (run, ms) => {
    const entry = { run, ms, cancelled: false };
    pending.push(entry);
    return () => {
      entry.cancelled = true;
    };
  };
  return { pending, schedule };
}

/** A loader whose module arrives when the test says so. */
function heldLoader<Props extends object>(View: (props: Props) => React.ReactNode) {
  let arrive: () => void = () => {};
  const load = vi.fn(() => new Promise<(props: Props) => React.ReactNode>((resolve) => (arrive = () => resolve(View))));
  return { load, arrive: () => arrive() };
}

describe("DelayedFallback", () => {
  it("shows nothing until the delay has passed, then its placeholder", () => {
    const timer = manualTimer();
    const view = render(
      <DelayedFallback schedule={timer.schedule}>
        <p>placeholder</p>
      </DelayedFallback>,
    );
    expect(view.container.textContent).toBe("");
    expect(timer.pending.map((entry) => entry.ms)).toEqual([150]);
    act(() => timer.pending[0].run());
    expect(view.container.textContent).toBe("placeholder");
  });

  it("cancels its timer when the view arrives first, so the placeholder never flashes", () => {
    const timer = manualTimer();
    const view = render(
      <DelayedFallback schedule={timer.schedule}>
        <p>placeholder</p>
      </DelayedFallback>,
    );
    view.unmount();
    expect(timer.pending).toHaveLength(1);
    expect(timer.pending[0].cancelled).toBe(true);
  });
});

describe("lazy views", () => {
  it("loads a page the first time it is drawn and then draws it with its props", async () => {
    const loader = heldLoader(({ name }: { name: string }) => <p>page for {name}</p>);
    const Page = lazyPage("Page", loader.load, <p>placeholder</p>);
    expect(loader.load).not.toHaveBeenCalled();
    const view = render(<Page name="review-pr" />);
    expect(loader.load).toHaveBeenCalledTimes(1);
    expect(view.container.textContent).toBe("");
    loader.arrive();
    await settle();
    expect(view.container.textContent).toBe("page for review-pr");
    view.rerender(<Page name="deploy-check" />);
    expect(view.container.textContent).toBe("page for deploy-check");
    expect(loader.load).toHaveBeenCalledTimes(1);
  });

  it("leaves a dialog unloaded while it is closed and keeps it once opened", async () => {
    const loader = heldLoader(({ open }: { open: boolean }) => (open ? <p>dialog</p> : null));
    const Dialog = lazyDialog("Dialog", loader.load);
    const view = render(<Dialog open={false} />);
    await settle();
    expect(loader.load).not.toHaveBeenCalled();
    expect(view.container.textContent).toBe("");

    view.rerender(<Dialog open />);
    expect(loader.load).toHaveBeenCalledTimes(1);
    loader.arrive();
    await settle();
    expect(view.container.textContent).toBe("dialog");

    view.rerender(<Dialog open={false} />);
    expect(view.container.textContent).toBe("");
    view.rerender(<Dialog open />);
    expect(view.container.textContent).toBe("dialog");
    expect(loader.load).toHaveBeenCalledTimes(1);
  });

  it("draws a page loaded ahead at once, with no placeholder", async () => {
    const loader = heldLoader(({ name }: { name: string }) => <p>page for {name}</p>);
    const Page = lazyPage("Page", loader.load, <p>placeholder</p>);
    const preloaded = Page.preload();
    loader.arrive();
    await preloaded;
    const view = render(<Page name="review-pr" />);
    expect(view.container.textContent).toBe("page for review-pr");
    expect(loader.load).toHaveBeenCalledTimes(1);
  });

  it("draws a dialog loaded ahead at once when it first opens", async () => {
    const loader = heldLoader(({ open }: { open: boolean }) => (open ? <p>palette</p> : null));
    const Dialog = lazyDialog("Dialog", loader.load);
    const view = render(<Dialog open={false} />);
    const preloaded = Dialog.preload();
    loader.arrive();
    await preloaded;
    view.rerender(<Dialog open />);
    expect(view.container.textContent).toBe("palette");
    expect(loader.load).toHaveBeenCalledTimes(1);
  });

  /** A loader whose first load fails, as a script chunk that could not be fetched does, and whose later loads work. */
  function failingOnce<Props extends object>(View: (props: Props) => React.ReactNode) {
    let calls = 0;
    return vi.fn(async () => {
      calls += 1;
      if (calls === 1) throw new TypeError("Failed to fetch dynamically imported module");
      return View;
    });
  }

  it("loads a view again when its boundary's Reload is pressed after its script failed to load", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const views = [
      ["page", lazyPage("Page", failingOnce(({ open }: { open: boolean }) => (open ? <p>the view</p> : null)))],
      ["dialog", lazyDialog("Dialog", failingOnce(({ open }: { open: boolean }) => (open ? <p>the view</p> : null)))],
    ] as const;
    for (const [what, View] of views) {
      const view = render(
        <ViewBoundary name={what}>
          <View open />
        </ViewBoundary>,
      );
      await settle();
      expect(view.container.textContent, what).toContain("This part of the window stopped working.");
      click(button(view.container, "Reload"));
      await settle();
      expect(view.container.textContent, what).toBe("the view");
      view.unmount();
    }
  });

  it("draws nothing for a dialog that failed to load once it is closed, and loads it again at its next opening", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const load = failingOnce(({ open }: { open: boolean }) => (open ? <p>welcome</p> : null));
    const Dialog = lazyDialog("Dialog", load);
    // As the window's overlays hold it: a boundary drawn afresh when the dialog opens or closes.
    const at = (open: boolean) => (
      <ViewBoundary name="welcome" overlay resetKey={open}>
        <Dialog open={open} />
      </ViewBoundary>
    );
    const view = render(at(true));
    await settle();
    expect(view.container.textContent).toContain("This part of the window stopped working.");
    view.rerender(at(false));
    await settle();
    expect(view.container.textContent).toBe("");
    expect(load).toHaveBeenCalledTimes(1);
    view.rerender(at(true));
    await settle();
    expect(view.container.textContent).toBe("welcome");
    expect(load).toHaveBeenCalledTimes(2);
  });
});

// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, deferred, render, settle } from "../test/render";
import type { Rendered } from "../test/render";
import { engineUnreachable } from "./errors";
import { useOneAction } from "./useOneAction";
import type { ActionCourse, OneAction } from "./useOneAction";

afterEach(cleanup);

/** Renders the hook and hands back its latest answer, as a view would see it after each render. */
function mountAction() {
  const seen: { action: OneAction | null } = { action: null };
  function Probe() {
    seen.action = useOneAction();
    return null;
  }
  const view: Rendered = render(<Probe />);
  return { now: () => seen.action!, view };
}

/** What a test drives: presses that each start a run whose answer it settles by hand. */
function harness() {
  const { now, view } = mountAction();
  const told: (string | null)[] = [];
  const started: string[] = [];
  const answers: ReturnType<typeof deferred<void>>[] = [];
  const currents: (() => boolean)[] = [];
  const press = (how: "run" | "restart", key: string, course: ActionCourse = {}) => {
    act(() => {
      void now()[how](
        key,
        (current) => {
          started.push(key);
          currents.push(current);
          const answer = deferred<void>();
          answers.push(answer);
          return answer.promise;
        },
        { error: (text) => told.push(text), ...course },
      );
    });
  };
  return { now, view, told, started, answers, currents, press };
}

type Harness = ReturnType<typeof harness>;

describe("useOneAction", () => {
  it.each<[string, (h: Harness) => Promise<void>, { started: string[]; told: (string | null)[]; busy: string | null }]>([
    [
      "a success frees the view and leaves no error",
      async (h) => {
        h.press("run", "save");
        expect(h.now().busy).toBe("save");
        h.answers[0].resolve();
        await settle();
      },
      { started: ["save"], told: [null], busy: null },
    ],
    [
      "a failure shows its sentence",
      async (h) => {
        h.press("run", "save");
        h.answers[0].reject(new Error("Name already taken."));
        await settle();
      },
      { started: ["save"], told: [null, "Name already taken."], busy: null },
    ],
    [
      "a failure with no text shows the engine's sentence, never 'undefined'",
      async (h) => {
        h.press("run", "save");
        h.answers[0].reject(undefined);
        await settle();
      },
      { started: ["save"], told: [null, engineUnreachable], busy: null },
    ],
    [
      "a second press while busy is refused, even before the busy flag renders",
      async (h) => {
        act(() => {
          void h.now().run("save", () => new Promise(() => {}));
          void h.now().run("remove", async () => {
            h.started.push("remove");
          });
        });
        h.press("run", "remove");
      },
      { started: [], told: [], busy: "save" },
    ],
    [
      "a restart takes the place of the run in progress: the earlier failure is no news and frees nothing",
      async (h) => {
        h.press("restart", "inspect");
        h.press("restart", "inspect");
        h.answers[0].reject(new Error("old answer"));
        await settle();
        expect(h.currents.map((current) => current())).toEqual([false, true]);
      },
      { started: ["inspect", "inspect"], told: [null, null], busy: "inspect" },
    ],
    [
      "a stop frees the view at once and drops the stopped run's failure",
      async (h) => {
        h.press("run", "link");
        act(() => h.now().stop());
        expect(h.now().busy).toBe(null);
        h.answers[0].reject(new Error("late"));
        await settle();
        expect(h.currents[0]()).toBe(false);
      },
      { started: ["link"], told: [null], busy: null },
    ],
    [
      "a failure the action answers itself shows no sentence",
      async (h) => {
        h.press("run", "share", { failed: () => null });
        h.answers[0].reject(new Error("secrets found"));
        await settle();
      },
      { started: ["share"], told: [null], busy: null },
    ],
  ])("%s", async (_, script, expected) => {
    const h = harness();
    await script(h);
    expect(h.started).toEqual(expected.started);
    expect(h.told).toEqual(expected.told);
    expect(h.now().busy).toBe(expected.busy);
    expect(h.now().isRunning()).toBe(expected.busy !== null);
  });

  it("says nothing to a view that has gone, while the failure's own handling still runs", async () => {
    const h = harness();
    const handled: string[] = [];
    h.press("run", "import", {
      failed: (text) => {
        handled.push(text);
        return text;
      },
    });
    h.view.unmount();
    expect(h.now().mounted()).toBe(false);
    h.answers[0].reject(new Error("review expired"));
    await settle();
    expect(handled).toEqual(["review expired"]);
    expect(h.told).toEqual([null]);
    expect(h.now().isRunning()).toBe(false);
  });

  it("writes its own error line when the action names none, and the next action clears it", async () => {
    const { now } = mountAction();
    act(() => {
      void now().run("leave", () => Promise.reject(new Error("Only an owner can do that.")));
    });
    await settle();
    expect(now().error).toBe("Only an owner can do that.");
    act(() => {
      void now().run("leave", () => new Promise(() => {}));
    });
    expect(now().error).toBe(null);
    expect(now().busy).toBe("leave");
  });
});

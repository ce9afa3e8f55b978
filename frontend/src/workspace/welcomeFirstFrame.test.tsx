// @vitest-environment jsdom
// The walkthrough opened by the workspace's first snapshot, as the workspace
// opens it (its hook and its lazily loaded dialog), taking a person's first
// click on the very frame it first appears in. React draws a frame and runs
// its effects in separate tasks when the page is busy (a page loading beside
// it in the same web process); a click that lands between the two must stay
// taken. The page's scheduler is made to yield after every task, so the click
// lands there every time.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill, Snapshot } from "../shell/snapshot";
import { accountSnapshot, deferred, personalSkill } from "../test/render";
import { WelcomeFlow } from "./lazyViews";
import { useWelcome } from "../account/useWelcome";

const skill = (name: string): LibrarySkill => personalSkill({ id: `id-${name}`, localId: `local-${name}`, name, summary: "", cloudSkillId: null });


function Workspace({ bridge, firstSnapshot }: { bridge: Bridge; firstSnapshot: Promise<Snapshot> }) {
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  // The workspace's first load_snapshot, its reply held until the test lets it go.
  useEffect(() => void firstSnapshot.then(setSnapshot), [firstSnapshot]);
  const noop = () => {};
  const welcome = useWelcome({
    bridge,
    snapshot,
    librarySections: (s) => ({ synced: [], local: s?.library?.skills ?? [], builtInActive: [], builtInInactive: [] }),
    signingIn: false,
    signIn: noop,
    cancelSignIn: noop,
    openAddSkill: noop,
    selectSkill: noop,
    showEnrollReview: noop,
    flashSaveFeedback: noop,
    refreshSnapshot: async () => {},
    setDocError: noop,
    docError: null,
  });
  return <WelcomeFlow {...welcome.flowProps} />;
}

const actEnvironment = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
let root: Root | null = null;
let container: HTMLElement;

beforeEach(() => {
  // The page as it runs: no act() around the renders, and a scheduler that yields after each task.
  actEnvironment.IS_REACT_ACT_ENVIRONMENT = false;
  let now = 0;
  vi.spyOn(performance, "now").mockImplementation(() => (now += 50));
  localStorage.clear();
  container = document.createElement("div");
  document.body.append(container);
});

afterEach(() => {
  root?.unmount();
  root = null;
  container.remove();
  window.history.replaceState(null, "", "/");
  vi.restoreAllMocks();
  actEnvironment.IS_REACT_ACT_ENVIRONMENT = true;
});

const frames = () => new Promise((resolve) => setTimeout(resolve, 50));

const cases: {
  name: string;
  preview: boolean;
  query: string;
  snapshot: Snapshot;
  /** The element the first click goes to, once it is drawn. */
  target: (page: HTMLElement) => HTMLElement | undefined;
  /** What the page shows once everything has run. */
  after: (page: HTMLElement) => unknown;
  expected: unknown;
}[] = [
  {
    name: "a first run's Continue on the first card moves to the second card",
    preview: false,
    query: "",
    snapshot: accountSnapshot(false, [skill("alpha"), skill("beta")]),
    target: (page) => [...page.querySelectorAll("button")].find((b) => b.textContent === "Continue"),
    after: (page) => page.querySelector("h2")?.textContent,
    expected: "One library for every agent.",
  },
  {
    name: "an opening at the choose stage keeps a tick box cleared on its first frame",
    preview: true,
    query: "?welcome=choose",
    snapshot: accountSnapshot(true, [skill("alpha"), skill("beta")]),
    target: (page) => page.querySelector<HTMLInputElement>('input[type="checkbox"]') ?? undefined,
    after: (page) => [...page.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')].map((box) => box.checked),
    expected: [false, true],
  },
];

it.each(cases)("$name", async ({ preview, query, snapshot, target, after, expected }) => {
  window.history.replaceState(null, "", `/${query}`);
  const bridge = { isPreview: preview, openExternalUrl: async () => {} } as unknown as Bridge;
  const reply = deferred<Snapshot>();
  root = createRoot(container);
  root.render(<Workspace bridge={bridge} firstSnapshot={reply.promise} />);
  await frames();
  expect(container.textContent).toBe("");

  // The click comes as soon as the walkthrough's first frame is in the page.
  const clicked = new Promise<void>((resolve) => {
    const observer = new MutationObserver(() => {
      const element = target(container);
      if (!element) return;
      observer.disconnect();
      element.click();
      resolve();
    });
    observer.observe(container, { childList: true, subtree: true });
  });
  reply.resolve(snapshot);
  await clicked;
  await frames();
  expect(after(container)).toEqual(expected);
});

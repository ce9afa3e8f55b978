// The diff view alone in a page that scrolls like the version history's, for
// bench/diff-paint.mjs: `drawDiff` mounts it on two texts (in place of the one
// drawn before) and resolves with the time from the call to the frame after
// the one that shows it, and for reference the time the line diff alone takes
// on the same texts (the runs the view draws from, not an entry per line).
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { DiffView } from "../../src/sync/DiffView";
import { lineDiff } from "../../src/sync/diff";
import "../../src/styles/tokens.css";

declare global {
  interface Window {
    drawDiff(before: string, after: string): Promise<{ ms: number; diffMs: number; rows: number }>;
  }
}

let root: Root | null = null;

window.drawDiff = (before, after) => {
  const page = document.getElementById("page")!;
  root?.unmount();
  const started = performance.now();
  root = createRoot(page);
  flushSync(() =>
    root!.render(createElement(DiffView, { beforeText: before, afterText: after, showLineNumbers: true, headerLeft: "SKILL.md" })),
  );
  return new Promise((resolve) =>
    requestAnimationFrame(() =>
      setTimeout(() => {
        const ms = performance.now() - started;
        const diffStarted = performance.now();
        lineDiff(before, after, 3);
        resolve({ ms, diffMs: performance.now() - diffStarted, rows: page.querySelectorAll(".sv-diff-row").length });
      }, 0),
    ),
  );
};

// @vitest-environment jsdom
// The sidebar on a large library: sorting the snapshot into sections, and the
// sidebar's first render into the page (mounted, drawn, unmounted), on 5,000
// skills against 500 (the baseline). The sort grows about linearly, so near 10
// times the baseline; the render draws only a screenful of rows, so it should
// stay within 1.5 times. Also the open skill's file tree on 2,000 files against
// 200.
import { bench, describe } from "vitest";
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { librarySections } from "../src/workspace/librarySections";
import { Sidebar } from "../src/workspace/Sidebar";
import { buildFileTree } from "../src/shell/fileTree";
import { syntheticSnapshot } from "./syntheticSnapshot";

const small = syntheticSnapshot(500);
const large = syntheticSnapshot(5_000);

describe("librarySections", () => {
  bench("500 skills (baseline)", () => {
    librarySections(small);
  });
  bench("5,000 skills", () => {
    librarySections(large);
  });
});

function firstRender(snapshot: ReturnType<typeof syntheticSnapshot>) {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  flushSync(() =>
    root.render(
      createElement(Sidebar, {
        snapshot,
        loading: false,
        selectedSkillId: "skill-0",
        selectedFilePath: "SKILL.md",
        editorActive: true,
        activeGroupId: null,
        settingsActive: false,
        openSkillFiles: [],
        dirty: false,
        onSelectSkill: () => {},
        onSelectFile: () => {},
        onNewSkill: () => {},
        onOpenSettings: () => {},
      }),
    ),
  );
  const rows = container.querySelectorAll(".ws-nav-btn").length;
  root.unmount();
  container.remove();
  return rows;
}

// jsdom builds elements far slower than a browser: a few rounds are enough for the ratio.
const renderRounds = { iterations: 4, warmupIterations: 1, time: 0, warmupTime: 0 };

describe("the sidebar's first render", () => {
  bench(
    "500 skills (baseline)",
    () => {
      firstRender(small);
    },
    renderRounds,
  );
  bench(
    "5,000 skills",
    () => {
      firstRender(large);
    },
    renderRounds,
  );
});

/** A skill's files: a few at the top, the rest in nested folders of twenty. */
function files(count: number) {
  return Array.from({ length: count }, (_, i) => ({
    path: i < 5 ? (i === 0 ? "SKILL.md" : `note-${i}.md`) : `area-${i % 7}/part-${Math.floor(i / 20)}/file-${i}.md`,
  }));
}
const fewFiles = files(200);
const manyFiles = files(2_000);

describe("buildFileTree", () => {
  bench("200 files (baseline)", () => {
    buildFileTree(fewFiles);
  });
  bench("2,000 files", () => {
    buildFileTree(manyFiles);
  });
});

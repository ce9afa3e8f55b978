// @vitest-environment jsdom
// The popover list's items and filter on 500 and 5,000 skills. The 500-skill
// case is the baseline: both grow with the library (the sort a little faster),
// so the larger case should stay near 10 to 15 times it. Then the list's first
// render from its items (mounted, drawn, unmounted), which draws only a
// screenful of rows: it should stay within 1.5 times the baseline.
import { bench, describe } from "vitest";
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { PopoverSkillList } from "../src/popover/PopoverSkillList";
import { projectStatus } from "../src/status/projection";
import { filterPopoverSkills, popoverSkillItems } from "../src/popover/skillList";
import { syntheticSnapshot } from "./syntheticSnapshot";

/** A snapshot with its projection made once, as the popover holds them between renders. */
function world(skillCount: number) {
  const snapshot = syntheticSnapshot(skillCount);
  return { skills: snapshot.library!.skills!, projection: projectStatus(snapshot, false) };
}

function listAndFilter({ skills, projection }: ReturnType<typeof world>, query: string) {
  const items = popoverSkillItems(skills, projection.isFromGroup, projection.syncLabel);
  return filterPopoverSkills(items, query).length;
}

const small = world(500);
const large = world(5_000);

describe("popoverSkillItems then filterPopoverSkills (no query)", () => {
  bench("500 skills (baseline)", () => {
    listAndFilter(small, "");
  });
  bench("5,000 skills", () => {
    listAndFilter(large, "");
  });
});

describe("popoverSkillItems then filterPopoverSkills (query \"skill-4\")", () => {
  bench("500 skills (baseline)", () => {
    listAndFilter(small, "skill-4");
  });
  bench("5,000 skills", () => {
    listAndFilter(large, "skill-4");
  });
});

/** The list's items made once, as above; the render alone is timed. */
const withItems = (shown: ReturnType<typeof world>) => ({
  ...shown,
  items: popoverSkillItems(shown.skills, shown.projection.isFromGroup, shown.projection.syncLabel),
});

function firstRender({ skills, projection, items }: ReturnType<typeof withItems>) {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  flushSync(() =>
    root.render(
      createElement(PopoverSkillList, {
        items,
        allSkills: skills,
        projected: projection,
        savingSkillId: null,
        accountBusy: false,
        onToggleAgent: () => {},
        onToggleActive: () => {},
        onOpenWeb: () => {},
        onOpenFolder: () => {},
      }),
    ),
  );
  const rows = container.querySelectorAll(".skill-row").length;
  root.unmount();
  container.remove();
  return rows;
}

// jsdom builds elements far slower than a browser: a few rounds are enough for the ratio.
const renderRounds = { iterations: 6, warmupIterations: 2, time: 0, warmupTime: 0 };

const smallShown = withItems(small);
const largeShown = withItems(large);
describe("the popover list's first render", () => {
  bench("500 skills (baseline)", () => void firstRender(smallShown), renderRounds);
  bench("5,000 skills", () => void firstRender(largeShown), renderRounds);
});

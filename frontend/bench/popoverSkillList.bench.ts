// The popover list's items and filter on 500 and 5,000 skills. The 500-skill
// case is the baseline: both grow with the library (the sort a little faster),
// so the larger case should stay near 10 to 15 times it.
import { bench, describe } from "vitest";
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

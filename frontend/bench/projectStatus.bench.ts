// projectStatus and the per-skill questions a window asks of every row, on
// 1,000 and 10,000 skills. The 1,000-skill case is the baseline: a cost that
// grows with the library should stay near 10 times it.
import { bench, describe } from "vitest";
import { projectStatus } from "../src/status/projection";
import { syntheticSnapshot } from "./syntheticSnapshot";

const small = syntheticSnapshot(1_000);
const large = syntheticSnapshot(10_000);

function projectAndLabel(snapshot: ReturnType<typeof syntheticSnapshot>) {
  const projection = projectStatus(snapshot, false);
  let synced = 0;
  for (const skill of snapshot.library!.skills!) {
    const label = projection.syncLabel(skill);
    if (label.synced) synced += 1;
    projection.skillRowState(skill, label.badge, "");
    for (const agent of projection.switchAgents(skill)) projection.availability(skill, agent, false);
  }
  return synced;
}

describe("projectStatus with every row's label, row state and switches", () => {
  bench("1,000 skills (baseline)", () => {
    projectAndLabel(small);
  });
  bench("10,000 skills", () => {
    projectAndLabel(large);
  });
});

describe("projectStatus alone", () => {
  bench("1,000 skills (baseline)", () => {
    projectStatus(small, false);
  });
  bench("10,000 skills", () => {
    projectStatus(large, false);
  });
});

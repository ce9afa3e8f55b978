// @vitest-environment jsdom
// The folder discovery list over a 5,000-skill library: one filter keystroke
// (the rail redrawn for the new filter) and one destination switch (the taken
// names and every collision counted again, the checked list reset), each with
// 1,000 discovered skills against 100 (the baseline) in the same run. Both
// should grow about linearly, so near 10 times the baseline.
import { bench, describe } from "vitest";
import { createElement, useState } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import type { Bridge } from "../src/shell/bridgeTypes";
import type { FollowedGroup } from "../src/shell/snapshot";
import type { LocalDiscovery, OperationReview } from "../src/shell/syncTypes";
import type { ImportDestination } from "../src/sync/importModel";
import { FolderDiscoveryList } from "../src/sync/FolderDiscoveryList";
import { syntheticSnapshot } from "./syntheticSnapshot";

const library = syntheticSnapshot(5_000).library!.skills!;

/** Every tenth discovered skill shares a name with a library skill; a few with the group's. */
function discovery(count: number): LocalDiscovery {
  return {
    roots: [`/home/me/found-${count}`],
    suggestedGroupName: "Found",
    skills: Array.from({ length: count }, (_, i) => {
      const name = i % 10 === 0 ? `skill-${i}` : `found-${i}`;
      return { path: `/home/me/found-${count}/${name}`, folder: name, name, slug: name, description: "", fileCount: 1 + (i % 3), hasScripts: i % 7 === 0 };
    }),
  };
}

const engineering: FollowedGroup = {
  groupId: "group-eng",
  name: "Engineering",
  visibility: "private",
  role: "owner",
  skills: Array.from({ length: 500 }, (_, i) => ({ skillId: `g-${i}`, installName: `found-${i * 3}` })),
};

// The open skill's review never answers: the benchmark measures the list, not the editor.
const bridge = { reviewImportFolder: () => new Promise<OperationReview>(() => {}) } as unknown as Bridge;

interface Mounted {
  type(filter: string): void;
  go(destination: ImportDestination): void;
}

function mount(count: number): Mounted {
  const found = discovery(count);
  const controls = { setFilter: (_: string) => {}, setDestination: (_: ImportDestination) => {} };
  function Harness() {
    const [filter, setFilter] = useState("");
    const [checked, setChecked] = useState<string[]>([]);
    const [overrides, setOverrides] = useState<Record<string, string>>({});
    const [destination, setDestination] = useState<ImportDestination>({ kind: "personal" });
    controls.setFilter = setFilter;
    controls.setDestination = setDestination;
    return createElement(FolderDiscoveryList, {
      discovery: found,
      filter,
      onFilterChange: setFilter,
      checkedPaths: checked,
      onCheckedPathsChange: setChecked,
      renameOverrides: overrides,
      onRenameOverridesChange: setOverrides,
      destination,
      onDestinationChange: setDestination,
      personalSkills: library,
      editableGroups: [engineering],
      signedIn: true,
      canManageGroups: true,
      hasGroupEditGrant: true,
      hasGroupManageGrant: true,
      upgradingGrant: false,
      onRequestGrant: () => {},
      onCancelGrantUpgrade: () => {},
      agents: [],
      selectedAgents: [],
      readingWidth: "balanced",
      fontSize: 15,
      bridge,
      onToggleAgent: () => {},
      onApplyAgents: async () => {},
      onOpenExternal: () => {},
      onImported: () => {},
    });
  }
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  flushSync(() => root.render(createElement(Harness)));
  return {
    type: (filter) => flushSync(() => controls.setFilter(filter)),
    go: (destination) => flushSync(() => controls.setDestination(destination)),
  };
}

const small = mount(100);
const large = mount(1_000);

// Each round types one more letter and then takes it back: two keystrokes, each a real change.
function keystrokes(list: Mounted) {
  list.type("found-1");
  list.type("found-");
}

// Each round switches to the group and back: two switches, each recounting every collision.
function switches(list: Mounted) {
  list.go({ kind: "group", groupId: "group-eng" });
  list.go({ kind: "personal" });
}

// jsdom builds elements far slower than a browser: a few rounds are enough for the ratio.
const rounds = { iterations: 10, warmupIterations: 2, time: 0, warmupTime: 0 };

describe("folder list: a filter keystroke", () => {
  bench("100 discovered skills (baseline)", () => keystrokes(small), rounds);
  bench("1,000 discovered skills", () => keystrokes(large), rounds);
});

describe("folder list: a destination switch", () => {
  bench("100 discovered skills (baseline)", () => switches(small), rounds);
  bench("1,000 discovered skills", () => switches(large), rounds);
});

// The command palette ranks all its items on every keystroke. Over 5,000
// skills plus the commands, for queries of one, three and eight characters;
// 500 skills is the baseline: a cost that grows with the library should stay
// near 10 times it.
import { bench, describe } from "vitest";
import type { FollowedGroup, LibrarySkill } from "../src/shell/snapshot";
import { rankPaletteItems, paletteLimits } from "../src/workspace/commands/paletteRanking";
import type { PaletteItem } from "../src/workspace/commands/paletteRanking";
import { skillPaletteItems, workspaceCommandItems } from "../src/workspace/commands/paletteItems";
import { createCommandRegistry } from "../src/workspace/commands/commandRegistry";
import type { CommandHandlers } from "../src/workspace/commands/commandRegistry";
import { createHistory } from "../src/workspace/navigationHistory";

const verbs = ["review", "write", "deploy", "test", "refactor", "document", "sync", "release", "debug", "plan"];
const nouns = ["pull-requests", "notes", "api", "changelog", "migrations", "docs", "helper", "tests", "schema", "ui"];

const groups: FollowedGroup[] = Array.from({ length: 8 }, (_, g) => ({
  groupId: `group-${g}`,
  name: `Team ${g}`,
  active: g % 3 !== 0,
  skills: [],
}));

function skills(count: number): LibrarySkill[] {
  return Array.from({ length: count }, (_, i) => {
    const name = `${verbs[i % verbs.length]}-${nouns[Math.floor(i / verbs.length) % nouns.length]}-${i}`;
    const kind = i % 10;
    return {
      id: `skill-${i}`,
      name,
      summary: `Helps ${verbs[(i * 7) % verbs.length]} the ${nouns[(i * 3) % nouns.length]} of a project`,
      folder: `/home/user/.agents/skills/${name}`,
      managed: kind === 9 ? "plugin" : "none",
      agents: kind === 9 ? ["claude"] : [],
      active: kind !== 8,
      cloudSkillId: kind < 5 ? `cloud-${i}` : null,
      source: kind === 7 ? { kind: "group", groupId: groups[i % groups.length].groupId, skillId: `gs-${i}` } : null,
    };
  });
}

const noop = () => {};
const handlers = new Proxy({} as CommandHandlers, { get: () => noop });

function paletteItems(count: number): PaletteItem[] {
  const library = skills(count);
  const context = {
    isMac: false,
    selectedSkill: library[0],
    readOnly: false,
    activeView: { kind: "editor" },
    navHistory: createHistory(),
    markdownMode: "live",
    sidebarOpen: true,
    focusMode: false,
    theme: "system",
    badgeTitle: "Up to date",
    followedGroups: groups,
    documentHeadings: Array.from({ length: 12 }, (_, i) => ({ level: 2, text: `Section ${i}`, line: i * 4 + 1 })),
  } as const;
  const commands = workspaceCommandItems(context, createCommandRegistry(handlers, context));
  return [...skillPaletteItems(library, groups, [], noop), ...commands];
}

const small = paletteItems(500);
const large = paletteItems(5_000);

for (const query of ["r", "rev", "review n"]) {
  describe(`rankPaletteItems for "${query}" (${query.length} characters)`, () => {
    bench("500 skills (baseline)", () => {
      rankPaletteItems(query, small, paletteLimits.query);
    });
    bench("5,000 skills", () => {
      rankPaletteItems(query, large, paletteLimits.query);
    });
  });
}

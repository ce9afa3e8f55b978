// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { AgentAvailability, LibrarySkill, Snapshot } from "../shell/snapshot";
import { previewSnapshot, sampleAgentCatalog } from "../shell/preview/samples";
import { cleanup, click, render, typeValue } from "../test/render";
import { projectStatus } from "../status/projection";
import type { StatusProjection } from "../status/projection";
import { PopoverSkillList } from "./PopoverSkillList";
import type { PopoverSkillListProps } from "./PopoverSkillList";
import { popoverSkillItems } from "./skillList";

afterEach(cleanup);

const on = (canChange = true): AgentAvailability => ({ state: "on", detail: "", canChange });
const off = (canChange = true): AgentAvailability => ({ state: "off", detail: "", canChange });

const personal = (name: string, over: Partial<LibrarySkill> = {}): LibrarySkill => ({
  id: `id-${name}`,
  localId: `id-${name}`,
  folder: `/home/me/.agents/skills/${name}`,
  name,
  summary: `About ${name}`,
  managed: "none",
  cloudSkillId: null,
  agents: ["claude"],
  agentAvailability: { claude: on(), codex: off(), pi: off(), antigravity: off(), cursor: on(false) },
  fingerprint: `fp-${name}`,
  source: null,
  active: true,
  canToggleActive: true,
  ...over,
});

/** A signed-out snapshot of the sample catalogue holding `skills`. */
function snapshotOf(skills: LibrarySkill[]): Snapshot {
  const snapshot = previewSnapshot("signed-out", 0);
  snapshot.library = { agentCatalog: sampleAgentCatalog, skills };
  return snapshot;
}

function setup(skills: LibrarySkill[], over: Partial<PopoverSkillListProps> = {}, projection?: StatusProjection) {
  const projected = projection ?? projectStatus(snapshotOf(skills), false);
  const props: PopoverSkillListProps = {
    items: popoverSkillItems(skills, projected.isFromGroup, projected.syncLabel),
    allSkills: skills,
    projected,
    savingSkillId: null,
    accountBusy: false,
    onToggleAgent: vi.fn(),
    onToggleActive: vi.fn(),
    onOpenWeb: vi.fn(),
    onOpenFolder: vi.fn(),
    ...over,
  };
  const view = render(<PopoverSkillList {...props} />);
  const headers = () => [...view.container.querySelectorAll<HTMLButtonElement>(".skill-row-header")];
  const header = (name: string) => headers().find((button) => button.querySelector(".skill-name")?.textContent === name)!;
  const filter = () => view.container.querySelector<HTMLInputElement>('input[aria-label="Filter skills"]');
  const expanded = () => headers().filter((button) => button.getAttribute("aria-expanded") === "true").map((b) => b.querySelector(".skill-name")!.textContent);
  return { ...view, props, headers, header, filter, expanded };
}

const named = (count: number, prefix = "skill") => Array.from({ length: count }, (_, i) => personal(`${prefix} ${i + 1}`));

describe("PopoverSkillList", () => {
  it.each([
    [5, false, "5"],
    [6, true, "6"],
  ])("%i skills: filter field shown %s, count %j", (count, shown, text) => {
    const view = setup(named(count));
    expect(view.filter() !== null).toBe(shown);
    expect(view.container.querySelector(".skills-count")!.textContent).toBe(text);
    expect(view.container.querySelector(".skills-title")!.textContent).toBe("Skills on this computer");
  });

  it.each([
    [6, "skill", false],
    [7, "skill", true],
    [9, "skill 1", false], // "skill 1" matches 1 alone
  ])("%i skills, filter %j: scrolls %s", (count, query, scrolls) => {
    const view = setup(named(count));
    if (query !== "skill") typeValue(view.filter()!, query);
    expect(view.container.querySelector(".skills-scroll-wrap")!.className).toBe(
      scrolls ? "skills-scroll-wrap skills-scroll-faded" : "skills-scroll-wrap",
    );
    expect(view.container.querySelector(".skills-list")!.className).toBe(scrolls ? "skills-list skills-list-scroll" : "skills-list");
  });

  it("counts matches of the total, says when nothing matches and clears the filter", () => {
    const view = setup([...named(5), personal("deploy-check", { summary: "Pre-release checklist" })]);
    typeValue(view.filter()!, "  CHECKLIST ");
    expect(view.container.querySelector(".skills-count")!.textContent).toBe("1 of 6");
    typeValue(view.filter()!, "zzz");
    expect(view.container.textContent).toContain("No matching skills.");
    expect(view.headers()).toHaveLength(0);
    click(view.container.querySelector('button[aria-label="Clear filter"]')!);
    expect(view.filter()!.value).toBe("");
    expect(view.headers()).toHaveLength(6);
    expect(view.container.querySelector('button[aria-label="Clear filter"]')).toBeNull();
  });

  it("draws the rows in view of a long list, and the rows the filter finds", () => {
    const view = setup(named(3000));
    expect(view.container.querySelector(".skills-count")!.textContent).toBe("3000");
    const drawn = view.headers().length;
    expect(drawn).toBeGreaterThan(6);
    expect(drawn).toBeLessThan(100);
    const spacer = view.container.querySelector<HTMLElement>(".skills-list > .skills-list-gap")!;
    expect(spacer.style.height).toBe(`${(3000 - drawn) * 28}px`);
    typeValue(view.filter()!, "skill 2999");
    expect(view.headers().map((button) => button.querySelector(".skill-name")!.textContent)).toEqual(["skill 2999"]);
    expect(view.expanded()).toEqual(["skill 2999"]);
  });

  it("keeps one row open; a single match stays open while the query stands", () => {
    const view = setup(named(7));
    click(view.header("skill 2"));
    expect(view.expanded()).toEqual(["skill 2"]);
    click(view.header("skill 3"));
    expect(view.expanded()).toEqual(["skill 3"]);
    click(view.header("skill 3"));
    expect(view.expanded()).toEqual([]);
    typeValue(view.filter()!, "skill 5");
    expect(view.expanded()).toEqual(["skill 5"]);
    click(view.header("skill 5"));
    expect(view.expanded()).toEqual(["skill 5"]);
    // That click opened it as the user's choice, which outlives the query.
    typeValue(view.filter()!, "");
    expect(view.expanded()).toEqual(["skill 5"]);
  });

  it("shows one tile per switchable agent and names the others in a line", () => {
    const skill = personal("notes", {
      agentAvailability: { claude: on(), codex: on(false), cursor: on(false), pi: off(), antigravity: off() },
    });
    const view = setup([skill]);
    click(view.header("notes"));
    const tiles = [...view.container.querySelectorAll<HTMLButtonElement>(".agent-tile")];
    expect(tiles.map((tile) => tile.getAttribute("aria-label"))).toEqual([
      "notes, Claude: On",
      "notes, Pi: Off",
      "notes, Antigravity: Off",
    ]);
    const line = view.container.querySelector(".passive-line")!;
    expect(line.textContent).toBe("Also active in Codex and Cursor");
    expect(line.getAttribute("title")).toBe("Codex and Cursor read your shared skills folder automatically.");
    click(tiles[1]);
    expect(view.props.onToggleAgent).toHaveBeenCalledWith(skill, expect.objectContaining({ id: "pi" }), true);
    // Three marks and at most four tiles: one line.
    expect(view.container.querySelector(".agent-bar-single.agent-tiles")).not.toBeNull();
    expect(view.header("notes").getAttribute("aria-label")).toBe("notes, 3 of 5");
  });

  it("explains agents that are locked off, and a Claude name clash across folders", () => {
    const locked = { claude: off(false), codex: off(false), pi: on(), antigravity: off(), cursor: on(false) };
    const skills = [
      personal("notes", { agentAvailability: locked }),
      personal("notes", { id: "other", folder: "/home/me/.claude/skills/notes" }),
    ];
    const view = setup(skills);
    click(view.headers()[0]);
    expect([...view.container.querySelectorAll(".lock-reason")].map((p) => p.textContent)).toEqual([
      "Another of your skills is also called notes, and Claude would switch both. Rename one to choose them separately.",
      "Codex decides this from its own settings. Change it in Codex.",
    ]);
  });

  it.each([
    ["a managed skill that is not from a group is not listed", { managed: "collection" }, null],
    ["a skill used by no agent without switches", { agentAvailability: {}, agents: [] }, "Not in use"],
    ["a skill without switches", { agentAvailability: {}, agents: ["claude", "codex"] }, "Used by Claude and Codex"],
    ["an inactive skill", { active: false }, "Inactive on this computer · files stay synced"],
  ])("%s", (_case, over, line) => {
    const view = setup([personal("notes", over as Partial<LibrarySkill>), personal("other")]);
    if (line === null) {
      expect(view.headers().map((h) => h.querySelector(".skill-name")!.textContent)).toEqual(["other"]);
      return;
    }
    click(view.header("notes"));
    expect(view.container.querySelector(".agent-tile")).toBeNull();
    expect(view.container.querySelector(".passive-line")!.textContent).toBe(line);
  });

  it("disables the saving row's tiles and switch and shows its spinner; other rows stay enabled", () => {
    const skills = [personal("alpha"), personal("beta")];
    const view = setup(skills, { savingSkillId: "id-alpha" });
    click(view.header("alpha"));
    const tiles = () => [...view.container.querySelectorAll<HTMLButtonElement>(".agent-tile")];
    expect(tiles().every((tile) => tile.disabled)).toBe(true);
    expect(view.container.querySelector('[role="status"][aria-label="Saving"]')).not.toBeNull();
    const switches = [...view.container.querySelectorAll<HTMLButtonElement>('button[role="switch"]')];
    expect(switches.map((s) => [s.getAttribute("aria-label"), s.disabled])).toEqual([
      ["alpha active on this computer", true],
      ["beta active on this computer", false],
    ]);
    click(view.header("beta"));
    expect(tiles().some((tile) => !tile.disabled)).toBe(true);
    expect(view.container.querySelector('[aria-label="Saving"]')).toBeNull();
  });

  it("reads out the agent under the pointer and links the folder and the website", () => {
    const view = setup([personal("alpha")]);
    click(view.header("alpha"));
    const tile = view.container.querySelector<HTMLButtonElement>(".agent-tile")!;
    act(() => tile.focus());
    expect(view.container.querySelector(".agent-readout")!.textContent).toBe("Claude · On");
    expect(tile.className).toContain("agent-tile-highlighted");
    click([...view.container.querySelectorAll("button")].find((b) => b.textContent === "Show folder")!);
    expect(view.props.onOpenFolder).toHaveBeenCalledWith("/home/me/.agents/skills/alpha");
    click(view.container.querySelector(".link-button-strong")!);
    expect(view.props.onOpenWeb).toHaveBeenCalledWith(view.props.projected.skillWebsiteUrl(personal("alpha")));
    click(view.header("alpha"));
    click(view.header("alpha"));
    expect(view.container.querySelector(".agent-readout")).toBeNull();
  });
});

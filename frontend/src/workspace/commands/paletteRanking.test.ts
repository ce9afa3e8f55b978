import { describe, expect, it } from "vitest";
import { normalisePaletteText, rankPaletteItems, scorePaletteItem, subsequenceScore } from "./paletteRanking";
import type { PaletteItem } from "./paletteRanking";

const noop = () => {};
const skill = (label: string, extra: Partial<PaletteItem> = {}): PaletteItem => ({
  id: `skill:${label}`,
  label,
  kind: "skill",
  scopeRank: 0,
  run: noop,
  ...extra,
});
const command = (label: string, extra: Partial<PaletteItem> = {}): PaletteItem => ({
  id: `cmd:${label}`,
  label,
  kind: "command",
  run: noop,
  ...extra,
});

describe("scorePaletteItem", () => {
  it("scores the worked examples: sync-helper, then Sync now, then Sync & Account", () => {
    const items = [command("Sync & Account"), command("Sync now"), skill("sync-helper")];
    expect(scorePaletteItem("sync", items[2])).toBeCloseTo(850 + 30 - 0.55, 10);
    expect(scorePaletteItem("sync", items[1])).toBeCloseTo(850 + 20 - 0.4, 10);
    expect(scorePaletteItem("sync", items[0])).toBeCloseTo(850 + 20 - 0.7, 10);
    expect(rankPaletteItems("sync", items).map((item) => item.label)).toEqual(["sync-helper", "Sync now", "Sync & Account"]);
  });

  it("finds Sync now for sn by subsequence only, with one word start", () => {
    expect(scorePaletteItem("sn", command("Sync now"))).toBeCloseTo(408 + 20 - 0.4, 10);
  });

  // Each row is the first tier that applies; the label is 10 characters or fewer as written.
  it.each<[string, string, Partial<PaletteItem>, number]>([
    ["the label itself, any case", "Deploy", {}, 1000],
    ["the label normalised", "code review", { label: "code-review" }, 1000],
    ["the start of the label", "dep", {}, 850],
    ["the start normalised", "code rev", { label: "code_review" }, 850],
    ["every word begins a label word", "rev co", { label: "code-review" }, 700],
    ["inside the label", "plo", {}, 550],
    ["two words each inside the label", "ode view", { label: "code-review" }, 550],
    ["letters in order", "dpy", {}, 408],
    ["the badge", "synced", { badge: "Synced" }, 250],
    ["every word in the badge", "agent inactive", { badge: "Agent · inactive" }, 250],
    ["the hint", "ship it", { hint: "Ship it safely" }, 175],
    ["every word across label, badge and hint", "deploy safely", { hint: "Ship it safely" }, 140],
    ["nothing", "zebra", { hint: "Ship it", badge: "Local" }, 0],
  ])("%s", (_name, query, extra, base) => {
    const item = skill("Deploy", extra);
    const expected = base === 0 ? 0 : base + 30 - 0.05 * item.label.length;
    expect(scorePaletteItem(query, item)).toBeCloseTo(expected, 10);
  });

  it.each<[number | undefined, PaletteItem["kind"], number]>([
    [undefined, "skill", 30],
    [undefined, "command", 20],
    [undefined, "heading", 20],
    [2, "skill", 10],
    [3, "skill", 0],
  ])("scope rank %s of a %s adds %s", (scopeRank, kind, bonus) => {
    const item: PaletteItem = { id: "x", label: "abc", kind, scopeRank, run: noop };
    expect(scorePaletteItem("abc", item)).toBeCloseTo(1000 + bonus - 0.15, 10);
  });

  it("counts at most 60 characters of the label against it", () => {
    expect(scorePaletteItem("a", skill("a".repeat(100)))).toBeCloseTo(850 + 30 - 3, 10);
  });

  it("scores everything 1 for a blank query", () => {
    expect(scorePaletteItem("  ", command("Anything"))).toBe(1);
  });
});

describe("subsequenceScore", () => {
  it.each<[string, string, number]>([
    ["s", "sync now", 0],
    ["syncnowx", "sync now", 0],
    ["sncx", "sync now", 0],
    ["sn", "sync now", 408],
    ["sy", "sync now", 400 + 8 + 4],
    // The walk takes the first "n", inside "sync"; "o" and "w" then follow their predecessors.
    ["now", "sync now", 400 + 4 + 4],
    ["ch", "code-helper", 416],
    ["abcdefgh", "a-b-c-d-e-f-g-h", 440],
  ])("%s in %s gives %s", (compact, label, score) => {
    expect(subsequenceScore(compact, label)).toBe(score);
  });
});

describe("normalisePaletteText", () => {
  it("folds separators and white space", () => {
    expect(normalisePaletteText("  Code--Review__tools//x \t y ")).toBe("code review tools x y");
  });
});

describe("rankPaletteItems", () => {
  it("lists personal skills by name, then commands and headings, then plugin skills, 24 at most", () => {
    const items: PaletteItem[] = [
      command("Settings"),
      skill("zeta"),
      skill("Plugin skill", { scopeRank: 2 }),
      skill("Inactive plugin", { scopeRank: 3 }),
      { id: "heading:1:Intro", label: "Intro", kind: "heading", run: noop },
      skill("Émile"),
      skill("alpha"),
      command("Add file to skill"),
    ];
    expect(rankPaletteItems("", items, 24).map((item) => item.label)).toEqual([
      "alpha",
      "Émile",
      "zeta",
      "Add file to skill",
      "Intro",
      "Settings",
      "Plugin skill",
      "Inactive plugin",
    ]);
    const many = Array.from({ length: 30 }, (_, i) => skill(`skill ${String(i).padStart(2, "0")}`));
    const shown = rankPaletteItems("", [...many, ...items], 24);
    expect(shown).toHaveLength(24);
    expect(shown[0].label).toBe("alpha");
  });

  it("drops items that do not match and orders equal scores by label", () => {
    const items = [command("Beta tool"), command("acme tool"), command("Unrelated")];
    expect(rankPaletteItems("tool", items).map((item) => item.label)).toEqual(["acme tool", "Beta tool"]);
  });

  it("keeps the first 40 matches", () => {
    const items = Array.from({ length: 50 }, (_, i) => skill(`match ${i}`));
    expect(rankPaletteItems("match", items)).toHaveLength(40);
  });
});

import { describe, expect, it } from "vitest";
import { blockingPersonalSkill, folderNameCollisions, notConnectedReason } from "./folderCollisions";
import type { FollowedGroup, LibrarySkill } from "../shell/snapshot";

const group = (notConnected: string[]): FollowedGroup => ({
  groupId: "group-eng",
  name: "Engineering",
  connection: { notConnected },
  skills: [
    { skillId: "gskill-style", installName: "team-style", displayName: "Team style" },
    { skillId: "gskill-notes", installName: "notes" },
  ],
});

const skill = (overrides: Partial<LibrarySkill>): LibrarySkill => ({
  id: "s",
  name: "s",
  managed: "none",
  active: true,
  canToggleActive: true,
  source: null,
  ...overrides,
});

describe("notConnectedReason", () => {
  it.each<[string[], string | undefined, string | null]>([
    [["team-style: Folder name already in use."], "team-style", "Folder name already in use."],
    [["TEAM-STYLE: Taken"], " team-style ", "Taken"],
    [["team-style:    "], "team-style", "team-style:    "],
    [["team-styles: other"], "team-style", null],
    [["team-style: x"], "", null],
    [[], "team-style", null],
  ])("%o for %o", (entries, installName, reason) => {
    expect(notConnectedReason(group(entries), installName)).toBe(reason);
  });
});

describe("blockingPersonalSkill", () => {
  it.each<[string, LibrarySkill[], string | null]>([
    ["an install name wins over a folder", [skill({ id: "folder", folder: "C:\\skills\\team-style\\" }), skill({ id: "install", installName: " Team-Style " })], "install"],
    ["the last folder component", [skill({ id: "folder", folder: "C:\\skills\\Team-Style" })], "folder"],
    ["the name", [skill({ id: "named", name: "team-style" })], "named"],
    ["an install name elsewhere hides the folder", [skill({ id: "x", installName: "other", folder: "/s/team-style" })], null],
    ["group skills never block", [skill({ id: "g", name: "team-style", source: { kind: "group" } })], null],
    ["managed skills never block", [skill({ id: "m", name: "team-style", managed: "plugin" })], null],
    ["inactive skills never block", [skill({ id: "i", name: "team-style", active: false })], null],
    ["fixed skills never block", [skill({ id: "f", name: "team-style", canToggleActive: false })], null],
  ])("%s", (_name, skills, id) => {
    expect(blockingPersonalSkill(skills, "team-style")?.id ?? null).toBe(id);
  });
});

describe("folderNameCollisions", () => {
  it("lists each group skill with a reason, in the group's order", () => {
    const skills = [skill({ id: "local", name: "Team Style", installName: "team-style" })];
    const collisions = folderNameCollisions(group(["notes: Taken by Codex.", "team-style: Folder name in use."]), skills);
    expect(collisions.map((c) => [c.groupSkillId, c.displayName, c.reason, c.blockingPersonalSkill?.id ?? null])).toEqual([
      ["gskill-style", "Team style", "Folder name in use.", "local"],
      ["gskill-notes", "notes", "Taken by Codex.", null],
    ]);
  });

  it("is empty without a followed group", () => {
    expect(folderNameCollisions(null, [])).toEqual([]);
  });
});

describe("folderNameCollisions agrees with the per-skill helpers", () => {
  const tricky: FollowedGroup = {
    groupId: "group-x",
    name: "X",
    connection: {
      notConnected: [
        "notes: first reason",
        "NOTES: second reason",
        "a: b: nested name",
        "a: only the short name",
        "blank:   ",
        "no separator here",
      ],
    },
    skills: [
      { skillId: "1", installName: " Notes " },
      { skillId: "2", installName: "a: b" },
      { skillId: "3", installName: "a" },
      { skillId: "4", installName: "blank", displayName: "Blank" },
      { skillId: "5", installName: "" },
      { skillId: "6", installName: "missing" },
    ],
  };
  const library = [
    skill({ id: "off", installName: "notes", active: false }),
    skill({ id: "by-folder", folder: "/skills/notes/" }),
    skill({ id: "by-install", installName: "NOTES" }),
    skill({ id: "by-name", name: " A " }),
    skill({ id: "managed", installName: "blank", managed: "plugin" }),
    skill({ id: "empty-install", installName: "", folder: "/skills/blank" }),
  ];

  it("gives each skill the reason and the blocking skill the helpers give it, in group order", () => {
    const expected = (tricky.skills ?? [])
      .filter((entry) => notConnectedReason(tricky, entry.installName) !== null)
      .map((entry) => [entry.skillId, notConnectedReason(tricky, entry.installName), blockingPersonalSkill(library, entry.installName)?.id ?? null]);
    const found = folderNameCollisions(tricky, library).map((c) => [c.groupSkillId, c.reason, c.blockingPersonalSkill?.id ?? null]);
    expect(found).toEqual(expected);
    expect(found).toEqual([
      ["1", "first reason", "by-install"],
      ["2", "nested name", null],
      ["3", "b: nested name", "by-name"],
      ["4", "blank:   ", "empty-install"],
    ]);
  });
});

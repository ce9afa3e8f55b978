import { describe, expect, it } from "vitest";
import { planFileRename, planNewFile, promptDialogConfig } from "./prompts";
import type { PromptKind } from "./prompts";

describe("the prompt dialogs", () => {
  it.each<[PromptKind, string | null, string, Partial<ReturnType<typeof promptDialogConfig>>]>([
    ["add-file", "alpha", "refs/", { title: "New file", label: "File path", initialValue: "refs/", submitLabel: "Create file", placeholder: "references/notes.md" }],
    ["rename-file", "alpha", "refs/a.md", { title: "Rename file", initialValue: "refs/a.md", submitLabel: "Rename" }],
    ["rename", "alpha", "", { title: "Rename skill", label: "Skill name", placeholder: "alpha-copy", initialValue: "alpha", submitLabel: "Rename" }],
    ["duplicate", "alpha", "", { title: "Duplicate skill", initialValue: "alpha-copy", submitLabel: "Create copy" }],
    ["duplicate", null, "", { placeholder: "skill-copy", initialValue: "skill-copy" }],
  ])("%s on %s", (kind, name, prefix, expected) => {
    expect(promptDialogConfig(kind, name, prefix)).toMatchObject(expected);
  });
});

describe("a new file", () => {
  it.each([
    ["notes.md", "notes.md", "# notes\n\n"],
    ["/references/notes.md", "references/notes.md", "# references/notes\n\n"],
    ["docs/guide.v2.markdown", "docs/guide.v2.markdown", "# docs/guide.v2\n\n"],
    ["scripts/check.sh", "scripts/check.sh", ""],
    ["README", "README", ""],
  ])("%s becomes %s seeded %j", (value, path, text) => {
    expect(planNewFile(value)).toEqual({ path, text });
  });

  it.each(["SKILL.md", "skill.md", "/Skill.MD"])("%s is refused", (value) => {
    expect(() => planNewFile(value)).toThrow("SKILL.md already exists in this skill folder.");
  });
});

describe("a file rename", () => {
  it.each<[string | null, string, { from: string; to: string } | null | string]>([
    ["refs/a.md", "refs/b.md", { from: "refs/a.md", to: "refs/b.md" }],
    ["refs/a.md", "/b.md", { from: "refs/a.md", to: "b.md" }],
    ["refs/a.md", "refs/a.md", null],
    ["refs/a.md", "/refs/a.md", null],
    ["refs/a.md", "skill.md", "SKILL.md cannot be overwritten by a rename."],
    ["refs/a.md", "SKILL.MD", "SKILL.md cannot be overwritten by a rename."],
    [null, "b.md", "No file selected to rename."],
  ])("%s to %s", (target, value, expected) => {
    if (typeof expected === "string") expect(() => planFileRename(target, value)).toThrow(expected);
    else expect(planFileRename(target, value)).toEqual(expected);
  });
});

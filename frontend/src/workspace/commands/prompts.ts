// The one-field prompts of the workspace (new file, rename file, rename and
// duplicate a skill): how each dialog reads, and what a submitted value asks
// of the engine. Pure; the workspace actions run the plans.
import { isMarkdownPath } from "../../library/frontmatter";
import { isSkillMd } from "./menuEntries";

export type PromptKind = "add-file" | "rename-file" | "rename" | "duplicate";

export interface PromptDialogConfig {
  title: string;
  description: string;
  label: string;
  placeholder: string;
  initialValue: string;
  submitLabel: string;
  /** The value names a skill folder (rename, duplicate). */
  folderName?: boolean;
}

/** The dialog for `kind`; `name` is the target skill's name (none gives "skill"), `prefix` the path prompts' start. */
export function promptDialogConfig(kind: PromptKind, name: string | null, prefix: string): PromptDialogConfig {
  const skill = name ?? "skill";
  switch (kind) {
    case "add-file":
      return {
        title: "New file",
        description: "Creates a supporting file inside this skill folder (for example, checklist.md or scripts/check.sh).",
        label: "File path",
        placeholder: "references/notes.md",
        initialValue: prefix,
        submitLabel: "Create file",
      };
    case "rename-file":
      return {
        title: "Rename file",
        description: "Renames this supporting file for everyone in the group.",
        label: "File path",
        placeholder: "references/notes.md",
        initialValue: prefix,
        submitLabel: "Rename",
      };
    case "rename":
      return {
        title: "Rename skill",
        description: "Renames the folder, agent links, and front matter name together.",
        label: "Skill name",
        placeholder: `${skill}-copy`,
        initialValue: skill,
        submitLabel: "Rename",
        folderName: true,
      };
    case "duplicate":
      return {
        title: "Duplicate skill",
        description: "Creates an independent editable copy in your shared library.",
        label: "Skill name",
        placeholder: `${skill}-copy`,
        initialValue: `${skill}-copy`,
        submitLabel: "Create copy",
        folderName: true,
      };
  }
}

/** A refused prompt value: the sentence shown under the field. */
export class PromptRefusal extends Error {}

const withoutLeadingSlash = (value: string) => value.replace(/^\/+/, "");

/** The new file a submitted value asks for: its path and first text. */
export function planNewFile(value: string): { path: string; text: string } {
  const path = withoutLeadingSlash(value);
  if (isSkillMd(path)) throw new PromptRefusal("SKILL.md already exists in this skill folder.");
  if (!isMarkdownPath(path)) return { path, text: "" };
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? path.slice(0, path.length - (name.length - dot)) : path;
  return { path, text: `# ${stem}\n\n` };
}

/** The rename a submitted value asks for, or none when the path stays as it is. */
export function planFileRename(target: string | null, value: string): { from: string; to: string } | null {
  if (target === null) throw new PromptRefusal("No file selected to rename.");
  const to = withoutLeadingSlash(value);
  if (isSkillMd(to)) throw new PromptRefusal("SKILL.md cannot be overwritten by a rename.");
  if (to === target) return null;
  return { from: target, to };
}

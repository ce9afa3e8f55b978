// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { SkillPropertiesHeader } from "./SkillPropertiesHeader";
import type { SkillPropertiesHeaderProps } from "./SkillPropertiesHeader";
import { parseFrontmatter } from "./frontmatter";
import type { FollowedGroup } from "../shell/snapshot";
import type { FolderNameCollision } from "../status/folderCollisions";
import { button, catalogue, cleanup, click, personalSkill, render, settle, typeValue } from "../test/render";

afterEach(cleanup);

function props(overrides: Partial<SkillPropertiesHeaderProps> = {}): SkillPropertiesHeaderProps {
  return {
    skill: personalSkill(),
    entries: parseFrontmatter("---\nname: alpha\ndescription: From the file\n---\nBody").entries,
    readOnly: false,
    agents: catalogue,
    projection: null,
    savingAgent: false,
    groupCollision: null,
    onUpdateField: vi.fn(),
    onToggleActive: vi.fn(),
    onToggleAgent: vi.fn(),
    ...overrides,
  };
}

const field = (container: HTMLElement, label: string) =>
  container.querySelector(`[aria-label="${label}"]`) as HTMLInputElement | HTMLTextAreaElement | null;

describe("name and description", () => {
  it("reads the front matter first and the skill record without a block", () => {
    const withBlock = render(<SkillPropertiesHeader {...props()} />);
    expect(field(withBlock.container, "Skill name")!.value).toBe("alpha");
    expect(field(withBlock.container, "Skill description")!.value).toBe("From the file");
    const withoutBlock = render(<SkillPropertiesHeader {...props({ entries: [] })} />);
    expect(field(withoutBlock.container, "Skill description")!.value).toBe("Alpha summary");
  });

  it("reports typed text; line ends in the description become spaces", () => {
    const onUpdateField = vi.fn();
    const { container } = render(<SkillPropertiesHeader {...props({ onUpdateField })} />);
    typeValue(field(container, "Skill name")!, "beta");
    typeValue(field(container, "Skill description")!, "one\ntwo\r\nthree");
    expect(onUpdateField.mock.calls).toEqual([
      ["name", "beta"],
      ["description", "one two three"],
    ]);
  });

  it("keeps a space typed at the end while the stored value has it trimmed", () => {
    const p = props();
    const view = render(<SkillPropertiesHeader {...p} />);
    const description = field(view.container, "Skill description") as HTMLTextAreaElement;
    typeValue(description, "From the file ");
    // The root stores the trimmed value; the field still shows the space.
    view.rerender(<SkillPropertiesHeader {...p} />);
    expect(description.value).toBe("From the file ");
    // A value changed elsewhere wins over what was typed.
    view.rerender(<SkillPropertiesHeader {...p} entries={parseFrontmatter("---\ndescription: Other\n---\n").entries} />);
    expect(description.value).toBe("Other");
  });

  it("Enter in the description ends editing instead of adding a line", () => {
    const { container } = render(<SkillPropertiesHeader {...props()} />);
    const description = field(container, "Skill description") as HTMLTextAreaElement;
    description.focus();
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    description.dispatchEvent(enter);
    expect(enter.defaultPrevented).toBe(true);
    expect(document.activeElement).not.toBe(description);
  });

  it.each([
    ["read-only", true, false, "static"],
    ["read-only while the live connection is made", true, true, "fields marked read-only"],
    ["editable", false, false, "fields"],
  ])("%s shows %s", (_name, readOnly, liveConnecting, shape) => {
    const onUpdateField = vi.fn();
    const { container } = render(<SkillPropertiesHeader {...props({ readOnly, liveConnecting, onUpdateField })} />);
    const pill = container.querySelector(".ws-doc-pill--muted");
    if (shape === "static") {
      expect(container.querySelector(".ws-doc-title")!.textContent).toContain("alpha");
      expect(pill!.textContent).toBe("Read-only");
      expect(pill!.getAttribute("title")).toBe("Available");
      expect(container.querySelector(".ws-doc-desc")!.textContent).toBe("From the file");
      expect(field(container, "Skill name")).toBeNull();
    } else {
      expect(pill).toBeNull();
      expect((field(container, "Skill name") as HTMLInputElement).readOnly).toBe(readOnly);
      expect((field(container, "Skill description") as HTMLTextAreaElement).readOnly).toBe(readOnly);
    }
  });

  it("a static header without a description leaves the paragraph out", () => {
    const { container } = render(<SkillPropertiesHeader {...props({ readOnly: true, entries: [], skill: personalSkill({ summary: "" }) })} />);
    expect(container.querySelector(".ws-doc-desc")).toBeNull();
  });
});

describe("active switch and agent chips", () => {
  const chip = (container: HTMLElement, name: string) => button(container.querySelector(".ws-agent-strip")!, name);

  it("shows the configured catalogue agents with the skill's availability", () => {
    const onToggleAgent = vi.fn();
    const { container } = render(<SkillPropertiesHeader {...props({ onToggleAgent })} />);
    const names = [...container.querySelectorAll(".ws-agent-chip")].map((element) => element.textContent);
    expect(names).toEqual(["Claude", "Codex"]);
    expect(chip(container, "Claude").getAttribute("aria-pressed")).toBe("true");
    expect(chip(container, "Claude").title).toBe("Linked in Claude");
    expect(chip(container, "Codex").title).toBe("Codex: Off");
    click(chip(container, "Claude"));
    click(chip(container, "Codex"));
    expect(onToggleAgent.mock.calls).toEqual([
      ["claude", true],
      ["codex", false],
    ]);
  });

  it("an inactive skill disables every chip, even those that say they can change", () => {
    const { container } = render(<SkillPropertiesHeader {...props({ skill: personalSkill({ active: false }) })} />);
    expect([...container.querySelectorAll<HTMLButtonElement>(".ws-agent-chip")].map((chip) => chip.disabled)).toEqual([true, true]);
    const active = container.querySelector(".ws-pill-btn") as HTMLButtonElement;
    expect(active.textContent).toBe("Inactive");
    expect(active.title).toBe("Inactive on this computer — click to turn on");
    expect(active.disabled).toBe(false);
  });

  it("without an availability a chip follows the skill's agents and cannot change", () => {
    const skill = personalSkill({ agentAvailability: {}, agents: ["codex"] });
    const { container } = render(<SkillPropertiesHeader {...props({ skill })} />);
    expect(chip(container, "Codex").getAttribute("aria-pressed")).toBe("true");
    expect(chip(container, "Codex").disabled).toBe(true);
    expect(chip(container, "Claude").getAttribute("aria-pressed")).toBe("false");
  });

  it("saving an agent disables the switch and the chips; a skill that cannot toggle has no switch", () => {
    const onToggleActive = vi.fn();
    const saving = render(<SkillPropertiesHeader {...props({ savingAgent: true, onToggleActive })} />);
    expect((saving.container.querySelector(".ws-pill-btn") as HTMLButtonElement).disabled).toBe(true);
    expect(chip(saving.container, "Claude").disabled).toBe(true);
    const fixed = render(<SkillPropertiesHeader {...props({ skill: personalSkill({ canToggleActive: false }) })} />);
    expect(fixed.container.querySelector(".ws-pill-btn")).toBeNull();
    const active = render(<SkillPropertiesHeader {...props({ onToggleActive })} />);
    click(button(active.container, "Active"));
    expect(onToggleActive).toHaveBeenCalledTimes(1);
  });
});

describe("other properties", () => {
  it("opens a table of the other entries; empty values show a dash", () => {
    const entries = parseFrontmatter("---\nname: alpha\nlicense: MIT\nversion:\ndescription: d\n---\n").entries;
    const { container } = render(<SkillPropertiesHeader {...props({ entries })} />);
    const toggle = button(container, "2 more");
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(container.querySelector(".ws-meta-table")).toBeNull();
    click(toggle);
    expect(toggle.textContent).toBe("Hide properties");
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    const rows = [...container.querySelectorAll(".ws-meta-row")].map((row) => [
      row.querySelector("dt")!.textContent,
      row.querySelector("dd")!.textContent,
    ]);
    expect(rows).toEqual([
      ["license", "MIT"],
      ["version", "—"],
    ]);
  });

  it("offers no toggle when only name and description exist", () => {
    const { container } = render(<SkillPropertiesHeader {...props()} />);
    expect(container.querySelector(".ws-meta-toggle")).toBeNull();
  });
});

describe("folder-name collision", () => {
  const group: FollowedGroup = { groupId: "group-eng", name: "Engineering" };
  const collision = (blocking: boolean): FolderNameCollision => ({
    group,
    groupSkillId: "gskill-style",
    installName: "team-style",
    displayName: "team-style",
    reason: "Folder name already in use.",
    blockingPersonalSkill: blocking ? personalSkill({ id: "skill-local", name: "Team Style" }) : null,
  });

  it("names the personal skill that holds the folder name, else the reason", () => {
    const blocked = render(<SkillPropertiesHeader {...props({ groupCollision: collision(true) })} />);
    const callout = blocked.container.querySelector(".ws-doc-callout--warn")!;
    expect(callout.getAttribute("role")).toBe("status");
    expect(callout.textContent).toBe(
      "Not linked to your agents yet. Your personal skill “Team Style” uses the folder name “team-style” here.",
    );
    const other = render(<SkillPropertiesHeader {...props({ groupCollision: collision(false) })} />);
    expect(other.container.querySelector(".ws-doc-callout")!.textContent).toBe(
      "Not linked to your agents yet. Folder name already in use.",
    );
  });

  it("offers the way out only with both callbacks, and shows a failed switch inline", async () => {
    const without = render(<SkillPropertiesHeader {...props({ groupCollision: collision(true) })} />);
    expect(without.container.querySelector(".ws-collision-actions")).toBeNull();
    const onSwitchToGroupVersion = vi.fn().mockRejectedValue("Couldn't enable the group version.");
    const onRenamePersonalSkill = vi.fn();
    const { container } = render(
      <SkillPropertiesHeader {...props({ groupCollision: collision(true), onSwitchToGroupVersion, onRenamePersonalSkill })} />,
    );
    click(button(container, "Switch to group version"));
    await settle();
    expect(onSwitchToGroupVersion).toHaveBeenCalledWith(expect.objectContaining({ id: "skill-local" }), "group-eng", "gskill-style");
    expect(container.querySelector('[role="alert"]')!.textContent).toBe("Couldn't enable the group version.");
    click(button(container, "Rename personal copy…"));
    expect(onRenamePersonalSkill).toHaveBeenCalledWith(expect.objectContaining({ id: "skill-local" }));
  });
});

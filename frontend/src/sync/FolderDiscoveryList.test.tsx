// @vitest-environment jsdom
// The folder list against the preview backend, with the wizard's form state
// kept by a small harness; engine answers are changed per test where a fault
// or a slow reply is the point.
import { afterEach, describe, expect, it } from "vitest";
import { useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { FollowedGroup, LibrarySkill } from "../shell/snapshot";
import type { DiscoveredLocalSkill, LocalDiscovery, OperationReview } from "../shell/syncTypes";
import { createPreviewBridge } from "../shell/preview/backend";
import { createPreviewWorld } from "../shell/preview/world";
import { button, catalogue, cleanup, click, deferred, personalSkill, render, settle, typeValue } from "../test/render";
import { groupsUserCanEdit } from "./importModel";
import type { ImportDestination } from "./importModel";
import { installLayoutShims } from "../library/editor/testSupport";
import { FolderDiscoveryList } from "./FolderDiscoveryList";

installLayoutShims();
afterEach(cleanup);

const skill = (name: string, extra: Partial<DiscoveredLocalSkill> = {}): DiscoveredLocalSkill => ({
  path: `/home/me/skills/${name}`,
  folder: name,
  name,
  slug: name,
  description: `${name} does things`,
  fileCount: 1,
  hasScripts: false,
  ...extra,
});

const discovery = (...skills: DiscoveredLocalSkill[]): LocalDiscovery => ({
  roots: ["/home/me/skills"],
  suggestedGroupName: "Skills",
  skills,
});

const group = (groupId: string, name: string, extra: Partial<FollowedGroup> = {}): FollowedGroup => ({
  groupId,
  name,
  visibility: "private",
  role: "owner",
  skills: [],
  ...extra,
});

interface Setup {
  bridge?: Bridge;
  found: LocalDiscovery;
  destination?: ImportDestination;
  groups?: FollowedGroup[];
  personal?: LibrarySkill[];
}

function mount({ bridge = createPreviewBridge("default", { world: createPreviewWorld() }), found, destination = { kind: "personal" }, groups = [], personal = [] }: Setup) {
  const seen = {
    checked: [] as string[],
    destination,
    reports: [] as [string, number, string | null][],
    setDestination: (_next: ImportDestination) => {},
    setGroups: (_next: FollowedGroup[]) => {},
  };
  function Harness() {
    const [filter, setFilter] = useState("");
    const [checked, setChecked] = useState<string[]>([]);
    const [overrides, setOverrides] = useState<Record<string, string>>({});
    const [where, setWhere] = useState(destination);
    const [editable, setEditable] = useState(groups);
    seen.checked = checked;
    seen.destination = where;
    seen.setDestination = setWhere;
    seen.setGroups = setEditable;
    return (
      <FolderDiscoveryList
        discovery={found}
        filter={filter}
        onFilterChange={setFilter}
        checkedPaths={checked}
        onCheckedPathsChange={setChecked}
        renameOverrides={overrides}
        onRenameOverridesChange={setOverrides}
        destination={where}
        onDestinationChange={setWhere}
        personalSkills={personal}
        editableGroups={groupsUserCanEdit(editable)}
        signedIn
        canManageGroups
        hasGroupEditGrant
        hasGroupManageGrant
        upgradingGrant={false}
        onRequestGrant={() => {}}
        onCancelGrantUpgrade={() => {}}
        agents={catalogue.filter((agent) => agent.configured)}
        selectedAgents={["claude"]}
        readingWidth="balanced"
        fontSize={15}
        bridge={bridge}
        onToggleAgent={() => {}}
        onApplyAgents={async () => {}}
        onOpenExternal={() => {}}
        onImported={(id, count, groupId) => seen.reports.push([id, count, groupId])}
      />
    );
  }
  const view = render(<Harness />);
  return { ...view, seen };
}

const status = (container: HTMLElement) => container.querySelector(".il-status")?.textContent ?? "";
const confirm = (container: HTMLElement) => container.querySelector<HTMLButtonElement>(".il-footer-buttons .ws-button--primary")!;
const checkbox = (container: HTMLElement, name: string) => container.querySelector<HTMLInputElement>(`input[aria-label="Select ${name}"]`)!;
const openSkill = (container: HTMLElement, name: string) =>
  click([...container.querySelectorAll(".il-skill-open")].find((element) => element.textContent === name)!);

describe("names at the destination", () => {
  it("a colliding skill starts unchecked and blocks once checked; a rename that repeats another slug blocks too", async () => {
    const { container, seen } = mount({
      found: discovery(skill("alpha"), skill("beta"), skill("gamma")),
      personal: [personalSkill({ name: "alpha", folder: "/skills/alpha" })],
    });
    await settle();
    expect(seen.checked).toEqual(["/home/me/skills/beta", "/home/me/skills/gamma"]);
    expect(status(container)).toBe("2 selected · Nothing written yet");
    expect(container.textContent).toContain("Exists");

    click(checkbox(container, "alpha"));
    expect(status(container)).toBe("1 selected skill matches an existing name");
    expect(confirm(container).disabled).toBe(true);

    // The open skill (alpha, the first) collides: the note and the "Import as" field show.
    expect(container.textContent).toContain("alpha already exists in Personal library.");
    const field = container.querySelector<HTMLInputElement>(".il-import-as input")!;
    typeValue(field, "Beta");
    expect(status(container)).toBe("Two selected skills share the same name");
    expect(confirm(container).disabled).toBe(true);

    typeValue(field, "alpha two");
    expect(status(container)).toBe("3 selected · Nothing written yet");
    expect(confirm(container).disabled).toBe(false);
    expect(confirm(container).textContent).toBe("Add 3 skills to library");
    // The row shows the typed name.
    expect(checkbox(container, "alpha two")).toBeTruthy();
  });

  it("a rename of an unchecked colliding skill to a free name checks it; clearing it falls back to the discovered slug", async () => {
    const { container, seen } = mount({
      found: discovery(skill("alpha"), skill("beta")),
      personal: [personalSkill({ name: "alpha", folder: "/skills/alpha" })],
    });
    await settle();
    const field = container.querySelector<HTMLInputElement>(".il-import-as input")!;
    typeValue(field, "fresh");
    expect(seen.checked).toContain("/home/me/skills/alpha");
    typeValue(field, "");
    expect(status(container)).toBe("1 selected skill matches an existing name");
  });

  it("switching the destination re-checks every skill that does not collide there", async () => {
    const eng = group("g-eng", "Engineering", { skills: [{ skillId: "s1", installName: "Beta" } as never] });
    const { container, seen } = mount({
      found: discovery(skill("alpha"), skill("beta"), skill("gamma")),
      personal: [personalSkill({ name: "alpha", folder: "/skills/alpha" })],
      groups: [eng],
    });
    await settle();
    click(checkbox(container, "gamma"));
    expect(seen.checked).toEqual(["/home/me/skills/beta"]);

    seen.setDestination({ kind: "group", groupId: "g-eng" });
    await settle();
    expect(seen.checked).toEqual(["/home/me/skills/alpha", "/home/me/skills/gamma"]);
    expect(confirm(container).textContent).toBe("Add 2 to Engineering");

    seen.setDestination({ kind: "personal" });
    await settle();
    expect(seen.checked).toEqual(["/home/me/skills/beta", "/home/me/skills/gamma"]);
  });
});

describe("a public destination", () => {
  it("asks for each checked skill to be opened before it can be added", async () => {
    const bridge = createPreviewBridge("default", { world: createPreviewWorld() });
    const pub = group("g-pub", "Open Source", { visibility: "public" });
    const { container } = mount({ bridge, found: discovery(skill("alpha"), skill("beta")), destination: { kind: "group", groupId: "g-pub" }, groups: [pub] });
    await settle();
    // alpha is open, so it was reviewed by opening; beta was not.
    expect(status(container)).toBe("Review 1 remaining skill before publishing Review next →");
    expect(confirm(container).disabled).toBe(true);
    expect(container.querySelector('[title="Open to review before adding to a public group"]')).toBeTruthy();

    click(button(container, "Review next →"));
    await settle();
    expect(container.querySelector(".il-skill--current")?.textContent).toContain("beta");
    expect(status(container)).toBe("2 selected · Nothing written yet");
    expect(confirm(container).disabled).toBe(false);
    expect(confirm(container).textContent).toBe("Add 2 to public group");
  });
});

describe("what a skill's review leaves out", () => {
  const ignored = {
    alpha: [],
    beta: [
      { path: ".git", reason: "System file." },
      { path: "notes/latest.md", reason: "Symbolic links aren't copied." },
    ],
    gamma: [{ path: "cache.bin", reason: "" }],
  };
  it.each<[keyof typeof ignored, string | null]>([
    ["alpha", null],
    ["beta", "Not imported from this folder:.git — System file.notes/latest.md — Symbolic links aren't copied."],
    ["gamma", "Not imported from this folder:cache.bin"],
  ])("shows the entries %s's review leaves out when it is open", async (name, note) => {
    const bridge = createPreviewBridge("default", { world: createPreviewWorld() });
    const reviewImportFolder = bridge.reviewImportFolder.bind(bridge);
    bridge.reviewImportFolder = async (request) => {
      const review = await reviewImportFolder(request);
      return { ...review, ignored: ignored[request.path.split("/").pop() as keyof typeof ignored] } as OperationReview;
    };
    const { container } = mount({ bridge, found: discovery(skill("alpha"), skill("beta"), skill("gamma")) });
    await settle();
    openSkill(container, name);
    await settle();
    await settle();
    expect(container.querySelector(".il-skill--current")?.textContent).toContain(name);
    expect(container.querySelector(".il-left-out")?.textContent ?? null).toBe(note);
  });
});

describe("the import run", () => {
  it("goes on past a failing skill, counts it and opens it with its error", async () => {
    const bridge = createPreviewBridge("default", { world: createPreviewWorld() });
    const reviewImportFolder = bridge.reviewImportFolder.bind(bridge);
    const failing = new Set<string>();
    bridge.reviewImportFolder = async (request) => {
      const review = await reviewImportFolder(request);
      if (request.path.endsWith("/beta")) failing.add(review.reviewToken);
      return review;
    };
    const applyOperation = bridge.applyOperation.bind(bridge);
    const applied: string[] = [];
    bridge.applyOperation = async (request) => {
      applied.push(request.name ?? "");
      if (failing.has(request.reviewToken)) throw new Error("Corvane couldn't reach the sync engine.");
      return applyOperation(request);
    };
    const { container, seen } = mount({ bridge, found: discovery(skill("alpha"), skill("beta"), skill("gamma")) });
    await settle();
    click(confirm(container));
    await settle();
    await settle();
    expect(applied).toEqual(["alpha", "beta", "gamma"]);
    expect(status(container)).toBe("1 skill could not be added.");
    expect(container.querySelectorAll(".il-tag--added")).toHaveLength(2);
    expect(container.querySelector(".il-skill--current")?.textContent).toContain("beta");
    expect(container.querySelector(".il-alert")?.textContent).toBe("Corvane couldn't reach the sync engine.");
    expect(seen.checked).toEqual(["/home/me/skills/beta"]);
    expect(seen.reports).toEqual([]);
  });

  it("into a new group: creates the group once, keeps the checks, and a retry adds to the same group", async () => {
    const bridge = createPreviewBridge("default", { world: createPreviewWorld() });
    let creations = 0;
    const createGroup = bridge.createGroup.bind(bridge);
    bridge.createGroup = async (request) => {
      creations += 1;
      return createGroup(request);
    };
    const createGroupSkill = bridge.createGroupSkill.bind(bridge);
    const commits: string[] = [];
    let failOnce = true;
    bridge.createGroupSkill = async (request) => {
      commits.push(`${request.groupId}/${request.name}`);
      if (request.name === "beta" && failOnce) {
        failOnce = false;
        throw new Error("Corvane couldn't add the skill to the group.");
      }
      return createGroupSkill(request);
    };
    const { container, seen } = mount({ bridge, found: discovery(skill("alpha"), skill("beta")), destination: { kind: "new-group", name: " Team ", visibility: "private" } });
    await settle();
    expect(confirm(container).textContent).toBe("Create group & add 2 skills");
    click(confirm(container));
    for (let i = 0; i < 4; i += 1) await settle();
    expect(creations).toBe(1);
    expect(seen.destination.kind).toBe("group");
    const groupId = (seen.destination as { groupId: string }).groupId;
    expect(commits).toEqual([`${groupId}/alpha`, `${groupId}/beta`]);
    expect(seen.checked).toEqual(["/home/me/skills/beta"]);
    expect(status(container)).toBe("1 skill could not be added.");

    // The reloaded snapshot brings the new group in; the retry adds to it.
    seen.setGroups((await bridge.loadSnapshot()).follows?.groups ?? []);
    await settle();
    expect(seen.checked).toEqual(["/home/me/skills/beta"]);
    click(confirm(container));
    for (let i = 0; i < 4; i += 1) await settle();
    expect(creations).toBe(1);
    expect(commits).toEqual([`${groupId}/alpha`, `${groupId}/beta`, `${groupId}/beta`]);
    expect(seen.reports).toHaveLength(1);
    expect(seen.reports[0][1]).toBe(1);
    expect(seen.reports[0][2]).toBe(groupId);
    expect(seen.reports[0][0]).toMatch(new RegExp(`^${groupId}:`));
  });
});

describe("reviews on opening", () => {
  it("drops a reply for a skill the user has left, and asks again when it is opened again", async () => {
    const bridge = createPreviewBridge("default", { world: createPreviewWorld() });
    const asked: string[] = [];
    const pending = new Map<string, ReturnType<typeof deferred<OperationReview>>>();
    const reviewImportFolder = bridge.reviewImportFolder.bind(bridge);
    bridge.reviewImportFolder = (request) => {
      asked.push(request.path);
      const wait = deferred<OperationReview>();
      pending.set(`${request.path}#${asked.length}`, wait);
      return wait.promise.then(() => reviewImportFolder(request));
    };
    const { container } = mount({ bridge, found: discovery(skill("alpha"), skill("beta")) });
    await settle();
    expect(asked).toEqual(["/home/me/skills/alpha"]);
    openSkill(container, "beta");
    await settle();
    pending.get("/home/me/skills/alpha#1")!.resolve({} as OperationReview);
    await settle();
    await settle();
    openSkill(container, "alpha");
    await settle();
    expect(asked).toEqual(["/home/me/skills/alpha", "/home/me/skills/beta", "/home/me/skills/alpha"]);
  });
});

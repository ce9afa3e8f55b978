// @vitest-environment jsdom
// The add-skill page's flows against a scripted bridge (the preview backend
// with the calls under test replaced) and a fake clock.
import { afterEach, describe, expect, it } from "vitest";
import { act, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { AgentCatalogEntry, FollowedGroup, LibrarySkill } from "../shell/snapshot";
import type { LocalDiscovery, OperationReview } from "../shell/syncTypes";
import { createPreviewBridge } from "../shell/preview/backend";
import { createPreviewWorld } from "../shell/preview/world";
import { agent, button, cleanup, click, deferred, personalSkill, render, settle, typeValue } from "../test/render";
import { installLayoutShims } from "../library/editor/testSupport";
import { AddSkillWizard } from "./AddSkillWizard";
import type { AddSkillStep, AddSkillWizardProps, IncomingFolderDrop, SkillDeepLink } from "./AddSkillWizard";
import { useAddSkillForm } from "./useAddSkillForm";
import type { AddSkillSession } from "./useAddSkillForm";

installLayoutShims();
afterEach(cleanup);

const startMs = Date.UTC(2026, 0, 5, 9, 0, 0);
const startS = startMs / 1000;

interface Calls {
  [method: string]: unknown[][];
}

/** The preview backend with the methods a test scripts replaced; every call of those is recorded. */
function scriptedBridge(script: Partial<Record<keyof Bridge, (...args: never[]) => unknown>>) {
  const bridge = createPreviewBridge("default", { world: createPreviewWorld(startMs) }) as unknown as Record<string, unknown>;
  const calls: Calls = {};
  for (const [name, reply] of Object.entries(script)) {
    calls[name] = [];
    bridge[name] = (...args: unknown[]) => {
      calls[name].push(args);
      return Promise.resolve().then(() => (reply as (...a: unknown[]) => unknown)(...args));
    };
  }
  return { bridge: bridge as unknown as Bridge, calls };
}

const engineering: FollowedGroup = { groupId: "g-eng", name: "Engineering", visibility: "private", role: "owner", skills: [] };
const commons: FollowedGroup = { groupId: "g-pub", name: "Commons", visibility: "public", role: "owner", skills: [] };

interface HarnessOptions {
  bridge: Bridge;
  agents?: AgentCatalogEntry[];
  groups?: FollowedGroup[];
  personalSkills?: LibrarySkill[];
  signedIn?: boolean;
  link?: SkillDeepLink | null;
  drop?: IncomingFolderDrop | null;
}

/** The page as the workspace hosts it: the form kept outside, steps as a little history. */
function mount(options: HarnessOptions) {
  const clock = { ms: startMs };
  const seen = { session: null as AddSkillSession | null, steps: [] as AddSkillStep[] };
  const created: unknown[][] = [];
  const cancelled: number[] = [];
  // Timers the page asks for; a test runs them when it chooses.
  const timers: { run: () => void; ms: number; cancelled: boolean }[] = [];
  const setters = {} as {
    setGroups(groups: FollowedGroup[]): void;
    setLink(link: SkillDeepLink | null): void;
    setDrop(drop: IncomingFolderDrop | null): void;
    setSignedIn(signedIn: boolean): void;
  };
  function Harness() {
    const session = useAddSkillForm();
    const [step, setStep] = useState<AddSkillStep>("entry");
    const [groups, setGroups] = useState(options.groups ?? []);
    const [link, setLink] = useState(options.link ?? null);
    const [drop, setDrop] = useState(options.drop ?? null);
    const [signedIn, setSignedIn] = useState(options.signedIn ?? true);
    Object.assign(setters, { setGroups, setLink, setDrop, setSignedIn });
    seen.session = session;
    const props: AddSkillWizardProps = {
      step,
      session,
      agents: options.agents ?? [agent("claude", "Claude"), agent("codex", "Codex")],
      defaultAgents: ["claude", "codex"],
      personalSkills: options.personalSkills ?? [],
      groups,
      signedIn,
      canManageGroups: true,
      hasGroupEditGrant: true,
      hasGroupManageGrant: true,
      upgradingGrant: false,
      onRequestGrant: () => {},
      onCancelGrantUpgrade: () => {},
      libraryHome: "/home/sample/.agents/skills",
      websiteBaseUrl: "https://corvane.app/",
      readingWidth: "balanced",
      fontSize: 15,
      initialDeepLink: link,
      incomingFolderDrop: drop,
      bridge: options.bridge,
      onNavigateStep: (next) => {
        seen.steps.push(next);
        setStep(next);
      },
      onStepBack: () => setStep("entry"),
      onCreated: (...args) => created.push(args),
      onOpenExternal: () => {},
      onCancel: () => cancelled.push(1),
      now: () => clock.ms,
      schedule: (run, ms) => {
        const timer = { run, ms, cancelled: false };
        timers.push(timer);
        return () => {
          timer.cancelled = true;
        };
      },
    };
    return <AddSkillWizard {...props} />;
  }
  const view = render(<Harness />);
  return {
    ...view,
    clock,
    created,
    cancelled,
    timers,
    form: () => seen.session!.state,
    session: () => seen.session!,
    steps: seen.steps,
    act: (change: (s: typeof setters) => void) => act(() => change(setters)),
  };
}

const localSkill = { path: "/home/sample/drop/deploy-keys", folder: "deploy-keys", name: "deploy-keys", slug: "deploy-keys", description: "Keys", fileCount: 2, hasScripts: false };
const oneSkill: LocalDiscovery = { roots: ["/home/sample/drop"], suggestedGroupName: "Drop", skills: [localSkill] };

let tokens = 0;
function folderReview(expiresAt: number, findings: object[] = []): OperationReview {
  tokens += 1;
  return {
    reviewToken: `tok-${tokens}`,
    expiresAt,
    kind: "importFolder",
    slug: "deploy-keys",
    agents: ["claude", "codex"],
    files: [{ path: "SKILL.md", size: 10, executable: false }],
    sensitive: findings.length > 0 ? { findings } : null,
  };
}

const confirmButton = (container: HTMLElement) =>
  [...container.querySelectorAll<HTMLButtonElement>(".il-footer-buttons > button.ws-button--primary")].pop()!;

async function dropFolder(page: ReturnType<typeof mount>, seq = 1, groupId: string | null = null) {
  page.act((s) => s.setDrop({ paths: ["/home/sample/drop"], groupId, seq }));
  await settle();
  await settle();
}

describe("single folder review", () => {
  it("refreshes a review 15 s before its expiry, then commits the fresh one into the library", async () => {
    const reviews = [folderReview(startS + 100), folderReview(startS + 400)];
    const { bridge, calls } = scriptedBridge({
      discoverLocalFolders: () => oneSkill,
      reviewImportFolder: () => reviews.shift(),
      applyOperation: () => ({ id: "skill-new" }),
      setSkillAgent: () => undefined,
    });
    const page = mount({ bridge });
    await dropFolder(page);
    expect(page.steps).toEqual(["review"]);
    expect(calls.reviewImportFolder[0][0]).toEqual({ path: localSkill.path, agents: ["claude", "codex"], allowExisting: true });

    page.clock.ms = (startS + 85) * 1000;
    click(confirmButton(page.container));
    await settle();
    await settle();
    expect(calls.reviewImportFolder).toHaveLength(2);
    expect(calls.reviewImportFolder[1][0]).toEqual({ path: localSkill.path, name: "deploy-keys", agents: ["claude", "codex"], allowExisting: true });
    expect(calls.applyOperation).toEqual([[{ reviewToken: "tok-2", name: "deploy-keys" }]]);
    expect(page.created).toEqual([["skill-new"]]);
  });

  it("a review 16 s from expiry is committed as it is", async () => {
    const { bridge, calls } = scriptedBridge({
      discoverLocalFolders: () => oneSkill,
      reviewImportFolder: () => folderReview(startS + 100),
      applyOperation: () => ({ id: "skill-new" }),
    });
    const page = mount({ bridge });
    await dropFolder(page);
    page.clock.ms = (startS + 84) * 1000;
    click(confirmButton(page.container));
    await settle();
    expect(calls.reviewImportFolder).toHaveLength(1);
    expect(calls.applyOperation).toHaveLength(1);
  });

  it.each<[string, FollowedGroup, object[]]>([
    ["a public group", commons, []],
    ["a group, when the refreshed review has findings", engineering, [{ path: ".env", line: 1, label: "API key" }]],
  ])("into %s, a refreshed review stops and asks again", async (_name, group, findings) => {
    const reviews = [folderReview(startS + 10), folderReview(startS + 400, findings)];
    const { bridge, calls } = scriptedBridge({
      discoverLocalFolders: () => oneSkill,
      reviewImportFolder: () => reviews.shift(),
      createGroupSkill: () => ({ skillId: "gs-1", groupId: group.groupId, operationId: "op", installName: "deploy-keys" }),
    });
    const page = mount({ bridge, groups: [engineering, commons] });
    await dropFolder(page, 1, group.groupId);
    expect(page.form().destination).toEqual({ kind: "group", groupId: group.groupId });
    click(confirmButton(page.container));
    await settle();
    await settle();
    expect(calls.reviewImportFolder).toHaveLength(2);
    expect(calls.createGroupSkill).toHaveLength(0);
    expect(page.container.textContent).toContain("This folder preview expired — review the refreshed preview and confirm again.");
    if (findings.length > 0) {
      // The fresh review's findings must be accepted before the second confirm.
      const consent = page.container.querySelector<HTMLInputElement>(".ws-sensitive input")!;
      expect(consent.checked).toBe(false);
      click(consent);
    }
    click(confirmButton(page.container));
    await settle();
    await settle();
    expect(calls.createGroupSkill).toEqual([
      [
        {
          groupId: group.groupId,
          reviewToken: "tok-" + String(tokens),
          name: "deploy-keys",
          expectedVisibility: group.visibility,
          publicConsent: group.visibility === "public",
          sensitiveConsent: findings.length > 0,
        },
      ],
    ]);
    expect(page.created).toEqual([[`${group.groupId}:gs-1`, 1, group.groupId]]);
  });

  it("a refresh after a failed commit clears the consent given for the old review", async () => {
    const findings = [{ path: ".env", line: 2, label: "API key" }];
    const reviews = [folderReview(startS + 400, findings), folderReview(startS + 400, findings)];
    const { bridge, calls } = scriptedBridge({
      discoverLocalFolders: () => oneSkill,
      reviewImportFolder: () => reviews.shift(),
      createGroupSkill: () => Promise.reject("That skill changed just now. Refresh and try again."),
    });
    const page = mount({ bridge, groups: [engineering] });
    await dropFolder(page, 1, "g-eng");
    const consent = () => page.container.querySelector<HTMLInputElement>(".ws-sensitive input")!;
    expect(confirmButton(page.container).disabled).toBe(true);
    click(consent());
    expect(consent().checked).toBe(true);
    click(confirmButton(page.container));
    await settle();
    await settle();
    expect(calls.createGroupSkill[0][0]).toMatchObject({ reviewToken: "tok-" + String(tokens - 1), sensitiveConsent: true });
    expect(page.container.textContent).toContain("That skill changed just now. Refresh and try again.");
    // The failed review counts as expired: the next confirm fetches a fresh one and asks again.
    click(confirmButton(page.container));
    await settle();
    await settle();
    expect(calls.reviewImportFolder).toHaveLength(2);
    expect(calls.createGroupSkill).toHaveLength(1);
    expect(consent().checked).toBe(false);
    expect(page.container.textContent).toContain("This folder preview expired — review the refreshed preview and confirm again.");
  });

  it("says which entries of the folder stay behind, and why", async () => {
    const ignored = [
      { path: ".git", reason: "System file." },
      { path: "notes/latest.md", reason: "Symbolic links aren't copied." },
    ];
    const { bridge } = scriptedBridge({ discoverLocalFolders: () => oneSkill, reviewImportFolder: () => ({ ...folderReview(0), ignored }) });
    const page = mount({ bridge });
    await dropFolder(page);
    const note = page.container.querySelector(".il-left-out");
    expect(note?.textContent).toBe("Not imported from this folder:.git — System file.notes/latest.md — Symbolic links aren't copied.");

    const plain = scriptedBridge({ discoverLocalFolders: () => oneSkill, reviewImportFolder: () => folderReview(0) });
    const other = mount({ bridge: plain.bridge });
    await dropFolder(other);
    expect(other.container.querySelector(".il-footer")).not.toBeNull();
    expect(other.container.querySelector(".il-left-out")).toBeNull();
  });

  it("a drop on a group the user may not edit keeps the personal library", async () => {
    const { bridge } = scriptedBridge({ discoverLocalFolders: () => oneSkill, reviewImportFolder: () => folderReview(0) });
    const page = mount({ bridge, groups: [{ ...engineering, role: "member" }] });
    await dropFolder(page, 1, "g-eng");
    expect(page.form().destination).toEqual({ kind: "personal" });
  });

  it("a taken name shows the Import as field; a free name typed there is imported", async () => {
    const { bridge, calls } = scriptedBridge({
      discoverLocalFolders: () => oneSkill,
      reviewImportFolder: () => folderReview(0),
      applyOperation: () => ({ id: "skill-2" }),
    });
    const page = mount({ bridge, personalSkills: [personalSkill({ id: "old", name: "Deploy Keys", folder: "/skills/other" })] });
    await dropFolder(page);
    const field = page.container.querySelector<HTMLInputElement>(".il-field input");
    expect(field?.value).toBe("deploy-keys");
    expect(page.container.textContent).toContain("deploy-keys already exists in Personal library. Choose a different name to import alongside it.");
    expect(confirmButton(page.container).disabled).toBe(true);
    typeValue(field!, "!!!");
    expect(confirmButton(page.container).disabled).toBe(true);
    typeValue(field!, " Deploy keys 2 ");
    expect(confirmButton(page.container).textContent).toBe("Add Deploy keys 2");
    click(confirmButton(page.container));
    await settle();
    expect(calls.applyOperation).toEqual([[{ reviewToken: "tok-" + String(tokens), name: "Deploy keys 2" }]]);
  });
});

describe("deep links", () => {
  it("ignores the answer to a link that a newer link replaced", async () => {
    const first = deferred<OperationReview>();
    const second = deferred<OperationReview>();
    const answers = [first.promise, second.promise];
    const { bridge, calls } = scriptedBridge({ reviewSharedSkillLink: () => answers.shift() });
    const page = mount({ bridge, link: { kind: "github-skill", link: "corvane://skill?repository=acme/one" } });
    await settle();
    expect(page.container.textContent).toContain("Loading skill preview…");
    page.act((s) => s.setLink({ kind: "github-skill", link: "corvane://skill?repository=acme/two" }));
    await settle();
    expect(calls.reviewSharedSkillLink.map((args) => args[0])).toEqual([
      { link: "corvane://skill?repository=acme/one", agents: ["claude", "codex"] },
      { link: "corvane://skill?repository=acme/two", agents: ["claude", "codex"] },
    ]);
    const review = (repository: string): OperationReview => ({
      reviewToken: repository,
      kind: "importGitHub",
      repository: `https://github.com/acme/${repository}`,
      folder: "",
      ref: "main",
      commit: "abcdef1234567",
      files: [{ path: "SKILL.md", size: 4 }],
    });
    second.resolve(review("two"));
    await settle();
    first.resolve(review("one"));
    await settle();
    expect(page.form().githubReview?.reviewToken).toBe("two");
    expect(page.form().tab).toBe("github");
    expect(page.steps).toEqual(["review"]);
  });

  it("a hosted-skill link inspects the release and names the folder after its slug", async () => {
    const { bridge, calls } = scriptedBridge({});
    void calls;
    const page = mount({ bridge, link: { kind: "hosted-skill", publicationId: "pub-1", releaseId: "rel-1" } });
    await settle();
    await settle();
    expect(page.form().tab).toBe("community");
    expect(page.form().hostedInspect).not.toBeNull();
    expect(page.form().hostedName).toBe(page.form().hostedInspect!.release.slug);
    expect(page.steps).toEqual(["review"]);
  });
});

describe("GitHub review", () => {
  it("a shared-link review near its expiry is taken again at its commit before it is committed", async () => {
    const linked: OperationReview = {
      reviewToken: "link-1",
      expiresAt: startS + 20,
      kind: "importGitHub",
      repository: "https://github.com/acme/skills",
      folder: "skills/triage-bug",
      ref: "main",
      commit: "4f2c9e1a7b3d5e6f",
      agents: ["claude"],
      files: [{ path: "SKILL.md", size: 4 }],
    };
    const { bridge, calls } = scriptedBridge({
      reviewSharedSkillLink: () => linked,
      reviewImportGitHub: () => ({ ...linked, reviewToken: "fresh-1", expiresAt: startS + 600 }),
      applyOperation: () => ({ id: "skill-triage" }),
      setSkillAgent: () => undefined,
    });
    const page = mount({ bridge, link: { kind: "github-skill", link: "corvane://skill?repository=acme/skills" } });
    await settle();
    await settle();
    expect(page.container.textContent).toContain("acme/skills · main");
    page.clock.ms = (startS + 5) * 1000;
    click(confirmButton(page.container));
    await settle();
    await settle();
    expect(calls.reviewImportGitHub).toEqual([
      [{ repository: "https://github.com/acme/skills", folder: "skills/triage-bug", gitRef: "main", expectedCommit: "4f2c9e1a7b3d5e6f", agents: ["claude", "codex"] }],
    ]);
    expect(calls.applyOperation).toEqual([[{ reviewToken: "fresh-1" }]]);
    // The engine turned on Claude only; Codex, chosen too, is switched on after.
    expect(calls.setSkillAgent).toEqual([[{ kind: "personal", skillId: "skill-triage", agentId: "codex", enabled: true }]]);
    expect(page.created).toEqual([["skill-triage"]]);
  });

  it("a commit that fails after the refresh marks the refreshed review spent, so the next press takes a new one", async () => {
    const linked: OperationReview = {
      reviewToken: "link-1",
      expiresAt: startS + 10,
      kind: "importGitHub",
      repository: "https://github.com/acme/skills",
      folder: "skills/triage-bug",
      ref: "main",
      commit: "4f2c9e1a7b3d5e6f",
      agents: ["claude", "codex"],
      files: [{ path: "SKILL.md", size: 4 }],
    };
    let fresh = 0;
    const applied = new Set<string>();
    const { bridge, calls } = scriptedBridge({
      reviewSharedSkillLink: () => linked,
      reviewImportGitHub: () => ({ ...linked, reviewToken: `fresh-${(fresh += 1)}`, expiresAt: startS + 600 }),
      // The first commit of a token fails after the engine took it; a spent token is never waiting again.
      applyOperation: (request: { reviewToken: string }) => {
        if (applied.has(request.reviewToken)) return Promise.reject("That change is no longer waiting. Start it again.");
        applied.add(request.reviewToken);
        return request.reviewToken === "fresh-1" ? Promise.reject("Corvane couldn't reach GitHub.") : { id: "skill-triage" };
      },
      setSkillAgent: () => undefined,
    });
    const page = mount({ bridge, link: { kind: "github-skill", link: "corvane://skill?repository=acme/skills" } });
    await settle();
    await settle();
    click(confirmButton(page.container));
    await settle();
    await settle();
    expect(page.container.textContent).toContain("Corvane couldn't reach GitHub.");
    click(confirmButton(page.container));
    await settle();
    await settle();
    expect(calls.applyOperation).toEqual([[{ reviewToken: "fresh-1" }], [{ reviewToken: "fresh-2" }]]);
    expect(calls.reviewImportGitHub).toHaveLength(2);
    expect(page.created).toEqual([["skill-triage"]]);
  });

  it("a skill whose name the library has shows the Import as field, and the typed name is committed", async () => {
    const { bridge, calls } = scriptedBridge({
      discoverGitHubSkills: () => null,
      reviewImportGitHub: () => ({
        reviewToken: "t",
        kind: "importGitHub",
        repository: "https://github.com/acme/x",
        folder: "skills/theme-factory",
        ref: "main",
        commit: "c",
        slug: "theme-factory",
        nameTaken: true,
        files: [{ path: "SKILL.md", size: 4 }],
      }),
      applyOperation: () => ({ id: "skill-2" }),
      setSkillAgent: () => undefined,
    });
    const page = mount({ bridge, personalSkills: [personalSkill({ id: "old", name: "theme-factory", folder: "/skills/theme-factory" })] });
    click(page.container.querySelector<HTMLButtonElement>("[role=tab][id$=github]")!);
    typeValue(page.container.querySelector<HTMLInputElement>(".ws-add-field input")!, "https://github.com/acme/x/tree/main/skills/theme-factory");
    click(button(page.container, "Preview skill"));
    await settle();
    await settle();
    const field = page.container.querySelector<HTMLInputElement>(".il-field input");
    expect(field).not.toBeNull();
    expect(page.container.textContent).toContain("theme-factory already exists in Personal library. Choose a different name to import alongside it.");
    expect(confirmButton(page.container).disabled).toBe(true);
    typeValue(field!, "Theme Factory 2");
    expect(confirmButton(page.container).disabled).toBe(false);
    click(confirmButton(page.container));
    await settle();
    await settle();
    expect(calls.applyOperation).toEqual([[{ reviewToken: "t", name: "Theme Factory 2" }]]);
    expect(page.created).toEqual([["skill-2"]]);
  });

  it("a commit whose reply names no skill leaves the page without opening one", async () => {
    const { bridge } = scriptedBridge({
      discoverGitHubSkills: () => null,
      reviewImportGitHub: () => ({ reviewToken: "t", kind: "importGitHub", repository: "https://github.com/acme/x", folder: "", ref: "main", commit: "c" }),
      applyOperation: () => ({ ok: true }),
    });
    const page = mount({ bridge });
    click(page.container.querySelector<HTMLButtonElement>("[role=tab][id$=github]")!);
    typeValue(page.container.querySelector<HTMLInputElement>(".ws-add-field input")!, "https://github.com/acme/x/tree/dev/tools/lint");
    expect(page.container.textContent).toContain("Using acme/x and the branch and path from this link.");
    click(button(page.container, "Preview skill"));
    await settle();
    await settle();
    click(confirmButton(page.container));
    await settle();
    expect(page.cancelled).toEqual([1]);
    expect(page.created).toEqual([]);
  });
});

describe("GitHub tab", () => {
  it.each([
    ["a link to a folder of a branch", "https://github.com/acme/x/tree/dev/tools/lint", true],
    ["a link to a file of a branch", "https://github.com/acme/x/blob/dev/SKILL.md", true],
    ["a link naming only a branch", "https://github.com/acme/x/tree/dev", false],
    ["a link naming only a branch, with a trailing slash", "github.com/acme/x/tree/dev/", false],
    ["a repository link", "https://github.com/acme/x", false],
    ["a bare owner/repo", "acme/x", false],
  ])("%s: hint %s", async (_name, text, fromLink) => {
    const { bridge, calls } = scriptedBridge({ discoverGitHubSkills: () => null, reviewImportGitHub: () => Promise.reject("stop") });
    const page = mount({ bridge });
    click(page.container.querySelector<HTMLButtonElement>("[role=tab][id$=github]")!);
    typeValue(page.container.querySelector<HTMLInputElement>(".ws-add-field input")!, text);
    const hinted = page.container.textContent!.includes("Using acme/x and the branch and path from this link.");
    const folderField = () =>
      [...page.container.querySelectorAll(".ws-add-field")].find((field) => field.textContent?.startsWith("Folder (optional)"));
    expect([hinted, folderField() === undefined]).toEqual([fromLink, fromLink]);
    if (fromLink) return;
    // The folder typed beside a branch-only link is where the preview looks.
    typeValue(folderField()!.querySelector("input")!, "skills/lint");
    click(button(page.container, "Preview skill"));
    await settle();
    await settle();
    expect(calls.discoverGitHubSkills).toEqual([[{ repository: text, folder: "skills/lint" }]]);
  });
});

describe("community catalogue", () => {
  it("is requested once, and again on the next visit after a failure", async () => {
    const answers: (() => unknown)[] = [
      () => Promise.reject("Corvane can't reach corvane.app right now. Check your connection and try again."),
      () => ({ items: [] }),
    ];
    const { bridge, calls } = scriptedBridge({ discoverPublicSkills: () => answers.shift()!() });
    const page = mount({ bridge });
    const tab = (name: string) => page.container.querySelector<HTMLButtonElement>(`[role=tab][id$=${name}]`)!;
    click(tab("community"));
    await settle();
    expect(calls.discoverPublicSkills).toHaveLength(1);
    expect(page.container.querySelector("[role=alert]")!.textContent).toContain("Corvane can't reach");
    expect(page.form().communityLoaded).toBe(false);
    click(tab("create"));
    click(tab("community"));
    await settle();
    expect(calls.discoverPublicSkills).toHaveLength(2);
    expect(page.container.textContent).toContain("No matching community skills found.");
    click(tab("github"));
    click(tab("community"));
    await settle();
    expect(calls.discoverPublicSkills).toHaveLength(2);
    // A reset keeps the catalogue.
    act(() => page.session().reset());
    click(tab("create"));
    click(tab("community"));
    await settle();
    expect(calls.discoverPublicSkills).toHaveLength(2);
  });
});

describe("community review", () => {
  const item = {
    publicationId: "pub-9",
    releaseId: "rel-9",
    title: "Triage",
    summary: "Find the cause",
    license: "MIT",
    publisher: { displayName: "Ada", profileUrl: "https://corvane.app/u/ada" },
    publishedAt: "2026-01-01T00:00:00Z",
  };
  const inspection = (verifiedFiles: number, complete: boolean, retryNotBefore: number | null) => ({
    inspectionId: "ins-9",
    publicationId: "pub-9",
    releaseId: "rel-9",
    complete,
    retryNotBefore,
    verifiedFiles,
    totalFiles: 5,
    release: { ...item, slug: "triage" },
    files: [{ path: "SKILL.md", size: 10 }],
  });

  it("a release checked a few files at a time shows its progress and is asked about again until complete", async () => {
    const answers = [inspection(2, false, startMs + 1500), inspection(4, false, null), inspection(5, true, null)];
    const { bridge, calls } = scriptedBridge({
      discoverPublicSkills: () => ({ items: [item] }),
      inspectPublicSkill: () => answers.shift(),
    });
    const page = mount({ bridge });
    click(page.container.querySelector<HTMLButtonElement>("[role=tab][id$=community]")!);
    await settle();
    click(page.container.querySelector<HTMLButtonElement>(".ws-community-item")!);
    await settle();
    await settle();
    const progress = () => page.container.querySelector("[role=status].ws-add-inspect-progress")?.textContent ?? null;
    expect(progress()).toBe("Checking this skill's files… 2 of 5");
    expect(confirmButton(page.container).disabled).toBe(true);
    // The engine asked for a pause: the next question waits for it.
    expect(page.timers.map((t) => t.ms)).toEqual([1500]);
    act(() => page.timers[0].run());
    await settle();
    await settle();
    expect(progress()).toBe("Checking this skill's files… 4 of 5");
    // Without a pause named, a short one.
    expect(page.timers.filter((t) => !t.cancelled).map((t) => t.ms)).toEqual([1000]);
    act(() => page.timers.filter((t) => !t.cancelled)[0].run());
    await settle();
    await settle();
    expect(progress()).toBeNull();
    expect(confirmButton(page.container).disabled).toBe(false);
    expect(calls.inspectPublicSkill).toEqual([
      [{ publicationId: "pub-9", releaseId: "rel-9" }],
      [{ publicationId: "pub-9", releaseId: "rel-9", inspectionId: "ins-9" }],
      [{ publicationId: "pub-9", releaseId: "rel-9", inspectionId: "ins-9" }],
    ]);
    // A complete inspection asks nothing more.
    expect(page.timers).toHaveLength(2);
  });
});

describe("create tab", () => {
  const catalogue = [agent("claude", "Claude"), agent("codex", "Codex"), agent("pi", "Pi"), agent("cursor", "Cursor")];

  it("creates with the engine's agents, then switches pi on through set_skill_agent", async () => {
    const { bridge, calls } = scriptedBridge({
      createSkill: () => ({ id: "skill-ship", folder: "/x/ship" }),
      setSkillAgent: () => undefined,
    });
    const page = mount({ bridge, agents: catalogue });
    expect([...page.container.querySelectorAll(".ws-agent-toggle")].map((b) => b.textContent)).toEqual(["Claude", "Codex", "Pi"]);
    click(button(page.container, "Codex"));
    typeValue(page.container.querySelector<HTMLInputElement>("input[placeholder=review-pr]")!, "  Ship it ");
    click(button(page.container, "Create skill"));
    await settle();
    await settle();
    expect(calls.createSkill).toEqual([[{ name: "Ship it", agents: ["claude"] }]]);
    expect(calls.setSkillAgent).toEqual([[{ kind: "personal", skillId: "skill-ship", agentId: "pi", enabled: true }]]);
    expect(page.created).toEqual([["skill-ship"]]);
  });

  it("a new group is created once: a retry after a failure adds to it, and the guard keeps it until a new snapshot", async () => {
    const skillAnswers: (() => unknown)[] = [
      () => Promise.reject("Corvane took too long to answer. Try again in a moment."),
      () => ({ skillId: "gs-9", groupId: "g-new", operationId: "op", installName: "ship" }),
    ];
    const { bridge, calls } = scriptedBridge({
      createGroup: () => ({ group: { groupId: "g-new", name: "Platform", visibility: "private" }, followed: true, followError: null }),
      createGroupSkill: () => skillAnswers.shift()!(),
    });
    const page = mount({ bridge, groups: [engineering] });
    act(() => page.session().update({ name: "ship", destination: { kind: "new-group", name: " Platform ", visibility: "private" } }));
    click(button(page.container, "Create group & skill"));
    await settle();
    await settle();
    expect(calls.createGroup).toEqual([[{ name: "Platform", visibility: "private", follow: true }]]);
    expect(page.container.textContent).toContain("Corvane took too long to answer.");
    // The snapshot does not hold the new group yet; the destination stays on it.
    expect(page.form().destination).toEqual({ kind: "group", groupId: "g-new" });
    click(button(page.container, "Create in Platform"));
    await settle();
    expect(page.form().destination).toEqual({ kind: "group", groupId: "g-new" });
    expect(calls.createGroup).toHaveLength(1);
    expect(calls.createGroupSkill.map((args) => (args[0] as { groupId: string }).groupId)).toEqual(["g-new", "g-new"]);
    expect(page.created).toEqual([["g-new:gs-9", 1, "g-new"]]);
  });

  it("falls back to the personal library once a later snapshot lacks the created group, or when signed out", async () => {
    const { bridge } = scriptedBridge({
      createGroup: () => ({ group: { groupId: "g-new", name: "Platform", visibility: "private" }, followed: true, followError: null }),
      createGroupSkill: () => Promise.reject("no"),
    });
    const page = mount({ bridge, groups: [engineering] });
    act(() => page.session().update({ name: "ship", destination: { kind: "new-group", name: "Platform", visibility: "private" } }));
    click(button(page.container, "Create group & skill"));
    await settle();
    await settle();
    expect(page.form().destination).toEqual({ kind: "group", groupId: "g-new" });
    page.act((s) => s.setGroups([engineering]));
    expect(page.form().destination).toEqual({ kind: "personal" });

    act(() => page.session().update({ destination: { kind: "group", groupId: "g-eng" } }));
    expect(page.form().destination).toEqual({ kind: "group", groupId: "g-eng" });
    page.act((s) => s.setSignedIn(false));
    expect(page.form().destination).toEqual({ kind: "personal" });
  });

  it("refuses a name whose slug is taken and shows the collision", async () => {
    const { bridge, calls } = scriptedBridge({ createSkill: () => ({ id: "x", folder: "x" }) });
    const page = mount({ bridge, groups: [{ ...engineering, skills: [{ skillId: "s", installName: "ship-it" }] }] });
    act(() => page.session().update({ destination: { kind: "group", groupId: "g-eng" } }));
    typeValue(page.container.querySelector<HTMLInputElement>("input[placeholder=review-pr]")!, "Ship It!");
    expect(page.container.querySelector(".ws-add-hint")!.textContent).toBe("ship-it already exists in Engineering. Choose a different name.");
    expect(button(page.container, "Create in Engineering").disabled).toBe(true);
    // A group destination hides the agent row.
    expect(page.container.querySelector(".ws-agent-toggle")).toBeNull();
    expect(calls.createSkill).toHaveLength(0);
  });

  const sixtyFour = "a".repeat(64);
  it.each<[string, string, string | null, boolean]>([
    ["a name that is its folder's name", "review-pr", null, false],
    ["a slash", "foo/bar", "The folder will be named foo-bar.", false],
    ["an emoji beside letters", "🚀 Launch", "The folder will be named launch.", false],
    ["only emoji", "🚀🎉", "Enter a name containing letters or numbers.", true],
    ["302 characters", "a".repeat(302), `The folder will be named ${sixtyFour} (names are cut to 64 characters).`, false],
    ["80 letters, cut to an existing skill's folder", "b".repeat(80), `${"b".repeat(64)} already exists in Personal library. Choose a different name.`, true],
  ])("shows the folder name %s makes, or why it makes none", (_what, name, line, disabled) => {
    const { bridge } = scriptedBridge({});
    const page = mount({ bridge, personalSkills: [personalSkill({ id: "long", name: "b".repeat(64), folder: `/skills/${"b".repeat(64)}` })] });
    typeValue(page.container.querySelector<HTMLInputElement>("input[placeholder=review-pr]")!, name);
    expect(page.container.querySelector(".ws-add-hint")?.textContent ?? null).toBe(line);
    expect(button(page.container, "Create skill").disabled).toBe(disabled);
  });
});

describe("folder discovery", () => {
  it("a chooser cancelled changes nothing; a folder without skills says so with a way to Create on other tabs", async () => {
    const picks: string[][] = [[], ["/home/sample/empty"]];
    const { bridge, calls } = scriptedBridge({
      pickSkillFolders: () => picks.shift(),
      discoverLocalFolders: () => ({ roots: ["/home/sample/empty"], suggestedGroupName: "Empty", skills: [] }),
    });
    const page = mount({ bridge });
    click(page.container.querySelector<HTMLButtonElement>("[role=tab][id$=github]")!);
    click(button(page.container, "Choose folder…"));
    await settle();
    expect(calls.discoverLocalFolders).toHaveLength(0);
    expect(page.container.querySelector("[role=alert]")).toBeNull();
    click(button(page.container, "Choose folder…"));
    await settle();
    await settle();
    const alert = page.container.querySelector("[role=alert]")!;
    expect(alert.textContent).toContain("No SKILL.md found in this folder. A skill is a folder containing a SKILL.md file.");
    click(button(page.container, "Create a new skill instead →"));
    expect(page.form().tab).toBe("create");
    expect(page.container.querySelector("[role=alert]")).toBeNull();
  });

  it("several skills open the discover step", async () => {
    const { bridge } = scriptedBridge({
      discoverLocalFolders: () => ({ ...oneSkill, skills: [localSkill, { ...localSkill, path: "/b", folder: "b", name: "b", slug: "b" }] }),
    });
    const page = mount({ bridge });
    await dropFolder(page);
    expect(page.steps).toEqual(["discover"]);
    expect(page.container.textContent).toContain("2 skills");
  });
});

describe("agent choice", () => {
  it("follows the offered agents until the user toggles one", () => {
    const { bridge } = scriptedBridge({});
    const page = mount({ bridge, agents: [agent("claude", "Claude")] });
    const pressed = () => [...page.container.querySelectorAll(".ws-agent-toggle[aria-pressed=true]")].map((b) => b.textContent);
    expect(pressed()).toEqual(["Claude"]);
  });
});

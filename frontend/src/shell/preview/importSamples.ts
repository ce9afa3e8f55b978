// The preview's opt-in import samples ("?preview&samples=imports"): folders
// whose discovery finds no skill ("no-skills"), one ("one-skill") or eight
// ("team-skills"); a reviewed skill with a runnable script, a fake secret, an
// image and a binary file; an account without the group grants and an
// editable public group; a GitHub repository that cannot be listed (any name
// ending in "-mirror"); and a community release whose inspection never
// completes. The folder the chooser answers is the `folder` query, else
// "team-skills".
import type { Snapshot } from "../snapshot";
import type { LocalDiscovery, PublicListingItem } from "../syncTypes";
import { serviceWebAddress } from "../service";

export interface ImportSampleOptions {
  /** The folder name under the sample desktop that the chooser answers. */
  folder: string;
}

export const sampleDesktop = "/Users/Sample/Desktop";

/** The import samples the page's query asks for, or null without them. */
export function importSampleOptions(search: string): ImportSampleOptions | null {
  const query = new URLSearchParams(search);
  const samples = (query.get("samples") ?? "").split(",");
  if (!samples.includes("imports")) return null;
  return { folder: query.get("folder")?.trim() || "team-skills" };
}

/** The account without the group grants, and a public group the user owns. */
export function applyImportSamples(snapshot: Snapshot): void {
  const account = snapshot.status?.account;
  if (account?.signedIn) account.scopes = (account.scopes ?? []).filter((scope) => scope !== "groups:manage" && scope !== "groups:publish");
  const follows = snapshot.follows;
  if (follows && account?.signedIn) {
    follows.groups = [
      ...(follows.groups ?? []),
      {
        groupId: "group-commons",
        name: "Commons",
        visibility: "public",
        role: "owner",
        following: true,
        stopped: false,
        active: true,
        failureCode: null,
        agents: { claude: true, codex: true },
        connection: { links: 0, codexOff: 0, notConnected: [] },
        skills: [],
      },
    ];
  }
}

const teamSkills: [name: string, description: string, fileCount: number, hasScripts: boolean][] = [
  ["release-notes", "Turn merged changes into release notes.", 1, false],
  ["deploy-keys", "Rotate deploy keys without downtime.", 5, true],
  ["review-pr", "A second take on reviewing pull requests.", 2, false],
  ["incident-triage", "First fifteen minutes of an incident.", 2, false],
  ["api-style", "House rules for HTTP APIs.", 1, false],
  ["db-migrations", "Write migrations that can roll back.", 3, true],
  ["oncall-handover", "What to write down at the end of a shift.", 1, false],
  ["perf-budget", "Keep pages inside their performance budget.", 2, false],
];

/** The discovery of a sample folder, by its last name; null for any other folder. */
export function sampleFolderDiscovery(paths: readonly string[]): LocalDiscovery | null {
  const root = paths[0] ?? "";
  const last = root.replace(/\/+$/, "").split("/").pop() ?? "";
  const skill = ([name, description, fileCount, hasScripts]: (typeof teamSkills)[number]) => ({
    path: `${root}/${name}`,
    folder: name,
    name,
    slug: name,
    description,
    fileCount,
    hasScripts,
  });
  switch (last) {
    case "no-skills":
      return { roots: [...paths], suggestedGroupName: "No Skills", skills: [] };
    case "one-skill":
      return { roots: [...paths], suggestedGroupName: "One Skill", skills: [skill(teamSkills[1])] };
    case "team-skills":
      return { roots: [...paths], suggestedGroupName: "Team Skills", skills: teamSkills.map(skill) };
    default:
      return null;
  }
}

// A 48×48 PNG: a blue and red checkerboard.
const samplePng =
  "iVBORw0KGgoAAAANSUhEUgAAADAAAAAwCAIAAADYYG7QAAAAUUlEQVR42u3XsQ0AIAgEQMdhCCdxYodwGEdAEqPNJV8/1wEtxkyzeqS51dOAgICAgICKoJfDTnqAgICAgICqINseCAgICMhf5vwAAgICAvoK2keFbaYnSKInAAAAAElFTkSuQmCC";

const fakeKey = "AKIAIOSFODNN7EXAMPLE";

export interface SampleReviewFile {
  text: string;
  executable: boolean;
  base64?: string;
}

/** The files of the sample skill with a script, a fake secret, an image and a binary file. */
export function deployKeysFiles(skillMd: string): Map<string, SampleReviewFile> {
  return new Map<string, SampleReviewFile>([
    ["SKILL.md", { text: skillMd, executable: false }],
    ["scripts/rotate.sh", { text: "#!/bin/sh\nset -eu\necho rotating \"$1\"\n", executable: true }],
    [".env.example", { text: `AWS_ACCESS_KEY_ID=${fakeKey}\n`, executable: false }],
    ["assets/diagram.png", { text: "", executable: false, base64: samplePng }],
    ["bin/helper.bin", { text: "", executable: false, base64: "AAECAwQFBgcICQoLDA0ODw==" }],
  ]);
}

/** The possible secret the sample review reports. */
export const deployKeysFindings = [
  { path: ".env.example", line: 1, label: "AWS access key", redacted: "AKIA••••••••••••MPLE", category: "aws" },
];

/** A community release whose inspection stays incomplete. */
export function incompleteCommunityItem(loadedAt: number): PublicListingItem {
  return {
    publicationId: "pub-draft",
    releaseId: "rel-draft",
    title: "draft-checklist",
    summary: "A release that is still being verified",
    license: "MIT",
    publisher: { displayName: "Sample Publisher D", profileUrl: `${serviceWebAddress}/u/sample-publisher-d` },
    publishedAt: new Date(loadedAt).toISOString(),
  };
}

/** GitHub repositories whose name ends in "-mirror" cannot be listed. */
export const unlistedRepository = (repository: string) => /-mirror(\.git)?\/?$/i.test(repository.trim().split(/[?#]/)[0]);

// What the add-skill page's flows share: the page's props, its texts, and the
// context each flow is given (the bridge, the form, where skills go, the
// agents, and the runs that keep the page one action at a time).
import type { Bridge } from "../shell/bridgeTypes";
import type { AgentCatalogEntry, FollowedGroup, LibrarySkill } from "../shell/snapshot";
import type { OperationReview } from "../shell/syncTypes";
import type { DeepLink } from "../shell/deepLink";
import type { OneAction } from "../shell/useOneAction";
import type { ImportGrantState } from "./importModel";
import type { AddSkillSession } from "./useAddSkillForm";
import type { useImportAgents } from "./useImportAgents";
import type { useImportDestination } from "./useImportDestination";

export type AddSkillStep = "entry" | "discover" | "review";

/** A `corvane://` link the page opens with. */
export type SkillDeepLink = Extract<DeepLink, { kind: "github-skill" | "hosted-skill" }>;

export interface IncomingFolderDrop {
  paths: string[];
  groupId: string | null;
  seq: number;
}

export interface AddSkillWizardProps extends ImportGrantState {
  step?: AddSkillStep;
  session: AddSkillSession;
  agents: readonly AgentCatalogEntry[];
  defaultAgents: readonly string[];
  personalSkills: readonly LibrarySkill[];
  groups: readonly FollowedGroup[];
  libraryHome: string | null;
  websiteBaseUrl: string;
  readingWidth: "narrow" | "balanced" | "wide";
  fontSize: number;
  initialDeepLink: SkillDeepLink | null;
  incomingFolderDrop: IncomingFolderDrop | null;
  bridge: Bridge;
  onNavigateStep(step: AddSkillStep): void;
  onStepBack(): void;
  onCreated(skillId?: string | null, count?: number, groupId?: string | null): void;
  onOpenExternal(url: string): void;
  onCancel(): void;
  /** The clock, in milliseconds; tests pass a fake one. */
  now?: () => number;
  /** Runs `run` after `ms` milliseconds and answers a cancel; tests pass one they drive. */
  schedule?: (run: () => void, ms: number) => () => void;
}

export const wizardTexts = {
  noSkillInFolder: "No SKILL.md found in this folder. A skill is a folder containing a SKILL.md file.",
  nameNeedsLetters: "Enter a name containing letters or numbers.",
  folderPreviewExpired: "This folder preview expired — review the refreshed preview and confirm again.",
  secretsFirst: "Review the detected secret findings and confirm before uploading.",
  noGitHubSkills: "No skills found here. A skill is a folder with a SKILL.md file.",
  chooseFolderName: "Choose a folder name for this skill.",
  libraryUnavailable: "Library folder is unavailable right now.",
} as const;

/** The id an apply reply names, when it names one. */
export function appliedId(reply: unknown): string | null {
  const id = (reply as { id?: unknown } | null | undefined)?.id;
  return typeof id === "string" && id !== "" ? id : null;
}

/** A stored review that must be fetched again before it is committed. */
export const markedExpired = (review: OperationReview): OperationReview => ({ ...review, expiresAt: 1 });

/**
 * The runs of the page. `page` holds creating and each import's preview and commit, one at a time;
 * the others may be overtaken: a new folder drop or link takes the place of the one in progress, and
 * a link ends a community preview that is loading.
 */
export interface AddSkillRuns {
  page: OneAction;
  folders: OneAction;
  inspect: OneAction;
  link: OneAction;
  catalogue: OneAction;
}

/** What each flow of the page is given. */
export interface AddSkillFlowContext {
  latest: { readonly current: AddSkillWizardProps };
  bridge: Bridge;
  update: AddSkillSession["update"];
  runs: AddSkillRuns;
  /** Whether anything runs on the page, before its busy flags have rendered. */
  isBusy(): boolean;
  /** Shows a step, only while the page is shown: a late answer never pulls the user back. */
  navigate(step: AddSkillStep): void;
  /** Now, in seconds, by the page's clock. */
  clock(): number;
  agents: ReturnType<typeof useImportAgents>;
  destination: ReturnType<typeof useImportDestination>;
  /** The groups the user may add to, as of the last render. */
  editable: { readonly current: readonly FollowedGroup[] };
}

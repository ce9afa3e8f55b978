// The welcome walkthrough's decisions, apart from React: what the snapshot
// says about this computer, what the discover stage's buttons do, where the
// end of a sign-in leads, what the choose stage's button reads, and whether a
// window opens the walkthrough by itself.
import type { LibrarySkill, Snapshot } from "../shell/snapshot";
import type { AgentCatalogEntry } from "../shell/snapshot";
import type { OperationReview } from "../shell/syncTypes";
import type { PreferenceStorage } from "../shell/preferences";
import { preferenceKeys } from "../shell/preferences";
import { serviceWebAddress } from "../shell/service";

export type WelcomeStage = "story" | "discover" | "choose";

export const welcomeStages: readonly WelcomeStage[] = ["story", "discover", "choose"];

export const isWelcomeStage = (value: unknown): value is WelcomeStage =>
  typeof value === "string" && (welcomeStages as readonly string[]).includes(value);

/** The three lists of the library the walkthrough reads, each sorted by name. */
export interface WelcomeSections {
  /** Personal skills in the account (only while signed in). */
  synced: LibrarySkill[];
  /** Every other personal skill. */
  local: LibrarySkill[];
  /** Skills an agent, a plugin or the built-in set provides. */
  builtIn: LibrarySkill[];
}

export interface WelcomeFacts {
  sections: WelcomeSections;
  signedIn: boolean;
  displayName: string;
  canSync: boolean;
  personalCount: number;
  hasSynced: boolean;
  detectedAgents: AgentCatalogEntry[];
  /** The service's address without a trailing "/". */
  serviceAddress: string;
  mcpUrl: string;
  setupGuideUrl: string;
}

export function welcomeFacts(snapshot: Snapshot | null, sections: WelcomeSections): WelcomeFacts {
  const status = snapshot?.status;
  const account = status?.account;
  const signedIn = account?.signedIn === true && account?.signInRequired !== true;
  const name = account?.account?.displayName;
  const canSync =
    snapshot?.hostAvailable === true &&
    signedIn &&
    status?.offline !== true &&
    status?.sync?.paused !== true &&
    status?.deviceRecoveryRequired !== true;
  const issuer = typeof snapshot?.issuer === "string" ? snapshot.issuer : "";
  const serviceAddress = (issuer === "" ? serviceWebAddress : issuer).replace(/\/$/, "");
  return {
    sections,
    signedIn,
    displayName: typeof name === "string" ? name.trim() : "",
    canSync,
    personalCount: sections.synced.length + sections.local.length,
    hasSynced: signedIn && sections.synced.length > 0,
    detectedAgents: (snapshot?.library?.agentCatalog ?? []).filter((agent) => agent.configured === true),
    serviceAddress,
    mcpUrl: `${serviceAddress}/mcp`,
    setupGuideUrl: `${serviceAddress}/connect?method=agent`,
  };
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export function discoverHeading(facts: WelcomeFacts): string {
  const n = facts.personalCount;
  return n === 0 ? "Ready for your first skill." : `Found ${n} ${plural(n, "skill", "skills")} on this computer.`;
}

export function discoverText(facts: WelcomeFacts): string {
  if (facts.personalCount === 0) {
    return "Create a skill locally in plain Markdown, import one from GitHub, or sign in to bring skills from another computer.";
  }
  const greeting = facts.signedIn && facts.displayName !== "" ? `Signed in as ${facts.displayName}. ` : "";
  return `${greeting}Nothing has been moved or uploaded. Everything stays private until you choose what to sync.`;
}

export function builtInNote(count: number): string {
  return `Plus ${count} built-in ${plural(count, "skill", "skills")} that came with your agents (kept quietly under Built-in).`;
}

export const discoverListLimit = 6;

/** The discover stage's list: synced skills first, then local ones, at most six, and how many more there are. */
export function discoverList(facts: WelcomeFacts): { shown: LibrarySkill[]; more: number } {
  const all = [...facts.sections.synced, ...facts.sections.local];
  return { shown: all.slice(0, discoverListLimit), more: Math.max(0, facts.personalCount - discoverListLimit) };
}

export type DiscoverAction = "none" | "create" | "finish" | "choose" | "sign-in";

export interface DiscoverButton {
  label: string;
  action: DiscoverAction;
  disabled: boolean;
}

/** The discover stage's main button: the first row of the table that applies. */
export function discoverMainButton(facts: WelcomeFacts, waiting: boolean, signingIn: boolean): DiscoverButton {
  if (waiting || signingIn) return { label: "Waiting for sign-in…", action: "none", disabled: true };
  if (facts.personalCount === 0) return { label: "Create your first skill", action: "create", disabled: false };
  if (facts.hasSynced && facts.sections.local.length === 0) return { label: "Open your library", action: "finish", disabled: false };
  if (facts.signedIn) {
    return { label: `Choose skills to sync (${facts.sections.local.length})`, action: "choose", disabled: false };
  }
  if (facts.personalCount === 1) return { label: "Sign in to sync your skill", action: "sign-in", disabled: false };
  return { label: "Sign in to sync your skills", action: "sign-in", disabled: false };
}

export type DiscoverLinkAction = "cancel-sign-in" | "sign-in" | "finish";

/** The discover stage's secondary link. */
export function discoverSecondaryLink(
  facts: WelcomeFacts,
  waiting: boolean,
  signingIn: boolean,
): { label: string; action: DiscoverLinkAction } {
  if (waiting || signingIn) return { label: "Cancel sign-in", action: "cancel-sign-in" };
  if (facts.personalCount === 0 && !facts.signedIn) {
    return { label: "Already use Corvane? Sign in to bring your skills", action: "sign-in" };
  }
  return { label: "Just look around first", action: "finish" };
}

/** Where the walkthrough goes once the sign-in it waited for no longer runs. */
export function afterSignIn(facts: WelcomeFacts): "choose" | "finish" | "stay" {
  if (!facts.signedIn) return "stay";
  return facts.sections.local.length > 0 ? "choose" : "finish";
}

/** The choose stage's main button. */
export function chooseMainButton(
  facts: WelcomeFacts,
  syncing: boolean,
  progress: string,
  tickedCount: number,
): { label: string; disabled: boolean; action: "enroll" | "finish" } {
  if (syncing) return { label: progress || "Starting sync…", disabled: true, action: "enroll" };
  if (!facts.canSync) return { label: "Keep local & continue", disabled: false, action: "finish" };
  const label = tickedCount === 1 ? "Sync 1 skill" : `Sync ${tickedCount} skills`;
  return { label, disabled: tickedCount === 0, action: "enroll" };
}

/** The engine's possible-secret findings in an enrolment review: a list, or a record holding one. */
export function sensitiveFindings(review: OperationReview): unknown[] {
  const sensitive = review.sensitive as unknown;
  if (Array.isArray(sensitive)) return sensitive;
  if (sensitive && typeof sensitive === "object") {
    const findings = (sensitive as { findings?: unknown }).findings;
    if (Array.isArray(findings)) return findings;
  }
  return [];
}

export type WelcomeGate = { open: WelcomeStage | null; markSeen: boolean };

/**
 * Whether a window opens the walkthrough by itself, decided on its first
 * snapshot with a reachable engine. A preview page opens it only at the
 * stage its `welcome` query names; the application once, for someone with
 * nothing synced, signed in or followed yet.
 */
export function welcomeGate(
  snapshot: Snapshot,
  isPreview: boolean,
  query: string,
  storage: PreferenceStorage | undefined,
): WelcomeGate {
  if (isPreview) {
    const stage = new URLSearchParams(query).get("welcome");
    return { open: isWelcomeStage(stage) ? stage : null, markSeen: false };
  }
  let seen: string | null;
  try {
    if (!storage) return { open: null, markSeen: false };
    seen = storage.getItem(preferenceKeys.welcomeSeen);
  } catch {
    // Storage that cannot be read: better never than every time.
    return { open: null, markSeen: false };
  }
  if (seen === "1") return { open: null, markSeen: false };
  const signedIn = snapshot.status?.account?.signedIn === true;
  const hasSynced = (snapshot.library?.skills ?? []).some((skill) => !!skill.cloudSkillId);
  const followsGroups = (snapshot.follows?.groups ?? []).length > 0;
  if (signedIn || hasSynced || followsGroups) return { open: null, markSeen: true };
  return { open: "story", markSeen: false };
}

/** Remembers that the walkthrough was seen; a storage that refuses is ignored. */
export function markWelcomeSeen(storage: PreferenceStorage | undefined): void {
  try {
    storage?.setItem(preferenceKeys.welcomeSeen, "1");
  } catch {
    // Shown again next time: no harm done.
  }
}

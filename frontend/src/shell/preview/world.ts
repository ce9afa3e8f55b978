// The stores the preview shares across the whole page: skill files with their
// revisions and history, staged reviews, public inspections and the sample
// lists. A page makes one world when the bundle loads; tests make their own.
import type { Device, GitHubTokenStatus } from "../accountTypes";
import type { HostedVisibility, RemovedSkill } from "../libraryTypes";
import type { PublicListingItem } from "../syncTypes";
import {
  sampleCommunityListing,
  sampleDevices,
  sampleHostedVisibility,
  sampleRemovedSkills,
  sampleTokenStatus,
} from "./samples";

export interface HistoryEntry {
  revisionId: string;
  savedAt: number;
  text: string;
}

export interface SkillFiles {
  texts: Map<string, string>;
  revisions: Map<string, string>;
  history: HistoryEntry[];
}

export interface ConflictReview {
  skillId: string;
  conflictId: string;
  localSkillId: string;
  accountText: string;
  candidateText: string;
}

export interface ImportReview {
  name: string;
  repo: string;
  text: string;
  /** A file with `base64` is binary: reads answer with it instead of the text. */
  files: Map<string, { text: string; executable: boolean; base64?: string }>;
  agents: string[];
  sensitive?: { findings: object[] } | null;
}

export interface PublicInspectionRecord {
  slug: string;
  title: string;
  summary: string;
  publisherName: string;
  files: Map<string, string>;
}

export interface PreviewWorld {
  skillFiles: Map<string, SkillFiles>;
  /** Makes the next revision id: "preview-rev-2" first. */
  nextRevisionId(): string;
  enrollReviews: Map<string, string>;
  conflictReviews: Map<string, ConflictReview>;
  importReviews: Map<string, ImportReview>;
  inspections: Map<string, PublicInspectionRecord>;
  devices: Device[];
  removed: RemovedSkill[];
  hostedVisibility: Map<string, HostedVisibility>;
  tokenStatus: GitHubTokenStatus;
  communityListing: PublicListingItem[];
}

export function createPreviewWorld(loadedAt: number = Date.now()): PreviewWorld {
  let revisionCounter = 1;
  return {
    skillFiles: new Map(),
    nextRevisionId: () => `preview-rev-${++revisionCounter}`,
    enrollReviews: new Map(),
    conflictReviews: new Map(),
    importReviews: new Map(),
    inspections: new Map(),
    devices: sampleDevices(loadedAt),
    removed: sampleRemovedSkills(loadedAt),
    hostedVisibility: sampleHostedVisibility(),
    tokenStatus: sampleTokenStatus(),
    communityListing: sampleCommunityListing(loadedAt),
  };
}

let pageWorld: PreviewWorld | undefined;

/** The world of this page, made on first use. */
export function pagePreviewWorld(): PreviewWorld {
  pageWorld ??= createPreviewWorld();
  return pageWorld;
}

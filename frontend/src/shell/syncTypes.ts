// Request records and replies of sync, review and import.
import type { FileReadResult } from "./libraryTypes";

export interface ApplyOperationRequest {
  reviewToken: string;
  choice?: "account" | "candidate";
  name?: string;
  /** The person saw the review's possible secrets and confirmed the upload anyway. */
  sensitiveConsent?: boolean;
}

export interface ReviewImportFolderRequest {
  path: string;
  name?: string;
  agents: string[];
  allowExisting?: boolean;
}

export interface ImportGitHubRequest {
  repository: string;
  folder?: string;
  gitRef?: string;
  name?: string;
  expectedCommit?: string;
  agents: string[];
}

export interface ReviewHostedImportRequest {
  inspectionId: string;
  root: string;
  name: string;
}

export interface SharedSkillLinkRequest {
  link: string;
  agents?: string[];
  name?: string;
}

export interface DiscoverGitHubRequest {
  repository: string;
  folder?: string;
  gitRef?: string;
}

export interface InspectPublicSkillRequest {
  publicationId?: string;
  releaseId?: string;
  inspectionId?: string;
}

export interface ReviewFile {
  path: string;
  size: number;
  executable?: boolean;
  sha256?: string;
}

/** A staged change named by its token; `kind` tells which review it is. */
export interface OperationReview {
  reviewToken: string;
  expiresAt?: number;
  kind: string;
  files?: ReviewFile[];
  [key: string]: unknown;
}

export interface SyncHistoryEntry {
  revisionId: string;
  createdAt?: number;
  savedAt?: number;
  deviceName?: string;
  summary?: string;
}

export interface RevisionManifest {
  files: unknown[];
}

export interface RevisionComparison {
  from: string | null;
  to: string | null;
  changes: { path: string; change: string; [key: string]: unknown }[];
}

export interface SyncConflict {
  conflictId: string;
  createdAt: number;
  deviceName: string;
  summary: string;
}

export interface DiscoveredLocalSkill {
  path: string;
  folder: string;
  name: string;
  slug: string;
  description: string;
  fileCount: number;
  hasScripts: boolean;
}

export interface LocalDiscovery {
  roots: string[];
  suggestedGroupName: string;
  skills: DiscoveredLocalSkill[];
}

export interface GitHubDiscovery {
  repository: string;
  folder: string;
  ref: string;
  commit: string;
  authenticated: boolean;
  skills: { folder: string; name: string; fileCount: number; totalBytes: number }[];
}

export interface PublicListingItem {
  publicationId: string;
  releaseId: string;
  title: string;
  summary: string;
  license: string;
  publisher: { displayName: string; profileUrl: string };
  publishedAt: string;
  slug?: string;
}

export interface PublicInspection {
  inspectionId: string;
  publicationId: string;
  releaseId: string;
  complete: boolean;
  retryNotBefore?: number | null;
  verifiedFiles: number;
  totalFiles: number;
  release: PublicListingItem & { slug: string };
  files: { path: string; size: number }[];
}

export interface DroppedPaths {
  folders: string[];
  files: string[];
}

export interface DroppedLocalFile {
  name: string;
  size: number;
  bytes: number[];
}

export type { FileReadResult };

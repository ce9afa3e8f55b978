// Request records and replies of account, devices and recovery.

export interface SignInFinished {
  attemptId: string;
  state: "complete" | "cancelled" | "failed" | (string & {});
  message?: string | null;
}

export interface GitHubTokenStatus {
  stored: boolean;
  login: string | null;
  /** Where the engine keeps the token (or would keep one): the desktop's keyring or its private file. */
  store?: "keyring" | "file" | (string & {});
}

export interface Device {
  deviceId: string;
  name: string;
  /** Milliseconds since the epoch, or a date-time text; absent when never seen. */
  lastSeenAt?: number | string | null;
  status: "active" | "revoked" | (string & {});
  platform?: string | null;
  isCurrent?: boolean;
}

export interface HubPairingReview {
  hubName: string;
  fingerprint: string;
  instance: string;
  reviewToken: string;
  expiresAt: number;
}

export interface ConfirmHubPairingRequest {
  reviewToken: string;
  confirmedFingerprint: string;
  deviceName?: string;
}

export interface HubPairingResult {
  deviceId: string;
  hub: { name: string; fingerprint: string };
}

export interface RecoveryList {
  operations: unknown[];
  libraryJournals: unknown[];
}

export interface FreshStartReview {
  fingerprint: string;
  setAside: unknown[];
  keptAt: string | null;
}

export interface SetupLocation {
  name: string;
  path: string;
  detail: string;
  healthy: boolean;
}

export interface SetupHealth {
  healthy: boolean;
  findings: unknown[];
  locations: SetupLocation[];
}

/** What the settings page reads of a finding, where the engine gives it: its place, its kind and the links it names. */
export interface SetupFinding {
  location?: string;
  kind?: string;
  links?: string[];
}

export type AuthGrant = "groupManagement" | "groupEditing" | "publishing";

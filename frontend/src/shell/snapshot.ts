// The reply of `load_snapshot` as the views read it. Everything under
// `status`, `library` and `follows` is the sync engine's JSON passed through by
// the backend, so every field is optional here: readers treat a missing object
// or list as empty and a missing flag as false.

export type AvailabilityState = "on" | "off" | "not_configured" | "unknown" | (string & {});

export interface AgentAvailability {
  state: AvailabilityState;
  detail: string;
  canChange: boolean;
}

export interface AgentCatalogEntry {
  id: string;
  name: string;
  configured: boolean;
  reloadHint: string;
  supportsGroupToggle: boolean;
  skillsDir: string;
}

export interface SkillSource {
  kind: "group" | (string & {});
  groupId?: string | null;
  skillId?: string | null;
}

/** The agent plugin that brings a built-in skill along. */
export interface SkillPlugin {
  name?: string | null;
  provider?: string | null;
  version?: string | null;
  agent?: string | null;
}

export interface LibrarySkill {
  id: string;
  localId?: string | null;
  folder?: string;
  skillFile?: string;
  name: string;
  summary?: string;
  agents?: string[];
  managed?: string;
  statusDetail?: string;
  cloudSkillId?: string | null;
  fingerprint?: string | null;
  agentAvailability?: Record<string, AgentAvailability>;
  source?: SkillSource | null;
  active?: boolean;
  canToggleActive?: boolean;
  installName?: string;
  plugin?: SkillPlugin | null;
  /** Of a built-in skill: "older", "cached", "disabled", or active in its agent. */
  availability?: string | null;
  /** Where the agent found a built-in skill ("plugin cache", "system"), first the one it reads. */
  browseSources?: string[];
}

export interface SyncLocal {
  localId?: string | null;
  root?: string | null;
  name?: string | null;
}

export interface SyncSkillRecord {
  skillId: string;
  status?: string;
  enabled?: boolean;
  receiving?: unknown;
  excluded?: string | null;
  local?: SyncLocal | null;
  failureCode?: string | null;
  failureDetail?: string | null;
}

export interface CloudSkillRecord {
  skillId: string;
  displayName?: string | null;
  state?: string;
  link?: unknown;
}

export interface PendingRecord {
  skillId?: string | null;
  blocked?: string | null;
  kind?: string | null;
}

export interface ReceivingState {
  enabled?: boolean;
  waiting?: number;
  failureCode?: string | null;
  failureDetail?: string | null;
}

export interface SyncStatus {
  paused?: boolean;
  userPaused?: boolean;
  failureCode?: string | null;
  lastCompletedAt?: number | null;
  nextAttemptAt?: number | string | null;
  skills?: SyncSkillRecord[];
  cloud?: CloudSkillRecord[];
  pending?: PendingRecord[];
  receiving?: ReceivingState | null;
}

export interface AccountInfo {
  accountId?: string;
  displayName?: string | null;
  status?: string;
}

export interface AccountStatus {
  signedIn?: boolean;
  account?: AccountInfo | null;
  signInRequired?: boolean;
  cleanupUnconfirmed?: boolean;
  scopes?: string[];
}

export interface EngineStatus {
  host?: { issuer?: string; libraryHome?: string; profile?: string } | null;
  account?: AccountStatus | null;
  deviceRecoveryRequired?: boolean;
  groupDetachRequiresRecovery?: boolean;
  running?: boolean;
  offline?: boolean;
  sync?: SyncStatus | null;
}

export interface GroupSkill {
  skillId: string;
  installName?: string;
  displayName?: string;
  status?: string;
  awaitsMerge?: boolean;
  stopped?: boolean;
  upToDate?: boolean;
  failureCode?: string | null;
  failureDetail?: string | null;
  link?: unknown;
  conflictId?: string | null;
  folder?: string;
  agents?: Record<string, boolean>;
}

export interface GroupConnection {
  links?: number;
  codexOff?: number;
  notConnected?: string[];
}

export interface FollowedGroup {
  groupId: string;
  name?: string;
  visibility?: string;
  role?: string;
  following?: boolean;
  stopped?: boolean;
  active?: boolean;
  failureCode?: string | null;
  agents?: Record<string, boolean>;
  connection?: GroupConnection;
  skills?: GroupSkill[];
}

export interface ServiceStatus {
  available: boolean;
  installed: boolean;
  ownedByThisApp?: boolean;
  running: boolean;
  otherOwner: string | null;
}

export interface LibraryState {
  libraryHome?: string;
  warnings?: unknown[];
  agentCatalog?: AgentCatalogEntry[];
  skills?: LibrarySkill[];
}

export interface Snapshot {
  hostAvailable: boolean;
  hostError: string | null;
  profile?: string | null;
  issuer?: string | null;
  libraryHome?: string | null;
  capabilities?: string[];
  status: EngineStatus | null;
  library: LibraryState | null;
  follows: { available?: boolean; groups?: FollowedGroup[] } | null;
  service: ServiceStatus | null;
}

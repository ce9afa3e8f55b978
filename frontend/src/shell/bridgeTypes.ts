// The Bridge's methods, one per backend command or event subscription. Both
// the host-mode bridge and the preview backend implement exactly these.
import type { Snapshot, ServiceStatus } from "./snapshot";
import type {
  DragDropEvent,
  LoginItemStatus,
  NavigationDirection,
  OpenSettingsRequest,
  UpdateInfo,
} from "./appTypes";
import type {
  AgentForAllResult,
  CreateSkillRequest,
  DuplicateSkillRequest,
  FileReadResult,
  HostedVisibility,
  RemovedSkill,
  RenameSkillRequest,
  SaveSkillFileRequest,
  SaveSkillRequest,
  SavedRevision,
  SetSkillActiveRequest,
  SetSkillAgentRequest,
  SkillDocument,
  SkillLocation,
  SkillRevisionEntry,
} from "./libraryTypes";
import type {
  ApplyOperationRequest,
  DiscoverGitHubRequest,
  DroppedLocalFile,
  DroppedPaths,
  GitHubDiscovery,
  ImportGitHubRequest,
  InspectPublicSkillRequest,
  LocalDiscovery,
  OperationReview,
  PublicInspection,
  PublicListingItem,
  ReviewHostedImportRequest,
  ReviewImportFolderRequest,
  RevisionComparison,
  RevisionManifest,
  SharedSkillLinkRequest,
  SyncConflict,
  SyncHistoryEntry,
} from "./syncTypes";
import type {
  CreateGroupRequest,
  CreateGroupSkillRequest,
  CreatedGroup,
  CreatedGroupSkill,
  EditGroupSkillFileRequest,
  GroupFileChangeResult,
  GroupInvite,
  GroupRevisionFile,
  LiveTicket,
  RemoveGroupSkillFileRequest,
  RenameGroupSkillFileRequest,
  RestoreGroupSkillRevisionRequest,
  ShareSkillToGroupRequest,
} from "./groupsTypes";
import type {
  AuthGrant,
  ConfirmHubPairingRequest,
  Device,
  FreshStartReview,
  GitHubTokenStatus,
  HubPairingResult,
  HubPairingReview,
  RecoveryList,
  SetupHealth,
  SignInFinished,
} from "./accountTypes";

type Json = Record<string, unknown>;

/** The 100 command methods, in the order of the bridge object. */
export interface CommandMethods {
  loadSnapshot(includeService?: boolean): Promise<Snapshot>;
  readSkill(id: string): Promise<SkillDocument>;
  readSkillFile(id: string, path: string): Promise<FileReadResult>;
  saveSkill(request: SaveSkillRequest): Promise<SavedRevision>;
  saveSkillFile(request: SaveSkillFileRequest): Promise<SavedRevision>;
  renameSkillFile(id: string, path: string, newPath: string): Promise<{ path: string }>;
  removeSkillFile(id: string, path: string): Promise<{ removed: string }>;
  removeSkillFolder(id: string, path: string): Promise<{ removed: string }>;
  createSkill(request: CreateSkillRequest): Promise<SkillLocation>;
  renameSkill(request: RenameSkillRequest): Promise<SkillLocation>;
  duplicateSkill(request: DuplicateSkillRequest): Promise<SkillLocation>;
  removeSkill(id: string): Promise<{ removedId: string }>;
  listSkillRevisions(id: string): Promise<{ revisions: SkillRevisionEntry[] }>;
  /** Another file's version comes with its path, and as base64 when it is not text. */
  readSkillRevision(id: string, revisionId: string): Promise<{ text: string; path?: string; base64?: string; size?: number }>;
  listSyncHistory(skillId: string): Promise<{ revisions: SyncHistoryEntry[] }>;
  readSyncRevision(skillId: string, revisionId: string, path?: string | null): Promise<FileReadResult>;
  readSyncRevisionManifest(skillId: string, revisionId: string): Promise<RevisionManifest>;
  compareSyncRevision(skillId: string, from?: string | null, to?: string | null): Promise<RevisionComparison>;
  restoreSyncRevision(skillId: string, revisionId: string): Promise<Json>;
  reviewEnrollSkill(localId: string): Promise<OperationReview>;
  applyOperation(request: ApplyOperationRequest): Promise<Json>;
  signOut(): Promise<void>;
  listSyncConflicts(skillId: string): Promise<{ conflicts: SyncConflict[] }>;
  reviewConflict(skillId: string, conflictId: string): Promise<OperationReview>;
  readReviewFile(reviewToken: string, path: string): Promise<FileReadResult>;
  useSyncedVersion(skillId: string, groupId?: string | null, conflictId?: string | null): Promise<{ outcome: string; message: string }>;
  discoverLocalFolders(paths: string[]): Promise<LocalDiscovery>;
  reviewImportFolder(request: ReviewImportFolderRequest): Promise<OperationReview>;
  createGroupSkill(request: CreateGroupSkillRequest): Promise<CreatedGroupSkill>;
  classifyDroppedPaths(paths: string[]): Promise<DroppedPaths>;
  readDroppedLocalFile(path: string, maxBytes: number): Promise<DroppedLocalFile>;
  pickSkillFolders(): Promise<string[]>;
  discoverGitHubSkills(request: DiscoverGitHubRequest): Promise<GitHubDiscovery | null>;
  reviewImportGitHub(request: ImportGitHubRequest): Promise<OperationReview>;
  reviewSharedSkillLink(request: SharedSkillLinkRequest): Promise<OperationReview>;
  inspectPublicSkill(request: InspectPublicSkillRequest): Promise<PublicInspection>;
  readPublicInspectFile(inspectionId: string, path: string): Promise<FileReadResult>;
  reviewHostedImport(request: ReviewHostedImportRequest): Promise<OperationReview>;
  takePendingDeepLink(): Promise<string | null>;
  discoverPublicSkills(cursor?: string | null): Promise<{ items: PublicListingItem[]; [key: string]: unknown }>;
  listDevices(cursor?: string | null): Promise<{ items: Device[] }>;
  revokeDevice(deviceId: string): Promise<void>;
  inspectHubPairing(destination: string): Promise<HubPairingReview>;
  confirmHubPairing(request: ConfirmHubPairingRequest): Promise<HubPairingResult>;
  listRemovedSkills(): Promise<{ items: RemovedSkill[] }>;
  restoreRemovedSkill(removedId: string): Promise<SkillLocation>;
  setGroupActive(groupId: string, active: boolean): Promise<void>;
  setGroupAgents(groupId: string, agents: string[]): Promise<void>;
  followGroup(groupId: string): Promise<void>;
  unfollowGroup(groupId: string): Promise<void>;
  createGroup(request: CreateGroupRequest): Promise<CreatedGroup>;
  createGroupInvite(groupId: string, role?: string): Promise<GroupInvite>;
  getGroupLiveTicket(groupId: string, skillId: string, file: string): Promise<LiveTicket>;
  refreshGroupLiveFile(groupId: string, skillId: string, file: string): Promise<{ file: unknown }>;
  editGroupSkillFile(request: EditGroupSkillFileRequest): Promise<GroupFileChangeResult>;
  renameGroupSkillFile(request: RenameGroupSkillFileRequest): Promise<GroupFileChangeResult>;
  removeGroupSkillFile(request: RemoveGroupSkillFileRequest): Promise<GroupFileChangeResult>;
  listGroupSkillHistory(groupId: string, skillId: string): Promise<{ revisions: SyncHistoryEntry[] }>;
  readGroupSkillRevision(groupId: string, skillId: string, revisionId: string, path?: string | null): Promise<GroupRevisionFile>;
  readGroupSkillRevisionManifest(groupId: string, skillId: string, revisionId: string): Promise<RevisionManifest>;
  compareGroupSkillRevision(groupId: string, skillId: string, from: string | null | undefined, to?: string | null): Promise<RevisionComparison>;
  restoreGroupSkillRevision(request: RestoreGroupSkillRevisionRequest): Promise<Json>;
  removeGroupSkillRevision(groupId: string, skillId: string, revisionId: string): Promise<void>;
  syncStopSkill(skillId: string): Promise<void>;
  syncRemoveLocalSkill(skillId: string): Promise<void>;
  syncIncludeSkill(skillId: string): Promise<void>;
  removeSyncRevision(skillId: string, revisionId: string): Promise<void>;
  getHostedVisibility(skillId: string): Promise<HostedVisibility>;
  makeSkillPrivate(skillId: string): Promise<void>;
  shareSkillToGroup(request: ShareSkillToGroupRequest): Promise<void>;
  setAgentForAll(agent: string, enabled: boolean, includeGroups?: boolean): Promise<AgentForAllResult>;
  checkSetupHealth(): Promise<SetupHealth>;
  githubTokenStatus(): Promise<GitHubTokenStatus>;
  githubTokenSet(token: string): Promise<GitHubTokenStatus>;
  githubTokenClear(): Promise<GitHubTokenStatus>;
  listRecovery(): Promise<RecoveryList>;
  runRecovery(): Promise<void>;
  reviewFreshStart(): Promise<FreshStartReview>;
  confirmFreshStart(fingerprint: string): Promise<void>;
  openWorkspace(skillId?: string | null): Promise<void>;
  syncNow(): Promise<void>;
  syncPause(): Promise<void>;
  syncResume(): Promise<void>;
  setSkillAgent(request: SetSkillAgentRequest): Promise<void>;
  setSkillActive(request: SetSkillActiveRequest): Promise<{ fingerprint?: string | null; [key: string]: unknown } | null>;
  signInStart(): Promise<string>;
  authUpgradeStart(grant: AuthGrant | string): Promise<string>;
  signInCancel(): Promise<void>;
  setLaunchAtSignin(enabled: boolean): Promise<ServiceStatus>;
  getAppLoginStatus(): Promise<LoginItemStatus>;
  setAppLoginEnabled(enabled: boolean): Promise<LoginItemStatus>;
  openSkillsFolder(path?: string | null): Promise<void>;
  openExternalUrl(url: string): Promise<void>;
  resizePopover(height: number): Promise<void>;
  updateTrayTooltip(tooltip: string): Promise<void>;
  checkForUpdate(): Promise<UpdateInfo | null>;
  installUpdate(): Promise<void>;
  quitApp(): Promise<void>;
  /** Keeps `text` in the profile as the unsaved draft of the skill's file; no text removes it. */
  keepDraft(skillId: string, path: string, text?: string | null): Promise<void>;
  /** The drafts kept in the profile, those of earlier runs included. */
  keptDrafts(): Promise<KeptDraft[]>;
}

/** An unsaved draft kept in the profile. */
export interface KeptDraft {
  skillId: string;
  path: string;
  text: string;
}

export type Unsubscribe = () => void;

/**
 * A change the application announces: the engine method or event behind it (`library.save`,
 * `library.changed`, `poll`…), and the skill and file it concerns where the application knows them.
 */
export interface Updated {
  reason: string;
  skillId?: string;
  path?: string;
}

/** The 10 event methods; each resolves to the function that ends the subscription. */
export interface EventMethods {
  onUpdated(callback: (update: Updated) => void): Promise<Unsubscribe>;
  onPopoverOpened(callback: () => void): Promise<Unsubscribe>;
  onOpenSkill(callback: (skillId: string) => void): Promise<Unsubscribe>;
  onOpenSettings(callback: (request: OpenSettingsRequest) => void): Promise<Unsubscribe>;
  onUpdateAvailable(callback: (update: UpdateInfo) => void): Promise<Unsubscribe>;
  onNavigate(callback: (direction: NavigationDirection) => void): Promise<Unsubscribe>;
  onDeepLink(callback: (link: string) => void): Promise<Unsubscribe>;
  onRuntimeSwitching(callback: (switching: boolean) => void): Promise<Unsubscribe>;
  onSignInFinished(callback: (finished: SignInFinished) => void): Promise<Unsubscribe>;
  onDragDrop(callback: (event: DragDropEvent) => void): Promise<Unsubscribe>;
}

export type CommandMethod = keyof CommandMethods;
export type EventMethod = keyof EventMethods;

export interface Bridge extends CommandMethods, EventMethods {
  readonly isPreview: boolean;
}

// Host-mode bridge: each command method is one `invoke` of a backend command,
// each event method one or more `listen` subscriptions. The bridge adds no
// caching, retrying or texts of its own: replies and failure sentences reach
// the views unchanged.
import type { CorvaneHost } from "./host";
import { hostOf } from "./host";
import { isPreviewMode, previewState } from "./mode";
import type { Bridge, CommandMethod, CommandMethods, EventMethod, EventMethods, Unsubscribe } from "./bridgeTypes";
import type { DragDropEvent, DragPosition } from "./appTypes";
import { createPreviewBridge } from "./preview/backend";

/**
 * One argument of a command method. A bare name is taken from the caller as
 * given; `fallback` replaces a value the caller did not pass (undefined), so
 * `null` there means "sent as null when not given"; `fixed` is always sent and
 * takes no parameter.
 */
type Arg = string | { key: string; fallback: unknown } | { key: string; fixed: unknown };

/** What the method's promise resolves to. */
type Resolves =
  | "reply" // the reply unchanged
  | "nothing" // awaited, so failures still reject, but no value
  | "attemptId" // the reply's `attemptId`
  | "replyOrNull"; // the reply, or null when the command returned nothing

interface CommandSpec {
  command: string;
  args: readonly Arg[];
  resolves: Resolves;
}

const opt = (key: string, fallback: unknown): Arg => ({ key, fallback });
const fixed = (key: string, value: unknown): Arg => ({ key, fixed: value });
const spec = (command: string, args: readonly Arg[] = [], resolves: Resolves = "reply"): CommandSpec => ({
  command,
  args,
  resolves,
});

/** Every command method: the command it invokes, the arguments it sends, what it resolves to. */
export const commandTable = {
  loadSnapshot: spec("load_snapshot", [opt("includeService", true)]),
  readSkill: spec("read_skill", ["id"]),
  readSkillFile: spec("read_skill_file", ["id", "path"]),
  saveSkill: spec("save_skill", ["request"]),
  saveSkillFile: spec("save_skill_file", ["request"]),
  renameSkillFile: spec("rename_skill_file", ["id", "path", "newPath"]),
  removeSkillFile: spec("remove_skill_file", ["id", "path"]),
  removeSkillFolder: spec("remove_skill_folder", ["id", "path"]),
  createSkill: spec("create_skill", ["request"]),
  renameSkill: spec("rename_skill", ["request"]),
  duplicateSkill: spec("duplicate_skill", ["request"]),
  removeSkill: spec("remove_skill", ["id"]),
  listSkillRevisions: spec("list_skill_revisions", ["id"]),
  readSkillRevision: spec("read_skill_revision", ["id", "revisionId"]),
  listSyncHistory: spec("list_sync_history", ["skillId"]),
  readSyncRevision: spec("read_sync_revision", ["skillId", "revisionId", opt("path", null)]),
  readSyncRevisionManifest: spec("read_sync_revision", ["skillId", "revisionId", fixed("path", null)]),
  compareSyncRevision: spec("compare_sync_revision", ["skillId", opt("from", null), opt("to", null)]),
  restoreSyncRevision: spec("restore_sync_revision", ["skillId", "revisionId"]),
  reviewEnrollSkill: spec("review_enroll_skill", ["localId"]),
  applyOperation: spec("apply_operation", ["request"]),
  signOut: spec("sign_out", [], "nothing"),
  listSyncConflicts: spec("list_sync_conflicts", ["skillId"]),
  reviewConflict: spec("review_conflict", ["skillId", "conflictId"]),
  readReviewFile: spec("read_review_file", ["reviewToken", "path"]),
  useSyncedVersion: spec("use_synced_version", ["skillId", opt("groupId", null), opt("conflictId", null)]),
  discoverLocalFolders: spec("discover_local_folders", ["paths"]),
  reviewImportFolder: spec("review_import_folder", ["request"]),
  createGroupSkill: spec("create_group_skill", ["request"]),
  classifyDroppedPaths: spec("classify_dropped_paths", ["paths"]),
  readDroppedLocalFile: spec("read_dropped_local_file", ["path", "maxBytes"]),
  pickSkillFolders: spec("pick_skill_folders"),
  discoverGitHubSkills: spec("discover_github_skills", ["request"]),
  reviewImportGitHub: spec("review_import_github", ["request"]),
  reviewSharedSkillLink: spec("review_shared_skill_link", ["request"]),
  inspectPublicSkill: spec("inspect_public_skill", ["request"]),
  readPublicInspectFile: spec("read_public_inspect_file", ["inspectionId", "path"]),
  reviewHostedImport: spec("review_hosted_import", ["request"]),
  takePendingDeepLink: spec("take_pending_deep_link"),
  discoverPublicSkills: spec("discover_public_skills", [opt("cursor", null)]),
  listDevices: spec("list_devices", [opt("cursor", null)]),
  revokeDevice: spec("revoke_device", ["deviceId"], "nothing"),
  inspectHubPairing: spec("inspect_hub_pairing", ["destination"]),
  confirmHubPairing: spec("confirm_hub_pairing", ["request"]),
  listRemovedSkills: spec("list_removed_skills"),
  restoreRemovedSkill: spec("restore_removed_skill", ["removedId"]),
  setGroupActive: spec("set_group_active", ["groupId", "active"], "nothing"),
  setGroupAgents: spec("set_group_agents", ["groupId", "agents"], "nothing"),
  followGroup: spec("follow_group", ["groupId"], "nothing"),
  unfollowGroup: spec("unfollow_group", ["groupId"], "nothing"),
  createGroup: spec("create_group", ["request"]),
  createGroupInvite: spec("create_group_invite", ["groupId", opt("role", "member")]),
  getGroupLiveTicket: spec("groups_live_ticket", ["groupId", "skillId", "file"]),
  refreshGroupLiveFile: spec("groups_live_refresh", ["groupId", "skillId", "file"]),
  editGroupSkillFile: spec("groups_edit_skill_file", ["request"]),
  renameGroupSkillFile: spec("groups_rename_skill_file", ["request"]),
  removeGroupSkillFile: spec("groups_remove_skill_file", ["request"]),
  listGroupSkillHistory: spec("list_group_skill_history", ["groupId", "skillId"]),
  readGroupSkillRevision: spec("read_group_skill_revision", ["groupId", "skillId", "revisionId", opt("path", null)]),
  readGroupSkillRevisionManifest: spec("read_group_skill_revision", [
    "groupId",
    "skillId",
    "revisionId",
    fixed("path", null),
  ]),
  compareGroupSkillRevision: spec("compare_group_skill_revision", ["groupId", "skillId", "from", opt("to", null)]),
  restoreGroupSkillRevision: spec("restore_group_skill_revision", ["request"]),
  removeGroupSkillRevision: spec("remove_group_skill_revision", ["groupId", "skillId", "revisionId"], "nothing"),
  syncStopSkill: spec("sync_stop_skill", ["skillId"], "nothing"),
  syncRemoveLocalSkill: spec("sync_remove_local_skill", ["skillId"], "nothing"),
  syncIncludeSkill: spec("sync_include_skill", ["skillId"], "nothing"),
  removeSyncRevision: spec("remove_sync_revision", ["skillId", "revisionId"], "nothing"),
  getHostedVisibility: spec("get_hosted_visibility", ["skillId"]),
  makeSkillPrivate: spec("make_skill_private", ["skillId"], "nothing"),
  shareSkillToGroup: spec("share_skill_to_group", ["request"], "nothing"),
  setAgentForAll: spec("set_agent_for_all", ["agent", "enabled", opt("includeGroups", true)]),
  checkSetupHealth: spec("check_setup_health"),
  githubTokenStatus: spec("github_token_status"),
  githubTokenSet: spec("github_token_set", ["token"]),
  githubTokenClear: spec("github_token_clear"),
  listRecovery: spec("list_recovery"),
  runRecovery: spec("run_recovery", [], "nothing"),
  reviewFreshStart: spec("review_fresh_start"),
  confirmFreshStart: spec("confirm_fresh_start", ["fingerprint"], "nothing"),
  openWorkspace: spec("open_workspace", [opt("skillId", null)], "nothing"),
  syncNow: spec("sync_now", [], "nothing"),
  syncPause: spec("sync_pause", [], "nothing"),
  syncResume: spec("sync_resume", [], "nothing"),
  setSkillAgent: spec("set_skill_agent", ["request"], "nothing"),
  setSkillActive: spec("set_skill_active", ["request"], "replyOrNull"),
  signInStart: spec("sign_in_start", [], "attemptId"),
  authUpgradeStart: spec("auth_upgrade_start", ["grant"], "attemptId"),
  signInCancel: spec("sign_in_cancel", [], "nothing"),
  setLaunchAtSignin: spec("set_launch_at_signin", ["enabled"]),
  getAppLoginStatus: spec("get_app_login_status"),
  setAppLoginEnabled: spec("set_app_login_enabled", ["enabled"]),
  openSkillsFolder: spec("open_skills_folder", [opt("path", null)], "nothing"),
  openExternalUrl: spec("open_external_url", ["url"], "nothing"),
  resizePopover: spec("resize_popover", ["height"], "nothing"),
  updateTrayTooltip: spec("update_tray_tooltip", ["tooltip"], "nothing"),
  checkForUpdate: spec("check_for_update"),
  installUpdate: spec("install_update", [], "nothing"),
  quitApp: spec("quit_app", [], "nothing"),
} satisfies Record<CommandMethod, CommandSpec>;

/** Builds the argument object of one call from the caller's parameters. */
export function commandArgs(args: readonly Arg[], params: readonly unknown[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  let next = 0;
  for (const arg of args) {
    if (typeof arg === "string") {
      out[arg] = params[next++];
    } else if ("fixed" in arg) {
      out[arg.key] = arg.fixed;
    } else {
      const value = params[next++];
      out[arg.key] = value === undefined ? arg.fallback : value;
    }
  }
  return out;
}

function resolveWith(resolves: Resolves, reply: unknown): unknown {
  switch (resolves) {
    case "reply":
      return reply;
    case "nothing":
      return undefined;
    case "attemptId":
      return (reply as { attemptId?: unknown } | null | undefined)?.attemptId;
    case "replyOrNull":
      return reply ?? null;
  }
}

function invokeCommand(host: CorvaneHost, { command, args, resolves }: CommandSpec, params: unknown[]) {
  let pending: Promise<unknown>;
  try {
    pending = Promise.resolve(host.invoke(command, commandArgs(args, params)));
  } catch (error) {
    // A host that throws instead of rejecting still fails the call the same way.
    return Promise.reject(error);
  }
  return resolves === "reply" ? pending : pending.then((reply) => resolveWith(resolves, reply));
}

/** Marks a payload that must not reach the callback. */
const skip: unique symbol = Symbol("skip");
/** Marks an event whose callback is called without a value. */
const bare: unique symbol = Symbol("bare");

interface EventSpec {
  events: readonly string[];
  /** The normalised value for the callback, or `skip`. */
  deliver(payload: unknown, event: string): unknown;
}

const field = (payload: unknown, key: string): unknown =>
  payload !== null && typeof payload === "object" ? (payload as Record<string, unknown>)[key] : undefined;

function position(payload: unknown): DragPosition {
  const at = field(payload, "position");
  return { x: Number(field(at, "x")) || 0, y: Number(field(at, "y")) || 0 };
}

function paths(payload: unknown): string[] {
  const list = field(payload, "paths");
  return Array.isArray(list) ? list.filter((p): p is string => typeof p === "string") : [];
}

function dragEvent(payload: unknown, event: string): DragDropEvent {
  switch (event) {
    case "drag://enter":
      return { type: "enter", paths: paths(payload), position: position(payload) };
    case "drag://over":
      return { type: "over", position: position(payload) };
    case "drag://drop":
      return { type: "drop", paths: paths(payload), position: position(payload) };
    default:
      return { type: "leave" };
  }
}

/** Every event method: the host events it listens to and what its callback receives. */
export const eventTable = {
  onUpdated: { events: ["corvane://updated"], deliver: () => bare },
  onPopoverOpened: { events: ["corvane://popover-opened"], deliver: () => bare },
  onOpenSkill: {
    events: ["corvane://open-skill"],
    deliver: (payload) => {
      const skillId = field(payload, "skillId");
      return typeof skillId === "string" && skillId !== "" ? skillId : skip;
    },
  },
  onOpenSettings: {
    events: ["corvane://open-settings"],
    deliver: (payload) => ({ checkUpdates: field(payload, "checkUpdates") === true }),
  },
  onUpdateAvailable: { events: ["corvane://update-available"], deliver: (payload) => payload },
  onNavigate: {
    events: ["desktop:nav-back", "desktop:nav-forward"],
    deliver: (_payload, event) => (event === "desktop:nav-back" ? "back" : "forward"),
  },
  onDeepLink: {
    events: ["corvane://deep-link"],
    deliver: (payload) => (typeof payload === "string" && payload.trim() !== "" ? payload : skip),
  },
  onRuntimeSwitching: {
    events: ["corvane://runtime-switching"],
    deliver: (payload) => field(payload, "switching") === true,
  },
  onSignInFinished: { events: ["corvane://sign-in-finished"], deliver: (payload) => payload },
  onDragDrop: {
    events: ["drag://enter", "drag://over", "drag://drop", "drag://leave"],
    deliver: (payload, event) => dragEvent(payload, event),
  },
} satisfies Record<EventMethod, EventSpec>;

async function subscribe(host: CorvaneHost, spec: EventSpec, callback: (value?: unknown) => void): Promise<Unsubscribe> {
  const ends: Unsubscribe[] = [];
  const endAll = () => {
    for (const end of ends.splice(0)) end();
  };
  try {
    for (const event of spec.events) {
      const end = await host.listen(event, (payload) => {
        const value = spec.deliver(payload, event);
        if (value === bare) callback();
        else if (value !== skip) callback(value);
      });
      ends.push(end);
    }
  } catch (error) {
    endAll();
    throw error;
  }
  return endAll;
}

/** The bridge that reaches the application through its injected host object. */
export function createHostBridge(host: CorvaneHost): Bridge {
  const bridge: Record<string, unknown> = { isPreview: false };
  for (const [method, entry] of Object.entries(commandTable) as [CommandMethod, CommandSpec][]) {
    bridge[method] = (...params: unknown[]) => invokeCommand(host, entry, params);
  }
  for (const [method, entry] of Object.entries(eventTable) as [EventMethod, EventSpec][]) {
    bridge[method] = (callback: (value: unknown) => void) => subscribe(host, entry, callback);
  }
  return bridge as unknown as Bridge;
}

/** Chooses the mode once: host mode inside the application, else the preview. */
export function createBridge(win: Window | undefined = typeof window === "undefined" ? undefined : window): Bridge {
  const host = hostOf(win);
  if (host && !isPreviewMode(win)) return createHostBridge(host);
  return createPreviewBridge(previewState(win), { openUrl: (url) => openInNewTab(win, url) });
}

function openInNewTab(win: Window | undefined, url: string): void {
  win?.open(url, "_blank", "noopener,noreferrer");
}

export type { Bridge, CommandMethods, EventMethods };

// Host-mode bridge: each command method is one `invoke` of a backend command,
// each event method one or more `listen` subscriptions. The bridge adds no
// caching, retrying or texts of its own: replies and failure sentences reach
// the views unchanged.
import type { CorvaneHost } from "./host";
import { hostOf } from "./host";
import { isPreviewMode, previewState, previewSyncSamples, previewUpdateOffer } from "./mode";
import type { Bridge, CommandMethod, CommandMethods, EventMethod, EventMethods, Unsubscribe, Updated } from "./bridgeTypes";
import type { DragDropEvent, DragPosition } from "./appTypes";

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

interface CommandRow {
  command: string;
  args: readonly Arg[];
  resolves: Resolves;
}

const opt = (key: string, fallback: unknown): Arg => ({ key, fallback });
const fixed = (key: string, value: unknown): Arg => ({ key, fixed: value });
const row = (command: string, args: readonly Arg[] = [], resolves: Resolves = "reply"): CommandRow => ({
  command,
  args,
  resolves,
});

/** Every command method: the command it invokes, the arguments it sends, what it resolves to. */
export const commandTable = {
  loadSnapshot: row("load_snapshot", [opt("includeService", true)]),
  readSkill: row("read_skill", ["id"]),
  readSkillFile: row("read_skill_file", ["id", "path"]),
  saveSkill: row("save_skill", ["request"]),
  saveSkillFile: row("save_skill_file", ["request"]),
  renameSkillFile: row("rename_skill_file", ["id", "path", "newPath"]),
  removeSkillFile: row("remove_skill_file", ["id", "path"]),
  removeSkillFolder: row("remove_skill_folder", ["id", "path"]),
  createSkill: row("create_skill", ["request"]),
  renameSkill: row("rename_skill", ["request"]),
  duplicateSkill: row("duplicate_skill", ["request"]),
  removeSkill: row("remove_skill", ["id"]),
  listSkillRevisions: row("list_skill_revisions", ["id"]),
  readSkillRevision: row("read_skill_revision", ["id", "revisionId"]),
  listSyncHistory: row("list_sync_history", ["skillId"]),
  readSyncRevision: row("read_sync_revision", ["skillId", "revisionId", opt("path", null)]),
  readSyncRevisionManifest: row("read_sync_revision", ["skillId", "revisionId", fixed("path", null)]),
  compareSyncRevision: row("compare_sync_revision", ["skillId", opt("from", null), opt("to", null)]),
  restoreSyncRevision: row("restore_sync_revision", ["skillId", "revisionId"]),
  reviewEnrollSkill: row("review_enroll_skill", ["localId"]),
  applyOperation: row("apply_operation", ["request"]),
  signOut: row("sign_out", [], "nothing"),
  listSyncConflicts: row("list_sync_conflicts", ["skillId"]),
  reviewConflict: row("review_conflict", ["skillId", "conflictId"]),
  readReviewFile: row("read_review_file", ["reviewToken", "path"]),
  useSyncedVersion: row("use_synced_version", ["skillId", opt("groupId", null), opt("conflictId", null)]),
  discoverLocalFolders: row("discover_local_folders", ["paths"]),
  reviewImportFolder: row("review_import_folder", ["request"]),
  createGroupSkill: row("create_group_skill", ["request"]),
  classifyDroppedPaths: row("classify_dropped_paths", ["paths"]),
  readDroppedLocalFile: row("read_dropped_local_file", ["path", "maxBytes"]),
  pickSkillFolders: row("pick_skill_folders"),
  discoverGitHubSkills: row("discover_github_skills", ["request"]),
  reviewImportGitHub: row("review_import_github", ["request"]),
  reviewSharedSkillLink: row("review_shared_skill_link", ["request"]),
  inspectPublicSkill: row("inspect_public_skill", ["request"]),
  readPublicInspectFile: row("read_public_inspect_file", ["inspectionId", "path"]),
  reviewHostedImport: row("review_hosted_import", ["request"]),
  takePendingDeepLink: row("take_pending_deep_link"),
  discoverPublicSkills: row("discover_public_skills", [opt("cursor", null)]),
  listDevices: row("list_devices", [opt("cursor", null)]),
  revokeDevice: row("revoke_device", ["deviceId"], "nothing"),
  inspectHubPairing: row("inspect_hub_pairing", ["destination"]),
  confirmHubPairing: row("confirm_hub_pairing", ["request"]),
  listRemovedSkills: row("list_removed_skills"),
  restoreRemovedSkill: row("restore_removed_skill", ["removedId"]),
  setGroupActive: row("set_group_active", ["groupId", "active"], "nothing"),
  setGroupAgents: row("set_group_agents", ["groupId", "agents"], "nothing"),
  followGroup: row("follow_group", ["groupId"], "nothing"),
  unfollowGroup: row("unfollow_group", ["groupId"], "nothing"),
  createGroup: row("create_group", ["request"]),
  createGroupInvite: row("create_group_invite", ["groupId", opt("role", "member")]),
  getGroupLiveTicket: row("groups_live_ticket", ["groupId", "skillId", "file"]),
  refreshGroupLiveFile: row("groups_live_refresh", ["groupId", "skillId", "file"]),
  editGroupSkillFile: row("groups_edit_skill_file", ["request"]),
  renameGroupSkillFile: row("groups_rename_skill_file", ["request"]),
  removeGroupSkillFile: row("groups_remove_skill_file", ["request"]),
  listGroupSkillHistory: row("list_group_skill_history", ["groupId", "skillId"]),
  readGroupSkillRevision: row("read_group_skill_revision", ["groupId", "skillId", "revisionId", opt("path", null)]),
  readGroupSkillRevisionManifest: row("read_group_skill_revision", [
    "groupId",
    "skillId",
    "revisionId",
    fixed("path", null),
  ]),
  compareGroupSkillRevision: row("compare_group_skill_revision", ["groupId", "skillId", "from", opt("to", null)]),
  restoreGroupSkillRevision: row("restore_group_skill_revision", ["request"]),
  removeGroupSkillRevision: row("remove_group_skill_revision", ["groupId", "skillId", "revisionId"], "nothing"),
  syncStopSkill: row("sync_stop_skill", ["skillId"], "nothing"),
  syncRemoveLocalSkill: row("sync_remove_local_skill", ["skillId"], "nothing"),
  syncIncludeSkill: row("sync_include_skill", ["skillId"], "nothing"),
  removeSyncRevision: row("remove_sync_revision", ["skillId", "revisionId"], "nothing"),
  getHostedVisibility: row("get_hosted_visibility", ["skillId"]),
  makeSkillPrivate: row("make_skill_private", ["skillId"], "nothing"),
  shareSkillToGroup: row("share_skill_to_group", ["request"], "nothing"),
  setAgentForAll: row("set_agent_for_all", ["agent", "enabled", opt("includeGroups", true)]),
  checkSetupHealth: row("check_setup_health"),
  githubTokenStatus: row("github_token_status"),
  githubTokenSet: row("github_token_set", ["token"]),
  githubTokenClear: row("github_token_clear"),
  listRecovery: row("list_recovery"),
  runRecovery: row("run_recovery", [], "nothing"),
  reviewFreshStart: row("review_fresh_start"),
  confirmFreshStart: row("confirm_fresh_start", ["fingerprint"], "nothing"),
  openWorkspace: row("open_workspace", [opt("skillId", null)], "nothing"),
  syncNow: row("sync_now", [], "nothing"),
  syncPause: row("sync_pause", [], "nothing"),
  syncResume: row("sync_resume", [], "nothing"),
  setSkillAgent: row("set_skill_agent", ["request"], "nothing"),
  setSkillActive: row("set_skill_active", ["request"], "replyOrNull"),
  signInStart: row("sign_in_start", [], "attemptId"),
  authUpgradeStart: row("auth_upgrade_start", ["grant"], "attemptId"),
  signInCancel: row("sign_in_cancel", [], "nothing"),
  setLaunchAtSignin: row("set_launch_at_signin", ["enabled"]),
  getAppLoginStatus: row("get_app_login_status"),
  setAppLoginEnabled: row("set_app_login_enabled", ["enabled"]),
  openSkillsFolder: row("open_skills_folder", [opt("path", null)], "nothing"),
  openExternalUrl: row("open_external_url", ["url"], "nothing"),
  resizePopover: row("resize_popover", ["height"], "nothing"),
  updateTrayTooltip: row("update_tray_tooltip", ["tooltip"], "nothing"),
  checkForUpdate: row("check_for_update"),
  installUpdate: row("install_update", [], "nothing"),
  quitApp: row("quit_app", [], "nothing"),
  keepDraft: row("keep_draft", ["skillId", "path", opt("text", null)], "nothing"),
  keptDrafts: row("kept_drafts"),
} satisfies Record<CommandMethod, CommandRow>;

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

function invokeCommand(host: CorvaneHost, { command, args, resolves }: CommandRow, params: unknown[]) {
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

interface EventRow {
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

function updated(payload: unknown): Updated {
  const reason = field(payload, "reason");
  const update: Updated = { reason: typeof reason === "string" ? reason : "" };
  const skillId = field(payload, "skillId");
  const path = field(payload, "path");
  if (typeof skillId === "string" && skillId !== "") update.skillId = skillId;
  if (typeof path === "string" && path !== "") update.path = path;
  return update;
}

/** Every event method: the host events it listens to and what its callback receives. */
export const eventTable = {
  onUpdated: { events: ["corvane://updated"], deliver: (payload) => updated(payload) },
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
} satisfies Record<EventMethod, EventRow>;

async function subscribe(host: CorvaneHost, entry: EventRow, callback: (value?: unknown) => void): Promise<Unsubscribe> {
  const ends: Unsubscribe[] = [];
  const endAll = () => {
    for (const end of ends.splice(0)) end();
  };
  try {
    for (const event of entry.events) {
      const end = await host.listen(event, (payload) => {
        const value = entry.deliver(payload, event);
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
  for (const [method, entry] of Object.entries(commandTable) as [CommandMethod, CommandRow][]) {
    bridge[method] = (...params: unknown[]) => invokeCommand(host, entry, params);
  }
  for (const [method, entry] of Object.entries(eventTable) as [EventMethod, EventRow][]) {
    bridge[method] = (callback: (value: unknown) => void) => subscribe(host, entry, callback);
  }
  return bridge as unknown as Bridge;
}

/**
 * A bridge whose methods wait for `load` (started at the first call) and then
 * call the loaded bridge's method of the same name.
 */
export function deferredBridge(load: () => Promise<Bridge>, isPreview: boolean): Bridge {
  let loading: Promise<Bridge> | null = null;
  const loaded = () => (loading ??= load());
  const bridge: Record<string, unknown> = { isPreview };
  for (const method of [...Object.keys(commandTable), ...Object.keys(eventTable)]) {
    bridge[method] = (...params: unknown[]) =>
      loaded().then((target) => (target[method as keyof Bridge] as (...args: unknown[]) => unknown)(...params));
  }
  return bridge as unknown as Bridge;
}

/**
 * Chooses the mode once: host mode inside the application, else the preview.
 * The preview's sample world is a chunk of its own that loads at the first
 * call: the application never runs it.
 */
export function createBridge(win: Window | undefined = typeof window === "undefined" ? undefined : window): Bridge {
  const host = hostOf(win);
  if (host && !isPreviewMode(win)) return createHostBridge(host);
  return deferredBridge(
    () =>
      Promise.all([import("./preview/backend"), import("./preview/importSamples")]).then(([backend, samples]) =>
        backend.createPreviewBridge(previewState(win), {
          openUrl: (url) => openInNewTab(win, url),
          updateOffer: previewUpdateOffer(win),
          importSamples: samples.importSampleOptions(win?.location?.search ?? ""),
          syncSamples: previewSyncSamples(win),
        }),
      ),
    true,
  );
}

function openInNewTab(win: Window | undefined, url: string): void {
  win?.open(url, "_blank", "noopener,noreferrer");
}

export type { Bridge, CommandMethods, EventMethods };

import { describe, expect, it, vi } from "vitest";
import type { CorvaneHost } from "./host";
import { commandTable, createBridge, createHostBridge, deferredBridge, eventTable } from "./bridge";
import type { Bridge } from "./bridgeTypes";

/** A host that records every call and answers with `reply` (or rejects with it). */
function fakeHost(answer: (command: string, args: Record<string, unknown>) => Promise<unknown> = async () => null) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const host: CorvaneHost = {
    invoke: (command, args = {}) => {
      calls.push({ command, args });
      return answer(command, args);
    },
    listen: (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
    label: "workspace",
  };
  const emit = (event: string, payload: unknown) => {
    for (const handler of handlers.get(event) ?? []) handler(payload);
  };
  return { host, calls, emit, handlers };
}

type Call = (bridge: Bridge) => Promise<unknown>;

// The 98 commands of the backend's dispatch table.
const backendCommands = `check_for_update get_app_login_status install_update keep_draft kept_drafts load_snapshot open_external_url
open_workspace quit_app resize_popover set_app_login_enabled set_launch_at_signin take_pending_deep_link
update_tray_tooltip create_skill duplicate_skill get_hosted_visibility list_removed_skills list_skill_revisions
make_skill_private open_skills_folder read_skill read_skill_file read_skill_revision remove_skill remove_skill_file
remove_skill_folder rename_skill rename_skill_file restore_removed_skill save_skill save_skill_file set_agent_for_all
set_skill_active set_skill_agent apply_operation classify_dropped_paths compare_sync_revision discover_github_skills
discover_local_folders discover_public_skills inspect_public_skill list_sync_conflicts list_sync_history
pick_skill_folders read_dropped_local_file read_public_inspect_file read_review_file read_sync_revision
remove_sync_revision restore_sync_revision review_conflict review_enroll_skill review_hosted_import
review_import_folder review_import_github review_shared_skill_link sync_include_skill sync_now sync_pause
sync_remove_local_skill sync_resume sync_stop_skill use_synced_version compare_group_skill_revision create_group
create_group_invite create_group_skill follow_group groups_edit_skill_file groups_live_refresh groups_live_ticket
groups_remove_skill_file groups_rename_skill_file list_group_skill_history read_group_skill_revision
remove_group_skill_revision restore_group_skill_revision set_group_active set_group_agents share_skill_to_group
unfollow_group auth_upgrade_start check_setup_health confirm_fresh_start confirm_hub_pairing github_token_clear
github_token_set github_token_status inspect_hub_pairing list_devices list_recovery review_fresh_start revoke_device
run_recovery sign_in_cancel sign_in_start sign_out`
  .split(/\s+/)
  .filter(Boolean);

describe("host-mode bridge", () => {
  it("reaches every backend command and nothing else", async () => {
    const { host, calls } = fakeHost();
    const bridge = createHostBridge(host);
    for (const method of Object.keys(commandTable)) {
      await (bridge as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>)[method]("a", "b", "c", "d");
    }
    expect(new Set(calls.map((call) => call.command))).toEqual(new Set(backendCommands));
    expect(backendCommands).toHaveLength(98);
    expect(bridge.isPreview).toBe(false);
  });

  // [what, call, command, arguments sent]
  const argumentCases: [string, Call, string, Record<string, unknown>][] = [
    ["loadSnapshot defaults to the service status", (b) => b.loadSnapshot(), "load_snapshot", { includeService: true }],
    ["loadSnapshot(false) sends false", (b) => b.loadSnapshot(false), "load_snapshot", { includeService: false }],
    ["readSyncRevision without a path sends null", (b) => b.readSyncRevision("s", "r"), "read_sync_revision", { skillId: "s", revisionId: "r", path: null }],
    ["readSyncRevision with a path", (b) => b.readSyncRevision("s", "r", "a.md"), "read_sync_revision", { skillId: "s", revisionId: "r", path: "a.md" }],
    ["readSyncRevisionManifest always sends null", (b) => b.readSyncRevisionManifest("s", "r"), "read_sync_revision", { skillId: "s", revisionId: "r", path: null }],
    ["compareSyncRevision fills both ends with null", (b) => b.compareSyncRevision("s"), "compare_sync_revision", { skillId: "s", from: null, to: null }],
    ["compareGroupSkillRevision keeps from as given", (b) => b.compareGroupSkillRevision("g", "s", undefined), "compare_group_skill_revision", { groupId: "g", skillId: "s", from: undefined, to: null }],
    ["compareGroupSkillRevision with both ends", (b) => b.compareGroupSkillRevision("g", "s", "r1", "r2"), "compare_group_skill_revision", { groupId: "g", skillId: "s", from: "r1", to: "r2" }],
    ["readGroupSkillRevisionManifest sends path null", (b) => b.readGroupSkillRevisionManifest("g", "s", "r"), "read_group_skill_revision", { groupId: "g", skillId: "s", revisionId: "r", path: null }],
    ["useSyncedVersion sends nulls for group and conflict", (b) => b.useSyncedVersion("s"), "use_synced_version", { skillId: "s", groupId: null, conflictId: null }],
    ["useSyncedVersion passes null through", (b) => b.useSyncedVersion("s", null, "c"), "use_synced_version", { skillId: "s", groupId: null, conflictId: "c" }],
    ["discoverPublicSkills without a cursor", (b) => b.discoverPublicSkills(), "discover_public_skills", { cursor: null }],
    ["listDevices without a cursor", (b) => b.listDevices(), "list_devices", { cursor: null }],
    ["createGroupInvite defaults to member", (b) => b.createGroupInvite("g"), "create_group_invite", { groupId: "g", role: "member" }],
    ["setAgentForAll defaults to including groups", (b) => b.setAgentForAll("claude", false), "set_agent_for_all", { agent: "claude", enabled: false, includeGroups: true }],
    ["setAgentForAll keeps an explicit false", (b) => b.setAgentForAll("claude", true, false), "set_agent_for_all", { agent: "claude", enabled: true, includeGroups: false }],
    ["openWorkspace without a skill sends null", (b) => b.openWorkspace(), "open_workspace", { skillId: null }],
    ["openSkillsFolder without a path sends null", (b) => b.openSkillsFolder(), "open_skills_folder", { path: null }],
    ["a command without arguments sends an empty object", (b) => b.syncNow(), "sync_now", {}],
    ["a request record goes under request unchanged", (b) => b.renameSkill({ id: "x", name: "y" }), "rename_skill", { request: { id: "x", name: "y" } }],
    ["getGroupLiveTicket maps to the live ticket command", (b) => b.getGroupLiveTicket("g", "s", "SKILL.md"), "groups_live_ticket", { groupId: "g", skillId: "s", file: "SKILL.md" }],
    ["readDroppedLocalFile sends the byte limit", (b) => b.readDroppedLocalFile("/tmp/a", 262144), "read_dropped_local_file", { path: "/tmp/a", maxBytes: 262144 }],
  ];

  it.each(argumentCases)("%s", async (_what, call, command, args) => {
    const { host, calls } = fakeHost();
    await call(createHostBridge(host));
    expect(calls).toEqual([{ command, args }]);
    expect(Object.keys(calls[0].args)).toEqual(Object.keys(args));
  });

  // [what, call, backend reply, resolves to]
  const replyCases: [string, Call, unknown, unknown][] = [
    ["signInStart resolves to the attempt id", (b) => b.signInStart(), { attemptId: "a-1", authorizationUrl: "https://x" }, "a-1"],
    ["authUpgradeStart resolves to the attempt id", (b) => b.authUpgradeStart("publishing"), { attemptId: "u-2", authorizationUrl: null }, "u-2"],
    ["setSkillActive passes the reply on", (b) => b.setSkillActive({ kind: "personal", skillId: "s", active: true }), { fingerprint: "fp" }, { fingerprint: "fp" }],
    ["setSkillActive gives null for a null reply", (b) => b.setSkillActive({ kind: "personal", skillId: "s", active: true }), null, null],
    ["syncNow drops its reply", (b) => b.syncNow(), { done: true }, undefined],
    ["openWorkspace drops its reply", (b) => b.openWorkspace("s"), null, undefined],
    ["shareSkillToGroup drops its reply", (b) => b.shareSkillToGroup({ mode: "copy", groupId: "g", skillId: "s", installName: "i" }), { operationId: "o" }, undefined],
    ["readSkill passes the reply through", (b) => b.readSkill("s"), { id: "s", text: "x" }, { id: "s", text: "x" }],
    ["takePendingDeepLink passes a link through", (b) => b.takePendingDeepLink(), "corvane://signed-in", "corvane://signed-in"],
  ];

  it.each(replyCases)("%s", async (_what, call, reply, expected) => {
    const { host } = fakeHost(async () => reply);
    await expect(call(createHostBridge(host))).resolves.toEqual(expected);
  });

  it("passes the reply object itself, not a copy", async () => {
    const reply = { hostAvailable: true };
    const { host } = fakeHost(async () => reply);
    expect(await createHostBridge(host).loadSnapshot()).toBe(reply);
  });

  it.each<[string, Call]>([
    ["a method that resolves to the reply", (b) => b.readSkill("s")],
    ["a method that drops its reply", (b) => b.syncNow()],
    ["a method that unwraps its reply", (b) => b.signInStart()],
    ["a method that maps null", (b) => b.setSkillActive({ kind: "group", skillId: "s", active: false, groupId: "g" })],
  ])("rejects %s with the host's value untouched", async (_what, call) => {
    const sentence = "Corvane couldn't reach the sync engine.";
    const { host } = fakeHost(() => Promise.reject(sentence));
    await expect(call(createHostBridge(host))).rejects.toBe(sentence);
    const error = new Error("boom");
    const thrower = fakeHost(() => {
      throw error;
    });
    await expect(call(createHostBridge(thrower.host))).rejects.toBe(error);
  });
});

describe("host-mode events", () => {
  // [method, event, payload, what the callback receives (undefined in the list: not called)]
  const eventCases: [keyof typeof eventTable, string, unknown, unknown[]][] = [
    ["onUpdated", "corvane://updated", { reason: "library.rename" }, [{ reason: "library.rename" }]],
    ["onUpdated", "corvane://updated", { reason: "library.save", skillId: "s", path: "SKILL.md" }, [{ reason: "library.save", skillId: "s", path: "SKILL.md" }]],
    ["onUpdated", "corvane://updated", null, [{ reason: "" }]],
    ["onPopoverOpened", "corvane://popover-opened", null, [undefined]],
    ["onOpenSkill", "corvane://open-skill", { skillId: "skill-1" }, ["skill-1"]],
    ["onOpenSkill", "corvane://open-skill", { skillId: "" }, []],
    ["onOpenSkill", "corvane://open-skill", {}, []],
    ["onOpenSkill", "corvane://open-skill", null, []],
    ["onOpenSettings", "corvane://open-settings", { checkUpdates: true }, [{ checkUpdates: true }]],
    ["onOpenSettings", "corvane://open-settings", {}, [{ checkUpdates: false }]],
    ["onUpdateAvailable", "corvane://update-available", { version: "1.2", notes: "n" }, [{ version: "1.2", notes: "n" }]],
    ["onNavigate", "desktop:nav-back", null, ["back"]],
    ["onNavigate", "desktop:nav-forward", null, ["forward"]],
    ["onDeepLink", "corvane://deep-link", "  corvane://signed-in ", ["  corvane://signed-in "]],
    ["onDeepLink", "corvane://deep-link", "   ", []],
    ["onDeepLink", "corvane://deep-link", { link: "corvane://signed-in" }, []],
    ["onRuntimeSwitching", "corvane://runtime-switching", { switching: true }, [true]],
    ["onRuntimeSwitching", "corvane://runtime-switching", {}, [false]],
    ["onSignInFinished", "corvane://sign-in-finished", { attemptId: "a", state: "failed", message: "m" }, [{ attemptId: "a", state: "failed", message: "m" }]],
    ["onDragDrop", "drag://enter", { paths: ["/a", 3], position: { x: 10, y: 20 } }, [{ type: "enter", paths: ["/a"], position: { x: 10, y: 20 } }]],
    ["onDragDrop", "drag://over", { position: { x: 1, y: 2 } }, [{ type: "over", position: { x: 1, y: 2 } }]],
    ["onDragDrop", "drag://drop", { paths: ["/b"], position: { x: 3, y: 4 } }, [{ type: "drop", paths: ["/b"], position: { x: 3, y: 4 } }]],
    ["onDragDrop", "drag://leave", null, [{ type: "leave" }]],
  ];

  it.each(eventCases)("%s on %s with %j", async (method, event, payload, received) => {
    const { host, emit } = fakeHost();
    const bridge = createHostBridge(host);
    const callback = vi.fn();
    await (bridge[method] as (cb: (value: unknown) => void) => Promise<() => void>)(callback);
    emit(event, payload);
    expect(callback.mock.calls).toEqual(received.map((value) => (value === undefined ? [] : [value])));
  });

  it("ends both navigation subscriptions with the one function", async () => {
    const { host, emit, handlers } = fakeHost();
    const callback = vi.fn();
    const end = await createHostBridge(host).onNavigate(callback);
    end();
    emit("desktop:nav-back", null);
    emit("desktop:nav-forward", null);
    expect(callback).not.toHaveBeenCalled();
    expect([...handlers.values()].every((set) => set.size === 0)).toBe(true);
  });

  it("rejects a failed subscription and drops the ones already made", async () => {
    const { host, handlers } = fakeHost();
    const listen = host.listen;
    host.listen = (event, handler) => {
      if (event === "drag://drop") throw "no drops here";
      return listen(event, handler);
    };
    await expect(createHostBridge(host).onDragDrop(() => {})).rejects.toBe("no drops here");
    expect([...handlers.values()].every((set) => set.size === 0)).toBe(true);
  });
});

describe("createBridge", () => {
  const page = (search: string, host?: CorvaneHost) =>
    ({ location: { search }, __CORVANE__: host, open: vi.fn() }) as unknown as Window;

  it.each<[string, string, boolean, boolean]>([
    ["host present, no preview key", "?view=workspace", true, false],
    ["host present, preview key with a value", "?view=popover&preview=empty", true, true],
    ["host present, empty preview key", "?preview", true, true],
    ["no host", "?view=workspace", false, true],
  ])("%s", (_what, search, withHost, preview) => {
    const bridge = createBridge(page(search, withHost ? fakeHost().host : undefined));
    expect(bridge.isPreview).toBe(preview);
  });

  it("answers from the preview when there is no window at all, once its sample world has loaded", async () => {
    const bridge = createBridge(undefined);
    expect(bridge.isPreview).toBe(true);
    const snapshot = await bridge.loadSnapshot();
    expect(snapshot.library?.skills?.length).toBeGreaterThan(0);
  });
});

describe("deferredBridge", () => {
  it("loads its bridge at the first call, once, and passes every call and subscription through", async () => {
    const { host, calls, emit } = fakeHost(async (command) => (command === "load_snapshot" ? { profile: "p" } : null));
    const load = vi.fn(async () => createHostBridge(host));
    const bridge = deferredBridge(load, true);
    expect(bridge.isPreview).toBe(true);
    expect(load).not.toHaveBeenCalled();

    const heard: string[] = [];
    const [snapshot, unsubscribe] = await Promise.all([
      bridge.loadSnapshot(true),
      bridge.onOpenSkill((skillId) => heard.push(skillId)),
      bridge.openSkillsFolder(),
    ]);
    expect(load).toHaveBeenCalledTimes(1);
    expect(snapshot).toEqual({ profile: "p" });
    expect(calls.map((call) => call.command)).toEqual(["load_snapshot", "open_skills_folder"]);
    emit("corvane://open-skill", { skillId: "s-1" });
    unsubscribe();
    emit("corvane://open-skill", { skillId: "s-2" });
    expect(heard).toEqual(["s-1"]);
  });

  it("has every method of the host bridge", () => {
    const methods = (bridge: Bridge) => Object.keys(bridge).sort();
    expect(methods(deferredBridge(async () => createHostBridge(fakeHost().host), false))).toEqual(methods(createHostBridge(fakeHost().host)));
  });
});

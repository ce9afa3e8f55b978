// "Groups": every followed group with its switch, agents, invite link and
// unfollow, and the form that creates a new group. One action runs at a time.
import { useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import "./groups.css";
import type { FollowedGroup } from "../shell/snapshot";
import type { CreatedGroup } from "../shell/groupsTypes";
import { errorText } from "../shell/errors";
import { AgentMark } from "../status/AgentMark";
import { GroupActiveSwitch } from "./GroupActiveSwitch";
import { InviteLinkControl } from "./InviteLinkControl";
import { agentsAfterToggle, groupAgentChoices, groupAgentOn, groupIsActive, skillCount } from "./groupAgents";
import { useOneAction } from "../shell/useOneAction";

export interface GroupsPageProps {
  signedIn: boolean;
  groups: readonly FollowedGroup[];
  bridge: Pick<Bridge, "createGroup" | "createGroupInvite" | "setGroupActive" | "setGroupAgents" | "unfollowGroup">;
  canManageGroups: boolean;
  hasGroupManageGrant: boolean;
  upgradingGrant: boolean;
  onRequestGroupManageGrant: () => void;
  onCancelGrantUpgrade: () => void;
  onSelectGroup: (groupId: string) => void;
  onChanged: () => void;
  /** The service's host name, for the sentences that name it. */
  website: string;
}

interface ReadyCard {
  groupId: string;
  name: string;
  visibility: string;
  followNote: string | null;
}

/** The longest group name the service takes. */
const groupNameLimit = 100;

export function GroupsPage(props: GroupsPageProps) {
  const { signedIn, groups, bridge, canManageGroups, hasGroupManageGrant, upgradingGrant } = props;
  const action = useOneAction();
  const [confirming, setConfirming] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [visibility, setVisibility] = useState<"private" | "public">("private");
  const [creating, setCreating] = useState(false);
  const [ready, setReady] = useState<ReadyCard | null>(null);
  const busy = action.busy !== null;
  const trimmed = name.trim();
  const grant = {
    bridge,
    canManageGroups,
    hasGroupManageGrant,
    upgradingGrant,
    onRequestGroupManageGrant: props.onRequestGroupManageGrant,
    onCancelGrantUpgrade: props.onCancelGrantUpgrade,
  };

  const create = async () => {
    if (trimmed === "" || creating) return;
    setCreating(true);
    setReady(null);
    action.setError(null);
    try {
      const reply: CreatedGroup = await bridge.createGroup({ name: trimmed, visibility, follow: true });
      setName("");
      const created = reply?.group;
      if (created?.groupId) {
        setReady({
          groupId: created.groupId,
          name: created.name || trimmed,
          visibility: created.visibility || visibility,
          followNote: reply.followed === false ? `Group created, but ${reply.followError || "Couldn't follow automatically."}` : null,
        });
      }
      props.onChanged();
    } catch (failure) {
      action.setError(errorText(failure));
    } finally {
      setCreating(false);
    }
  };

  return (
    <div className="ws-page gr-page">
      <div className="ws-page-head">
        <h1 className="ws-page-title">Groups</h1>
        <p className="ws-page-sub">Follow and sync keeps a group's skills up to date on your computers.</p>
      </div>
      {action.error && (
        <p className="ws-dialog-error" role="alert">
          {action.error}
        </p>
      )}
      {!signedIn ? (
        <section className="ws-pref-section">
          <div className="ws-pref-card">
            <div className="ws-pref-row">
              <div className="ws-pref-info">
                <strong>Sign in to follow groups</strong>
                <span>Sign in to sync shared skill groups across your computers or create one for your team.</span>
              </div>
            </div>
          </div>
        </section>
      ) : (
        <>
          {ready && (
            <section className="ws-pref-section gr-ready">
              <div className="ws-pref-card">
                <div className="ws-pref-row">
                  <div className="ws-pref-info">
                    <strong>{ready.name} is ready</strong>
                    <span>{ready.followNote ?? "Copy an invite link to share this group with a teammate."}</span>
                  </div>
                  <div className="gr-row-actions">
                    <InviteLinkControl {...grant} groupId={ready.groupId} groupName={ready.name} visibility={ready.visibility} prominent />
                    <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => props.onSelectGroup(ready.groupId)}>
                      Open
                    </button>
                  </div>
                </div>
              </div>
            </section>
          )}
          <section className="ws-pref-section" aria-label="Following">
            <h2 className="gr-section-title">Following ({groups.length})</h2>
            <div className="ws-pref-card">
              {groups.length === 0 ? (
                <div className="ws-pref-row">
                  <div className="ws-pref-info">
                    <strong>Not following any groups yet</strong>
                    <span>Create a group below or follow one on {props.website}.</span>
                  </div>
                </div>
              ) : (
                groups.map((group) => {
                  const groupName = group.name || group.groupId;
                  const active = groupIsActive(group);
                  const count = group.skills?.length ?? 0;
                  return (
                    <div key={group.groupId} className="ws-pref-row gr-group-row">
                      <div className="ws-pref-info">
                        <button
                          type="button"
                          className="gr-link"
                          title={`Open ${groupName}`}
                          onClick={() => props.onSelectGroup(group.groupId)}
                        >
                          {groupName}
                        </button>
                        <span>
                          {skillCount(count)}
                          {group.visibility ? ` · ${group.visibility}` : ""}
                        </span>
                      </div>
                      <div className="gr-row-actions">
                        <div className="gr-chips" role="group" aria-label={`Agents for ${groupName}`}>
                          {groupAgentChoices.map((choice) => {
                            const on = groupAgentOn(group, choice.id);
                            return (
                              <button
                                key={choice.id}
                                type="button"
                                className={on ? "ws-agent-chip ws-agent-chip--on" : "ws-agent-chip"}
                                aria-pressed={on}
                                disabled={busy || !active}
                                onClick={() =>
                                  void action.run(`agent:${group.groupId}`, async () => {
                                    await bridge.setGroupAgents(group.groupId, agentsAfterToggle(group, choice.id));
                                    props.onChanged();
                                  })
                                }
                              >
                                <AgentMark agentId={choice.id} size={13} dimmed={!on} />
                                {choice.name}
                              </button>
                            );
                          })}
                        </div>
                        {group.role === "owner" && (
                          <InviteLinkControl {...grant} groupId={group.groupId} groupName={groupName} visibility={group.visibility} label="Invite" />
                        )}
                        {confirming === group.groupId ? (
                          <span className="gr-confirm">
                            <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={busy} onClick={() => setConfirming(null)}>
                              Cancel
                            </button>
                            <button
                              type="button"
                              className="ws-btn-danger ws-btn-sm"
                              disabled={busy}
                              onClick={() =>
                                void action.run(`unfollow:${group.groupId}`, async () => {
                                  await bridge.unfollowGroup(group.groupId);
                                  setConfirming(null);
                                  props.onChanged();
                                })
                              }
                            >
                              {action.busy === `unfollow:${group.groupId}` ? "Unfollowing…" : "Confirm"}
                            </button>
                          </span>
                        ) : (
                          <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={busy} onClick={() => setConfirming(group.groupId)}>
                            Unfollow
                          </button>
                        )}
                        <GroupActiveSwitch
                          name={groupName}
                          active={active}
                          busy={busy}
                          onToggle={() =>
                            void action.run(`active:${group.groupId}`, async () => {
                              await bridge.setGroupActive(group.groupId, !active);
                              props.onChanged();
                            })
                          }
                        />
                      </div>
                    </div>
                  );
                })
              )}
            </div>
          </section>
          {canManageGroups && (
            <section className="ws-pref-section" aria-label="Create a group">
              <h2 className="gr-section-title">Create a group</h2>
              <div className="ws-pref-card">
                {!hasGroupManageGrant ? (
                  <div className="ws-pref-row">
                    <div className="ws-pref-info">
                      <strong>Allow group creation on this computer</strong>
                      <span>Approve group management in your browser once to create groups and invite links from the app.</span>
                    </div>
                    <div className="gr-row-actions">
                      <button type="button" className="ws-btn-primary ws-btn-sm" disabled={upgradingGrant} onClick={props.onRequestGroupManageGrant}>
                        {upgradingGrant ? "Waiting for approval…" : "Allow group creation…"}
                      </button>
                      {upgradingGrant && (
                        <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onCancelGrantUpgrade}>
                          Cancel
                        </button>
                      )}
                    </div>
                  </div>
                ) : (
                  <form
                    className="ws-pref-row gr-create"
                    onSubmit={(event) => {
                      event.preventDefault();
                      void create();
                    }}
                  >
                    <label className="gr-field">
                      <span>Group name</span>
                      <input
                        className="ws-dialog-input"
                        value={name}
                        placeholder="Engineering"
                        maxLength={groupNameLimit}
                        disabled={creating}
                        onChange={(event) => setName(event.target.value)}
                      />
                      {/* A longer name pasted in is cut at the limit: say so rather than cut it unseen. */}
                      {name.length >= groupNameLimit && (
                        <span className="gr-field-note" role="status">
                          Group names can be at most {groupNameLimit} characters.
                        </span>
                      )}
                    </label>
                    <div className="ws-segmented" role="group" aria-label="Group visibility">
                      {(["private", "public"] as const).map((value) => (
                        <button
                          key={value}
                          type="button"
                          className={visibility === value ? "ws-segment ws-segment--active" : "ws-segment"}
                          aria-pressed={visibility === value}
                          onClick={() => setVisibility(value)}
                        >
                          {value === "private" ? "Private" : "Public"}
                        </button>
                      ))}
                    </div>
                    <button type="submit" className="ws-btn-primary ws-btn-sm gr-create-submit" disabled={creating || trimmed === ""}>
                      {creating ? "Creating…" : "Create & follow"}
                    </button>
                  </form>
                )}
              </div>
            </section>
          )}
        </>
      )}
    </div>
  );
}

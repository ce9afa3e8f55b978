// One group's page: its state on this computer, its agents, its skills, the
// folder names its skills could not take, invitations and unfollowing. One
// action runs at a time.
import { useMemo, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import "./groups.css";
import type { FollowedGroup, LibrarySkill } from "../shell/snapshot";
import { AgentMark } from "../status/AgentMark";
import { folderNameCollisions } from "../status/folderCollisions";
import { FolderCollisionActions } from "../status/FolderCollisionActions";
import { GroupActiveSwitch } from "./GroupActiveSwitch";
import { InviteLinkControl } from "./InviteLinkControl";
import { agentsAfterToggle, groupAgentChoices, groupAgentOn, groupIsActive } from "./groupAgents";
import { useOneAction } from "../shell/useOneAction";

export interface GroupPageProps {
  groupId: string;
  groupName: string;
  group: FollowedGroup | null;
  skills: readonly LibrarySkill[];
  allSkills: readonly LibrarySkill[];
  bridge: Pick<Bridge, "createGroupInvite" | "setGroupActive" | "setGroupAgents" | "unfollowGroup">;
  canManageGroups: boolean;
  hasGroupManageGrant: boolean;
  upgradingGrant: boolean;
  onRequestGroupManageGrant: () => void;
  onCancelGrantUpgrade: () => void;
  onSwitchToGroupVersion: (personal: LibrarySkill, groupId: string, groupSkillId: string) => Promise<void>;
  onRenamePersonalSkill: (personal: LibrarySkill) => void;
  onSelectSkill: (skillId: string) => void;
  onOpenAllGroups: () => void;
  onChanged: () => void | Promise<void>;
  onUnfollowed: () => void;
}

export function GroupPage(props: GroupPageProps) {
  const { groupId, group, skills, bridge } = props;
  const action = useOneAction();
  const [confirming, setConfirming] = useState(false);
  const busy = action.busy !== null;
  const name = group?.name || props.groupName;
  const active = groupIsActive(group);
  const collisions = useMemo(() => folderNameCollisions(group, props.allSkills), [group, props.allSkills]);
  const kind = group?.visibility === "public" ? "shareable" : "private";

  return (
    <div className="ws-page gr-page">
      <div className="ws-page-head">
        <h1 className="ws-page-title">
          {name}
          {group?.visibility && <span className="ws-doc-pill gr-badge">{group.visibility}</span>}
        </h1>
        <p className="ws-page-sub">
          {skills.length} {skills.length === 1 ? "skill" : "skills"} synced from this group. Skills stay read-only locally and update
          automatically when the group changes.
        </p>
      </div>
      {action.error && (
        <p className="ws-dialog-error" role="alert">
          {action.error}
        </p>
      )}

      {collisions.length > 0 && (
        <section className="ws-pref-section" aria-label="Folder name conflicts">
          <h2 className="gr-section-title">Needs a choice</h2>
          <div className="ws-pref-card">
            {collisions.map((collision) => {
              const personal = collision.blockingPersonalSkill;
              return (
                <div key={collision.groupSkillId} className="ws-pref-row gr-collision">
                  <div className="ws-pref-info">
                    <strong>{collision.displayName} isn’t linked yet</strong>
                    <span>
                      {personal
                        ? `Your personal skill “${personal.name}” uses the folder name “${collision.installName}” on this computer.`
                        : collision.reason}
                    </span>
                  </div>
                  <FolderCollisionActions
                    collision={collision}
                    disabled={busy}
                    onSwitchToGroupVersion={props.onSwitchToGroupVersion}
                    onRenamePersonalSkill={props.onRenamePersonalSkill}
                    onBusyChange={(on) => action.setBusy(on ? "switch" : null)}
                    onError={action.setError}
                  />
                </div>
              );
            })}
          </div>
        </section>
      )}

      {group && (
        <>
          <section className="ws-pref-section" aria-label="Status">
            <h2 className="gr-section-title">Status</h2>
            <div className="ws-pref-card">
              <div className="ws-pref-row">
                <div className="ws-pref-info">
                  {active ? (
                    <>
                      <strong>Active on this computer</strong>
                      <span>Skills in this group are linked into your chosen agents.</span>
                    </>
                  ) : (
                    <strong>Paused on this computer. Turn on to re-enable for your agents.</strong>
                  )}
                </div>
                <GroupActiveSwitch
                  name={name}
                  active={active}
                  busy={busy}
                  onToggle={() =>
                    void action.run("active", async () => {
                      await bridge.setGroupActive(groupId, !active);
                      await props.onChanged();
                    })
                  }
                />
              </div>
            </div>
          </section>
          <section className="ws-pref-section" aria-label="Agents">
            <h2 className="gr-section-title">Agents</h2>
            <div className="ws-pref-card">
              {groupAgentChoices.map((choice) => {
                const on = groupAgentOn(group, choice.id);
                return (
                  <div key={choice.id} className="ws-pref-row">
                    <div className="ws-pref-info gr-agent">
                      <AgentMark agentId={choice.id} size={16} dimmed={!on} />
                      <strong>{choice.name}</strong>
                      <span>{choice.line}</span>
                    </div>
                    <button
                      type="button"
                      role="switch"
                      aria-checked={on}
                      aria-label={`Toggle ${choice.name} for ${name}`}
                      className={on ? "switch switch-on" : "switch"}
                      disabled={busy || !active}
                      onClick={() => {
                        if (!active) return;
                        void action.run(`agent:${choice.id}`, async () => {
                          await bridge.setGroupAgents(groupId, agentsAfterToggle(group, choice.id));
                          await props.onChanged();
                        });
                      }}
                    />
                  </div>
                );
              })}
            </div>
          </section>
        </>
      )}

      <section className="ws-pref-section" aria-label={`Skills in ${name}`}>
        <h2 className="gr-section-title">Skills in {name}</h2>
        <div className="ws-pref-card">
          {skills.length === 0 ? (
            <div className="ws-pref-row">
              <div className="ws-pref-info">
                <strong>No skills synced yet</strong>
                <span>Skills shared into this group will appear here after the next sync.</span>
              </div>
            </div>
          ) : (
            skills.map((skill) => (
              <button key={skill.id} type="button" className="ws-pref-row gr-skill-row" onClick={() => props.onSelectSkill(skill.id)}>
                <span className="ws-pref-info">
                  <strong>{skill.name}</strong>
                  <span>{skill.summary || "Open skill"}</span>
                </span>
                <span aria-hidden="true">›</span>
              </button>
            ))
          )}
        </div>
      </section>

      <section className="ws-pref-section" aria-label="Manage">
        <h2 className="gr-section-title">Manage</h2>
        <div className="ws-pref-card">
          {group?.role === "owner" && props.canManageGroups && (
            <div className="ws-pref-row">
              <div className="ws-pref-info">
                <strong>Invite someone</strong>
                <span>
                  Copy a {kind} invitation link to add a teammate to {name}.
                </span>
              </div>
              <InviteLinkControl
                groupId={groupId}
                groupName={name}
                visibility={group.visibility}
                bridge={bridge}
                canManageGroups={props.canManageGroups}
                hasGroupManageGrant={props.hasGroupManageGrant}
                upgradingGrant={props.upgradingGrant}
                onRequestGroupManageGrant={props.onRequestGroupManageGrant}
                onCancelGrantUpgrade={props.onCancelGrantUpgrade}
                prominent
              />
            </div>
          )}
          <div className="ws-pref-row">
            <div className="ws-pref-info">
              <strong>Create or manage groups</strong>
              <span>Start a new private or public group for your team.</span>
            </div>
            <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onOpenAllGroups}>
              All groups…
            </button>
          </div>
          {group && (
            <div className="ws-pref-row">
              <div className="ws-pref-info">
                <strong>Unfollow {name}</strong>
                <span>Stops syncing this group's skills to this computer.</span>
              </div>
              {confirming ? (
                <span className="gr-confirm">
                  <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={busy} onClick={() => setConfirming(false)}>
                    Cancel
                  </button>
                  <button
                    type="button"
                    className="ws-btn-danger ws-btn-sm"
                    disabled={busy}
                    onClick={() =>
                      void action.run("unfollow", async () => {
                        await bridge.unfollowGroup(groupId);
                        setConfirming(false);
                        await props.onChanged();
                        props.onUnfollowed();
                      })
                    }
                  >
                    {action.busy === "unfollow" ? "Unfollowing…" : "Confirm unfollow"}
                  </button>
                </span>
              ) : (
                <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={busy} onClick={() => setConfirming(true)}>
                  Unfollow
                </button>
              )}
            </div>
          )}
        </div>
      </section>
    </div>
  );
}

// The share sheet: puts one of the user's synced skills into a group (moved or
// copied), creates a group on the way, and shows whether the skill is
// published on the web site, with the way to make it private again. Its state
// lives for one opening.
import { useEffect, useId, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import "./groups.css";
import type { FollowedGroup, LibrarySkill } from "../shell/snapshot";
import type { HostedVisibility } from "../shell/libraryTypes";
import { useOneAction } from "../shell/useOneAction";
import { InviteLinkControl } from "./InviteLinkControl";
import { websiteName } from "./website";

export type ShareTab = "group" | "publish";

export interface ShareSheetProps {
  open: boolean;
  initialTab?: ShareTab;
  skill: LibrarySkill | null;
  signedIn: boolean;
  groups: readonly FollowedGroup[];
  websiteBaseUrl: string;
  bridge: Pick<Bridge, "createGroup" | "createGroupInvite" | "shareSkillToGroup" | "getHostedVisibility" | "makeSkillPrivate">;
  canManageGroups: boolean;
  hasGroupManageGrant: boolean;
  /** The account may put skills into groups (the group-editing grant's scope). */
  hasGroupEditGrant: boolean;
  upgradingGrant: boolean;
  onRequestGroupManageGrant: () => void;
  onRequestGroupEditGrant: () => void;
  onCancelGrantUpgrade: () => void;
  onStartSync?: (skill: LibrarySkill) => void;
  onGroupCreated: () => void;
  onDone: (message: string) => void;
  onOpenExternal: (url: string) => void;
  onClose: () => void;
}

/** The groups the user may put skills into: not those where they are only a member. */
export function editableGroups(groups: readonly FollowedGroup[], created: readonly FollowedGroup[]): FollowedGroup[] {
  const listed = groups.filter((group) => group.role === undefined || group.role === null || group.role === "owner" || group.role === "publisher");
  const known = new Set(groups.map((group) => group.groupId));
  return [...listed, ...created.filter((group) => !known.has(group.groupId))];
}

/** The skill's page in the public library on the web site. */
export function publicLibraryAddress(base: string, cloudSkillId: string | null | undefined): string {
  const root = base.endsWith("/") ? base.slice(0, -1) : base;
  return cloudSkillId ? `${root}/library/${cloudSkillId}` : `${root}/library`;
}

interface Session {
  skill: LibrarySkill;
  tab: ShareTab;
  opening: number;
}

export function ShareSheet(props: ShareSheetProps) {
  const { open, skill } = props;
  const initialTab = props.initialTab ?? "group";
  const [session, setSession] = useState<Session | null>(null);
  // The skill is taken when the sheet opens and kept until it closes; a new
  // initial tab while open starts the sheet over for the same skill.
  if (!open && session !== null) setSession(null);
  if (open && session === null && skill) setSession({ skill, tab: initialTab, opening: 1 });
  if (open && session !== null && session.tab !== initialTab) {
    setSession({ skill: session.skill, tab: initialTab, opening: session.opening + 1 });
  }
  if (!open || !session) return null;
  return <ShareSheetBody key={session.opening} {...props} skill={session.skill} initialTab={session.tab} />;
}

interface DoneRecord {
  mode: "move" | "copy";
  groupId: string;
  groupName: string;
  visibility: string;
  owner: boolean;
}

/** The engine's refusal of a skill that may hold secrets, sent to a group without the person's word. */
export const SECRETS_REFUSAL = "This skill may hold secrets. Confirm that it goes to the group anyway.";

function ShareSheetBody(props: ShareSheetProps & { skill: LibrarySkill; initialTab: ShareTab }) {
  const { skill, signedIn, bridge } = props;
  const cloudSkillId = skill.cloudSkillId ?? null;
  const website = websiteName(props.websiteBaseUrl);
  const [tab, setTab] = useState<ShareTab>(props.initialTab);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [mode, setMode] = useState<"move" | "copy">("move");
  const [consent, setConsent] = useState(false);
  // Possible secrets the engine found when the skill was first sent, and the person's word on them.
  const [secretsFound, setSecretsFound] = useState(false);
  const [secretsConsent, setSecretsConsent] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const [newName, setNewName] = useState("");
  const [newVisibility, setNewVisibility] = useState<"private" | "public">("private");
  const [created, setCreated] = useState<FollowedGroup[]>([]);
  const [hosted, setHosted] = useState<HostedVisibility | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<DoneRecord | null>(null);
  const [checking, setChecking] = useState(false);
  // Sharing, creating a group and making the skill private each run one at a time; all write the sheet's error line.
  const shareRun = useOneAction();
  const createRun = useOneAction();
  const privateRun = useOneAction();
  const sharing = shareRun.busy !== null;
  const creating = createRun.busy !== null;
  const makingPrivate = privateRun.busy !== null;
  const titleId = useId();
  const nameId = useId();
  const selectId = useId();

  const editable = editableGroups(props.groups, created);
  if (selectedId === null && editable.length > 0) setSelectedId(editable[0].groupId);
  const selected = editable.find((group) => group.groupId === selectedId) ?? null;
  const isPublic = selected?.visibility === "public";
  const notInAccount = !signedIn || !cloudSkillId;

  const shouldCheck = signedIn && cloudSkillId !== null && done === null;
  useEffect(() => {
    if (!shouldCheck || cloudSkillId === null) return;
    let current = true;
    setChecking(true);
    bridge.getHostedVisibility(cloudSkillId).then(
      (reply) => {
        if (current) setHosted(reply ?? null);
      },
      () => {
        // An unknown publication state offers publishing as for a private skill.
      },
    ).finally(() => {
      if (current) setChecking(false);
    });
    return () => {
      current = false;
      setChecking(false);
    };
  }, [shouldCheck, cloudSkillId, bridge]);

  const close = () => props.onClose();
  const createGroup = async () => {
    const name = newName.trim();
    if (name === "") return;
    await createRun.run(
      "creating",
      async () => {
        const reply = await bridge.createGroup({ name, visibility: newVisibility, follow: true });
        if (!createRun.mounted()) return;
        const group = reply?.group;
        if (group?.groupId) {
          const entry: FollowedGroup = {
            groupId: group.groupId,
            name: group.name || name,
            visibility: group.visibility || newVisibility,
            role: "owner",
          };
          setCreated((list) => [...list.filter((known) => known.groupId !== entry.groupId), entry]);
          setSelectedId(entry.groupId);
        }
        setNewName("");
        setConsent(false);
        setFormOpen(false);
        if (reply?.followed === false && reply.followError) setError(`Group created, but ${reply.followError}`);
        props.onGroupCreated();
      },
      { error: setError },
    );
  };

  const share = async () => {
    if (!cloudSkillId || !selected || !props.hasGroupEditGrant || (isPublic && !consent)) return;
    if (secretsFound && !secretsConsent) return;
    await shareRun.run(
      "sharing",
      async () => {
        await bridge.shareSkillToGroup({
          mode,
          groupId: selected.groupId,
          skillId: cloudSkillId,
          installName: skill.installName || skill.name,
          ...(isPublic ? { publicConsent: true } : {}),
          ...(secretsFound && secretsConsent ? { sensitiveConsent: true } : {}),
        });
        const groupName = selected.name || selected.groupId;
        setDone({ mode, groupId: selected.groupId, groupName, visibility: selected.visibility ?? "private", owner: selected.role === "owner" });
        props.onDone(mode === "move" ? `Moved ${skill.name} to ${groupName}.` : `Shared a copy of ${skill.name} to ${groupName}.`);
      },
      {
        error: setError,
        failed: (text) => {
          if (text !== SECRETS_REFUSAL) return text;
          // Asked here rather than shown as a failure: the person looks, then confirms or cancels.
          setSecretsFound(true);
          setSecretsConsent(false);
          return null;
        },
      },
    );
  };

  const makePrivate = async () => {
    if (!cloudSkillId) return;
    await privateRun.run(
      "makingPrivate",
      async () => {
        await bridge.makeSkillPrivate(cloudSkillId);
        setHosted({ visibility: "private", page: null });
        props.onDone(`${skill.name} is now private.`);
      },
      { error: setError },
    );
  };

  let body;
  if (notInAccount) {
    body = (
      <>
        <p className="ws-dialog-copy">
          {signedIn
            ? "This skill is only on this computer. Sync it to your account first, then move it into a group."
            : `Sign in and sync this skill first before moving it into a group or publishing it on ${website}.`}
        </p>
        <div className="ws-dialog-actions">
          <button type="button" className="ws-btn-ghost" onClick={close}>
            Cancel
          </button>
          {signedIn && props.onStartSync && (
            <button
              type="button"
              className="ws-btn-primary"
              onClick={() => {
                const start = props.onStartSync!;
                close();
                start(skill);
              }}
            >
              Sync this skill…
            </button>
          )}
        </div>
      </>
    );
  } else if (done) {
    const kind = done.visibility === "public" ? "shareable" : "private";
    body = (
      <>
        <p className="ws-dialog-copy">
          <strong>
            {done.mode === "move" ? `Moved ${skill.name} to ${done.groupName}.` : `Shared a copy of ${skill.name} to ${done.groupName}.`}
          </strong>{" "}
          {done.mode === "move" ? "This computer’s folder now syncs with the group." : "Your personal skill stays separate."}
        </p>
        {done.owner && props.canManageGroups && (
          <div className="ws-pref-row gr-share-invite">
            <div className="ws-pref-info">
              <strong>Invite someone to {done.groupName}</strong>
              <span>Copy a {kind} invitation link to send directly.</span>
            </div>
            <InviteLinkControl
              groupId={done.groupId}
              groupName={done.groupName}
              visibility={done.visibility}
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
        <div className="ws-dialog-actions">
          <button type="button" className="ws-btn-primary" onClick={close}>
            Done
          </button>
        </div>
      </>
    );
  } else {
    let panel;
    if (tab === "group") {
      if (formOpen) {
        panel = props.hasGroupManageGrant ? (
          <form
            className="gr-share-form"
            onSubmit={(event) => {
              event.preventDefault();
              void createGroup();
            }}
          >
            <label className="ws-dialog-label" htmlFor={nameId}>
              New group name
            </label>
            <input
              id={nameId}
              className="ws-dialog-input"
              value={newName}
              placeholder="Design team"
              maxLength={100}
              disabled={creating}
              autoComplete="off"
              onChange={(event) => setNewName(event.target.value)}
            />
            <div className="ws-segmented" role="group" aria-label="New group visibility">
              {(["private", "public"] as const).map((value) => (
                <button
                  key={value}
                  type="button"
                  className={newVisibility === value ? "ws-segment ws-segment--active" : "ws-segment"}
                  aria-pressed={newVisibility === value}
                  onClick={() => setNewVisibility(value)}
                >
                  {value === "private" ? "Private" : "Public"}
                </button>
              ))}
            </div>
            <div className="ws-dialog-actions">
              <button type="button" className="ws-btn-ghost" disabled={creating} onClick={() => setFormOpen(false)}>
                Cancel
              </button>
              <button type="submit" className="ws-btn-primary" disabled={creating || newName.trim() === ""}>
                {creating ? "Creating…" : "Create group"}
              </button>
            </div>
          </form>
        ) : (
          <GrantRow
            title="Allow group creation"
            detail="Approve group management once in your browser to create groups here."
            waiting={props.upgradingGrant}
            onAllow={props.onRequestGroupManageGrant}
            onCancel={props.onCancelGrantUpgrade}
          />
        );
      } else if (editable.length === 0) {
        panel = (
          <div className="ws-pref-row">
            <div className="ws-pref-info">
              <strong>No groups you edit yet</strong>
              <span>Start a private group right here to share this skill with a teammate.</span>
            </div>
            {props.canManageGroups && (
              <button type="button" className="ws-btn-primary ws-btn-sm" onClick={() => setFormOpen(true)}>
                New group…
              </button>
            )}
          </div>
        );
      } else {
        panel = (
          <>
            <div className="gr-share-dest">
              <label className="ws-dialog-label" htmlFor={selectId}>
                Destination group
              </label>
              {props.canManageGroups && (
                <button type="button" className="gr-link" onClick={() => setFormOpen(true)}>
                  + New group
                </button>
              )}
            </div>
            <select
              id={selectId}
              className="ws-dialog-input"
              aria-label="Destination group"
              value={selectedId ?? ""}
              disabled={sharing}
              onChange={(event) => {
                setSelectedId(event.target.value);
                setConsent(false);
              }}
            >
              {editable.map((group) => (
                <option key={group.groupId} value={group.groupId}>
                  {`${group.name || group.groupId} (${group.visibility || "private"})`}
                </option>
              ))}
            </select>
            <div className="ws-pref-row gr-share-mode">
              <div className="ws-pref-info">
                <strong>{mode === "move" ? "Move to group" : "Share a separate copy"}</strong>
                <span>
                  {mode === "move"
                    ? "Becomes one shared group skill. Your folder switches over automatically; private history isn’t shared."
                    : "Gives the group its own copy while your personal skill keeps syncing privately."}
                </span>
              </div>
              <div className="ws-segmented" role="group" aria-label="Transfer mode">
                {(["move", "copy"] as const).map((value) => (
                  <button
                    key={value}
                    type="button"
                    className={mode === value ? "ws-segment ws-segment--active" : "ws-segment"}
                    aria-pressed={mode === value}
                    disabled={sharing}
                    onClick={() => setMode(value)}
                  >
                    {value === "move" ? "Move" : "Copy"}
                  </button>
                ))}
              </div>
            </div>
            {isPublic && selected && (
              <label className="gr-consent">
                <input type="checkbox" checked={consent} disabled={sharing} onChange={(event) => setConsent(event.target.checked)} />
                <span>I understand {selected.name || selected.groupId} is a public group and this version will be visible to everyone.</span>
              </label>
            )}
            {secretsFound && (
              <label className="gr-consent">
                <input
                  type="checkbox"
                  checked={secretsConsent}
                  disabled={sharing}
                  onChange={(event) => setSecretsConsent(event.target.checked)}
                />
                <span>
                  {skill.name} may hold secrets, such as a key or a password. I checked its files and want it in the group anyway.
                </span>
              </label>
            )}
            {!props.hasGroupEditGrant && (
              <GrantRow
                status
                title="Allow group editing"
                detail="Approve group editing in your browser once to add skills directly to a group."
                waiting={props.upgradingGrant}
                onAllow={props.onRequestGroupEditGrant}
                onCancel={props.onCancelGrantUpgrade}
              />
            )}
            <div className="ws-dialog-actions">
              <button type="button" className="ws-btn-ghost" disabled={sharing} onClick={close}>
                Cancel
              </button>
              <button
                type="button"
                className="ws-btn-primary"
                disabled={sharing || !selected || !props.hasGroupEditGrant || (isPublic && !consent) || (secretsFound && !secretsConsent)}
                onClick={() => void share()}
              >
                {sharing ? (mode === "move" ? "Moving…" : "Sharing…") : mode === "move" ? "Move to group" : "Share copy"}
              </button>
            </div>
          </>
        );
      }
    } else if (checking) {
      panel = <p className="ws-dialog-copy">Checking publication status…</p>;
    } else if (hosted?.visibility === "public") {
      const page = hosted.page;
      panel = (
        <>
          <p className="ws-dialog-copy">This skill is currently published on your public {website} profile.</p>
          <div className="ws-dialog-actions">
            {page && (
              <button type="button" className="ws-btn-ghost" onClick={() => props.onOpenExternal(page)}>
                View public page
              </button>
            )}
            <button type="button" className="ws-btn-danger" disabled={makingPrivate} onClick={() => void makePrivate()}>
              {makingPrivate ? "Updating…" : "Make private"}
            </button>
          </div>
        </>
      );
    } else {
      panel = (
        <>
          <p className="ws-dialog-copy">
            This skill is private. Publishing requires reviewing the exact files and license on {website} before anyone else can see it.
          </p>
          <div className="ws-dialog-actions">
            <button type="button" className="ws-btn-ghost" onClick={close}>
              Cancel
            </button>
            <button
              type="button"
              className="ws-btn-primary"
              onClick={() => props.onOpenExternal(publicLibraryAddress(props.websiteBaseUrl, cloudSkillId))}
            >
              Review & publish on {website}
            </button>
          </div>
        </>
      );
    }
    body = (
      <>
        <div className="ws-segmented gr-tabs" role="tablist">
          {(["group", "publish"] as const).map((value) => (
            <button
              key={value}
              type="button"
              role="tab"
              aria-selected={tab === value}
              className={tab === value ? "ws-segment ws-segment--active" : "ws-segment"}
              onClick={() => setTab(value)}
            >
              {value === "group" ? "Group" : `Publish on ${website}`}
            </button>
          ))}
        </div>
        {error && (
          <p className="ws-dialog-error" role="alert">
            {error}
          </p>
        )}
        <div className="gr-share-panel" role="tabpanel">
          {panel}
        </div>
      </>
    );
  }

  return (
    <div
      className="ws-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !shareRun.isRunning() && !createRun.isRunning() && !privateRun.isRunning()) close();
      }}
    >
      <div className="ws-dialog gr-share" role="dialog" aria-modal="true" aria-label={`Share ${skill.name}`}>
        <div className="gr-share-head">
          <div>
            <h2 id={titleId} className="ws-dialog-title">
              {tab === "group" ? `Move to group · ${skill.name}` : `Share · ${skill.name}`}
            </h2>
            <p className="ws-dialog-copy">Saving and syncing stay private. Move into a group or publish explicitly here.</p>
          </div>
          <button type="button" className="ws-icon-btn" aria-label="Close" onClick={close}>
            ✕
          </button>
        </div>
        {body}
      </div>
    </div>
  );
}

/** A row asking the person to approve a wider grant in the browser, with a way to stop waiting for it. */
function GrantRow(props: { title: string; detail: string; waiting: boolean; status?: boolean; onAllow: () => void; onCancel: () => void }) {
  return (
    <div className="ws-pref-row" role={props.status ? "status" : undefined}>
      <div className="ws-pref-info">
        <strong>{props.title}</strong>
        <span>{props.detail}</span>
      </div>
      <div className="gr-row-actions">
        <button type="button" className="ws-btn-primary ws-btn-sm" disabled={props.waiting} onClick={props.onAllow}>
          {props.waiting ? "Waiting…" : "Allow…"}
        </button>
        {props.waiting && (
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onCancel}>
            Cancel
          </button>
        )}
      </div>
    </div>
  );
}

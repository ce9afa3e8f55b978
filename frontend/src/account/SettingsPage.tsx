// The workspace's settings view: appearance, the agents with what each reads,
// the followed groups, the GitHub token, launch at login, app updates,
// recovery, recently removed skills, the welcome and "Start fresh". Built anew
// each time the view opens; it keeps nothing once left.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { FormEvent, ReactNode } from "react";
import type { FreshStartReview, GitHubTokenStatus, RecoveryList, SetupHealth } from "../shell/accountTypes";
import type { LoginItemStatus, UpdateInfo } from "../shell/appTypes";
import type { Bridge } from "../shell/bridgeTypes";
import { isMacPlatform } from "../shell/keyHints";
import type { ReadingWidth, Theme } from "../shell/preferences";
import { serviceDomain } from "../shell/service";
import type { AgentCatalogEntry, FollowedGroup, LibrarySkill } from "../shell/snapshot";
import { useMounted, useOneAction } from "../shell/useOneAction";
import { FocusModeSwitch, SegmentedChoice, TextSizeStepper, themeChoices } from "../status/AppearanceControls";
import type { StatusProjection } from "../status/projection";
import { agentForAllSummary } from "./agentSummary";
import { settingsTexts } from "./settingsTexts";
import { linksNeedRepair, setupHealthDetail } from "./setupHealthRow";
import { useUpdateCheck } from "./useUpdateCheck";
import type { Notify } from "./useUpdateCheck";
import { AgentRow } from "./SettingsAgentRow";
import { PrefRow, Section, Spinner, plural } from "./settingsParts";
import "./account.css";

export type SettingsBridge = Pick<
  Bridge,
  | "checkSetupHealth"
  | "githubTokenStatus"
  | "githubTokenSet"
  | "githubTokenClear"
  | "listRecovery"
  | "runRecovery"
  | "reviewFreshStart"
  | "confirmFreshStart"
  | "getAppLoginStatus"
  | "setAppLoginEnabled"
  | "setAgentForAll"
  | "checkForUpdate"
  | "installUpdate"
>;

export interface SettingsToast {
  tone: "good" | "info" | "warn" | "busy";
  message: string;
  key?: string;
}

export interface SettingsPageProps {
  agents: readonly AgentCatalogEntry[];
  skills: readonly LibrarySkill[];
  groups: readonly FollowedGroup[];
  projection: StatusProjection | null;
  signedIn: boolean;
  profile: string;
  libraryHome: string | null;
  availableUpdate: UpdateInfo | null;
  installingUpdate: boolean;
  pendingCheckUpdates: boolean;
  theme: Theme;
  fontSize: number;
  readingWidth: ReadingWidth;
  focusMode: boolean;
  bridge: SettingsBridge;
  /** The texts of the Mac; other desktops' words otherwise (tests pass it). */
  isMac?: boolean;
  onCheckUpdatesHandled: () => void;
  onUpdateFound: (update: UpdateInfo | null) => void;
  onInstallUpdate?: () => Promise<void>;
  /** The workspace's toasts; without them the page shows a status line and an alert line. */
  onNotify?: (toast: SettingsToast) => void;
  onThemeChange: (theme: Theme) => void;
  onAdjustFontSize: (step: 1 | -1 | "reset") => void;
  onReadingWidthChange: (width: ReadingWidth) => void;
  onToggleFocusMode: () => void;
  onSelectSkill: (skillId: string) => void;
  onSelectGroup: (groupId: string) => void;
  onOpenAllGroups: () => void;
  onOpenRemoved: () => void;
  /** Something changed on this computer: the workspace reloads its snapshot with the service status. */
  onChanged: () => void;
  onShowWelcome: () => void;
  onClose: () => void;
}

interface Loaded {
  health: SetupHealth | null;
  token: GitHubTokenStatus | null;
  recovery: RecoveryList | null;
  login: LoginItemStatus | null;
}

const widths: [ReadingWidth, string][] = [
  ["narrow", "Narrow"],
  ["balanced", "Balanced"],
  ["wide", "Wide"],
];

export function pendingRecoveryCount(list: RecoveryList | null): number {
  return (list?.operations?.length ?? 0) + (list?.libraryJournals?.length ?? 0);
}

export function SettingsPage(props: SettingsPageProps) {
  const { bridge } = props;
  const mac = props.isMac ?? isMacPlatform();
  const [loaded, setLoaded] = useState<Loaded>({ health: null, token: null, recovery: null, login: null });
  // The token rows name where the engine keeps the token, as it reports it.
  const tokenInFile = loaded.token?.store === "file";
  const texts = useMemo(() => settingsTexts(mac, tokenInFile), [mac, tokenInFile]);
  const [statusLine, setStatusLine] = useState<string | null>(null);
  const [alertLine, setAlertLine] = useState<string | null>(null);
  const [tokenText, setTokenText] = useState("");
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [review, setReview] = useState<FreshStartReview | null>(null);
  const updatesRow = useRef<HTMLDivElement>(null);
  const mounted = useMounted();
  // Each kind of action runs one at a time; different kinds may run together.
  const agentRun = useOneAction();
  const tokenRun = useOneAction();
  const loginRun = useOneAction();
  const recoveryRun = useOneAction();
  const freshRun = useOneAction();
  const repairRun = useOneAction();
  const enablingAgent = agentRun.busy;
  const tokenBusy = tokenRun.busy !== null;
  const loginBusy = loginRun.busy !== null;
  const recovering = recoveryRun.busy !== null;
  const resetting = freshRun.busy === "reset";
  const repairing = repairRun.busy !== null;

  const { onNotify } = props;
  const notify = useCallback<Notify>(
    (tone, message, key) => {
      if (!mounted()) return;
      if (onNotify) onNotify({ tone, message, key });
      else if (tone === "warn") setAlertLine(message);
      else setStatusLine(message);
    },
    [mounted, onNotify],
  );
  const clearMessages = useCallback((statusToo: boolean) => {
    setAlertLine(null);
    if (statusToo) setStatusLine(null);
  }, []);

  /** An action's error line: its start clears the messages (the status line too, where asked), its failure warns. */
  const warnLine = (statusToo: boolean) => (text: string | null) => {
    if (text === null) clearMessages(statusToo);
    else notify("warn", text);
  };

  // The four loads, applied together once all have settled.
  useEffect(() => {
    let current = true;
    const orNull = <T,>(promise: Promise<T>) => promise.then((value) => value ?? null, () => null);
    void Promise.all([
      orNull(bridge.checkSetupHealth()),
      orNull(bridge.githubTokenStatus()),
      orNull(bridge.listRecovery()),
      orNull(bridge.getAppLoginStatus()),
    ]).then(([health, token, recovery, login]) => {
      if (current) setLoaded({ health, token, recovery, login });
    });
    return () => {
      current = false;
    };
  }, [bridge]);

  // The setup check again whenever the library changes or the window comes back to the front: a
  // fix made here or outside (a link put back, a folder renamed) clears the row without reopening
  // the page. The first check is one of the four loads above.
  const [returns, setReturns] = useState(0);
  useEffect(() => {
    const again = () => setReturns((count) => count + 1);
    window.addEventListener("focus", again);
    return () => window.removeEventListener("focus", again);
  }, []);
  const checkedOnce = useRef(false);
  useEffect(() => {
    if (!checkedOnce.current) {
      checkedOnce.current = true;
      return;
    }
    let current = true;
    void bridge.checkSetupHealth().then(
      (health) => {
        if (current && health) setLoaded((previous) => ({ ...previous, health }));
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [bridge, props.skills, returns]);

  const revealRow = useCallback(() => {
    const reduce = typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    updatesRow.current?.scrollIntoView?.({ block: "center", behavior: reduce ? "auto" : "smooth" });
  }, []);
  const updates = useUpdateCheck({
    bridge,
    availableUpdate: props.availableUpdate,
    pendingCheckUpdates: props.pendingCheckUpdates,
    notify,
    clearMessages,
    onCheckUpdatesHandled: props.onCheckUpdatesHandled,
    onUpdateFound: props.onUpdateFound,
    onInstallUpdate: props.onInstallUpdate,
    revealRow,
  });

  const configured = useMemo(() => props.agents.filter((agent) => agent.configured), [props.agents]);
  const summaries = useMemo(
    () => configured.map((agent) => agentForAllSummary(agent, props.skills, props.groups, props.projection)),
    [configured, props.skills, props.groups, props.projection],
  );

  const enableAgent = (agent: AgentCatalogEntry) =>
    agentRun.run(
      agent.id,
      async () => {
        const reply = await bridge.setAgentForAll(agent.id, true, true);
        const changed = reply?.changed ?? [];
        const hint = agent.reloadHint ? ` ${agent.reloadHint}.` : "";
        if (changed.length > 0)
          notify("good", `Enabled ${agent.name} for ${changed.length} ${plural(changed.length, "active skill", "active skills")}.${hint}`);
        else notify("info", `All available active skills already use ${agent.name}.`);
        if ((reply?.skipped ?? []).length > 0) setExpanded((open) => new Set(open).add(agent.id));
        props.onChanged();
      },
      { error: warnLine(true) },
    );

  const saveToken = (event: FormEvent) => {
    event.preventDefault();
    const token = tokenText.trim();
    if (!token) return;
    void tokenRun.run(
      "save",
      async () => {
        const status = await bridge.githubTokenSet(token);
        setLoaded((was) => ({ ...was, token: status }));
        setTokenText("");
        notify("good", status?.login ? `Saved token for @${status.login}.` : "GitHub token saved.");
      },
      { error: warnLine(true) },
    );
  };

  const removeToken = () =>
    tokenRun.run(
      "remove",
      async () => {
        const status = await bridge.githubTokenClear();
        setLoaded((was) => ({ ...was, token: status }));
        notify("info", "GitHub token removed.");
      },
      { error: warnLine(false) },
    );

  const toggleLaunch = () => {
    const login = loaded.login;
    if (!login?.supported) return;
    void loginRun.run(
      "login",
      async () => {
        const status = await bridge.setAppLoginEnabled(!login.enabled);
        setLoaded((was) => ({ ...was, login: status }));
        if (status.enabled && status.requiresApproval) notify("warn", "Approve Corvane in System Settings → General → Login Items.");
        else if (status.enabled) notify("good", texts.launchEnabled);
        else notify("info", "Launch at Login turned off.");
      },
      { error: warnLine(true) },
    );
  };

  const runRecovery = () =>
    recoveryRun.run(
      "recovery",
      async () => {
        await bridge.runRecovery();
        const list = await bridge.listRecovery().then(
          (value) => value ?? null,
          () => null,
        );
        setLoaded((was) => ({ ...was, recovery: list }));
        notify("good", "Recovery finished.");
        props.onChanged();
      },
      { error: warnLine(false) },
    );

  // The engine's recovery relinks the agents to the skills as their folders are now and removes the
  // links of ours that lead nowhere; the row then shows the check made after it.
  const repairLinks = () =>
    repairRun.run(
      "repair",
      async () => {
        await bridge.runRecovery();
        const orNull = <T,>(promise: Promise<T>) => promise.then((value) => value ?? null, () => null);
        const [health, recovery] = await Promise.all([orNull(bridge.checkSetupHealth()), orNull(bridge.listRecovery())]);
        setLoaded((was) => ({ ...was, health: health ?? was.health, recovery }));
        if (linksNeedRepair(health)) notify("info", "Links that Corvane didn't make were left as they are.");
        else notify("good", "Links repaired.");
        props.onChanged();
      },
      { error: warnLine(false) },
    );

  // Asking for the review and confirming it are one kind: neither starts while the other runs.
  const startFresh = () =>
    freshRun.run(
      "review",
      async () => {
        setReview(await bridge.reviewFreshStart());
      },
      { error: warnLine(false) },
    );

  const confirmFresh = () => {
    if (!review) return;
    void freshRun.run(
      "reset",
      async () => {
        await bridge.confirmFreshStart(review.fingerprint);
        setReview(null);
        props.onChanged();
        props.onClose();
        props.onShowWelcome();
      },
      { error: warnLine(false) },
    );
  };

  const toggleExpanded = (agentId: string) =>
    setExpanded((open) => {
      const next = new Set(open);
      if (next.has(agentId)) next.delete(agentId);
      else next.add(agentId);
      return next;
    });

  const health = loaded.health;
  const showGroups = props.signedIn || props.groups.length > 0;
  const token = loaded.token;
  const login = loaded.login;
  const pending = pendingRecoveryCount(loaded.recovery);
  const offered = updates.offered;
  const installing = props.installingUpdate || updates.installing;

  let updateButton: ReactNode;
  if (offered) {
    updateButton = (
      <button type="button" className="ws-btn-primary ws-btn-sm" disabled={installing} onClick={() => void updates.install()}>
        {installing ? (
          <>
            <Spinner /> Installing…
          </>
        ) : (
          `Install ${offered.version}`
        )}
      </button>
    );
  } else {
    updateButton = (
      <button
        type="button"
        className="ws-btn-ghost ws-btn-sm"
        disabled={updates.state === "checking"}
        onClick={() => void updates.check("button")}
      >
        {updates.state === "checking" ? (
          <>
            <Spinner /> Checking…
          </>
        ) : updates.state === "upToDate" ? (
          "✓ Up to date"
        ) : (
          "Check now"
        )}
      </button>
    );
  }

  return (
    <div className="ws-page acct-page">
      <div className="ws-page-head">
        <h1 className="ws-page-title">Settings</h1>
        {!onNotify && statusLine && (
          <p className="acct-status" role="status">
            {statusLine}
          </p>
        )}
        {!onNotify && alertLine && (
          <p className="ws-dialog-error" role="alert">
            {alertLine}
          </p>
        )}
      </div>

      <Section title="Appearance">
        <PrefRow title="Color theme" detail="Match your system appearance or lock light or dark mode.">
          <SegmentedChoice label="Color theme" choices={themeChoices} value={props.theme} onChange={props.onThemeChange} />
        </PrefRow>
        <PrefRow title="Text size" detail={texts.textSizeHint}>
          <TextSizeStepper fontSize={props.fontSize} resetTitle={texts.resetSizeTitle} onAdjust={props.onAdjustFontSize} />
        </PrefRow>
        <PrefRow title="Reading column width" detail="Control the line length of the Markdown editor.">
          <SegmentedChoice label="Reading column width" choices={widths} value={props.readingWidth} onChange={props.onReadingWidthChange} />
        </PrefRow>
        <PrefRow title="Focus mode" detail="Dim surrounding paragraphs while you write.">
          <FocusModeSwitch on={props.focusMode} label="Toggle focus mode" onToggle={props.onToggleFocusMode} />
        </PrefRow>
      </Section>

      {(configured.length > 0 || health) && (
        <Section title="Agents" caption="Active personal and group skills linked to each AI app on this computer. Paused skills stay off.">
          {configured.map((agent, index) => (
            <AgentRow
              key={agent.id}
              agent={agent}
              summary={summaries[index]}
              open={expanded.has(agent.id)}
              enabling={enablingAgent === agent.id}
              onToggleOpen={() => toggleExpanded(agent.id)}
              onEnable={() => void enableAgent(agent)}
              onSelectSkill={props.onSelectSkill}
            />
          ))}
          {health && (
            <PrefRow title="Library setup" detail={setupHealthDetail(health)}>
              <span className={health.healthy ? "acct-badge acct-badge--good" : "acct-badge"}>{health.healthy ? "Healthy" : "Check"}</span>
              {linksNeedRepair(health) && (
                <button type="button" className="ws-btn-primary ws-btn-sm" disabled={repairing} onClick={() => void repairLinks()}>
                  {repairing ? "Repairing…" : "Repair links"}
                </button>
              )}
            </PrefRow>
          )}
        </Section>
      )}

      {showGroups && (
        <Section title="Groups">
          {props.groups.map((group) => {
            const count = group.skills?.length ?? 0;
            return (
              <button key={group.groupId} type="button" className="ws-pref-row acct-row-button" onClick={() => props.onSelectGroup(group.groupId)}>
                <span className="ws-pref-info">
                  <strong>{group.name || group.groupId}</strong>
                  <span>
                    {group.active === false ? "Paused" : "Active"} · {count} {plural(count, "skill", "skills")}
                  </span>
                </span>
                <span className="acct-chevron" aria-hidden="true">
                  ›
                </span>
              </button>
            );
          })}
          <PrefRow title="Create or follow a group" detail="Share read-only skill libraries across your team.">
            <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onOpenAllGroups}>
              Manage…
            </button>
          </PrefRow>
        </Section>
      )}

      <Section title="GitHub">
        {token?.stored ? (
          <PrefRow title="Private repository token" detail={token.login ? texts.tokenStoredAs(token.login) : texts.tokenStored}>
            <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={tokenBusy} onClick={() => void removeToken()}>
              Remove
            </button>
          </PrefRow>
        ) : (
          <form className="ws-pref-row acct-token-form" onSubmit={saveToken}>
            <div className="ws-pref-info">
              <strong>Private repository token</strong>
              <span>{texts.tokenForm(serviceDomain)}</span>
            </div>
            <div className="acct-row-actions">
              <input
                type="password"
                className="acct-input"
                autoComplete="off"
                spellCheck={false}
                aria-label="GitHub token"
                placeholder="github_pat_…"
                value={tokenText}
                disabled={tokenBusy}
                onChange={(event) => setTokenText(event.target.value)}
              />
              <button type="submit" className="ws-btn-primary ws-btn-sm" disabled={tokenBusy || tokenText.trim() === ""}>
                {tokenBusy ? "Checking…" : "Save token"}
              </button>
            </div>
          </form>
        )}
      </Section>

      <Section title="Library & App">
        {login && (login.supported || !!login.detail) && (
          <PrefRow title="Launch at Login" detail={login.detail || texts.launchDescription}>
            <button
              type="button"
              role="switch"
              aria-checked={login.enabled}
              aria-label="Launch at Login"
              className={login.enabled ? "switch switch-on" : "switch"}
              disabled={!login.supported || loginBusy}
              onClick={toggleLaunch}
            />
          </PrefRow>
        )}
        <PrefRow
          rowRef={updatesRow}
          title="App updates"
          detail={
            offered
              ? `Version ${offered.version} is ready to install.`
              : `Profile: ${props.profile}${props.libraryHome ? ` · ${props.libraryHome}` : ""}`
          }
        >
          {updateButton}
        </PrefRow>
        {pending > 0 && (
          <PrefRow title="Interrupted library changes" detail={`${pending} pending recovery item(s).`}>
            <button type="button" className="ws-btn-primary ws-btn-sm" disabled={recovering} onClick={() => void runRecovery()}>
              {recovering ? "Recovering…" : "Run recovery"}
            </button>
          </PrefRow>
        )}
        <PrefRow title="Recently removed skills" detail="Restore a skill you removed from this computer.">
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onOpenRemoved}>
            Open…
          </button>
        </PrefRow>
        <PrefRow title="Welcome walkthrough" detail="Replay the introduction and local skill setup guide.">
          <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={props.onShowWelcome}>
            Show welcome
          </button>
        </PrefRow>
        {review ? (
          <div className="ws-pref-row">
            <div className="acct-warning" role="group" aria-label="Reset local Corvane state?">
              <strong>Reset local Corvane state?</strong>
              <p>Signs this computer out and clears local sync state. Your skill files and account content stay untouched.</p>
              <div className="acct-warning-actions">
                <button type="button" className="ws-btn-ghost ws-btn-sm" disabled={resetting} onClick={() => setReview(null)}>
                  Cancel
                </button>
                <button type="button" className="ws-btn-primary ws-btn-sm" disabled={resetting} onClick={confirmFresh}>
                  {resetting ? "Resetting…" : "Confirm fresh start"}
                </button>
              </div>
            </div>
          </div>
        ) : (
          <PrefRow title="Start fresh" detail="Sign out and clear local sync metadata without deleting your skill files.">
            <button type="button" className="ws-btn-ghost ws-btn-sm" onClick={() => void startFresh()}>
              Start fresh…
            </button>
          </PrefRow>
        )}
      </Section>
    </div>
  );
}

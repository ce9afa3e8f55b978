// The first-run walkthrough: a full-window dialog in three stages. "story"
// tells what the application does in three cards, "discover" shows what is on
// this computer and offers the step that fits, "choose" puts ticked local
// skills into the account one by one, each checked for secrets first.
//
// API: the workspace keeps `open` and `initialStage` and hands over the
// snapshot, the library's three lists, its `signingIn` flag and the bridge
// (for the enrolment's review and apply). Every opening starts over. The
// walkthrough finishes through `onFinish` (Skip, the finishing links, the end
// of an enrolment); it hands a skill whose review found possible secrets to
// `onSecretFindings`, and tells `onSynced` when every ticked skill went in.
import { useCallback, useEffect, useId, useMemo, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill, Snapshot } from "../shell/snapshot";
import type { OperationReview } from "../shell/syncTypes";
import { useLatest } from "../shell/useBridge";
import { AgentMark } from "../status/AgentMark";
import { BrandMark } from "../status/Brand";
import { enrollChosen } from "./enrollChosen";
import {
  afterSignIn,
  builtInNote,
  chooseMainButton,
  discoverHeading,
  discoverList,
  discoverMainButton,
  discoverSecondaryLink,
  discoverText,
  welcomeFacts,
} from "./welcomeModel";
import type { WelcomeFacts, WelcomeSections, WelcomeStage } from "./welcomeModel";
import { StoryIllustration, welcomeStory } from "./WelcomeStory";
import "./welcome.css";

export const copiedUrlMs = 2500;

export interface WelcomeFlowProps {
  open: boolean;
  initialStage: WelcomeStage;
  snapshot: Snapshot | null;
  sections: WelcomeSections;
  /** A sign-in started anywhere in the workspace is still running. */
  signingIn: boolean;
  /** The text of the workspace's error bar, which this full-window dialog covers; a failed sign-in lands there. */
  workspaceError?: string | null;
  bridge: Pick<Bridge, "reviewEnrollSkill" | "applyOperation">;
  onSignIn(): void;
  onCancelSignIn(): void;
  onNewSkill(): void;
  /** None where the window cannot open addresses in the browser. Settles with a failure's sentence, or null. */
  onOpenExternal?: (url: string) => Promise<string | null>;
  onSecretFindings(skill: LibrarySkill, review: OperationReview): void;
  onSynced(): void;
  onFinish(): void;
}

export function WelcomeFlow(props: WelcomeFlowProps) {
  const { open, initialStage, snapshot, sections, signingIn } = props;
  const facts = useMemo(() => welcomeFacts(snapshot, sections), [snapshot, sections]);
  const [stage, setStage] = useState<WelcomeStage>(initialStage);
  const [card, setCard] = useState(0);
  const [waiting, setWaiting] = useState(false);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [syncing, setSyncing] = useState(false);
  const [progress, setProgress] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const enrolling = useRef(false);
  const latest = useLatest({ props, facts });
  const dialogRef = useRef<HTMLDivElement>(null);
  const headingId = useId();

  const tickAllLocal = useCallback(() => {
    setTicked(new Set(latest.current.facts.sections.local.map((skill) => skill.id)));
  }, [latest]);

  // Every opening, and a new first stage while open, starts over. The state starts over while
  // drawing, not in an effect after it: a click on the first frame drawn (before the effects have
  // run) must act on the fresh stage, and no late reset may undo it.
  const opening = open ? initialStage : null;
  const [startedAt, setStartedAt] = useState<WelcomeStage | null>(null);
  if (opening !== startedAt) {
    setStartedAt(opening);
    if (opening !== null) {
      setStage(opening);
      setCard(0);
      setWaiting(false);
      setSyncing(false);
      setProgress("");
      setError(null);
      setCopied(false);
      if (opening === "choose") setTicked(new Set(sections.local.map((skill) => skill.id)));
    }
  }
  useEffect(() => {
    if (!open) return;
    clearTimeout(copiedTimer.current);
    dialogRef.current?.focus();
  }, [open, initialStage]);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  // The sign-in this walkthrough waited for has ended (or no longer runs): see where it left us.
  useEffect(() => {
    if (!open || !waiting || signingIn) return;
    setWaiting(false);
    const next = afterSignIn(facts);
    if (next === "choose") {
      tickAllLocal();
      setError(null);
      setStage("choose");
    } else if (next === "finish") {
      latest.current.props.onFinish();
    } else {
      // Still signed out: a failure went to the workspace's error bar, out of sight under this
      // dialog, so its sentence is shown here as well (a cancelled attempt leaves none).
      setError(latest.current.props.workspaceError ?? null);
    }
  }, [open, waiting, signingIn, facts, tickAllLocal, latest]);

  const nextCard = useCallback(() => {
    if (card < welcomeStory.length - 1) setCard(card + 1);
    else setStage("discover");
  }, [card]);

  // On the story, Right and Return go on and Left goes back.
  useEffect(() => {
    if (!open || stage !== "story") return;
    const onKeyDown = (event: KeyboardEvent) => {
      // A key something else already acted on (the palette's Enter that opened us) is not ours.
      if (event.defaultPrevented) return;
      if (event.key === "ArrowRight" || event.key === "Enter") {
        event.preventDefault();
        nextCard();
      } else if (event.key === "ArrowLeft" && card > 0) {
        event.preventDefault();
        setCard(card - 1);
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [open, stage, card, nextCard]);

  const startSignIn = () => {
    setWaiting(true);
    props.onSignIn();
  };

  const pressDiscoverMain = () => {
    setError(null);
    const button = discoverMainButton(facts, waiting, signingIn);
    if (button.action === "create") {
      props.onFinish();
      props.onNewSkill();
    } else if (button.action === "finish") {
      props.onFinish();
    } else if (button.action === "choose") {
      tickAllLocal();
      setStage("choose");
    } else if (button.action === "sign-in") {
      startSignIn();
    }
  };

  const pressDiscoverLink = () => {
    const link = discoverSecondaryLink(facts, waiting, signingIn);
    if (link.action === "cancel-sign-in") {
      setWaiting(false);
      props.onCancelSignIn();
    } else if (link.action === "sign-in") {
      startSignIn();
    } else {
      props.onFinish();
    }
  };

  // A failure to open the browser would otherwise go only to the workspace's error bar, out of
  // sight under this dialog.
  const openSetupGuide = () => {
    setError(null);
    void props.onOpenExternal?.(facts.setupGuideUrl).then((failure) => {
      if (failure !== null) setError(failure);
    });
  };
  const copyUrl = () => {
    const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
    if (!clipboard?.writeText) return;
    clipboard.writeText(facts.mcpUrl).then(
      () => {
        setCopied(true);
        clearTimeout(copiedTimer.current);
        copiedTimer.current = setTimeout(() => setCopied(false), copiedUrlMs);
      },
      () => {
        // Nothing copied, nothing said.
      },
    );
  };

  const runEnrolment = async () => {
    // The list is fixed now; ticks changed meanwhile wait for the next run.
    const chosen = facts.sections.local.filter((skill) => ticked.has(skill.id));
    if (chosen.length === 0 || enrolling.current) return;
    enrolling.current = true;
    setSyncing(true);
    setError(null);
    const outcome = await enrollChosen(props.bridge, chosen, setProgress);
    enrolling.current = false;
    setSyncing(false);
    setProgress("");
    // The workspace's handlers as they are now: the walkthrough may have been skipped meanwhile.
    const current = latest.current.props;
    if (outcome.kind === "findings") {
      current.onFinish();
      current.onSecretFindings(outcome.skill, outcome.review);
    } else if (outcome.kind === "synced") {
      current.onSynced();
      current.onFinish();
    } else {
      setError(outcome.message);
    }
  };

  if (!open) return null;

  return (
    <div className="wf-overlay">
      <div
        ref={dialogRef}
        className="wf-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Welcome to Corvane"
        tabIndex={-1}
      >
        <header className="wf-topbar">
          <span className="wf-brand">
            <BrandMark size={18} />
            <span>corvane</span>
          </span>
          <button type="button" className="wf-skip" onClick={props.onFinish}>
            Skip
          </button>
        </header>
        <div className="wf-body">
          {stage === "story" && <StoryStage card={card} onShowCard={setCard} onContinue={nextCard} headingId={headingId} />}
          {stage === "discover" && (
            <DiscoverStage
              facts={facts}
              waiting={waiting}
              signingIn={signingIn}
              error={error}
              copied={copied}
              headingId={headingId}
              onCopyUrl={copyUrl}
              onOpenSetupGuide={props.onOpenExternal ? openSetupGuide : undefined}
              onMain={pressDiscoverMain}
              onLink={pressDiscoverLink}
            />
          )}
          {stage === "choose" && (
            <ChooseStage
              facts={facts}
              ticked={ticked}
              syncing={syncing}
              progress={progress}
              error={error}
              headingId={headingId}
              onTick={(id, on) =>
                setTicked((current) => {
                  const next = new Set(current);
                  if (on) next.add(id);
                  else next.delete(id);
                  return next;
                })
              }
              onSelectAll={tickAllLocal}
              onClear={() => setTicked(new Set())}
              onMain={() => {
                const button = chooseMainButton(facts, syncing, progress, facts.sections.local.filter((s) => ticked.has(s.id)).length);
                if (button.disabled) return;
                if (button.action === "finish") props.onFinish();
                else void runEnrolment();
              }}
              onNotNow={props.onFinish}
            />
          )}
        </div>
      </div>
    </div>
  );
}

function StoryStage({
  card,
  onShowCard,
  onContinue,
  headingId,
}: {
  card: number;
  onShowCard: (index: number) => void;
  onContinue: () => void;
  headingId: string;
}) {
  const current = welcomeStory[card];
  const last = card === welcomeStory.length - 1;
  return (
    <section className="wf-stage wf-stage--story" aria-labelledby={headingId}>
      <StoryIllustration key={current.id} card={current.id} />
      <h2 id={headingId} className="wf-title">
        {current.title}
      </h2>
      <p className="wf-text">{current.body}</p>
      <div className="wf-steps" role="tablist" aria-label="Walkthrough steps">
        {welcomeStory.map((entry, index) => (
          <button
            key={entry.id}
            type="button"
            role="tab"
            className={index === card ? "wf-step wf-step--current" : "wf-step"}
            aria-selected={index === card}
            aria-label={`Step ${index + 1} of ${welcomeStory.length}: ${entry.title}`}
            onClick={() => onShowCard(index)}
          />
        ))}
      </div>
      <button type="button" className="ws-button ws-button--primary wf-main" onClick={onContinue}>
        {last ? "Get started" : "Continue"}
      </button>
    </section>
  );
}

function DiscoverStage(props: {
  facts: WelcomeFacts;
  waiting: boolean;
  signingIn: boolean;
  error: string | null;
  copied: boolean;
  headingId: string;
  onCopyUrl: () => void;
  onOpenSetupGuide?: () => void;
  onMain: () => void;
  onLink: () => void;
}) {
  const { facts } = props;
  const main = discoverMainButton(facts, props.waiting, props.signingIn);
  const link = discoverSecondaryLink(facts, props.waiting, props.signingIn);
  const list = discoverList(facts);
  const builtIn = facts.sections.builtIn.length;
  return (
    <section className="wf-stage wf-stage--discover" aria-labelledby={props.headingId}>
      <h2 id={props.headingId} className="wf-title">
        {discoverHeading(facts)}
      </h2>
      <p className="wf-text">{discoverText(facts)}</p>
      {facts.detectedAgents.length > 0 && (
        <section className="wf-agents" aria-label="Detected agents on this computer">
          <span className="wf-caption">Detected agents</span>
          <div className="wf-chips">
            {facts.detectedAgents.map((agent) => (
              <span key={agent.id} className="wf-chip">
                <AgentMark agentId={agent.id} size={14} />
                <span>{agent.name}</span>
              </span>
            ))}
          </div>
        </section>
      )}
      <p className="wf-mcp">
        Using Claude Desktop or ChatGPT? Connect via MCP{" "}
        <button type="button" className="wf-link" onClick={props.onCopyUrl}>
          {props.copied ? "Copied URL" : "Copy URL"}
        </button>
        {props.onOpenSetupGuide && (
          <>
            {" · "}
            <button type="button" className="wf-link" onClick={props.onOpenSetupGuide}>
              Setup guide ↗
            </button>
          </>
        )}
      </p>
      {facts.personalCount > 0 && (
        <ul className="wf-skill-list" aria-label="Skills on this computer">
          {list.shown.map((skill) => (
            <li key={skill.id} className="wf-skill-row">
              <span className="wf-skill-text">
                <span className="wf-skill-name">{skill.name}</span>
                {skill.summary && <span className="wf-skill-summary">{skill.summary}</span>}
              </span>
              <span className={skill.cloudSkillId ? "wf-badge wf-badge--synced" : "wf-badge"}>
                {skill.cloudSkillId ? "Synced" : "Local"}
              </span>
            </li>
          ))}
          {list.more > 0 && <li className="wf-more">+{list.more} more skills in your library</li>}
        </ul>
      )}
      {builtIn > 0 && <p className="wf-note">{builtInNote(builtIn)}</p>}
      <StageFooter error={props.error} main={main} onMain={props.onMain} linkLabel={link.label} onLink={props.onLink} />
      <p className="wf-footnote">Private by default. You choose what syncs. Nothing is published.</p>
    </section>
  );
}

/** The foot of a stage: the last error, then the main button and the quieter way out beside it. */
function StageFooter(props: {
  error: string | null;
  main: { label: string; disabled: boolean };
  onMain: () => void;
  linkLabel: string;
  linkDisabled?: boolean;
  onLink: () => void;
}) {
  return (
    <>
      {props.error !== null && (
        <p className="wf-error" role="alert">
          {props.error}
        </p>
      )}
      <div className="wf-actions">
        <button type="button" className="ws-button ws-button--primary wf-main" disabled={props.main.disabled} onClick={props.onMain}>
          {props.main.label}
        </button>
        <button type="button" className="wf-link" disabled={props.linkDisabled} onClick={props.onLink}>
          {props.linkLabel}
        </button>
      </div>
    </>
  );
}

function ChooseStage(props: {
  facts: WelcomeFacts;
  ticked: ReadonlySet<string>;
  syncing: boolean;
  progress: string;
  error: string | null;
  headingId: string;
  onTick: (id: string, on: boolean) => void;
  onSelectAll: () => void;
  onClear: () => void;
  onMain: () => void;
  onNotNow: () => void;
}) {
  const { facts, ticked, syncing } = props;
  const local = facts.sections.local;
  const main = chooseMainButton(facts, syncing, props.progress, local.filter((skill) => ticked.has(skill.id)).length);
  return (
    <section className="wf-stage wf-stage--choose" aria-labelledby={props.headingId}>
      <h2 id={props.headingId} className="wf-title">
        Choose skills to keep in sync.
      </h2>
      <p className="wf-text">
        Every ticked skill is checked for accidental keys first, then synced privately across your signed-in computers.
      </p>
      <div className="wf-choose-tools">
        <button type="button" className="wf-link" onClick={props.onSelectAll}>
          Select all
        </button>
        <button type="button" className="wf-link" onClick={props.onClear}>
          Clear
        </button>
      </div>
      <ul className="wf-skill-list wf-skill-list--choose">
        {local.map((skill) => (
          <li key={skill.id} className="wf-skill-row">
            <label className="wf-check">
              <input
                type="checkbox"
                checked={ticked.has(skill.id)}
                disabled={syncing}
                onChange={(event) => props.onTick(skill.id, event.target.checked)}
              />
              <span className="wf-skill-text">
                <span className="wf-skill-name">{skill.name}</span>
                {skill.summary && <span className="wf-skill-summary">{skill.summary}</span>}
              </span>
            </label>
          </li>
        ))}
      </ul>
      {!facts.canSync && <p className="wf-note">Sync can’t start right now. You can start syncing from Library anytime.</p>}
      <StageFooter error={props.error} main={main} onMain={props.onMain} linkLabel="Not now" linkDisabled={syncing} onLink={props.onNotNow} />
    </section>
  );
}

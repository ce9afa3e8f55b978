// The walkthrough's three story cards and their illustrations. The pictures
// are small toys that answer clicks on their own: none calls the backend.
import { useState } from "react";
import { AgentMark } from "../status/AgentMark";

export interface WelcomeStoryCard {
  id: "sync" | "agents" | "history";
  title: string;
  body: string;
}

export const welcomeStory: readonly WelcomeStoryCard[] = [
  {
    id: "sync",
    title: "The same skills on every computer.",
    body: "Sync the skills you rely on, and every Mac, Windows, or Linux machine you use has them. Edit one anywhere and the rest catch up.",
  },
  {
    id: "agents",
    title: "One library for every agent.",
    body: "Your skills are how you work. They stay plain Markdown folders that belong to you, so every agent you use shares the same library — even if you switch tomorrow.",
  },
  {
    id: "history",
    title: "Every change is kept.",
    body: "Edit directly in live Markdown. Every save keeps the earlier version, so you can compare changes or restore an old draft anytime.",
  },
];

export function StoryIllustration({ card }: { card: WelcomeStoryCard["id"] }) {
  if (card === "sync") return <SyncIllustration />;
  if (card === "agents") return <AgentsIllustration />;
  return <HistoryIllustration />;
}

function Computer({ caption, tag }: { caption: string; tag: string }) {
  return (
    <div className="wf-computer">
      <div className="wf-screen">
        <span className="wf-file-tag">SKILL.md</span>
        <span className="wf-state-tag">{tag}</span>
      </div>
      <div className="wf-stand" />
      <span className="wf-caption">{caption}</span>
    </div>
  );
}

function SyncIllustration() {
  return (
    <div className="wf-illustration wf-illustration--sync" aria-hidden="true">
      <Computer caption="This computer" tag="Up to date" />
      <div className="wf-wire">
        <span className="wf-pulse" />
      </div>
      <Computer caption="Every other machine" tag="Up to date" />
    </div>
  );
}

export const storyAgents = [
  { id: "claude", name: "Claude" },
  { id: "codex", name: "Codex" },
  { id: "pi", name: "Pi" },
  { id: "antigravity", name: "Antigravity" },
  { id: "cursor", name: "Cursor" },
] as const;

/** The lit tiles after a click on `id`: it turns off or on, but the last lit tile stays lit. */
export function toggleStoryAgent(lit: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(lit);
  if (next.has(id)) {
    if (next.size > 1) next.delete(id);
  } else {
    next.add(id);
  }
  return next;
}

function AgentsIllustration() {
  const [lit, setLit] = useState<Set<string>>(() => new Set(storyAgents.map((agent) => agent.id)));
  return (
    <div className="wf-illustration wf-illustration--agents">
      <div className="wf-pill">
        <span className="wf-file-tag">SKILL.md</span>
        <span className="wf-pill-count">{lit.size === 1 ? "1 agent" : `${lit.size} agents`}</span>
      </div>
      <div className="wf-agent-row" role="group" aria-label="Try toggling agents">
        {storyAgents.map((agent) => {
          const on = lit.has(agent.id);
          return (
            <button
              key={agent.id}
              type="button"
              className={on ? "wf-agent-tile wf-agent-tile--on" : "wf-agent-tile"}
              title={`Try toggling ${agent.name}`}
              aria-label={agent.name}
              aria-pressed={on}
              onClick={() => setLit((current) => toggleStoryAgent(current, agent.id))}
            >
              <AgentMark agentId={agent.id} size={22} dimmed={!on} />
              <span>{agent.name}</span>
            </button>
          );
        })}
      </div>
      <p className="wf-hint">Click any agent to try toggling it</p>
    </div>
  );
}

export const storyVersions = [
  {
    label: "Today",
    change: "+2 −1",
    removed: "Focus on correctness and clarity.",
    added: "Focus on **correctness**, edge cases, and clear diffs.",
  },
  { label: "Yesterday", change: "+6", removed: null, added: "- [x] Verify tests fail before the fix and pass after" },
  { label: "Last week", change: "Initial", removed: null, added: "# Pull Request Review — first draft saved locally" },
] as const;

function DiffLines({ version }: { version: (typeof storyVersions)[number] }) {
  return (
    <>
      {version.removed !== null && (
        <div className="wf-diff-line wf-diff-line--removed">
          <span aria-hidden="true">−</span>
          <span>{version.removed}</span>
        </div>
      )}
      <div className="wf-diff-line wf-diff-line--added">
        <span aria-hidden="true">+</span>
        <span>{version.added}</span>
      </div>
    </>
  );
}

function HistoryIllustration() {
  const [selected, setSelected] = useState(0);
  const version = storyVersions[selected];
  return (
    <div className="wf-illustration wf-illustration--history">
      <div className="wf-history-card">
        <div className="wf-history-title">
          <span className="wf-file-tag">review-pr</span>
        </div>
        <div className="wf-versions" role="listbox" aria-label="Versions of review-pr">
          {storyVersions.map((entry, index) => (
            <button
              key={entry.label}
              type="button"
              role="option"
              aria-selected={index === selected}
              className={index === selected ? "wf-version wf-version--selected" : "wf-version"}
              onClick={() => setSelected(index)}
            >
              <span>{entry.label}</span>
              <span className="wf-version-change">{entry.change}</span>
            </button>
          ))}
        </div>
        {/* Under the chosen version's change, every other one is laid out unseen in the same
            place: the card keeps the height of the longest, so the button under it stays put. */}
        <div className="wf-diff-frame">
          <div className="wf-diff" aria-live="polite">
            <DiffLines version={version} />
          </div>
          {storyVersions.map((entry) =>
            entry === version ? null : (
              <div key={entry.label} className="wf-diff wf-diff--unseen" aria-hidden="true">
                <DiffLines version={entry} />
              </div>
            ),
          )}
        </div>
      </div>
      <p className="wf-hint">Click a version to preview what changed</p>
    </div>
  );
}

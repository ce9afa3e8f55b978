// One agent's row on the settings page: how many active skills it reads, the
// ones it does not with why (folded), and the button that links the rest.
import { Fragment } from "react";
import type { ReactNode } from "react";
import type { AgentCatalogEntry } from "../shell/snapshot";
import { AgentMark } from "../status/AgentMark";
import type { AgentForAllSummary } from "./agentSummary";
import { Spinner, plural } from "./settingsParts";

export interface AgentRowProps {
  agent: AgentCatalogEntry;
  summary: AgentForAllSummary;
  /** The list of skills it does not read is unfolded. */
  open: boolean;
  enabling: boolean;
  onToggleOpen: () => void;
  onEnable: () => void;
  onSelectSkill: (skillId: string) => void;
}

export function AgentRow({ agent, summary, open, enabling, onToggleOpen, onEnable, onSelectSkill }: AgentRowProps) {
  const parts: ReactNode[] = [];
  if (summary.eligibleCount > 0) {
    const counts = `${summary.enabledCount} of ${summary.eligibleCount}`;
    parts.push(
      <span key="count">
        {summary.canEnableCount > 0 ? <em className="acct-warn-count">{counts}</em> : counts}{" "}
        {plural(summary.eligibleCount, "active skill", "active skills")}
      </span>,
    );
  } else if (summary.unlinked.length === 0) {
    parts.push(<span key="count">No active skills yet</span>);
  }
  if (summary.unlinked.length > 0) {
    parts.push(
      <button key="toggle" type="button" className="acct-link" aria-expanded={open} onClick={onToggleOpen}>
        {summary.unlinked.length} not linked {open ? "▴" : "▾"}
      </button>,
    );
  }
  const where = agent.reloadHint || agent.skillsDir;
  if (where) parts.push(<span key="where">{where}</span>);

  let action: ReactNode;
  if (agent.id === "cursor") action = <span className="acct-muted">Automatic</span>;
  else if (summary.canEnableCount > 0) {
    action = (
      <button type="button" className="ws-btn-primary ws-btn-sm" disabled={enabling} onClick={onEnable}>
        {enabling ? (
          <>
            <Spinner /> Enabling…
          </>
        ) : (
          `Enable ${summary.canEnableCount} ${plural(summary.canEnableCount, "skill", "skills")}`
        )}
      </button>
    );
  } else if (summary.eligibleCount > 0) action = <span className="acct-badge acct-badge--good">All enabled</span>;
  else action = <span className="acct-muted">Ready</span>;

  return (
    <div className="acct-agent">
      <div className="ws-pref-row">
        <div className="ws-pref-info">
          <strong className="acct-agent-name">
            <AgentMark agentId={agent.id} size={16} /> {agent.name}
          </strong>
          <span className="acct-detail">
            {parts.map((part, index) => (
              <Fragment key={index}>
                {index > 0 && <span className="acct-sep"> · </span>}
                {part}
              </Fragment>
            ))}
          </span>
        </div>
        <div className="acct-row-actions">{action}</div>
      </div>
      {open && summary.unlinked.length > 0 && (
        <ul className="acct-unlinked">
          {summary.unlinked.map((entry) => (
            <li key={entry.skillId}>
              <button type="button" className="acct-unlinked-skill" title={`Open ${entry.skillName}`} onClick={() => onSelectSkill(entry.skillId)}>
                <strong>{entry.skillName}</strong>
                <span>{entry.reason}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

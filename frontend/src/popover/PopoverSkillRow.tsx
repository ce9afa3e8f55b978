// One skill of the popover's list: a header that opens the row (with the
// activation switch beside it) and, while open, the agent tiles or the line
// that says why there are none, and the row's links.
import { useEffect, useMemo, useState } from "react";
import type { AgentCatalogEntry, LibrarySkill } from "../shell/snapshot";
import type { SkillSyncBadge, StatusProjection } from "../status/projection";
import { isAgentOn } from "../status/projection";
import { AgentMark } from "../status/AgentMark";
import { hasAgentMark } from "../status/agentMarks";
import { CheckCircleIcon, CloudIcon, DashedCircleIcon, ExternalLinkIcon, PopoverChevronIcon } from "../status/icons";
import { useFocusBackWhenEnabled } from "../shell/useFocusBackWhenEnabled";
import { agentStateLabel, agentTileModel, joinAgentNames, lockReason } from "./skillList";
import type { AgentTileState } from "./skillList";

export interface PopoverSkillCallbacks {
  onToggleAgent(skill: LibrarySkill, agent: AgentCatalogEntry, enabled: boolean): void;
  onToggleActive(skill: LibrarySkill, active: boolean): void;
  onOpenWeb(url: string): void;
  onOpenFolder(folder: string): void;
}

export interface PopoverSkillRowProps extends PopoverSkillCallbacks {
  skill: LibrarySkill;
  allSkills: readonly LibrarySkill[];
  /** The item's sync badge. */
  syncLabel: SkillSyncBadge | null;
  projected: StatusProjection;
  isExpanded: boolean;
  /** This skill's agent or activation change is being saved. */
  isSaving: boolean;
  accountBusy: boolean;
  /** The row's place in a list that draws only the rows in view. */
  rowIndex?: number;
  onToggleExpand(): void;
}

export function PopoverSkillRow(props: PopoverSkillRowProps) {
  const { skill, allSkills, syncLabel: badge, projected, isExpanded, isSaving, accountBusy } = props;
  const [hoveredAgent, setHoveredAgent] = useState<string | null>(null);
  const [focusedAgent, setFocusedAgent] = useState<string | null>(null);
  useEffect(() => {
    if (isExpanded) return;
    setHoveredAgent(null);
    setFocusedAgent(null);
  }, [isExpanded]);

  const fixed = projected.agentsFixed(skill);
  const model = useMemo(() => {
    const entries: AgentTileState[] = projected
      .switchAgents(skill)
      .map((agent) => ({ agent, availability: projected.availability(skill, agent, accountBusy) }));
    return agentTileModel({
      entries,
      offersSwitches: projected.offersAgentSwitches(skill),
      agentsFixed: fixed,
      isGroupSkill: projected.groupControl(skill) !== null,
      usingAgents: projected.agentsUsing(skill),
    });
  }, [projected, skill, accountBusy, fixed]);
  const rowState = projected.skillRowState(skill, badge, model.summary);
  const highlighted = hoveredAgent ?? focusedAgent;
  const activeSwitch = useFocusBackWhenEnabled(!(isSaving || accountBusy));
  const singleLine = model.switchable.length <= 4 && model.switchable.every((entry) => hasAgentMark(entry.agent.id));

  const rowClass = isExpanded ? "skill-row skill-row-expanded" : "skill-row";
  const nameClass = ["skill-name"];
  if (isExpanded) nameClass.push("skill-name-expanded");
  if (rowState.isInactive) nameClass.push("skill-name-inactive");

  return (
    <div className={rowClass} data-row-index={props.rowIndex}>
      <div className="skill-row-header-wrap">
        <button
          type="button"
          className={rowState.canToggleActive ? "skill-row-header skill-row-header-with-switch" : "skill-row-header"}
          aria-expanded={isExpanded}
          aria-label={rowState.summaryText ? `${skill.name}, ${rowState.summaryText}` : skill.name}
          onClick={props.onToggleExpand}
        >
          <span className="skill-indicator" title={rowState.indicatorTitle}>
            {badge ? (
              <span className={`sync-icon sync-tone-${rowState.indicatorTone ?? badge.tone}`}>
                <CloudIcon kind={badge.icon} size={13} />
              </span>
            ) : (
              <span className={rowState.isActive && model.hasActiveAgent ? "status-dot status-dot-on" : "status-dot"} />
            )}
          </span>
          <span className={nameClass.join(" ")}>{skill.name}</span>
          {rowState.summaryText && <span className="skill-summary">{rowState.summaryText}</span>}
          <PopoverChevronIcon expanded={isExpanded} />
        </button>
        {rowState.canToggleActive && (
          <button
            ref={activeSwitch}
            type="button"
            role="switch"
            aria-checked={rowState.isActive}
            aria-label={`${skill.name} active on this computer`}
            title={`${rowState.isActive ? "Deactivate" : "Activate"} ${skill.name} on this computer`}
            className={rowState.isActive ? "switch switch-mini switch-on" : "switch switch-mini"}
            disabled={isSaving || accountBusy}
            onClick={() => props.onToggleActive(skill, !rowState.isActive)}
          />
        )}
      </div>
      {isExpanded && (
        <div className="skill-row-body">
          {rowState.inactiveGroupMessage ? (
            <PassiveLine text={rowState.inactiveGroupMessage} />
          ) : rowState.canToggleActive && !rowState.isActive ? (
            <PassiveLine text="Inactive on this computer · files stay synced" />
          ) : (
            <>
              {model.switchable.length > 0 && (
                <>
                  <div
                    className={singleLine ? "agent-bar-single agent-tiles" : "agent-bar-wrapped agent-tiles agent-tiles-wrap"}
                  >
                    {model.switchable.map((entry) => (
                      <AgentTile
                        key={entry.agent.id}
                        skill={skill}
                        entry={entry}
                        enabled={!fixed && entry.availability.canChange && !isSaving}
                        highlighted={highlighted === entry.agent.id}
                        onToggle={props.onToggleAgent}
                        onHover={(agentId) => setHoveredAgent((current) => (agentId ?? (current === entry.agent.id ? null : current)))}
                        onFocus={(agentId) => setFocusedAgent((current) => (agentId ?? (current === entry.agent.id ? null : current)))}
                      />
                    ))}
                  </div>
                  <AgentReadout entries={model.switchable} highlighted={highlighted} />
                </>
              )}
              {model.passiveActive.length > 0 ? (
                <PassiveAgents agents={model.passiveActive} withTiles={model.switchable.length > 0} />
              ) : (
                model.switchable.length === 0 && model.lockedOff.length === 0 && <PassiveLine text="Not in use" />
              )}
              {model.lockedOff.map((entry) => {
                const reason = lockReason({
                  skill,
                  agent: entry.agent,
                  availability: entry.availability,
                  agentsFixed: fixed,
                  allSkills,
                });
                return (
                  reason && (
                    <p key={entry.agent.id} className="lock-reason">
                      {reason}
                    </p>
                  )
                );
              })}
            </>
          )}
          <div className="skill-card-footer">
            <span className="skill-card-status">
              {badge && <span className={`skill-sync-text sync-tone-${badge.tone}`}>{badge.title}</span>}
              {isSaving && <span className="spinner" role="status" aria-label="Saving" />}
            </span>
            <span className="skill-card-links">
              <button type="button" className="link-button" onClick={() => props.onOpenFolder(skill.folder ?? "")}>
                Show folder
              </button>
              <button
                type="button"
                className="link-button link-button-strong"
                onClick={() => props.onOpenWeb(projected.skillWebsiteUrl(skill))}
              >
                Corvane website
                <ExternalLinkIcon />
              </button>
            </span>
          </div>
        </div>
      )}
    </div>
  );
}

function PassiveLine({ text }: { text: string }) {
  return (
    <p className="passive-line">
      <DashedCircleIcon />
      <span>{text}</span>
    </p>
  );
}

function PassiveAgents({ agents, withTiles }: { agents: readonly AgentCatalogEntry[]; withTiles: boolean }) {
  const names = joinAgentNames(agents);
  const title = withTiles
    ? `${names} ${agents.length === 1 ? "reads" : "read"} your shared skills folder automatically.`
    : "Where this skill is set up to work on this computer.";
  const withMarks = agents.some((agent) => hasAgentMark(agent.id));
  return (
    <p className="passive-line" title={title}>
      {withMarks ? (
        <span className="passive-marks">
          {agents.map((agent) => (
            <AgentMark key={agent.id} agentId={agent.id} size={12} />
          ))}
        </span>
      ) : (
        <span className="sync-tone-good">
          <CheckCircleIcon size={11} />
        </span>
      )}
      <span>{withTiles ? `Also active in ${names}` : `Used by ${names}`}</span>
    </p>
  );
}

// The readout's line is kept while no agent is highlighted: the tiles above it stay where they are
// when the pointer rests on one (the popover, anchored at its foot, grew upward and slid the tile
// away from under the pointer), and the live region exists before its words change, which is what
// a screen reader announces.
function AgentReadout({ entries, highlighted }: { entries: readonly AgentTileState[]; highlighted: string | null }) {
  const entry = entries.find((candidate) => candidate.agent.id === highlighted);
  return (
    <div className="agent-readout-line" aria-live="polite">
      {entry && (
        <p className="agent-readout">
          {entry.agent.name} · {agentStateLabel(entry.availability.state)}
        </p>
      )}
    </div>
  );
}

interface AgentTileProps {
  skill: LibrarySkill;
  entry: AgentTileState;
  enabled: boolean;
  highlighted: boolean;
  onToggle(skill: LibrarySkill, agent: AgentCatalogEntry, enabled: boolean): void;
  /** The agent id on entry, null on leaving. */
  onHover(agentId: string | null): void;
  onFocus(agentId: string | null): void;
}

function AgentTile({ skill, entry, enabled, highlighted, onToggle, onHover, onFocus }: AgentTileProps) {
  const { agent, availability } = entry;
  const on = isAgentOn(availability);
  const state = agentStateLabel(availability.state);
  const ref = useFocusBackWhenEnabled(enabled);
  const classes = ["agent-tile", on ? "agent-tile-on" : "agent-tile-off"];
  if (highlighted) classes.push("agent-tile-highlighted");
  return (
    <button
      ref={ref}
      type="button"
      className={classes.join(" ")}
      disabled={!enabled}
      aria-pressed={on}
      aria-label={`${skill.name}, ${agent.name}: ${state}`}
      title={`${agent.name}: ${state}`}
      onClick={() => onToggle(skill, agent, !on)}
      onPointerEnter={() => onHover(agent.id)}
      onPointerLeave={() => onHover(null)}
      onFocus={() => onFocus(agent.id)}
      onBlur={() => onFocus(null)}
    >
      {hasAgentMark(agent.id) ? (
        <AgentMark agentId={agent.id} size={15} dimmed={!on} />
      ) : (
        <span className={on ? "agent-tile-text-on" : "agent-tile-text-off"}>{agent.name}</span>
      )}
      <span className={on ? "agent-dot agent-dot-on" : "agent-dot"} />
    </button>
  );
}

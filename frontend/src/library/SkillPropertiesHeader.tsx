// The head of SKILL.md in live mode: the skill's name and description as
// editable front-matter fields, its active switch, its agent chips, a
// folder-name collision callout, and the other front-matter fields on demand.
import { useLayoutEffect, useRef, useState } from "react";
import type { KeyboardEvent } from "react";
import type { AgentAvailability, AgentCatalogEntry, LibrarySkill } from "../shell/snapshot";
import type { StatusProjection } from "../status/projection";
import { AgentMark } from "../status/AgentMark";
import type { FolderNameCollision } from "../status/folderCollisions";
import { FolderCollisionActions } from "../status/FolderCollisionActions";
import { frontmatterValue } from "./frontmatter";
import type { FrontmatterEntry } from "./frontmatter";
import "./library.css";

export interface SkillPropertiesHeaderProps {
  skill: LibrarySkill;
  entries: readonly FrontmatterEntry[];
  readOnly: boolean;
  liveConnecting?: boolean;
  agents: readonly AgentCatalogEntry[];
  projection: StatusProjection | null;
  savingAgent: boolean;
  groupCollision: FolderNameCollision | null;
  onSwitchToGroupVersion?: (personalSkill: LibrarySkill, groupId: string, groupSkillId: string) => Promise<void> | void;
  onRenamePersonalSkill?: (personalSkill: LibrarySkill) => void;
  onUpdateField: (key: string, value: string) => void;
  onToggleActive: () => void;
  onToggleAgent: (agentId: string, on: boolean) => void;
}

/** What a front-matter value keeps of typed text: one line, no outer white space. */
const storedForm = (text: string) => text.replace(/\r?\n/g, " ").trim();

/**
 * The text a field shows: what the user typed while it still stands for the
 * stored value (so a space typed at the end survives until the next letter),
 * else the stored value itself.
 */
const shownValue = (typed: string | null, stored: string) =>
  typed !== null && storedForm(typed) === stored ? typed : stored;

export function SkillPropertiesHeader({
  skill,
  entries,
  readOnly,
  liveConnecting = false,
  agents,
  projection,
  savingAgent,
  groupCollision,
  onSwitchToGroupVersion,
  onRenamePersonalSkill,
  onUpdateField,
  onToggleActive,
  onToggleAgent,
}: SkillPropertiesHeaderProps) {
  const [metaOpen, setMetaOpen] = useState(false);
  const [typedName, setTypedName] = useState<string | null>(null);
  const [typedDescription, setTypedDescription] = useState<string | null>(null);
  const descriptionRef = useRef<HTMLTextAreaElement>(null);

  const name = frontmatterValue(entries, "name") ?? skill.name;
  const description = frontmatterValue(entries, "description") ?? skill.summary ?? "";
  const isStatic = readOnly && !liveConnecting;
  const shownName = shownValue(typedName, storedForm(name));
  const shownDescription = shownValue(typedDescription, storedForm(description));

  // The description area is as tall as its text.
  useLayoutEffect(() => {
    const area = descriptionRef.current;
    if (!area) return;
    const fit = () => {
      area.style.height = "auto";
      area.style.height = `${area.scrollHeight}px`;
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    let width = area.clientWidth;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      if (area.clientWidth === width) return;
      width = area.clientWidth;
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(fit);
    });
    observer.observe(area);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    };
  }, [shownDescription, isStatic]);

  const endDescriptionOnEnter = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.nativeEvent.isComposing) {
      event.preventDefault();
      event.currentTarget.blur();
    }
  };

  const active = skill.active !== false;
  const shownAgents = projection ? projection.switchAgents(skill) : agents.filter((agent) => agent.configured);
  const availabilityOf = (agent: AgentCatalogEntry): AgentAvailability | undefined =>
    projection ? projection.availability(skill, agent, savingAgent) : skill.agentAvailability?.[agent.id];
  const otherEntries = entries.filter((entry) => entry.key !== "name" && entry.key !== "description");
  const personal = groupCollision?.blockingPersonalSkill ?? null;

  return (
    <header className="ws-doc-header">
      {isStatic ? (
        <>
          <h1 className="ws-doc-title">
            {name}{" "}
            <span className="ws-doc-pill ws-doc-pill--muted" title={skill.statusDetail}>
              Read-only
            </span>
          </h1>
          {description && <p className="ws-doc-desc">{description}</p>}
        </>
      ) : (
        <>
          <input
            className="ws-doc-title-input"
            type="text"
            aria-label="Skill name"
            placeholder="skill-name"
            spellCheck={false}
            value={shownName}
            readOnly={readOnly}
            onChange={(event) => {
              if (readOnly) return;
              setTypedName(event.target.value);
              onUpdateField("name", event.target.value);
            }}
            onBlur={() => setTypedName(null)}
          />
          <textarea
            ref={descriptionRef}
            className="ws-doc-desc-input"
            rows={1}
            aria-label="Skill description"
            placeholder="Short description of when agents should use this skill…"
            value={shownDescription}
            readOnly={readOnly}
            onKeyDown={endDescriptionOnEnter}
            onChange={(event) => {
              if (readOnly) return;
              const text = event.target.value.replace(/\r\n|\r|\n/g, " ");
              setTypedDescription(text);
              onUpdateField("description", text);
            }}
            onBlur={() => setTypedDescription(null)}
          />
        </>
      )}

      <div className="ws-doc-controls">
        {skill.canToggleActive !== false && (
          <button
            type="button"
            className={active ? "ws-pill-btn ws-pill-btn--on" : "ws-pill-btn"}
            title={
              active
                ? "Active for your agents — click to turn off on this computer"
                : "Inactive on this computer — click to turn on"
            }
            disabled={savingAgent}
            onClick={onToggleActive}
          >
            <span className={active ? "ws-dot ws-dot--on" : "ws-dot"} aria-hidden="true" />
            {active ? "Active" : "Inactive"}
          </button>
        )}
        {shownAgents.length > 0 && (
          <div className="ws-agent-strip" role="group" aria-label="Agent availability">
            {shownAgents.map((agent) => {
              const availability = availabilityOf(agent);
              const on = availability ? availability.state === "on" : (skill.agents ?? []).includes(agent.id);
              const changeable = availability !== undefined && availability.canChange && active;
              return (
                <button
                  key={agent.id}
                  type="button"
                  className={on ? "ws-agent-chip ws-agent-chip--on" : "ws-agent-chip"}
                  aria-pressed={on}
                  title={availability?.detail || `${agent.name}: ${on ? "On" : "Off"}`}
                  disabled={!changeable || savingAgent}
                  onClick={() => onToggleAgent(agent.id, on)}
                >
                  <AgentMark agentId={agent.id} size={13} dimmed={!on} />
                  <span>{agent.name}</span>
                </button>
              );
            })}
          </div>
        )}
        {otherEntries.length > 0 && (
          <button
            type="button"
            className="ws-meta-toggle"
            aria-expanded={metaOpen}
            onClick={() => setMetaOpen((open) => !open)}
          >
            {metaOpen ? "Hide properties" : `${otherEntries.length} more`}
          </button>
        )}
      </div>

      {groupCollision && (
        <div className="ws-doc-callout ws-doc-callout--warn" role="status">
          <p>
            <strong>Not linked to your agents yet.</strong>{" "}
            {personal
              ? `Your personal skill “${personal.name}” uses the folder name “${groupCollision.installName}” here.`
              : groupCollision.reason}
          </p>
          {onSwitchToGroupVersion && onRenamePersonalSkill && (
            <FolderCollisionActions
              collision={groupCollision}
              disabled={savingAgent}
              onSwitchToGroupVersion={onSwitchToGroupVersion}
              onRenamePersonalSkill={onRenamePersonalSkill}
              showInlineError
            />
          )}
        </div>
      )}

      {metaOpen && otherEntries.length > 0 && (
        <dl className="ws-meta-table">
          {otherEntries.map((entry, index) => (
            <div key={`${entry.key}:${index}`} className="ws-meta-row">
              <dt>{entry.key}</dt>
              <dd>{entry.value === "" ? "—" : entry.value}</dd>
            </div>
          ))}
        </dl>
      )}
    </header>
  );
}

// The parts the folder and GitHub discovery lists share: the rail of skills to
// check (count, select all or clear, filter, one row a skill) and the footer
// with the run's status and the import button.
import type { ReactNode } from "react";
import type { FooterStatus, SelectButton } from "./importLists";
import { ReviewFileTree, listIndent } from "./ReviewReader";
import type { DiscoveryReader } from "./useDiscoveryReader";

export interface DiscoveryRailProps {
  /** The rail's name for assistive technology. */
  label: string;
  /** The list's name for assistive technology. */
  listLabel: string;
  total: number;
  select: SelectButton;
  onSelectPress(): void;
  filter: string;
  onFilterChange(filter: string): void;
  busy: boolean;
  /** Whether no skill passes the filter. */
  empty: boolean;
  /** The rows, one a visible skill. */
  children: ReactNode;
}

export function DiscoveryRail(props: DiscoveryRailProps) {
  const { total } = props;
  return (
    <nav className="il-rail" aria-label={props.label}>
      <div className="il-rail-head">
        <span className="il-rail-title">{total === 1 ? "1 skill" : `${total} skills`}</span>
        <button type="button" className="il-link-button" disabled={props.select.disabled} onClick={props.onSelectPress}>
          {props.select.label}
        </button>
      </div>
      {total > 6 && (
        <input
          className="il-filter"
          type="search"
          placeholder={`Filter ${total} skills…`}
          aria-label="Filter discovered skills"
          value={props.filter}
          disabled={props.busy}
          onChange={(event) => props.onFilterChange(event.target.value)}
        />
      )}
      {props.empty ? (
        <p className="il-empty">No matching skills.</p>
      ) : (
        <ul className="il-skills" aria-label={props.listLabel}>
          {props.children}
        </ul>
      )}
    </nav>
  );
}

export interface DiscoveryRowProps {
  name: string;
  current: boolean;
  checked: boolean;
  added: boolean;
  /** Drawn fainter (the folder list's unchecked skills). */
  dim: boolean;
  busy: boolean;
  /** A failed import or review: a dot that asks for attention. */
  attention: boolean;
  /** The list's own mark for a skill neither added nor needing attention; without one, the file count shows. */
  mark: ReactNode;
  fileCount: number;
  reader: DiscoveryReader<unknown>;
  onToggle(): void;
  onOpen(): void;
}

/** One skill of the rail: its checkbox, its name that opens it, a mark, and its files while it is open. */
export function DiscoveryRow(props: DiscoveryRowProps) {
  const { current, added, reader } = props;
  const files = current ? reader.document.files : [];
  let classes = current ? "il-skill il-skill--current" : "il-skill";
  if (props.dim) classes += " il-skill--dim";
  return (
    <li className={classes}>
      <div className="il-skill-row">
        <input type="checkbox" aria-label={`Select ${props.name}`} checked={added || props.checked} disabled={props.busy || added} onChange={props.onToggle} />
        <button type="button" className="il-skill-open" aria-current={current ? "true" : undefined} onClick={props.onOpen}>
          <span className="il-skill-name">{props.name}</span>
        </button>
        {added ? (
          <span className="il-tag il-tag--added">Added</span>
        ) : props.attention ? (
          <span className="il-dot il-dot--attention" title="Needs attention" />
        ) : props.mark ? (
          props.mark
        ) : props.fileCount > 1 && !current ? (
          <span className="il-tag">{props.fileCount}</span>
        ) : null}
      </div>
      {current && files.length > 1 && (
        <ReviewFileTree
          files={files}
          currentPath={reader.currentFile}
          collapsed={reader.collapsed}
          indent={listIndent}
          onToggleFolder={reader.toggleFolder}
          onOpenFile={reader.openFile}
        />
      )}
    </li>
  );
}

/** The mark of a skill that includes a runnable script. */
export const RunnableDot = () => <span className="il-dot il-dot--script" title="Includes a runnable script" />;

export interface DiscoveryFooterProps {
  status: FooterStatus;
  /** What the status line says while skills are selected. */
  selected: ReactNode;
  /** What follows the status line's text. */
  after?: ReactNode;
  /** The button before the import button. */
  secondary: ReactNode;
  confirmLabel: string;
  confirmDisabled: boolean;
  onConfirm(): void;
  /** What stands above the status line (prompts and consents). */
  children?: ReactNode;
}

export function DiscoveryFooter(props: DiscoveryFooterProps) {
  const { status } = props;
  const failed = status.kind === "error" || status.kind === "failed";
  return (
    <footer className="il-footer">
      {props.children}
      <div className="il-footer-row">
        <p className={failed ? "il-status il-status--error" : "il-status"} role={failed ? "alert" : undefined}>
          {status.kind === "selected" ? props.selected : status.text}
          {props.after}
        </p>
        <div className="il-footer-buttons">
          {props.secondary}
          <button type="button" className="ws-button ws-button--primary" disabled={props.confirmDisabled} onClick={props.onConfirm}>
            {props.confirmLabel}
          </button>
        </div>
      </div>
    </footer>
  );
}

// The parts the folder and GitHub discovery lists share: the rail of skills to
// check (count, select all or clear, filter, one row a skill), the open skill's
// document, and the footer with the run's status and the import button.
import type { ReactNode } from "react";
import type { ReadingWidth } from "../shell/preferences";
import type { FooterStatus, SelectButton } from "./importLists";
import { ReviewDocument, ReviewFileTree, listIndent } from "./ReviewReader";
import type { DiscoveryReader } from "./useDiscoveryReader";
import type { DiscoveryRun } from "./useDiscoveryRun";

interface DiscoveredSkill {
  name: string;
  fileCount: number;
}

export interface DiscoveryRailProps<S extends DiscoveredSkill> {
  /** The rail's name for assistive technology. */
  label: string;
  /** The list's name for assistive technology. */
  listLabel: string;
  skills: readonly S[];
  /** The skills that pass the filter, in list order. */
  visible: readonly S[];
  keyOf(skill: S): string;
  checked: readonly string[];
  onCheckedChange(keys: string[]): void;
  select: SelectButton;
  filter: string;
  onFilterChange(filter: string): void;
  run: DiscoveryRun;
  reader: DiscoveryReader<S>;
  /** The name a row shows; the skill's own by default. */
  nameOf?(skill: S): string;
  /** The list's own mark for a skill neither added nor needing attention; without one, the file count shows. */
  markOf(skill: S): ReactNode;
  /** Whether unchecked skills are drawn fainter. */
  dimUnchecked: boolean;
}

/** The rail of discovered skills: count, select all or clear, the filter and a row a skill that passes it. */
export function DiscoveryRail<S extends DiscoveredSkill>(props: DiscoveryRailProps<S>) {
  const { skills, visible, keyOf, reader, run } = props;
  const total = skills.length;
  const checked = new Set(props.checked);
  const toggle = (key: string) => {
    props.onCheckedChange(checked.has(key) ? props.checked.filter((entry) => entry !== key) : [...props.checked, key]);
  };
  return (
    <nav className="il-rail" aria-label={props.label}>
      <div className="il-rail-head">
        <span className="il-rail-title">{total === 1 ? "1 skill" : `${total} skills`}</span>
        <button type="button" className="il-link-button" disabled={props.select.disabled} onClick={() => props.onCheckedChange(props.select.press(props.checked))}>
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
          disabled={run.busy}
          onChange={(event) => props.onFilterChange(event.target.value)}
        />
      )}
      {visible.length === 0 ? (
        <p className="il-empty">No matching skills.</p>
      ) : (
        <ul className="il-skills" aria-label={props.listLabel}>
          {visible.map((skill) => {
            const key = keyOf(skill);
            const isChecked = checked.has(key);
            const isAdded = run.added.has(key);
            return (
              <DiscoveryRow
                key={key}
                name={props.nameOf?.(skill) ?? skill.name}
                current={key === reader.currentKey}
                checked={isChecked}
                added={isAdded}
                dim={props.dimUnchecked && !isChecked && !isAdded}
                busy={run.busy}
                attention={run.importErrors.has(key) || reader.reviewErrors.has(key)}
                mark={props.markOf(skill)}
                fileCount={skill.fileCount}
                reader={reader}
                onToggle={() => toggle(key)}
                onOpen={() => reader.open(key)}
              />
            );
          })}
        </ul>
      )}
    </nav>
  );
}

interface DiscoveryRowProps<S> {
  name: string;
  current: boolean;
  checked: boolean;
  added: boolean;
  dim: boolean;
  busy: boolean;
  attention: boolean;
  mark: ReactNode;
  fileCount: number;
  reader: DiscoveryReader<S>;
  onToggle(): void;
  onOpen(): void;
}

/** One skill of the rail: its checkbox, its name that opens it, a mark, and its files while it is open. */
function DiscoveryRow<S>(props: DiscoveryRowProps<S>) {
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

export interface DiscoveryDocumentProps<S> {
  reader: DiscoveryReader<S>;
  run: DiscoveryRun;
  /** The front matter's name, or this where the skill has none. */
  fallbackName: string;
  fallbackDescription: string;
  /** A name the user typed for the skill, shown in place of its own. */
  titleOverride?: string | null;
  readingWidth: ReadingWidth;
  fontSize: number;
  onOpenExternal(url: string): void;
  /** What stands under the document's head (the folder list's "Import as"). */
  children?: ReactNode;
}

/** The open skill's current file, read-only, with its import or review error. */
export function DiscoveryDocument<S>(props: DiscoveryDocumentProps<S>) {
  const { reader } = props;
  const { currentKey } = reader;
  const review = currentKey === null ? undefined : reader.reviews.get(currentKey);
  const alert = currentKey === null ? null : (props.run.importErrors.get(currentKey) ?? reader.reviewErrors.get(currentKey) ?? null);
  const meta = reader.document.meta(props.fallbackName, props.fallbackDescription);
  return (
    <ReviewDocument
      docKey={`${review?.reviewToken ?? currentKey}:${reader.currentFile}`}
      path={reader.currentFile}
      files={reader.document.files}
      body={reader.document.body}
      skillBody={reader.document.skillText !== undefined ? meta.body : null}
      title={props.titleOverride ?? meta.name}
      description={meta.description}
      runnable={reader.document.runnable}
      alert={alert}
      readingWidth={props.readingWidth}
      fontSize={props.fontSize}
      loadingLabel="Loading preview"
      onOpenFile={reader.openFile}
      onOpenExternal={props.onOpenExternal}
      imageAddress={reader.document.imageAddress}
    >
      {props.children}
    </ReviewDocument>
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

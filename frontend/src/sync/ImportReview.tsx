// One reviewed skill before it is imported: its files in a rail, the current
// file read-only, and a footer with the status and the caller's buttons. The
// add-skill page fills it for a single local folder, a single GitHub skill and
// a community skill, and supplies the confirm action.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { ReactNode } from "react";
import type { AgentCatalogEntry } from "../shell/snapshot";
import type { FileReadResult } from "../shell/libraryTypes";
import type { ReadingWidth } from "../shell/preferences";
import type { ReviewFile } from "../shell/syncTypes";
import { isRunnableScript, reviewedSkillMeta, sortReviewFiles } from "./importModel";
import type { LeftOutEntry } from "./importModel";
import { imageDataAddress, previewBody } from "./reviewPreview";
import { AgentRow, ReviewDocument, ReviewFileTree, SourcePill, reviewIndent, skillMdOf } from "./ReviewReader";
import { useReviewReads } from "./useReviewReads";
import { LeftOutNote } from "./LeftOutNote";

export type ImportSourceKind = "folder" | "github" | "community";

export interface ImportReviewProps {
  /** The review's identity (its token, or a community skill's inspection id); a new key starts afresh. */
  reviewKey: string;
  fallbackName?: string;
  fallbackDescription?: string;
  sourceKind: ImportSourceKind;
  sourceLabel: string;
  sourceTooltip?: string | null;
  sourceUrl?: string | null;
  files: readonly ReviewFile[];
  agents: readonly AgentCatalogEntry[];
  selectedAgents: readonly string[];
  hideAgents?: boolean;
  readingWidth: ReadingWidth;
  fontSize: number;
  busy: boolean;
  confirmLabel: string;
  confirmBusyLabel: string;
  confirmDisabled?: boolean;
  /** The back button's label; null hides it. */
  backLabel?: string | null;
  error?: string | null;
  installName?: string;
  onInstallNameChange?: (name: string) => void;
  showNameField?: boolean;
  nameLabel?: string;
  nameHint?: ReactNode;
  /** Entries of the source that the import leaves out, each with why; shown above the footer. */
  leftOut?: readonly LeftOutEntry[];
  /** Shown at the top of the footer (the destination's strips, for example). */
  footerTop?: ReactNode;
  /** Buttons before the confirm button (the destination picker, for example). */
  footerActions?: ReactNode;
  readFile(path: string): Promise<FileReadResult>;
  onToggleAgent(agentId: string): void;
  onOpenExternal(url: string): void;
  onBack(): void;
  onConfirm(): void;
}

/** The review screen; `reviewKey` is its identity, so each review starts with fresh reads and a fresh current file. */
export function ImportReview(props: ImportReviewProps) {
  return <ImportReviewBody key={props.reviewKey} {...props} />;
}

function ImportReviewBody(props: ImportReviewProps) {
  const {
    fallbackName = "",
    fallbackDescription = "",
    files,
    readFile,
    busy,
    backLabel = "Choose another",
    nameLabel = "Folder name",
  } = props;
  const sorted = useMemo(() => sortReviewFiles(files), [files]);
  const [current, setCurrent] = useState(() => sorted[0]?.path ?? "SKILL.md");
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const reads = useReviewReads();
  const skillMd = skillMdOf(sorted);
  const { ensure, readOnce } = reads;

  useEffect(() => {
    const paths = [...new Set([skillMd, current].filter((path): path is string => path !== null))];
    ensure(paths.map((path) => ({ key: path, read: () => readFile(path) })));
  }, [skillMd, current, ensure, readFile]);

  const skillText = skillMd !== null ? reads.reads.get(skillMd)?.text : undefined;
  const meta = reviewedSkillMeta(skillText ?? null, fallbackName, fallbackDescription);
  const currentRead = reads.reads.get(current);
  const body = previewBody({
    path: current,
    loading: reads.reading.has(current) || (!currentRead && !reads.errors.has(current)),
    read: currentRead,
    error: reads.errors.get(current),
  });
  const file = sorted.find((entry) => entry.path === current);
  const runnable = isRunnableScript(current, file?.executable === true || currentRead?.executable === true);
  const scripts = sorted.filter((entry) => isRunnableScript(entry.path, entry.executable === true)).length;

  const imageAddress = useCallback(
    async (path: string) => imageDataAddress(path, await readOnce(path, () => readFile(path)).catch(() => undefined)),
    [readOnce, readFile],
  );
  const toggleFolder = useCallback(
    (path: string) =>
      setCollapsed((previous) => {
        const next = new Set(previous);
        if (!next.delete(path)) next.add(path);
        return next;
      }),
    [],
  );
  const showName = props.showNameField === true && props.installName !== undefined && props.onInstallNameChange !== undefined;

  return (
    <section className="il-view il-view--review">
      <div className="il-body">
        {sorted.length > 1 && (
          <nav className="il-rail" aria-label="Skill files">
            <div className="il-rail-head">
              <span className="il-rail-title">Files</span>
              <span className="il-rail-count">{sorted.length}</span>
              {scripts > 0 && (
                <span className="il-rail-scripts" title="This skill includes runnable scripts to review">
                  {scripts === 1 ? "1 script" : `${scripts} scripts`}
                </span>
              )}
            </div>
            <ReviewFileTree
              files={sorted}
              currentPath={current}
              collapsed={collapsed}
              indent={reviewIndent}
              label="Files in this skill"
              onToggleFolder={toggleFolder}
              onOpenFile={setCurrent}
            />
          </nav>
        )}
        <div className="il-main">
          {props.sourceLabel.trim() !== "" && (
            <div className="il-source-row">
              <SourcePill
                kind={props.sourceKind}
                label={props.sourceLabel}
                tooltip={props.sourceTooltip}
                address={props.sourceUrl}
                onOpenExternal={props.onOpenExternal}
              />
            </div>
          )}
          <ReviewDocument
            docKey={`${props.reviewKey}:${current}`}
            path={current}
            files={sorted}
            body={body}
            skillBody={skillText !== undefined ? meta.body : null}
            title={meta.name || "skill"}
            description={meta.description}
            runnable={runnable}
            alert={null}
            readingWidth={props.readingWidth}
            fontSize={props.fontSize}
            loadingLabel={`Loading ${current}`}
            onOpenFile={setCurrent}
            onOpenExternal={props.onOpenExternal}
            imageAddress={imageAddress}
          >
            {showName && (
              <label className="il-field">
                <span className="il-field-label">{nameLabel}</span>
                <input
                  className="il-input"
                  value={props.installName}
                  disabled={busy}
                  onChange={(event) => props.onInstallNameChange?.(event.target.value)}
                />
                {props.nameHint && <span className="il-field-hint">{props.nameHint}</span>}
              </label>
            )}
          </ReviewDocument>
          {!props.hideAgents && (
            <AgentRow
              agents={props.agents}
              selected={props.selectedAgents}
              disabled={busy}
              label="Enable for"
              ariaLabel="Enable skill for agents"
              withTitles
              onToggle={props.onToggleAgent}
            />
          )}
        </div>
      </div>
      <footer className="il-footer">
        <LeftOutNote entries={props.leftOut} />
        {props.footerTop}
        <div className="il-footer-row">
          {props.error ? (
            <p className="il-status il-status--error" role="alert">
              {props.error}
            </p>
          ) : (
            <p className="il-status">Nothing written yet</p>
          )}
          <div className="il-footer-buttons">
            {backLabel !== null && (
              <button type="button" className="ws-button" disabled={busy} onClick={props.onBack}>
                {backLabel}
              </button>
            )}
            {props.footerActions}
            <button
              type="button"
              className="ws-button ws-button--primary"
              disabled={busy || props.confirmDisabled === true}
              onClick={props.onConfirm}
            >
              {busy ? props.confirmBusyLabel : props.confirmLabel}
            </button>
          </div>
        </div>
      </footer>
    </section>
  );
}

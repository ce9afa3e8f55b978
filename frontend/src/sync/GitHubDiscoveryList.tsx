// The skills found in a GitHub repository: a rail of skills to check, the open
// skill's files read-only, and one run that imports the checked skills into
// the personal library, one after another, with visible progress.
import { useCallback, useMemo, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { AgentCatalogEntry } from "../shell/snapshot";
import type { ReadingWidth } from "../shell/preferences";
import type { GitHubDiscovery } from "../shell/syncTypes";
import { importAgentDiff, isRunnableScript, repositoryLabel } from "./importModel";
import {
  filterDiscovered,
  githubConfirmLabel,
  githubFooterStatus,
  githubSelectButton,
  githubSourceAddress,
  githubSourceTooltip,
  runGitHubImport,
} from "./importLists";
import type { ImportProgress } from "./importLists";
import { nowSeconds } from "./importModel";
import { AgentRow, ReviewDocument, ReviewFileTree, SourcePill, listIndent } from "./ReviewReader";
import { useDiscoveryReader } from "./useDiscoveryReader";

type GitHubSkill = GitHubDiscovery["skills"][number];

export interface GitHubDiscoveryListProps {
  discovery: GitHubDiscovery;
  filter: string;
  onFilterChange(filter: string): void;
  checkedFolders: readonly string[];
  onCheckedFoldersChange(folders: string[]): void;
  /** The agents that can be chosen (the import's offered agents). */
  agents: readonly AgentCatalogEntry[];
  selectedAgents: readonly string[];
  readingWidth: ReadingWidth;
  fontSize: number;
  bridge: Bridge;
  onToggleAgent(agentId: string): void;
  /** The post-import agent step: the new skill's id and the agents its review applied. */
  onApplyAgents(skillId: string, appliedAgents: string[]): Promise<void>;
  onOpenExternal(url: string): void;
  onBack(): void;
  /** The imported skills: the first id and how many. */
  onImported(firstId: string, count: number): void;
}

/** The GitHub list; repository, commit and folder are its identity, so a new discovery starts afresh. */
export function GitHubDiscoveryList(props: GitHubDiscoveryListProps) {
  const { repository, commit, folder } = props.discovery;
  return <GitHubList key={`${repository}:${commit}:${folder}`} {...props} />;
}

const keyOf = (skill: GitHubSkill) => skill.folder;

function GitHubList(props: GitHubDiscoveryListProps) {
  const { discovery, bridge, filter, checkedFolders, agents, selectedAgents } = props;
  const skills = discovery.skills;
  const visible = useMemo(() => filterDiscovered(skills, filter), [skills, filter]);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const [added, setAdded] = useState<ReadonlySet<string>>(new Set());
  const [importErrors, setImportErrors] = useState<ReadonlyMap<string, string>>(new Map());

  const offered = useMemo(() => agents.map((agent) => agent.id), [agents]);
  const engineAgents = useMemo(() => importAgentDiff(selectedAgents, offered, []).rpcAgents, [selectedAgents, offered]);
  const reviewRequest = useCallback(
    (skill: GitHubSkill) =>
      bridge.reviewImportGitHub({
        repository: discovery.repository,
        gitRef: discovery.ref,
        ...(skill.folder !== "" ? { folder: skill.folder } : {}),
        expectedCommit: discovery.commit,
        agents: engineAgents,
      }),
    [bridge, discovery, engineAgents],
  );
  const readFile = useCallback((token: string, path: string) => bridge.readReviewFile(token, path), [bridge]);
  const reader = useDiscoveryReader({ skills, visible, keyOf, fetchReview: reviewRequest, readFile });
  const { current, currentKey } = reader;

  const checked = useMemo(() => new Set(checkedFolders), [checkedFolders]);
  const targets = skills.filter((skill) => checked.has(skill.folder) && !added.has(skill.folder));
  const openTarget = current !== null && !added.has(current.folder) ? current : null;
  const runTargets = targets.length > 0 ? targets : openTarget ? [openTarget] : [];
  const select = githubSelectButton(visible.map(keyOf), added, checkedFolders, busy);
  const status = githubFooterStatus(busy, progress, importErrors.size, checkedFolders.filter((key) => !added.has(key)).length);

  const toggle = (key: string) => {
    const next = checked.has(key) ? checkedFolders.filter((entry) => entry !== key) : [...checkedFolders, key];
    props.onCheckedFoldersChange(next);
  };

  const runImport = async () => {
    if (busy || runTargets.length === 0) return;
    setBusy(true);
    setImportErrors(new Map());
    const chosen = [...runTargets];
    const byKey = new Map(chosen.map((skill) => [skill.folder, skill]));
    try {
      const outcome = await runGitHubImport(
        chosen.map((skill) => ({ key: skill.folder, name: skill.name })),
        {
          nowSeconds: () => nowSeconds(),
          progress: setProgress,
          storedReview: (key) => reader.reviews.get(key),
          fetchReview: (key) => reviewRequest(byKey.get(key)!),
          storeReview: (key, review) => reader.storeReview(key, review),
          apply: (request) => bridge.applyOperation(request),
          applyAgents: (id, applied) => props.onApplyAgents(id, applied),
          added: (key) => setAdded((set) => new Set(set).add(key)),
          failed: (key, text) => setImportErrors((map) => new Map(map).set(key, text)),
        },
      );
      if (outcome.added.length > 0) {
        const done = new Set(outcome.added);
        props.onCheckedFoldersChange(checkedFolders.filter((key) => !done.has(key)));
      }
      if (outcome.failed.length > 0) reader.open(outcome.failed[0], { keepFile: true });
      else if (outcome.ids.length > 0) props.onImported(outcome.ids[0], outcome.ids.length);
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  const review = currentKey === null ? undefined : reader.reviews.get(currentKey);
  const alert = currentKey === null ? null : (importErrors.get(currentKey) ?? reader.reviewErrors.get(currentKey) ?? null);
  const label = repositoryLabel(discovery.repository, discovery.ref);
  const skillFolder = current?.folder ?? "";
  const meta = reader.document.meta(current?.name || "skill", "");

  return (
    <section className="il-view il-view--list">
      <div className="il-body">
        <nav className="il-rail" aria-label="Discovered GitHub skills">
          <div className="il-rail-head">
            <span className="il-rail-title">{skills.length === 1 ? "1 skill" : `${skills.length} skills`}</span>
            <button type="button" className="il-link-button" disabled={select.disabled} onClick={() => props.onCheckedFoldersChange(select.press(checkedFolders))}>
              {select.label}
            </button>
          </div>
          {skills.length > 6 && (
            <input
              className="il-filter"
              type="search"
              placeholder={`Filter ${skills.length} skills…`}
              aria-label="Filter discovered skills"
              value={filter}
              disabled={busy}
              onChange={(event) => props.onFilterChange(event.target.value)}
            />
          )}
          {visible.length === 0 ? (
            <p className="il-empty">No matching skills.</p>
          ) : (
            <ul className="il-skills" aria-label="Skills in repository">
              {visible.map((skill) => {
                const key = skill.folder;
                const isAdded = added.has(key);
                const isCurrent = key === currentKey;
                const stored = reader.reviews.get(key);
                const attention = importErrors.has(key) || reader.reviewErrors.has(key);
                const runnable = (stored?.files ?? []).some((file) => isRunnableScript(file.path, file.executable === true));
                const files = isCurrent ? reader.document.files : [];
                return (
                  <li key={key} className={isCurrent ? "il-skill il-skill--current" : "il-skill"}>
                    <div className="il-skill-row">
                      <input
                        type="checkbox"
                        aria-label={`Select ${skill.name}`}
                        checked={isAdded || checked.has(key)}
                        disabled={busy || isAdded}
                        onChange={() => toggle(key)}
                      />
                      <button type="button" className="il-skill-open" aria-current={isCurrent ? "true" : undefined} onClick={() => reader.open(key)}>
                        <span className="il-skill-name">{skill.name}</span>
                      </button>
                      {isAdded ? (
                        <span className="il-tag il-tag--added">Added</span>
                      ) : attention ? (
                        <span className="il-dot il-dot--attention" title="Needs attention" />
                      ) : runnable ? (
                        <span className="il-dot il-dot--script" title="Includes a runnable script" />
                      ) : skill.fileCount > 1 && !isCurrent ? (
                        <span className="il-tag">{skill.fileCount}</span>
                      ) : null}
                    </div>
                    {isCurrent && files.length > 1 && (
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
              })}
            </ul>
          )}
        </nav>
        <div className="il-main">
          <div className="il-source-row">
            <SourcePill
              kind="github"
              label={label}
              tooltip={githubSourceTooltip(label, skillFolder, discovery.commit)}
              address={githubSourceAddress(discovery.repository, discovery.ref, skillFolder)}
              onOpenExternal={props.onOpenExternal}
            />
          </div>
          {current && (
            <ReviewDocument
              docKey={`${review?.reviewToken ?? currentKey}:${reader.currentFile}`}
              path={reader.currentFile}
              files={reader.document.files}
              body={reader.document.body}
              skillBody={reader.document.skillText !== undefined ? meta.body : null}
              title={meta.name}
              description={meta.description}
              runnable={reader.document.runnable}
              alert={alert}
              readingWidth={props.readingWidth}
              fontSize={props.fontSize}
              loadingLabel="Loading preview"
              onOpenFile={reader.openFile}
              onOpenExternal={props.onOpenExternal}
              imageAddress={reader.document.imageAddress}
            />
          )}
          <AgentRow
            agents={agents}
            selected={selectedAgents}
            disabled={busy}
            label={targets.length > 1 ? "Enable all for" : "Enable for"}
            ariaLabel="Enable for agents"
            withTitles
            onToggle={props.onToggleAgent}
          />
        </div>
      </div>
      <footer className="il-footer">
        <div className="il-footer-row">
          <p className={status.kind === "failed" ? "il-status il-status--error" : "il-status"} role={status.kind === "failed" ? "alert" : undefined}>
            {status.kind === "selected" ? (
              <>
                {status.text}{" "}
                <button type="button" className="il-link-button" disabled={busy} onClick={() => props.onCheckedFoldersChange([])}>
                  Clear
                </button>{" "}
                · Nothing written to disk yet
              </>
            ) : (
              status.text
            )}
          </p>
          <div className="il-footer-buttons">
            <button type="button" className="ws-button" disabled={busy} onClick={props.onBack}>
              Change URL
            </button>
            <button type="button" className="ws-button ws-button--primary" disabled={busy || runTargets.length === 0} onClick={() => void runImport()}>
              {githubConfirmLabel(busy, targets, openTarget)}
            </button>
          </div>
        </div>
      </footer>
    </section>
  );
}

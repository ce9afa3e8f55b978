// The skills found in a GitHub repository: a rail of skills to check, the open
// skill's files read-only, and one run that imports the checked skills into
// the personal library, one after another, with visible progress.
import { useCallback, useMemo } from "react";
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
import { nowSeconds } from "./importModel";
import { AgentRow, SourcePill } from "./ReviewReader";
import { DiscoveryDocument, DiscoveryFooter, DiscoveryRail, RunnableDot } from "./DiscoveryListParts";
import { useDiscoveryReader } from "./useDiscoveryReader";
import { settleRun, useDiscoveryRun } from "./useDiscoveryRun";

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
  const importRun = useDiscoveryRun();
  const { busy, progress, added, importErrors } = importRun;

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
  const { current } = reader;

  const checked = useMemo(() => new Set(checkedFolders), [checkedFolders]);
  const targets = skills.filter((skill) => checked.has(skill.folder) && !added.has(skill.folder));
  const openTarget = current !== null && !added.has(current.folder) ? current : null;
  const runTargets = targets.length > 0 ? targets : openTarget ? [openTarget] : [];
  const select = githubSelectButton(visible.map(keyOf), added, checkedFolders, busy);
  const status = githubFooterStatus(busy, progress, importErrors.size, checkedFolders.filter((key) => !added.has(key)).length);

  const runImport = async () => {
    if (busy || runTargets.length === 0) return;
    const chosen = [...runTargets];
    const byKey = new Map(chosen.map((skill) => [skill.folder, skill]));
    await importRun.run(async () => {
      const outcome = await runGitHubImport(
        chosen.map((skill) => ({ key: skill.folder, name: skill.name })),
        {
          ...importRun.report,
          nowSeconds: () => nowSeconds(),
          storedReview: (key) => reader.reviews.get(key),
          fetchReview: (key) => reviewRequest(byKey.get(key)!),
          storeReview: (key, review) => reader.storeReview(key, review),
          apply: (request) => bridge.applyOperation(request),
          applyAgents: (id, applied) => props.onApplyAgents(id, applied),
        },
      );
      settleRun(outcome, checkedFolders, props.onCheckedFoldersChange, reader.open, props.onImported);
    });
  };

  const label = repositoryLabel(discovery.repository, discovery.ref);
  const skillFolder = current?.folder ?? "";

  return (
    <section className="il-view il-view--list">
      <div className="il-body">
        <DiscoveryRail
          label="Discovered GitHub skills"
          listLabel="Skills in repository"
          skills={skills}
          visible={visible}
          keyOf={keyOf}
          checked={checkedFolders}
          onCheckedChange={props.onCheckedFoldersChange}
          select={select}
          filter={filter}
          onFilterChange={props.onFilterChange}
          run={importRun}
          reader={reader}
          markOf={(skill) => {
            const stored = reader.reviews.get(skill.folder);
            const runnable = (stored?.files ?? []).some((file) => isRunnableScript(file.path, file.executable === true));
            return runnable ? <RunnableDot /> : null;
          }}
          dimUnchecked={false}
        />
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
            <DiscoveryDocument
              reader={reader}
              run={importRun}
              fallbackName={current.name || "skill"}
              fallbackDescription=""
              readingWidth={props.readingWidth}
              fontSize={props.fontSize}
              onOpenExternal={props.onOpenExternal}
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
      <DiscoveryFooter
        status={status}
        selected={
          <>
            {status.text}{" "}
            <button type="button" className="il-link-button" disabled={busy} onClick={() => props.onCheckedFoldersChange([])}>
              Clear
            </button>{" "}
            · Nothing written to disk yet
          </>
        }
        secondary={
          <button type="button" className="ws-button" disabled={busy} onClick={props.onBack}>
            Change URL
          </button>
        }
        confirmLabel={githubConfirmLabel(busy, targets, openTarget)}
        confirmDisabled={busy || runTargets.length === 0}
        onConfirm={() => void runImport()}
      />
    </section>
  );
}

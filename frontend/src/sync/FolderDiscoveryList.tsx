// The skills found in local folders: a rail of skills to check, the open
// skill's files read-only, and one run that imports the checked skills into
// the personal library, an existing group or a new group, under the rules on
// name collisions, public groups and possible secrets.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { AgentCatalogEntry, FollowedGroup, LibrarySkill } from "../shell/snapshot";
import type { ReadingWidth } from "../shell/preferences";
import type { DiscoveredLocalSkill, LocalDiscovery } from "../shell/syncTypes";
import {
  describeDestination,
  importAgentDiff,
  leftOutOf,
  nowSeconds,
  resolveDestination,
  sameDestinationTarget,
  slugifyName,
  takenNames,
} from "./importModel";
import type { ImportDestination, ImportGrantState } from "./importModel";
import {
  consentHolds,
  defaultCheckedPaths,
  filterDiscovered,
  folderFooterStatus,
  folderImportBlocked,
  folderNameChecks,
  folderSelectButton,
  gatherFindings,
  importNameOf,
  overrideOf,
  pendingPublicReviews,
  runFolderImport,
} from "./importLists";
import { DestinationPicker } from "./DestinationPicker";
import { GrantPrompt } from "./GrantPrompt";
import { SensitiveConsent } from "./SensitiveConsent";
import { AgentRow } from "./ReviewReader";
import { LeftOutNote } from "./LeftOutNote";
import { DiscoveryDocument, DiscoveryFooter, DiscoveryRail, RunnableDot } from "./DiscoveryListParts";
import { useDiscoveryReader } from "./useDiscoveryReader";
import { settleRun, useDiscoveryRun } from "./useDiscoveryRun";

export interface FolderDiscoveryListProps extends ImportGrantState {
  discovery: LocalDiscovery;
  filter: string;
  onFilterChange(filter: string): void;
  checkedPaths: readonly string[];
  onCheckedPathsChange(paths: string[]): void;
  /** Skill path to the name the user typed for it. */
  renameOverrides: Readonly<Record<string, string>>;
  onRenameOverridesChange(overrides: Record<string, string>): void;
  destination: ImportDestination;
  onDestinationChange(destination: ImportDestination): void;
  personalSkills: readonly LibrarySkill[];
  /** The groups the user may add skills to. */
  editableGroups: readonly FollowedGroup[];
  agents: readonly AgentCatalogEntry[];
  selectedAgents: readonly string[];
  readingWidth: ReadingWidth;
  fontSize: number;
  bridge: Bridge;
  onToggleAgent(agentId: string): void;
  onApplyAgents(skillId: string, appliedAgents: string[]): Promise<void>;
  onOpenExternal(url: string): void;
  onBack?(): void;
  /** The imported skills: the first id, how many, and the group they went into (none for the library). */
  onImported(firstId: string, count: number, groupId: string | null): void;
}

/** The folder list; the discovered roots are its identity, so a new discovery starts afresh. */
export function FolderDiscoveryList(props: FolderDiscoveryListProps) {
  return <FolderList key={props.discovery.roots.join("|")} {...props} />;
}

const keyOf = (skill: DiscoveredLocalSkill) => skill.path;

function FolderList(props: FolderDiscoveryListProps) {
  const { discovery, bridge, filter, checkedPaths, renameOverrides, destination, editableGroups, agents, selectedAgents } = props;
  const skills = discovery.skills;
  const visible = useMemo(() => filterDiscovered(skills, filter), [skills, filter]);
  const importRun = useDiscoveryRun();
  const { busy, progress, added, importErrors } = importRun;
  const [footerError, setFooterError] = useState<string | null>(null);
  const [accepted, setAccepted] = useState<ReadonlySet<string>>(new Set());

  const offered = useMemo(() => agents.map((agent) => agent.id), [agents]);
  const engineAgents = useMemo(() => importAgentDiff(selectedAgents, offered, []).rpcAgents, [selectedAgents, offered]);
  const fetchOnOpening = useCallback(
    (skill: DiscoveredLocalSkill) => bridge.reviewImportFolder({ path: skill.path, name: skill.name, agents: engineAgents, allowExisting: true }),
    [bridge, engineAgents],
  );
  const readFile = useCallback((token: string, path: string) => bridge.readReviewFile(token, path), [bridge]);
  const reader = useDiscoveryReader({ skills, visible, keyOf, fetchReview: fetchOnOpening, readFile });
  const { current } = reader;

  const taken = useMemo(() => takenNames(destination, props.personalSkills, editableGroups), [destination, props.personalSkills, editableGroups]);
  const names = useMemo(
    () => folderNameChecks(skills, renameOverrides, taken, checkedPaths, added, slugifyName),
    [skills, renameOverrides, taken, checkedPaths, added],
  );
  const checked = useMemo(() => new Set(checkedPaths), [checkedPaths]);
  const targets = skills.filter((skill) => checked.has(skill.path) && !added.has(skill.path));
  const summary = describeDestination({
    destination,
    editableGroups,
    signedIn: props.signedIn,
    hasGroupEditGrant: props.hasGroupEditGrant,
    hasGroupManageGrant: props.hasGroupManageGrant,
    count: targets.length,
    mode: "import",
    singleName: targets.length === 1 ? targets[0].name : null,
  });
  const pending = summary.isPublic ? pendingPublicReviews(targets.map(keyOf), reader.reviews, reader.reviewedByOpening, nowSeconds()) : [];
  const pendingSet = new Set(pending);
  const gathered = gatherFindings(
    targets.map((skill) => ({ path: skill.path, name: importNameOf(skill, renameOverrides) })),
    reader.reviews,
  );
  const consent = consentHolds(gathered.tokens, accepted);
  const footerInput = {
    busy,
    progress,
    footerError,
    failedCount: importErrors.size,
    targetCount: targets.length,
    collidingTargets: targets.filter((skill) => names.colliding.has(skill.path)).length,
    duplicateCount: names.duplicates.size,
    pendingReviews: pending.length,
    findingCount: gathered.findings.length,
    consent,
    summary,
  };
  const status = folderFooterStatus(footerInput);
  const blocked = folderImportBlocked(footerInput);
  const select = folderSelectButton(visible.map(keyOf), added, names.colliding, checkedPaths, busy);

  // On opening, and on a change to another kind of destination or another group, the checked
  // list starts again from every skill that can go there; a group the run itself created keeps it.
  const shownDestination = useRef<ImportDestination | null>(null);
  const keepChecks = useRef(false);
  useEffect(() => {
    const previous = shownDestination.current;
    shownDestination.current = destination;
    if (previous !== null && sameDestinationTarget(previous, destination)) return;
    if (keepChecks.current) {
      keepChecks.current = false;
      return;
    }
    props.onCheckedPathsChange(defaultCheckedPaths(skills, added, names.colliding));
    setAccepted(new Set());
    // Only the destination starts this; the collisions are already those of the new destination.
  }, [destination]);

  const rename = (skill: DiscoveredLocalSkill, text: string) => {
    props.onRenameOverridesChange({ ...renameOverrides, [skill.path]: text });
    const slug = text.trim() === "" ? skill.slug : slugifyName(text.trim());
    if (slug !== "" && !taken.has(slug) && !checked.has(skill.path)) props.onCheckedPathsChange([...checkedPaths, skill.path]);
  };

  const setConsent = (value: boolean) => {
    setAccepted((current) => {
      const next = new Set(current);
      for (const token of gathered.tokens) {
        if (value) next.add(token);
        else next.delete(token);
      }
      return next;
    });
  };

  const runImport = async () => {
    if (blocked) return;
    setFooterError(null);
    const chosen = targets.map((skill) => ({ key: skill.path, name: importNameOf(skill, renameOverrides) }));
    const agentsNow = engineAgents;
    const acceptedNow = accepted;
    const openedNow = reader.reviewedByOpening;
    const reviewsNow = new Map(reader.reviews);
    await importRun.run(async () => {
      const outcome = await runFolderImport(
        {
          targets: chosen,
          group: summary.isGroup
            ? {
                creating: destination.kind === "new-group" ? destination.name.trim() : null,
                resolve: () =>
                  resolveDestination(destination, editableGroups, (request) => bridge.createGroup(request), (next) => {
                    keepChecks.current = true;
                    props.onDestinationChange(next);
                  }),
              }
            : null,
        },
        {
          ...importRun.report,
          nowSeconds: () => nowSeconds(),
          storedReview: (key) => reviewsNow.get(key),
          fetchReview: (key, name) => bridge.reviewImportFolder({ path: key, name, agents: agentsNow, allowExisting: true }),
          storeReview: (key, review) => {
            if (review === null) reviewsNow.delete(key);
            else reviewsNow.set(key, review);
            reader.storeReview(key, review);
          },
          reviewedByOpening: (key) => openedNow.has(key),
          accepted: (token) => acceptedNow.has(token),
          apply: (request) => bridge.applyOperation(request),
          createGroupSkill: (request) => bridge.createGroupSkill(request),
          applyAgents: (id, applied) => props.onApplyAgents(id, applied),
        },
      );
      if (outcome.footerError !== null) setFooterError(outcome.footerError);
      settleRun(outcome, checkedPaths, props.onCheckedPathsChange, reader.open, (firstId, count) =>
        props.onImported(firstId, count, outcome.groupId),
      );
    });
  };

  const currentOverride = current ? overrideOf(renameOverrides, current.path) : null;
  const currentCollides = current !== null && names.colliding.has(current.path);
  const showImportAs = current !== null && (currentCollides || (current.slug !== "" && taken.has(current.slug)));
  const reviewNext = () => {
    if (pending.length > 0) reader.open(pending[0]);
  };

  return (
    <section className="il-view il-view--list">
      <div className="il-body">
        <DiscoveryRail
          label="Discovered local skills"
          listLabel="Skills in folder"
          skills={skills}
          visible={visible}
          keyOf={keyOf}
          checked={checkedPaths}
          onCheckedChange={props.onCheckedPathsChange}
          select={select}
          filter={filter}
          onFilterChange={props.onFilterChange}
          run={importRun}
          reader={reader}
          nameOf={(skill) => overrideOf(renameOverrides, skill.path) ?? skill.name}
          markOf={(skill) =>
            names.colliding.has(skill.path) ? (
              <span className="il-tag il-tag--warn" title="Already exists in the chosen destination">
                Exists
              </span>
            ) : pendingSet.has(skill.path) ? (
              <span className="il-tag" title="Open to review before adding to a public group">
                Review
              </span>
            ) : skill.hasScripts ? (
              <RunnableDot />
            ) : null
          }
          dimUnchecked
        />
        <div className="il-main">
          {current && (
            <DiscoveryDocument
              reader={reader}
              run={importRun}
              fallbackName={current.name || "skill"}
              fallbackDescription={current.description ?? ""}
              titleOverride={currentOverride}
              readingWidth={props.readingWidth}
              fontSize={props.fontSize}
              onOpenExternal={props.onOpenExternal}
            >
              {showImportAs && (
                <div className="il-import-as">
                  <label className="il-field">
                    <span className="il-field-label">Import as</span>
                    <input
                      className="il-input"
                      value={renameOverrides[current.path] ?? ""}
                      placeholder={current.slug}
                      disabled={busy}
                      onChange={(event) => rename(current, event.target.value)}
                    />
                  </label>
                  {currentCollides && (
                    <p className="il-collision" role="note">
                      <code>{names.slugs.get(current.path)}</code> already exists in {summary.targetName}. Rename to import alongside it, or
                      leave unchecked.
                    </p>
                  )}
                </div>
              )}
              <LeftOutNote entries={leftOutOf(reader.reviews.get(current.path))} />
            </DiscoveryDocument>
          )}
          {destination.kind === "personal" && (
            <AgentRow
              agents={agents}
              selected={selectedAgents}
              disabled={busy}
              label={targets.length > 1 ? "Enable all for" : "Enable for"}
              ariaLabel="Enable for agents"
              withTitles={false}
              onToggle={props.onToggleAgent}
            />
          )}
        </div>
      </div>
      <DiscoveryFooter
        status={status}
        selected={<>{status.text} · Nothing written yet</>}
        after={
          status.kind === "review" && (
            <>
              {" "}
              <button type="button" className="il-link-button" onClick={reviewNext}>
                Review next →
              </button>
            </>
          )
        }
        secondary={
          <DestinationPicker
            destination={destination}
            onChange={props.onDestinationChange}
            editableGroups={editableGroups}
            suggestedGroupName={discovery.suggestedGroupName}
            signedIn={props.signedIn}
            canManageGroups={props.canManageGroups}
            disabled={busy}
            align="right"
            direction="up"
          />
        }
        confirmLabel={busy ? summary.ctaBusyLabel : summary.ctaLabel}
        confirmDisabled={blocked}
        onConfirm={() => void runImport()}
      >
        <GrantPrompt
          destination={destination}
          editableGroups={editableGroups}
          signedIn={props.signedIn}
          hasGroupEditGrant={props.hasGroupEditGrant}
          hasGroupManageGrant={props.hasGroupManageGrant}
          waiting={props.upgradingGrant}
          onRequestGrant={props.onRequestGrant}
          onCancel={props.onCancelGrantUpgrade}
          count={targets.length}
          mode="import"
          disabled={busy}
        />
        <SensitiveConsent findings={gathered.findings} consent={consent} onConsentChange={setConsent} required={summary.isGroup} disabled={busy} />
      </DiscoveryFooter>
    </section>
  );
}

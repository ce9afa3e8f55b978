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
  nowSeconds,
  resolveDestination,
  sameDestinationTarget,
  slugifyName,
  takenNames,
} from "./importModel";
import type { ImportDestination, ImportGrant } from "./importModel";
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
import type { ImportProgress } from "./importLists";
import { DestinationPicker } from "./DestinationPicker";
import { GrantPrompt } from "./GrantPrompt";
import { SensitiveConsent } from "./SensitiveConsent";
import { AgentRow, ReviewDocument, ReviewFileTree, listIndent } from "./ReviewReader";
import { useDiscoveryReader } from "./useDiscoveryReader";

export interface FolderDiscoveryListProps {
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
  signedIn: boolean;
  canManageGroups: boolean;
  hasGroupEditGrant: boolean;
  hasGroupManageGrant: boolean;
  upgradingGrant: boolean;
  onRequestGrant(grant: ImportGrant): void;
  onCancelGrantUpgrade(): void;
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
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const [added, setAdded] = useState<ReadonlySet<string>>(new Set());
  const [importErrors, setImportErrors] = useState<ReadonlyMap<string, string>>(new Map());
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
  const { current, currentKey } = reader;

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

  const toggle = (key: string) => {
    props.onCheckedPathsChange(checked.has(key) ? checkedPaths.filter((entry) => entry !== key) : [...checkedPaths, key]);
  };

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
    setBusy(true);
    setImportErrors(new Map());
    setFooterError(null);
    const chosen = targets.map((skill) => ({ key: skill.path, name: importNameOf(skill, renameOverrides) }));
    const agentsNow = engineAgents;
    const acceptedNow = accepted;
    const openedNow = reader.reviewedByOpening;
    const reviewsNow = new Map(reader.reviews);
    try {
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
          nowSeconds: () => nowSeconds(),
          progress: setProgress,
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
          added: (key) => setAdded((set) => new Set(set).add(key)),
          failed: (key, text) => setImportErrors((map) => new Map(map).set(key, text)),
        },
      );
      if (outcome.footerError !== null) setFooterError(outcome.footerError);
      if (outcome.added.length > 0) {
        const done = new Set(outcome.added);
        props.onCheckedPathsChange(checkedPaths.filter((key) => !done.has(key)));
      }
      if (outcome.failed.length > 0) reader.open(outcome.failed[0], { keepFile: true });
      else if (outcome.ids.length > 0) props.onImported(outcome.ids[0], outcome.ids.length, outcome.groupId);
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  const review = currentKey === null ? undefined : reader.reviews.get(currentKey);
  const alert = currentKey === null ? null : (importErrors.get(currentKey) ?? reader.reviewErrors.get(currentKey) ?? null);
  const currentOverride = current ? overrideOf(renameOverrides, current.path) : null;
  const meta = reader.document.meta(current?.name || "skill", current?.description ?? "");
  const currentCollides = current !== null && names.colliding.has(current.path);
  const showImportAs = current !== null && (currentCollides || (current.slug !== "" && taken.has(current.slug)));
  const reviewNext = () => {
    if (pending.length > 0) reader.open(pending[0]);
  };

  return (
    <section className="il-view il-view--list">
      <div className="il-body">
        <nav className="il-rail" aria-label="Discovered local skills">
          <div className="il-rail-head">
            <span className="il-rail-title">{skills.length === 1 ? "1 skill" : `${skills.length} skills`}</span>
            <button type="button" className="il-link-button" disabled={select.disabled} onClick={() => props.onCheckedPathsChange(select.press(checkedPaths))}>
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
            <ul className="il-skills" aria-label="Skills in folder">
              {visible.map((skill) => {
                const key = skill.path;
                const isAdded = added.has(key);
                const isChecked = checked.has(key);
                const isCurrent = key === currentKey;
                const rowName = overrideOf(renameOverrides, key) ?? skill.name;
                const attention = importErrors.has(key) || reader.reviewErrors.has(key);
                const files = isCurrent ? reader.document.files : [];
                let classes = isCurrent ? "il-skill il-skill--current" : "il-skill";
                if (!isChecked && !isAdded) classes += " il-skill--dim";
                return (
                  <li key={key} className={classes}>
                    <div className="il-skill-row">
                      <input
                        type="checkbox"
                        aria-label={`Select ${rowName}`}
                        checked={isAdded || isChecked}
                        disabled={busy || isAdded}
                        onChange={() => toggle(key)}
                      />
                      <button type="button" className="il-skill-open" aria-current={isCurrent ? "true" : undefined} onClick={() => reader.open(key)}>
                        <span className="il-skill-name">{rowName}</span>
                      </button>
                      {isAdded ? (
                        <span className="il-tag il-tag--added">Added</span>
                      ) : attention ? (
                        <span className="il-dot il-dot--attention" title="Needs attention" />
                      ) : names.colliding.has(key) ? (
                        <span className="il-tag il-tag--warn" title="Already exists in the chosen destination">
                          Exists
                        </span>
                      ) : pendingSet.has(key) ? (
                        <span className="il-tag" title="Open to review before adding to a public group">
                          Review
                        </span>
                      ) : skill.hasScripts ? (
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
          {current && (
            <ReviewDocument
              docKey={`${review?.reviewToken ?? currentKey}:${reader.currentFile}`}
              path={reader.currentFile}
              files={reader.document.files}
              body={reader.document.body}
              skillBody={reader.document.skillText !== undefined ? meta.body : null}
              title={currentOverride ?? meta.name}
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
            </ReviewDocument>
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
      <footer className="il-footer">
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
        <div className="il-footer-row">
          <p className={status.kind === "error" || status.kind === "failed" ? "il-status il-status--error" : "il-status"} role={status.kind === "error" || status.kind === "failed" ? "alert" : undefined}>
            {status.kind === "selected" ? (
              <>
                {status.text} · Nothing written yet
              </>
            ) : (
              status.text
            )}
            {status.kind === "review" && (
              <>
                {" "}
                <button type="button" className="il-link-button" onClick={reviewNext}>
                  Review next →
                </button>
              </>
            )}
          </p>
          <div className="il-footer-buttons">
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
            <button type="button" className="ws-button ws-button--primary" disabled={blocked} onClick={() => void runImport()}>
              {busy ? summary.ctaBusyLabel : summary.ctaLabel}
            </button>
          </div>
        </div>
      </footer>
    </section>
  );
}

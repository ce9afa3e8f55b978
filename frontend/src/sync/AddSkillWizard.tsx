// "Add a skill": the workspace page where the user writes a new skill or
// brings skills in from a folder, GitHub or the community catalogue. Every
// import is reviewed in full before anything is written.
import { useEffect, useLayoutEffect, useRef } from "react";
import type { ReactNode } from "react";
import { AgentMark } from "../status/AgentMark";
import { parseRepositoryUrl } from "../shell/repository";
import { typeHeldInto } from "../shell/heldTyping";
import type { AgentCatalogEntry } from "../shell/snapshot";
import {
  destinationBlocked,
  describeDestination,
  inspectionProgressText,
  personalDestination,
  repositoryLabel,
  reviewFindings,
  leftOutOf,
  slugifyName,
  takenNames,
} from "./importModel";
import type { ImportMode } from "./importModel";
import { DestinationPicker } from "./DestinationPicker";
import { FolderNameLine } from "./FolderNameLine";
import { GrantPrompt } from "./GrantPrompt";
import { SensitiveConsent } from "./SensitiveConsent";
import { ImportReview } from "./ImportReview";
import type { ImportReviewProps } from "./ImportReview";
import { githubSourceTooltip } from "./importLists";
import { FolderDiscoveryList } from "./FolderDiscoveryList";
import { GitHubDiscoveryList } from "./GitHubDiscoveryList";
import { useAddSkillFlows } from "./useAddSkillFlows";
import type { AddSkillFlows, AddSkillWizardProps } from "./useAddSkillFlows";
import type { AddSkillTab } from "./useAddSkillForm";
import "./addSkill.css";

export type { AddSkillWizardProps, AddSkillStep, IncomingFolderDrop, SkillDeepLink } from "./useAddSkillFlows";

const tabs: { id: AddSkillTab; label: string }[] = [
  { id: "create", label: "Create" },
  { id: "github", label: "GitHub" },
  { id: "community", label: "Community" },
];

const lastSegment = (text: string | null | undefined) =>
  (text ?? "")
    .split("/")
    .filter((segment) => segment.trim() !== "")
    .pop() ?? "";

/** The address of a repository folder on GitHub: ".../tree/{ref}/{folder}" when there is a folder. */
export function repositoryFolderAddress(repository: string, ref: string | null | undefined, folder: string | null | undefined): string {
  const base = repository.trim().replace(/\.git$/i, "").replace(/\/+$/, "");
  return folder ? `${base}/tree/${ref || "main"}/${folder}` : base;
}

function AgentToggleRow(props: {
  offered: readonly AgentCatalogEntry[];
  selected: readonly string[];
  disabled: boolean;
  onToggle(agentId: string): void;
}) {
  return (
    <div className="ws-add-agents" role="group" aria-label="Enable skill for agents">
      <span className="ws-add-agents-label">Enable for</span>
      {props.offered.map((agent) => {
        const on = props.selected.includes(agent.id);
        return (
          <button
            key={agent.id}
            type="button"
            className={on ? "ws-agent-toggle ws-agent-toggle--on" : "ws-agent-toggle"}
            aria-pressed={on}
            disabled={props.disabled}
            onClick={() => props.onToggle(agent.id)}
          >
            <AgentMark agentId={agent.id} size={14} dimmed={!on} />
            {agent.name}
          </button>
        );
      })}
    </div>
  );
}

const Alert = ({ children }: { children: ReactNode }) => (
  <div className="ws-add-error" role="alert">
    {children}
  </div>
);

/** The grant prompt for the page's one skill going to the chosen destination. */
function OneSkillGrantPrompt({ props, flows, mode, disabled }: ScreenProps & { mode: ImportMode; disabled: boolean }) {
  return (
    <GrantPrompt
      destination={flows.form.destination}
      editableGroups={flows.editableGroups}
      signedIn={props.signedIn}
      hasGroupEditGrant={props.hasGroupEditGrant}
      hasGroupManageGrant={props.hasGroupManageGrant}
      waiting={props.upgradingGrant}
      onRequestGrant={props.onRequestGrant}
      onCancel={props.onCancelGrantUpgrade}
      count={1}
      mode={mode}
      disabled={disabled}
    />
  );
}

function LoadingSkeleton({ label }: { label: string }) {
  return (
    <section className="ws-add-skill ws-add-skill--loading" aria-busy="true">
      <p className="ws-add-loading" role="status">
        {label}
      </p>
      <div className="ws-skeleton" />
    </section>
  );
}

export function AddSkillWizard(props: AddSkillWizardProps) {
  const flows = useAddSkillFlows(props);
  const step = props.step ?? "entry";
  const { form } = flows;

  // Which screen shows: the first that applies.
  if (step === "discover" && form.folderDiscovered && !form.githubDiscovered) return <FolderListScreen props={props} flows={flows} />;
  if (step === "review" && form.folderSingleReview && !form.githubReview && !form.hostedInspect) {
    return <SingleReviewScreen key="folder" source="folder" props={props} flows={flows} />;
  }
  if (step === "discover" && form.tab === "github" && form.githubDiscovered) return <GitHubListScreen props={props} flows={flows} />;
  if (step === "review" && form.tab === "github" && form.githubReview) {
    return <SingleReviewScreen key="github" source="github" props={props} flows={flows} />;
  }
  if (step === "review" && form.tab === "community" && form.hostedInspect) {
    return <SingleReviewScreen key="community" source="community" props={props} flows={flows} />;
  }
  if (flows.busy.inspectingFolders) return <LoadingSkeleton label="Inspecting folder…" />;
  if (flows.linkLoading) return <LoadingSkeleton label="Loading skill preview…" />;
  return <EntryScreen props={props} flows={flows} />;
}

interface ScreenProps {
  props: AddSkillWizardProps;
  flows: AddSkillFlows;
}

// ---------------------------------------------------------------------------
// Entry

function EntryScreen({ props, flows }: ScreenProps) {
  const { form } = flows;
  const step = props.step ?? "entry";
  const firstField = useRef<HTMLInputElement>(null);
  const onEntry = step === "entry";
  // Focused as the page is put in, before it is painted: keys typed right after it opened
  // (Ctrl+N, then the name) reach the field rather than the page behind it.
  // What was typed while the page itself was still loading goes into the field too.
  useLayoutEffect(() => {
    if (!onEntry) return;
    firstField.current?.focus();
    typeHeldInto(firstField.current);
  }, [onEntry, form.tab]);
  const showingCommunity = onEntry && form.tab === "community";
  const { loadCatalogue } = flows;
  useEffect(() => {
    if (showingCommunity) void loadCatalogue();
  }, [showingCommunity, loadCatalogue]);

  return (
    <section className="ws-add-skill">
      <header className="ws-add-header">
        <h1>Add a skill</h1>
        <p>Write a new skill, drop a folder anywhere, or bring one in from GitHub or the community.</p>
      </header>
      <div className="ws-add-tabs" role="tablist" aria-label="Skill source">
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            id={`ws-add-tab-${tab.id}`}
            aria-selected={form.tab === tab.id}
            aria-controls="ws-add-panel"
            className={form.tab === tab.id ? "ws-add-tab ws-add-tab--on" : "ws-add-tab"}
            onClick={() => flows.openTab(tab.id)}
          >
            {tab.label}
          </button>
        ))}
      </div>
      <div id="ws-add-panel" role="tabpanel" aria-labelledby={`ws-add-tab-${form.tab}`} className="ws-add-panel">
        {form.tab === "create" && <CreateTab props={props} flows={flows} firstField={firstField} />}
        {form.tab === "github" && <GitHubTab props={props} flows={flows} firstField={firstField} />}
        {form.tab === "community" && <CommunityTab props={props} flows={flows} firstField={firstField} />}
      </div>
      <div className="ws-add-folder-strip">
        <span>
          <strong>Have a folder already?</strong> Drop it anywhere in this window.
        </span>
        <button type="button" className="ws-button" disabled={flows.pageBusy} onClick={() => void flows.chooseFolder()}>
          Choose folder…
        </button>
      </div>
      {flows.folderError && (
        <Alert>
          {flows.folderError}
          {flows.folderEmpty && form.tab !== "create" && (
            <button
              type="button"
              className="ws-link-button"
              onClick={() => {
                flows.setFolderError(null);
                flows.setFolderEmpty(false);
                flows.openTab("create");
              }}
            >
              Create a new skill instead →
            </button>
          )}
        </Alert>
      )}
    </section>
  );
}

interface TabProps extends ScreenProps {
  firstField: React.RefObject<HTMLInputElement | null>;
}

/** Where one skill goes and what the account may do there, as the destination's summary reads it. */
function destinationOf(props: AddSkillWizardProps, flows: AddSkillFlows) {
  return {
    destination: flows.form.destination,
    editableGroups: flows.editableGroups,
    signedIn: props.signedIn,
    hasGroupEditGrant: props.hasGroupEditGrant,
    hasGroupManageGrant: props.hasGroupManageGrant,
    count: 1,
  };
}

function CreateTab({ props, flows, firstField }: TabProps) {
  const { form } = flows;
  const busy = flows.pageBusy;
  const summary = describeDestination({ ...destinationOf(props, flows), mode: "create" });
  const slug = slugifyName(form.name);
  const collides = slug !== "" && flows.taken.has(slug);
  const disabled = busy || form.name.trim() === "" || slug === "" || collides || destinationBlocked(summary);
  return (
    <form
      className="ws-add-form"
      onSubmit={(event) => {
        event.preventDefault();
        if (!disabled) void flows.create();
      }}
    >
      <label className="ws-add-field">
        <span>Name</span>
        <input
          ref={firstField}
          className="ws-field-input"
          type="text"
          placeholder="review-pr"
          value={form.name}
          disabled={busy}
          onChange={(event) => {
            flows.update({ name: event.target.value });
            flows.setCreateError(null);
          }}
        />
      </label>
      {collides ? (
        <p className="ws-add-hint">
          <code>{slug}</code> already exists in {summary.targetName}. Choose a different name.
        </p>
      ) : (
        <FolderNameLine name={form.name} className="ws-add-hint" />
      )}
      <label className="ws-add-field">
        <span>Description</span>
        <textarea
          className="ws-field-textarea"
          placeholder="When should agents reach for this skill?"
          value={form.description}
          disabled={busy}
          onChange={(event) => flows.update({ description: event.target.value })}
        />
      </label>
      {flows.offered.length > 0 && !summary.isGroup && (
        <AgentToggleRow offered={flows.offered} selected={flows.selectedAgents} disabled={busy} onToggle={flows.toggleAgent} />
      )}
      {flows.createError && <Alert>{flows.createError}</Alert>}
      <OneSkillGrantPrompt props={props} flows={flows} mode="create" disabled={busy} />
      <div className="ws-add-footer">
        <DestinationPicker
          destination={form.destination}
          onChange={flows.setDestination}
          editableGroups={flows.editableGroups}
          suggestedGroupName={form.name.trim()}
          signedIn={props.signedIn}
          canManageGroups={props.canManageGroups}
          disabled={busy}
          align="left"
          direction="down"
        />
        <span className="ws-add-footer-space" />
        <button type="button" className="ws-button" disabled={busy} onClick={props.onCancel}>
          Cancel
        </button>
        <button type="submit" className="ws-button ws-button--primary" disabled={disabled}>
          {flows.busy.creating ? summary.ctaBusyLabel : summary.ctaLabel}
        </button>
      </div>
    </form>
  );
}

function GitHubTab({ props, flows, firstField }: TabProps) {
  const { form } = flows;
  const busy = flows.pageBusy;
  const parsed = parseRepositoryUrl(form.repo);
  // A branch and at least one path segment after it: the link names the folder too.
  const fromLink = parsed !== undefined && parsed.fallbackRef !== undefined && parsed.rest.length >= 2;
  const showFolder = !fromLink || form.folder !== "";
  // An edit of either field clears the error the last preview left.
  const edit = (change: { repo: string } | { folder: string }) => {
    flows.update(change);
    flows.setGithubError(null);
  };
  return (
    <form
      className="ws-add-form"
      onSubmit={(event) => {
        event.preventDefault();
        void flows.previewGitHub();
      }}
    >
      <GitHubField
        label="GitHub repository or link"
        inputRef={firstField}
        placeholder="owner/repo or https://github.com/owner/repo/tree/main/skills/review-pr"
        value={form.repo}
        disabled={busy}
        onChange={(repo) => edit({ repo })}
      />
      {fromLink && parsed && <p className="ws-add-hint">Using {parsed.slug} and the branch and path from this link.</p>}
      {showFolder && (
        <GitHubField
          label="Folder (optional)"
          placeholder="skills/review-pr"
          value={form.folder}
          disabled={busy}
          onChange={(folder) => edit({ folder })}
        />
      )}
      {flows.githubError && <Alert>{flows.githubError}</Alert>}
      <div className="ws-add-footer">
        <span className="ws-add-footer-hint">You will read the full skill before anything is saved.</span>
        <span className="ws-add-footer-space" />
        <button type="button" className="ws-button" disabled={busy} onClick={props.onCancel}>
          Cancel
        </button>
        <button type="submit" className="ws-button ws-button--primary" disabled={busy || form.repo.trim() === ""}>
          {flows.busy.loadingGithub ? "Loading preview…" : "Preview skill"}
        </button>
      </div>
    </form>
  );
}

function GitHubField(props: {
  label: string;
  inputRef?: TabProps["firstField"];
  placeholder: string;
  value: string;
  disabled: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <label className="ws-add-field">
      <span>{props.label}</span>
      <input
        ref={props.inputRef}
        className="ws-field-input"
        type="text"
        placeholder={props.placeholder}
        value={props.value}
        disabled={props.disabled}
        spellCheck={false}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </label>
  );
}

function CommunityTab({ flows, firstField }: TabProps) {
  const { form } = flows;
  const query = form.communityQuery.trim().toLowerCase();
  const items =
    query === ""
      ? form.communityItems
      : form.communityItems.filter((item) =>
          [item.title, item.summary, item.publisher?.displayName].some((text) => (text ?? "").toLowerCase().includes(query)),
        );
  let body: ReactNode;
  if (flows.communityLoading) body = <div className="ws-skeleton" role="status" aria-label="Loading community skills" />;
  else if (flows.communityError) body = <Alert>{flows.communityError}</Alert>;
  else if (items.length === 0) body = <p className="ws-add-empty">No matching community skills found.</p>;
  else {
    body = (
      <ul className="ws-community-list">
        {items.map((item) => (
          <li key={item.releaseId}>
            <button
              type="button"
              className="ws-community-item"
              disabled={flows.pageBusy}
              onClick={() => void flows.inspectCommunityItem(item)}
            >
              <span className="ws-community-text">
                <strong>{item.title}</strong>
                {item.summary && <span>{item.summary}</span>}
                {item.publisher?.displayName && <span className="ws-community-by">By {item.publisher.displayName}</span>}
              </span>
              <span className="ws-community-action">{flows.inspectingReleaseId === item.releaseId ? "Loading…" : "Preview →"}</span>
            </button>
          </li>
        ))}
      </ul>
    );
  }
  return (
    <div className="ws-add-form">
      <input
        ref={firstField}
        className="ws-field-input"
        type="search"
        placeholder="Search community skills by name, topic, or contributor…"
        aria-label="Search community skills"
        value={form.communityQuery}
        onChange={(event) => flows.update({ communityQuery: event.target.value })}
      />
      {body}
    </div>
  );
}

// ---------------------------------------------------------------------------
// Single reviews

type ReviewSource = "folder" | "github" | "community";

/** What a single review takes from its source; the agents and the reading settings are the page's. */
type SourceReview = Omit<
  ImportReviewProps,
  "agents" | "selectedAgents" | "readingWidth" | "fontSize" | "onToggleAgent" | "onOpenExternal"
>;

/** The review of one skill from a folder, GitHub or the community catalogue, before it is added. */
function SingleReviewScreen({ source, props, flows }: ScreenProps & { source: ReviewSource }) {
  return (
    <ImportReview
      {...sourceReviews[source](props, flows)}
      agents={flows.offered}
      selectedAgents={flows.selectedAgents}
      readingWidth={props.readingWidth}
      fontSize={props.fontSize}
      onToggleAgent={flows.toggleAgent}
      onOpenExternal={props.onOpenExternal}
    />
  );
}

/** GitHub and community skills go into the personal library. */
const libraryConfirm = { confirmLabel: "Add to library", confirmBusyLabel: "Adding…" };

function folderReview(props: AddSkillWizardProps, flows: AddSkillFlows): SourceReview {
  const { form } = flows;
  const single = form.folderSingleReview!;
  const review = single.review;
  const busy = flows.busy.importingFolder;
  const reviewSlug = typeof review.slug === "string" ? review.slug : "";
  const typed = flows.importAs.trim();
  const effectiveSlug = typed !== "" ? slugifyName(typed) : reviewSlug;
  const collidesNow = effectiveSlug !== "" && flows.taken.has(effectiveSlug);
  const displaySlug = slugifyName(single.displayName) || reviewSlug;
  const showName = collidesNow || (displaySlug !== "" && flows.taken.has(displaySlug));
  const summary = describeDestination({ ...destinationOf(props, flows), mode: "import", singleName: typed || single.displayName });
  const findings = reviewFindings(review);
  const consent = flows.acceptedToken === review.reviewToken;
  const confirmDisabled =
    effectiveSlug === "" || collidesNow || (summary.isGroup && findings.length > 0 && !consent) || destinationBlocked(summary);
  return {
    reviewKey: review.reviewToken,
    fallbackName: single.displayName,
    fallbackDescription: single.description,
    sourceKind: "folder",
    sourceLabel: "",
    files: review.files ?? [],
    leftOut: leftOutOf(review),
    hideAgents: summary.isGroup,
    busy,
    confirmLabel: summary.ctaLabel,
    confirmBusyLabel: summary.ctaBusyLabel,
    confirmDisabled,
    backLabel: null,
    error: flows.folderError,
    installName: flows.importAs,
    onInstallNameChange: flows.setImportAs,
    showNameField: showName,
    nameLabel: "Import as",
    nameHint: collidesNow ? (
      <>
        <code>{effectiveSlug}</code> already exists in {summary.targetName}. Choose a different name to import alongside it.
      </>
    ) : undefined,
    footerTop: (
      <>
        <SensitiveConsent
          findings={findings}
          consent={consent}
          onConsentChange={(given) => flows.setAcceptedToken(given ? review.reviewToken : null)}
          required={summary.isGroup}
          disabled={busy}
        />
        <OneSkillGrantPrompt props={props} flows={flows} mode="import" disabled={busy} />
      </>
    ),
    footerActions: (
      <DestinationPicker
        destination={form.destination}
        onChange={flows.setDestination}
        editableGroups={flows.editableGroups}
        suggestedGroupName={form.folderDiscovered?.suggestedGroupName || single.displayName}
        signedIn={props.signedIn}
        canManageGroups={props.canManageGroups}
        disabled={busy}
        align="right"
        direction="up"
      />
    ),
    readFile: (path) => props.bridge.readReviewFile(review.reviewToken, path),
    onBack: props.onStepBack,
    onConfirm: () => void flows.confirmFolderImport(),
  };
}

function githubReview(props: AddSkillWizardProps, flows: AddSkillFlows): SourceReview {
  const review = flows.form.githubReview!;
  const repository = typeof review.repository === "string" ? review.repository : "";
  const folder = typeof review.folder === "string" ? review.folder : "";
  const ref = typeof review.ref === "string" ? review.ref : "";
  const commit = typeof review.commit === "string" ? review.commit : "";
  const label = repositoryLabel(repository, ref);
  // A GitHub skill always goes to the personal library: a name taken there gets the same field as
  // a folder's, else the commit could only fail on the name.
  const taken = takenNames(personalDestination, props.personalSkills, []);
  const reviewSlug = typeof review.slug === "string" ? review.slug : "";
  const typed = flows.githubImportAs.trim();
  const effectiveSlug = typed !== "" ? slugifyName(typed) : reviewSlug;
  const collidesNow = effectiveSlug !== "" && (taken.has(effectiveSlug) || (typed === "" && review.nameTaken === true));
  const ownTaken = reviewSlug !== "" && (taken.has(reviewSlug) || review.nameTaken === true);
  return {
    ...libraryConfirm,
    reviewKey: review.reviewToken,
    fallbackName: lastSegment(folder) || lastSegment(repository) || "skill",
    sourceKind: "github",
    sourceLabel: label,
    sourceTooltip: githubSourceTooltip(label, folder, commit),
    sourceUrl: repositoryFolderAddress(repository, ref, folder),
    files: review.files ?? [],
    busy: flows.busy.importingGithub,
    confirmDisabled: collidesNow || (typed !== "" && effectiveSlug === ""),
    backLabel: "Choose another",
    error: flows.githubError,
    installName: flows.githubImportAs,
    onInstallNameChange: flows.setGithubImportAs,
    showNameField: ownTaken,
    nameLabel: "Import as",
    nameHint: collidesNow ? (
      <>
        <code>{effectiveSlug}</code> already exists in Personal library. Choose a different name to import alongside it.
      </>
    ) : undefined,
    readFile: (path) => props.bridge.readReviewFile(review.reviewToken, path),
    onBack: () => {
      flows.setGithubError(null);
      props.onStepBack();
    },
    onConfirm: () => void flows.confirmGitHubImport(),
  };
}

function communityReview(props: AddSkillWizardProps, flows: AddSkillFlows): SourceReview {
  const { form } = flows;
  const inspection = form.hostedInspect!;
  const release = inspection.release;
  const publisher = release?.publisher?.displayName;
  const label = publisher ? `By ${publisher}` : "Community skill";
  const publicationId = release?.publicationId || inspection.publicationId;
  const address = publicationId ? `${props.websiteBaseUrl.replace(/\/+$/, "")}/skills/${publicationId}` : null;
  return {
    ...libraryConfirm,
    reviewKey: inspection.inspectionId,
    fallbackName: release?.title || form.hostedName,
    fallbackDescription: release?.summary || "",
    sourceKind: "community",
    sourceLabel: label,
    sourceTooltip: address ?? label,
    sourceUrl: address,
    files: inspection.files ?? [{ path: "SKILL.md", size: 0 }],
    busy: flows.busy.importingCommunity,
    confirmDisabled: inspection.complete !== true || form.hostedName.trim() === "",
    footerTop:
      inspection.complete !== true ? (
        <p className="ws-add-inspect-progress" role="status">
          {inspectionProgressText(inspection)}
        </p>
      ) : undefined,
    backLabel: "All community skills",
    error: flows.communityError,
    installName: form.hostedName,
    onInstallNameChange: (hostedName) => flows.update({ hostedName }),
    showNameField: flows.showHostedName,
    readFile: (path) => props.bridge.readPublicInspectFile(inspection.inspectionId, path),
    onBack: () => {
      flows.setCommunityError(null);
      flows.setShowHostedName(false);
      props.onStepBack();
    },
    onConfirm: () => void flows.confirmCommunityImport(),
  };
}

const sourceReviews: Record<ReviewSource, (props: AddSkillWizardProps, flows: AddSkillFlows) => SourceReview> = {
  folder: folderReview,
  github: githubReview,
  community: communityReview,
};

// ---------------------------------------------------------------------------
// Discovery lists

/** What both discovery lists take for their agent choices and their file reader. */
function listReaderProps(props: AddSkillWizardProps, flows: AddSkillFlows) {
  return {
    agents: flows.offered,
    selectedAgents: flows.selectedAgents,
    readingWidth: props.readingWidth,
    fontSize: props.fontSize,
    bridge: props.bridge,
    onToggleAgent: flows.toggleAgent,
    onApplyAgents: flows.applyAgentChoices,
    onOpenExternal: props.onOpenExternal,
  };
}

/** A discovery list's filter field, kept in the form under `key`. */
function filterProps(flows: AddSkillFlows, key: "folderFilter" | "githubFilter") {
  return { filter: flows.form[key], onFilterChange: (value: string) => flows.update({ [key]: value }) };
}

function FolderListScreen({ props, flows }: ScreenProps) {
  const { form, update } = flows;
  return (
    <FolderDiscoveryList
      discovery={form.folderDiscovered!}
      {...filterProps(flows, "folderFilter")}
      checkedPaths={form.selectedFolderPaths}
      onCheckedPathsChange={(selectedFolderPaths) => update({ selectedFolderPaths })}
      renameOverrides={form.folderRenameOverrides}
      onRenameOverridesChange={(folderRenameOverrides) => update({ folderRenameOverrides })}
      destination={form.destination}
      onDestinationChange={flows.setDestinationFromResolve}
      personalSkills={props.personalSkills}
      editableGroups={flows.editableGroups}
      signedIn={props.signedIn}
      canManageGroups={props.canManageGroups}
      hasGroupEditGrant={props.hasGroupEditGrant}
      hasGroupManageGrant={props.hasGroupManageGrant}
      upgradingGrant={props.upgradingGrant}
      onRequestGrant={props.onRequestGrant}
      onCancelGrantUpgrade={props.onCancelGrantUpgrade}
      {...listReaderProps(props, flows)}
      onImported={(firstId, count, groupId) => props.onCreated(firstId, count, groupId)}
    />
  );
}

function GitHubListScreen({ props, flows }: ScreenProps) {
  const { form, update } = flows;
  return (
    <GitHubDiscoveryList
      discovery={form.githubDiscovered!}
      {...listReaderProps(props, flows)}
      {...filterProps(flows, "githubFilter")}
      checkedFolders={form.selectedDiscoveredFolders}
      onCheckedFoldersChange={(selectedDiscoveredFolders) => update({ selectedDiscoveredFolders })}
      onBack={props.onStepBack}
      onImported={(firstId, count) => props.onCreated(firstId, count)}
    />
  );
}

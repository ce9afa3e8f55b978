// The add-skill page's operations: creating a skill, discovering and
// reviewing folders, GitHub skills, shared links and community skills, and
// committing the reviews. Each runs the same course: not while the page is
// busy; set its busy flag and clear its error; call; store the result and
// show the next step, or keep the error; clear the flag in every case.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { AgentCatalogEntry, FollowedGroup, LibrarySkill } from "../shell/snapshot";
import type { OperationReview, PublicInspection, PublicListingItem } from "../shell/syncTypes";
import type { DeepLink } from "../shell/deepLink";
import { errorText } from "../shell/errors";
import { joinRepositoryFolder, parseRepositoryUrl } from "../shell/repository";
import { useLatest } from "../shell/useBridge";
import {
  isReviewExpired,
  nowSeconds,
  resolveDestination,
  reviewFindings,
  slugifyName,
} from "./importModel";
import type { ImportGrant } from "./importModel";
import type { AddSkillSession, AddSkillTab, FolderSingleReview } from "./useAddSkillForm";
import { useImportAgents } from "./useImportAgents";
import { useImportDestination } from "./useImportDestination";

export type AddSkillStep = "entry" | "discover" | "review";

/** A `corvane://` link the page opens with. */
export type SkillDeepLink = Extract<DeepLink, { kind: "github-skill" | "hosted-skill" }>;

export interface IncomingFolderDrop {
  paths: string[];
  groupId: string | null;
  seq: number;
}

export interface AddSkillWizardProps {
  step?: AddSkillStep;
  session: AddSkillSession;
  agents: readonly AgentCatalogEntry[];
  defaultAgents: readonly string[];
  personalSkills: readonly LibrarySkill[];
  groups: readonly FollowedGroup[];
  signedIn: boolean;
  canManageGroups: boolean;
  hasGroupEditGrant: boolean;
  hasGroupManageGrant: boolean;
  upgradingGrant: boolean;
  onRequestGrant(grant: ImportGrant): void;
  onCancelGrantUpgrade(): void;
  libraryHome: string | null;
  websiteBaseUrl: string;
  readingWidth: "narrow" | "balanced" | "wide";
  fontSize: number;
  initialDeepLink: SkillDeepLink | null;
  incomingFolderDrop: IncomingFolderDrop | null;
  bridge: Bridge;
  onNavigateStep(step: AddSkillStep): void;
  onStepBack(): void;
  onCreated(skillId?: string | null, count?: number, groupId?: string | null): void;
  onOpenExternal(url: string): void;
  onCancel(): void;
  /** The clock, in milliseconds; tests pass a fake one. */
  now?: () => number;
  /** Runs `run` after `ms` milliseconds and answers a cancel; tests pass one they drive. */
  schedule?: (run: () => void, ms: number) => () => void;
}

export const wizardTexts = {
  noSkillInFolder: "No SKILL.md found in this folder. A skill is a folder containing a SKILL.md file.",
  nameNeedsLetters: "Enter a name containing letters or numbers.",
  folderPreviewExpired: "This folder preview expired — review the refreshed preview and confirm again.",
  secretsFirst: "Review the detected secret findings and confirm before uploading.",
  noGitHubSkills: "No skills found here. A skill is a folder with a SKILL.md file.",
  chooseFolderName: "Choose a folder name for this skill.",
  libraryUnavailable: "Library folder is unavailable right now.",
} as const;

type BusyKey =
  | "creating"
  | "inspectingFolders"
  | "importingFolder"
  | "loadingGithub"
  | "importingGithub"
  | "inspectingRelease"
  | "importingCommunity";

type BusyFlags = Record<BusyKey, boolean>;

const idle: BusyFlags = {
  creating: false,
  inspectingFolders: false,
  importingFolder: false,
  loadingGithub: false,
  importingGithub: false,
  inspectingRelease: false,
  importingCommunity: false,
};

/** The id an apply reply names, when it names one. */
function appliedId(reply: unknown): string | null {
  const id = (reply as { id?: unknown } | null | undefined)?.id;
  return typeof id === "string" && id !== "" ? id : null;
}

/** The folder name a community skill is offered under. */
export const hostedNameOf = (inspection: PublicInspection) =>
  inspection.release?.slug || inspection.release?.title || "community-skill";

const scheduleByTimer = (run: () => void, ms: number) => {
  const timer = setTimeout(run, ms);
  return () => clearTimeout(timer);
};

/**
 * How long to wait before asking about an unfinished inspection again: until the time the engine
 * named (Unix milliseconds), else a short pause, so that a release checked a few files at a time
 * goes on by itself while its preview is open.
 */
export function inspectionPollDelay(inspection: PublicInspection, nowMs: number): number | null {
  if (inspection.complete === true || !inspection.inspectionId) return null;
  const at = inspection.retryNotBefore;
  if (typeof at === "number" && Number.isFinite(at)) return Math.min(Math.max(0, at - nowMs), 60_000);
  return 1_000;
}

/** A stored review that must be fetched again before it is committed. */
const markedExpired = (review: OperationReview): OperationReview => ({ ...review, expiresAt: 1 });

export function useAddSkillFlows(props: AddSkillWizardProps) {
  const { session, bridge } = props;
  const form = session.state;
  const update = session.update;
  const latest = useLatest(props);
  const clock = useCallback(() => nowSeconds((latest.current.now ?? Date.now)()), [latest]);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  /** Shows a step, only while the page is shown: a late answer never pulls the user back. */
  const navigate = useCallback(
    (step: AddSkillStep) => {
      if (mounted.current) latest.current.onNavigateStep(step);
    },
    [latest],
  );

  // Agents: all offered ones at first, following the offer until the user toggles one.
  const { offered, selectedAgents, toggleAgent, rpcAgents, applyAgentChoices } = useImportAgents(props.agents, props.defaultAgents, bridge);

  // Busy flags, mirrored in a ref so that a second press before the next render is refused.
  const [busy, setBusyState] = useState<BusyFlags>(idle);
  const busyRef = useRef<BusyFlags>(idle);
  const [inspectingReleaseId, setInspectingReleaseId] = useState<string | null>(null);
  const setBusy = useCallback((key: BusyKey, on: boolean) => {
    busyRef.current = { ...busyRef.current, [key]: on };
    if (mounted.current) setBusyState(busyRef.current);
  }, []);
  const isBusy = useCallback(() => Object.values(busyRef.current).some(Boolean), []);
  const pageBusy = Object.values(busy).some(Boolean);

  // Errors, one per area.
  const [createError, setCreateError] = useState<string | null>(null);
  const [folderError, setFolderError] = useState<string | null>(null);
  const [folderEmpty, setFolderEmpty] = useState(false);
  const [githubError, setGithubError] = useState<string | null>(null);
  const [communityError, setCommunityError] = useState<string | null>(null);
  const [communityLoading, setCommunityLoading] = useState(false);
  const [importAs, setImportAsState] = useState("");
  // The name a GitHub skill is added under when its own is taken; blank keeps the review's.
  const [githubImportAs, setGithubImportAsState] = useState("");
  const [acceptedToken, setAcceptedTokenState] = useState<string | null>(null);
  const accepted = useLatest(acceptedToken);
  const setAcceptedToken = useCallback(
    (token: string | null) => {
      accepted.current = token;
      setAcceptedTokenState(token);
    },
    [accepted],
  );
  const [showHostedName, setShowHostedName] = useState(false);

  // Where the skills go, what may be chosen there, and which names are taken.
  const { editableGroups, setDestination, setDestinationFromResolve, summaryFor, taken, collides } = useImportDestination(props);
  const editable = useLatest(editableGroups);

  // ---------------------------------------------------------------------------
  // Create

  const create = useCallback(async () => {
    const state = latest.current.session.state;
    const name = state.name.trim();
    const slug = slugifyName(name);
    const summary = summaryFor(1, "create");
    if (isBusy() || name === "" || slug === "" || collides(slug)) return;
    if (summary.needsSignIn || summary.needsGroupEditingGrant || summary.needsGroupManageGrant) return;
    if (summary.missingNewGroupName || summary.missingExistingGroup) return;
    const description = state.description.trim();
    setBusy("creating", true);
    setCreateError(null);
    try {
      if (state.destination.kind === "personal") {
        const agents = rpcAgents();
        const created = await bridge.createSkill({ name, ...(description !== "" ? { description } : {}), agents });
        await applyAgentChoices(created.id, agents);
        latest.current.onCreated(created.id);
      } else {
        const group = await resolveDestination(state.destination, editable.current, bridge.createGroup, setDestinationFromResolve);
        const created = await bridge.createGroupSkill({
          groupId: group.groupId,
          name,
          ...(description !== "" ? { description } : {}),
          expectedVisibility: group.visibility,
          publicConsent: group.visibility === "public",
        });
        latest.current.onCreated(`${group.groupId}:${created.skillId}`, 1, group.groupId);
      }
    } catch (failure) {
      if (mounted.current) setCreateError(errorText(failure));
    } finally {
      setBusy("creating", false);
    }
  }, [latest, summaryFor, isBusy, collides, setBusy, rpcAgents, bridge, applyAgentChoices, editable, setDestinationFromResolve]);

  // ---------------------------------------------------------------------------
  // Folders

  const folderRun = useRef(0);
  const discoverFolders = useCallback(
    async (paths: readonly string[], groupId: string | null) => {
      if (paths.length === 0) return;
      const run = ++folderRun.current;
      setBusy("inspectingFolders", true);
      setFolderError(null);
      setFolderEmpty(false);
      setAcceptedToken(null);
      const dropGroup =
        groupId !== null && latest.current.signedIn && editable.current.some((group) => group.groupId === groupId)
          ? ({ kind: "group", groupId } as const)
          : null;
      update({
        folderDiscovered: null,
        folderFilter: "",
        selectedFolderPaths: [],
        folderRenameOverrides: {},
        folderSingleReview: null,
        githubDiscovered: null,
        githubReview: null,
        hostedInspect: null,
        ...(dropGroup ? { destination: dropGroup } : {}),
      });
      try {
        const discovery = await bridge.discoverLocalFolders([...paths]);
        if (run !== folderRun.current) return;
        const skills = discovery?.skills ?? [];
        if (skills.length === 0) {
          setFolderEmpty(true);
          setFolderError(wizardTexts.noSkillInFolder);
          navigate("entry");
        } else if (skills.length === 1) {
          const skill = skills[0];
          const review = await bridge.reviewImportFolder({ path: skill.path, agents: rpcAgents(), allowExisting: true });
          if (run !== folderRun.current) return;
          const single: FolderSingleReview = {
            sourcePath: skill.path,
            review,
            displayName: skill.name,
            description: skill.description ?? "",
          };
          update({ folderDiscovered: discovery, folderSingleReview: single });
          setImportAsState(skill.slug || (typeof review.slug === "string" ? review.slug : "") || skill.name);
          navigate("review");
        } else {
          update({ folderDiscovered: discovery });
          navigate("discover");
        }
      } catch (failure) {
        if (run !== folderRun.current) return;
        setFolderError(errorText(failure));
        navigate("entry");
      } finally {
        if (run === folderRun.current) setBusy("inspectingFolders", false);
      }
    },
    [setBusy, setAcceptedToken, latest, editable, update, bridge, navigate, rpcAgents],
  );

  const chooseFolder = useCallback(async () => {
    if (isBusy()) return;
    setFolderError(null);
    let paths: string[];
    try {
      paths = await bridge.pickSkillFolders();
    } catch (failure) {
      if (mounted.current) setFolderError(errorText(failure));
      return;
    }
    if (!Array.isArray(paths) || paths.length === 0) return;
    await discoverFolders(paths, null);
  }, [isBusy, bridge, discoverFolders]);

  const setImportAs = useCallback((name: string) => {
    setImportAsState(name);
    setFolderError(null);
  }, []);
  const setGithubImportAs = useCallback((name: string) => {
    setGithubImportAsState(name);
    setGithubError(null);
  }, []);

  const confirmFolderImport = useCallback(async () => {
    const state = latest.current.session.state;
    const single = state.folderSingleReview;
    if (!single || isBusy()) return;
    const typed = importAs.trim();
    const effectiveSlug = typed !== "" ? slugifyName(typed) : typeof single.review.slug === "string" ? single.review.slug : "";
    if (collides(effectiveSlug)) return;
    const importName = typed !== "" ? typed : single.displayName;
    if (slugifyName(importName) === "") {
      setFolderError(wizardTexts.nameNeedsLetters);
      return;
    }
    setBusy("importingFolder", true);
    setFolderError(null);
    let review = single.review;
    const storeReview = (next: OperationReview) =>
      update((current) => ({
        folderSingleReview:
          current.folderSingleReview?.sourcePath === single.sourcePath ? { ...current.folderSingleReview, review: next } : current.folderSingleReview,
      }));
    try {
      const summary = summaryFor(1, "import", importName);
      if (isReviewExpired(review, clock())) {
        review = await bridge.reviewImportFolder({ path: single.sourcePath, name: importName, agents: rpcAgents(), allowExisting: true });
        storeReview(review);
        setAcceptedToken(null);
        if (summary.isPublic || (summary.isGroup && reviewFindings(review).length > 0)) {
          if (mounted.current) setFolderError(wizardTexts.folderPreviewExpired);
          return;
        }
      }
      const destination = latest.current.session.state.destination;
      if (destination.kind === "personal") {
        const reply = await bridge.applyOperation({ reviewToken: review.reviewToken, name: importName });
        const id = appliedId(reply);
        if (id === null) {
          latest.current.onCancel();
          return;
        }
        await applyAgentChoices(id, Array.isArray(review.agents) ? (review.agents as string[]) : []);
        latest.current.onCreated(id);
        return;
      }
      const findings = reviewFindings(review);
      const consented = findings.length > 0 && accepted.current === review.reviewToken;
      if (findings.length > 0 && !consented) {
        if (mounted.current) setFolderError(wizardTexts.secretsFirst);
        return;
      }
      const group = await resolveDestination(destination, editable.current, bridge.createGroup, setDestinationFromResolve);
      const created = await bridge.createGroupSkill({
        groupId: group.groupId,
        reviewToken: review.reviewToken,
        name: importName,
        expectedVisibility: group.visibility,
        publicConsent: group.visibility === "public",
        sensitiveConsent: consented,
      });
      latest.current.onCreated(`${group.groupId}:${created.skillId}`, 1, group.groupId);
    } catch (failure) {
      storeReview(markedExpired(review));
      if (mounted.current) setFolderError(errorText(failure));
    } finally {
      setBusy("importingFolder", false);
    }
  }, [
    latest,
    isBusy,
    importAs,
    collides,
    setBusy,
    update,
    summaryFor,
    clock,
    bridge,
    rpcAgents,
    setAcceptedToken,
    applyAgentChoices,
    accepted,
    editable,
    setDestinationFromResolve,
  ]);

  // ---------------------------------------------------------------------------
  // GitHub

  const previewGitHub = useCallback(async () => {
    const state = latest.current.session.state;
    const repository = state.repo.trim();
    if (isBusy() || repository === "") return;
    const folder = state.folder.trim() || undefined;
    setBusy("loadingGithub", true);
    setGithubError(null);
    setGithubImportAsState("");
    update({
      folderDiscovered: null,
      folderSingleReview: null,
      githubDiscovered: null,
      githubFilter: "",
      selectedDiscoveredFolders: [],
      githubReview: null,
    });
    try {
      const discovery = await bridge.discoverGitHubSkills({ repository, ...(folder ? { folder } : {}) });
      if (discovery === null || discovery === undefined) {
        const parsed = parseRepositoryUrl(state.repo);
        const joined = joinRepositoryFolder(parsed?.fallbackFolder, folder);
        const review = await bridge.reviewImportGitHub({
          repository: parsed?.repository ?? state.repo,
          ...(joined ? { folder: joined } : {}),
          ...(parsed?.fallbackRef ? { gitRef: parsed.fallbackRef } : {}),
          agents: rpcAgents(),
        });
        update({ githubReview: review });
        navigate("review");
      } else if ((discovery.skills ?? []).length === 0) {
        if (mounted.current) setGithubError(wizardTexts.noGitHubSkills);
      } else if (discovery.skills.length === 1) {
        const skill = discovery.skills[0];
        const review = await bridge.reviewImportGitHub({
          repository: discovery.repository,
          ...(skill.folder ? { folder: skill.folder } : {}),
          gitRef: discovery.ref,
          expectedCommit: discovery.commit,
          agents: rpcAgents(),
        });
        update({ githubReview: review });
        navigate("review");
      } else {
        update({ githubDiscovered: discovery });
        navigate("discover");
      }
    } catch (failure) {
      if (mounted.current) setGithubError(errorText(failure));
    } finally {
      setBusy("loadingGithub", false);
    }
  }, [latest, isBusy, setBusy, update, bridge, rpcAgents, navigate]);

  const confirmGitHubImport = useCallback(async () => {
    let review = latest.current.session.state.githubReview;
    if (!review || isBusy()) return;
    setBusy("importingGithub", true);
    setGithubError(null);
    // The review in use: a refreshed one replaces it, so a failure marks the refreshed one expired.
    let inUse = review;
    const storeReview = (next: OperationReview) => {
      const previous = inUse;
      inUse = next;
      update((current) => ({
        githubReview: current.githubReview === previous || current.githubReview?.reviewToken === previous.reviewToken ? next : current.githubReview,
      }));
    };
    try {
      // A review about to expire is taken again at the same commit before it is committed.
      if (isReviewExpired(review, clock())) {
        const folder = typeof review.folder === "string" && review.folder !== "" ? review.folder : undefined;
        const fresh = await bridge.reviewImportGitHub({
          repository: String(review.repository ?? ""),
          ...(folder ? { folder } : {}),
          ...(typeof review.ref === "string" && review.ref !== "" ? { gitRef: review.ref } : {}),
          ...(typeof review.commit === "string" && review.commit !== "" ? { expectedCommit: review.commit } : {}),
          agents: rpcAgents(),
        });
        storeReview(fresh);
        review = fresh;
      }
      const name = githubImportAs.trim();
      const reply = await bridge.applyOperation({ reviewToken: review.reviewToken, ...(name !== "" ? { name } : {}) });
      const id = appliedId(reply);
      if (id === null) {
        latest.current.onCancel();
        return;
      }
      await applyAgentChoices(id, Array.isArray(review.agents) ? (review.agents as string[]) : []);
      latest.current.onCreated(id);
    } catch (failure) {
      storeReview(markedExpired(review));
      if (mounted.current) setGithubError(errorText(failure));
    } finally {
      setBusy("importingGithub", false);
    }
  }, [latest, isBusy, setBusy, update, clock, bridge, rpcAgents, applyAgentChoices, githubImportAs]);

  // ---------------------------------------------------------------------------
  // Community

  const communityRequest = useRef(false);
  const loadCatalogue = useCallback(async () => {
    if (latest.current.session.state.communityLoaded || communityRequest.current) return;
    communityRequest.current = true;
    update({ communityLoaded: true });
    setCommunityLoading(true);
    setCommunityError(null);
    try {
      const reply = await bridge.discoverPublicSkills();
      update({ communityItems: Array.isArray(reply?.items) ? reply.items : [] });
    } catch (failure) {
      update({ communityLoaded: false });
      if (mounted.current) setCommunityError(errorText(failure));
    } finally {
      communityRequest.current = false;
      if (mounted.current) setCommunityLoading(false);
    }
  }, [latest, update, bridge]);

  const inspectRun = useRef(0);
  const inspectCommunityItem = useCallback(
    async (item: PublicListingItem) => {
      if (isBusy()) return;
      const run = ++inspectRun.current;
      setBusy("inspectingRelease", true);
      setInspectingReleaseId(item.releaseId);
      setCommunityError(null);
      setShowHostedName(false);
      update({ folderDiscovered: null, folderSingleReview: null, githubReview: null });
      try {
        const inspection = await bridge.inspectPublicSkill({ publicationId: item.publicationId, releaseId: item.releaseId });
        if (run !== inspectRun.current) return;
        update({ hostedInspect: inspection, hostedName: hostedNameOf(inspection) });
        navigate("review");
      } catch (failure) {
        if (mounted.current && run === inspectRun.current) setCommunityError(errorText(failure));
      } finally {
        setBusy("inspectingRelease", false);
        if (mounted.current) setInspectingReleaseId(null);
      }
    },
    [isBusy, setBusy, update, bridge, navigate],
  );

  // An unfinished inspection on show is asked about again until it is complete; each answer
  // replaces it only while the same inspection is still the one shown.
  const shownInspection = form.hostedInspect;
  useEffect(() => {
    if (!shownInspection) return;
    const delay = inspectionPollDelay(shownInspection, (latest.current.now ?? Date.now)());
    if (delay === null) return;
    let live = true;
    const cancel = (latest.current.schedule ?? scheduleByTimer)(() => {
      const { inspectionId, publicationId, releaseId } = shownInspection;
      bridge.inspectPublicSkill({ publicationId, releaseId, inspectionId }).then(
        (next) => {
          if (!live) return;
          update((current) => (current.hostedInspect === shownInspection ? { hostedInspect: next } : {}));
        },
        (failure) => {
          if (live && mounted.current) setCommunityError(errorText(failure));
        },
      );
    }, delay);
    return () => {
      live = false;
      cancel();
    };
  }, [shownInspection, bridge, update, latest]);

  const confirmCommunityImport = useCallback(async () => {
    const state = latest.current.session.state;
    const inspection = state.hostedInspect;
    if (!inspection || inspection.complete !== true || isBusy()) return;
    const name = state.hostedName.trim();
    if (name === "") {
      setShowHostedName(true);
      setCommunityError(wizardTexts.chooseFolderName);
      return;
    }
    const root = latest.current.libraryHome;
    if (!root) {
      setCommunityError(wizardTexts.libraryUnavailable);
      return;
    }
    setBusy("importingCommunity", true);
    setCommunityError(null);
    try {
      const review = await bridge.reviewHostedImport({ inspectionId: inspection.inspectionId, root, name });
      const reply = await bridge.applyOperation({ reviewToken: review.reviewToken });
      const id = appliedId(reply);
      if (id === null) {
        latest.current.onCancel();
        return;
      }
      await applyAgentChoices(id, []);
      latest.current.onCreated(id);
    } catch (failure) {
      const text = errorText(failure);
      if (mounted.current) {
        setCommunityError(text);
        if (/already exists|name_taken/i.test(text)) setShowHostedName(true);
      }
    } finally {
      setBusy("importingCommunity", false);
    }
  }, [latest, isBusy, setBusy, bridge, applyAgentChoices]);

  // ---------------------------------------------------------------------------
  // Deep links and drops

  const [linkLoading, setLinkLoading] = useState(false);
  const linkRun = useRef(0);
  const linkBusy = useRef<BusyKey | null>(null);
  /** Ends the link review in progress, if any: its answer will be ignored. */
  const dropLinkRun = useCallback(() => {
    linkRun.current += 1;
    if (linkBusy.current) setBusy(linkBusy.current, false);
    linkBusy.current = null;
    if (mounted.current) setLinkLoading(false);
  }, [setBusy]);
  const openDeepLink = useCallback(
    async (link: SkillDeepLink) => {
      dropLinkRun();
      const run = ++linkRun.current;
      inspectRun.current += 1;
      setGithubError(null);
      setGithubImportAsState("");
      setCommunityError(null);
      setShowHostedName(false);
      update({
        folderDiscovered: null,
        folderSingleReview: null,
        githubDiscovered: null,
        selectedDiscoveredFolders: [],
        githubReview: null,
        hostedInspect: null,
        tab: link.kind === "github-skill" ? "github" : "community",
      });
      setLinkLoading(true);
      const key: BusyKey = link.kind === "github-skill" ? "loadingGithub" : "inspectingRelease";
      linkBusy.current = key;
      setBusy(key, true);
      try {
        if (link.kind === "github-skill") {
          const review = await bridge.reviewSharedSkillLink({ link: link.link, agents: [...latest.current.defaultAgents] });
          if (run !== linkRun.current) return;
          update({ githubReview: review });
        } else {
          const inspection = await bridge.inspectPublicSkill({ publicationId: link.publicationId, releaseId: link.releaseId });
          if (run !== linkRun.current) return;
          update({ hostedInspect: inspection, hostedName: hostedNameOf(inspection) });
        }
        navigate("review");
      } catch (failure) {
        if (run !== linkRun.current || !mounted.current) return;
        if (link.kind === "github-skill") setGithubError(errorText(failure));
        else setCommunityError(errorText(failure));
      } finally {
        if (run === linkRun.current) {
          linkBusy.current = null;
          setBusy(key, false);
          if (mounted.current) setLinkLoading(false);
        }
      }
    },
    [dropLinkRun, update, setBusy, bridge, latest, navigate],
  );

  const { initialDeepLink, incomingFolderDrop } = props;
  useEffect(() => {
    if (!initialDeepLink || session.handled.deepLink === initialDeepLink) return;
    session.handled.deepLink = initialDeepLink;
    void openDeepLink(initialDeepLink);
  }, [initialDeepLink, session.handled, openDeepLink]);
  useEffect(() => {
    if (!incomingFolderDrop || incomingFolderDrop.seq <= session.handled.dropSeq) return;
    session.handled.dropSeq = incomingFolderDrop.seq;
    // A drop supersedes a link that is still being reviewed.
    dropLinkRun();
    void discoverFolders(incomingFolderDrop.paths, incomingFolderDrop.groupId);
  }, [incomingFolderDrop, session.handled, discoverFolders, dropLinkRun]);

  const openTab = useCallback(
    (tab: AddSkillTab) => {
      update({ tab });
      if ((latest.current.step ?? "entry") !== "entry") latest.current.onNavigateStep("entry");
    },
    [update, latest],
  );

  return {
    form,
    update,
    offered,
    selectedAgents,
    toggleAgent,
    applyAgentChoices,
    rpcAgents,
    busy,
    pageBusy,
    inspectingReleaseId,
    linkLoading,
    communityLoading,
    createError,
    setCreateError,
    folderError,
    setFolderError,
    folderEmpty,
    setFolderEmpty,
    githubError,
    setGithubError,
    communityError,
    setCommunityError,
    showHostedName,
    setShowHostedName,
    importAs,
    setImportAs,
    githubImportAs,
    setGithubImportAs,
    acceptedToken,
    setAcceptedToken,
    editableGroups,
    taken,
    summaryFor,
    setDestination,
    setDestinationFromResolve,
    create,
    chooseFolder,
    discoverFolders,
    confirmFolderImport,
    previewGitHub,
    confirmGitHubImport,
    loadCatalogue,
    inspectCommunityItem,
    confirmCommunityImport,
    openTab,
  };
}

export type AddSkillFlows = ReturnType<typeof useAddSkillFlows>;

// The add-skill page's operations, one flow to a file: creating a skill
// (useCreateSkillFlow), folders (useFolderImportFlow), GitHub
// (useGitHubImportFlow), the community catalogue (useCommunityImportFlow) and
// links (useSkillLinkFlow). Here they are given what they share: the form,
// where skills go, the agents, and the runs that keep the page to one action
// at a time, each with its busy flag and its area's error line.
import { useCallback, useEffect, useMemo } from "react";
import { useLatest } from "../shell/useBridge";
import { useOneAction } from "../shell/useOneAction";
import { nowSeconds } from "./importModel";
import type { AddSkillTab } from "./useAddSkillForm";
import { useImportAgents } from "./useImportAgents";
import { useImportDestination } from "./useImportDestination";
import type { AddSkillFlowContext, AddSkillRuns, AddSkillStep, AddSkillWizardProps } from "./addSkillFlow";
import { useCreateSkillFlow } from "./useCreateSkillFlow";
import { useFolderImportFlow } from "./useFolderImportFlow";
import { useGitHubImportFlow } from "./useGitHubImportFlow";
import { useCommunityImportFlow } from "./useCommunityImportFlow";
import { useSkillLinkFlow } from "./useSkillLinkFlow";

export type { AddSkillStep, AddSkillWizardProps, IncomingFolderDrop, SkillDeepLink } from "./addSkillFlow";
export { wizardTexts } from "./addSkillFlow";
export { hostedNameOf, inspectionPollDelay } from "./useCommunityImportFlow";

export function useAddSkillFlows(props: AddSkillWizardProps) {
  const { session, bridge } = props;
  const form = session.state;
  const update = session.update;
  const latest = useLatest(props);
  const clock = useCallback(() => nowSeconds((latest.current.now ?? Date.now)()), [latest]);

  const page = useOneAction();
  const folders = useOneAction();
  const inspect = useOneAction();
  const link = useOneAction();
  const catalogue = useOneAction();
  const runs: AddSkillRuns = { page, folders, inspect, link, catalogue };

  const { mounted } = page;
  const navigate = useCallback(
    (step: AddSkillStep) => {
      if (mounted()) latest.current.onNavigateStep(step);
    },
    [mounted, latest],
  );
  // Everything but the catalogue's load keeps the page's controls waiting.
  const busyRuns = useLatest([page, folders, inspect, link]);
  const isBusy = useCallback(() => busyRuns.current.some((run) => run.isRunning()), [busyRuns]);

  // Agents: all offered ones at first, following the offer until the user toggles one.
  const agents = useImportAgents(props.agents, props.defaultAgents, bridge);
  // Where the skills go, what may be chosen there, and which names are taken.
  const destination = useImportDestination(props);
  const editable = useLatest(destination.editableGroups);

  const context: AddSkillFlowContext = { latest, bridge, update, runs, isBusy, navigate, clock, agents, destination, editable };
  const created = useCreateSkillFlow(context);
  const folder = useFolderImportFlow(context);
  const github = useGitHubImportFlow(context);
  const community = useCommunityImportFlow(context);
  const links = useSkillLinkFlow(context, {
    setGithubError: github.setGithubError,
    setGithubImportAs: github.setGithubImportAs,
    setCommunityError: community.setCommunityError,
    setShowHostedName: community.setShowHostedName,
  });

  const busy = useMemo(
    () => ({
      creating: page.busy === "creating",
      inspectingFolders: folders.busy !== null,
      importingFolder: page.busy === "importingFolder",
      loadingGithub: page.busy === "loadingGithub" || link.busy === "loadingGithub",
      importingGithub: page.busy === "importingGithub",
      inspectingRelease: inspect.busy !== null || link.busy === "inspectingRelease",
      importingCommunity: page.busy === "importingCommunity",
    }),
    [page.busy, folders.busy, inspect.busy, link.busy],
  );
  const pageBusy = Object.values(busy).some(Boolean);

  const { initialDeepLink, incomingFolderDrop } = props;
  const { openDeepLink, dropLinkRun } = links;
  const { discoverFolders } = folder;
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
    offered: agents.offered,
    selectedAgents: agents.selectedAgents,
    toggleAgent: agents.toggleAgent,
    applyAgentChoices: agents.applyAgentChoices,
    rpcAgents: agents.rpcAgents,
    busy,
    pageBusy,
    inspectingReleaseId: community.inspectingReleaseId,
    linkLoading: links.linkLoading,
    communityLoading: community.communityLoading,
    createError: created.createError,
    setCreateError: created.setCreateError,
    folderError: folder.folderError,
    setFolderError: folder.setFolderError,
    folderEmpty: folder.folderEmpty,
    setFolderEmpty: folder.setFolderEmpty,
    githubError: github.githubError,
    setGithubError: github.setGithubError,
    communityError: community.communityError,
    setCommunityError: community.setCommunityError,
    showHostedName: community.showHostedName,
    setShowHostedName: community.setShowHostedName,
    importAs: folder.importAs,
    setImportAs: folder.setImportAs,
    githubImportAs: github.githubImportAs,
    setGithubImportAs: github.setGithubImportAs,
    acceptedToken: folder.acceptedToken,
    setAcceptedToken: folder.setAcceptedToken,
    editableGroups: destination.editableGroups,
    taken: destination.taken,
    summaryFor: destination.summaryFor,
    setDestination: destination.setDestination,
    setDestinationFromResolve: destination.setDestinationFromResolve,
    create: created.create,
    chooseFolder: folder.chooseFolder,
    discoverFolders,
    confirmFolderImport: folder.confirmFolderImport,
    previewGitHub: github.previewGitHub,
    confirmGitHubImport: github.confirmGitHubImport,
    loadCatalogue: community.loadCatalogue,
    inspectCommunityItem: community.inspectCommunityItem,
    confirmCommunityImport: community.confirmCommunityImport,
    openTab,
  };
}

export type AddSkillFlows = ReturnType<typeof useAddSkillFlows>;

// Bringing skills in from GitHub: a repository (and folder) is looked through;
// one skill goes straight to its review, several to the list; a reviewed
// skill is added at the commit that was reviewed, under its own name or the
// one the person typed when that is taken.
import { useCallback, useState } from "react";
import { joinRepositoryFolder, parseRepositoryUrl } from "../shell/repository";
import type { OperationReview } from "../shell/syncTypes";
import { isReviewExpired } from "./importModel";
import { appliedId, markedExpired, wizardTexts } from "./addSkillFlow";
import type { AddSkillFlowContext } from "./addSkillFlow";

export function useGitHubImportFlow({ latest, bridge, update, runs, isBusy, navigate, clock, agents }: AddSkillFlowContext) {
  const { rpcAgents, applyAgentChoices } = agents;
  const { run } = runs.page;
  const [githubError, setGithubError] = useState<string | null>(null);
  // The name a GitHub skill is added under when its own is taken; blank keeps the review's.
  const [githubImportAs, setGithubImportAsState] = useState("");

  const setGithubImportAs = useCallback((name: string) => {
    setGithubImportAsState(name);
    setGithubError(null);
  }, []);

  const previewGitHub = useCallback(async () => {
    const state = latest.current.session.state;
    const repository = state.repo.trim();
    if (isBusy() || repository === "") return;
    const folder = state.folder.trim() || undefined;
    await run(
      "loadingGithub",
      async () => {
        setGithubImportAsState("");
        update({
          folderDiscovered: null,
          folderSingleReview: null,
          githubDiscovered: null,
          githubFilter: "",
          selectedDiscoveredFolders: [],
          githubReview: null,
        });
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
          setGithubError(wizardTexts.noGitHubSkills);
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
      },
      { error: setGithubError },
    );
  }, [latest, isBusy, run, update, bridge, rpcAgents, navigate]);

  const confirmGitHubImport = useCallback(async () => {
    const review = latest.current.session.state.githubReview;
    if (!review || isBusy()) return;
    // The review in use: a refreshed one replaces it, so a failure marks the refreshed one expired.
    let inUse = review;
    const storeReview = (next: OperationReview) => {
      const previous = inUse;
      inUse = next;
      update((current) => ({
        githubReview: current.githubReview === previous || current.githubReview?.reviewToken === previous.reviewToken ? next : current.githubReview,
      }));
    };
    await run(
      "importingGithub",
      async () => {
        let reviewed = inUse;
        // A review about to expire is taken again at the same commit before it is committed.
        if (isReviewExpired(reviewed, clock())) {
          const folder = typeof reviewed.folder === "string" && reviewed.folder !== "" ? reviewed.folder : undefined;
          const fresh = await bridge.reviewImportGitHub({
            repository: String(reviewed.repository ?? ""),
            ...(folder ? { folder } : {}),
            ...(typeof reviewed.ref === "string" && reviewed.ref !== "" ? { gitRef: reviewed.ref } : {}),
            ...(typeof reviewed.commit === "string" && reviewed.commit !== "" ? { expectedCommit: reviewed.commit } : {}),
            agents: rpcAgents(),
          });
          storeReview(fresh);
          reviewed = fresh;
        }
        const name = githubImportAs.trim();
        const reply = await bridge.applyOperation({ reviewToken: reviewed.reviewToken, ...(name !== "" ? { name } : {}) });
        const id = appliedId(reply);
        if (id === null) {
          latest.current.onCancel();
          return;
        }
        await applyAgentChoices(id, Array.isArray(reviewed.agents) ? (reviewed.agents as string[]) : []);
        latest.current.onCreated(id);
      },
      {
        error: setGithubError,
        failed: (text) => {
          storeReview(markedExpired(inUse));
          return text;
        },
      },
    );
  }, [latest, isBusy, run, update, clock, bridge, rpcAgents, applyAgentChoices, githubImportAs]);

  return { githubError, setGithubError, githubImportAs, setGithubImportAs, previewGitHub, confirmGitHubImport };
}

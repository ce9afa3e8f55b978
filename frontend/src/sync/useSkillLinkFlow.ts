// Opening a `corvane://` link to a skill: a shared GitHub skill is reviewed,
// a community release inspected, and the page shows the review. A later link
// or a folder drop takes the place of one still loading.
import { useCallback } from "react";
import type { AddSkillFlowContext, SkillDeepLink } from "./addSkillFlow";
import { hostedNameOf } from "./useCommunityImportFlow";

/** What a link clears on the other flows when it opens. */
export interface LinkTargets {
  setGithubError(text: string | null): void;
  setGithubImportAs(name: string): void;
  setCommunityError(text: string | null): void;
  setShowHostedName(shown: boolean): void;
}

export function useSkillLinkFlow({ latest, bridge, update, runs, navigate }: AddSkillFlowContext, targets: LinkTargets) {
  const { restart, stop } = runs.link;
  const stopInspect = runs.inspect.stop;
  const { setGithubError, setGithubImportAs, setCommunityError, setShowHostedName } = targets;

  /** Ends the link review in progress, if any: its answer will be ignored. */
  const dropLinkRun = stop;

  const openDeepLink = useCallback(
    async (link: SkillDeepLink) => {
      // A community preview still loading is overtaken too: its answer would replace the link's.
      stopInspect();
      const github = link.kind === "github-skill";
      // The link holds the busy flag of what it loads, so that the page waits as it would for that.
      await restart(
        github ? "loadingGithub" : "inspectingRelease",
        async (current) => {
          setGithubError(null);
          setGithubImportAs("");
          setCommunityError(null);
          setShowHostedName(false);
          update({
            folderDiscovered: null,
            folderSingleReview: null,
            githubDiscovered: null,
            selectedDiscoveredFolders: [],
            githubReview: null,
            hostedInspect: null,
            tab: github ? "github" : "community",
          });
          if (link.kind === "github-skill") {
            const review = await bridge.reviewSharedSkillLink({ link: link.link, agents: [...latest.current.defaultAgents] });
            if (!current()) return;
            update({ githubReview: review });
          } else {
            const inspection = await bridge.inspectPublicSkill({ publicationId: link.publicationId, releaseId: link.releaseId });
            if (!current()) return;
            update({ hostedInspect: inspection, hostedName: hostedNameOf(inspection) });
          }
          navigate("review");
        },
        { error: github ? setGithubError : setCommunityError },
      );
    },
    [stopInspect, restart, setGithubError, setGithubImportAs, setCommunityError, setShowHostedName, update, bridge, latest, navigate],
  );

  return { openDeepLink, dropLinkRun, linkLoading: runs.link.busy !== null };
}

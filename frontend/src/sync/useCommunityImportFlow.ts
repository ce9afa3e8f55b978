// Bringing skills in from the community catalogue: the catalogue loads once,
// a release is inspected (asked about again until its inspection is complete),
// and an inspected release is added to the library under a folder name.
import { useCallback, useEffect, useState } from "react";
import { errorText } from "../shell/errors";
import type { PublicInspection, PublicListingItem } from "../shell/syncTypes";
import { appliedId, wizardTexts } from "./addSkillFlow";
import type { AddSkillFlowContext } from "./addSkillFlow";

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

export function useCommunityImportFlow({ latest, bridge, update, runs, isBusy, navigate, agents }: AddSkillFlowContext) {
  const { applyAgentChoices } = agents;
  const { run } = runs.page;
  const inspect = runs.inspect.run;
  const loadOnce = runs.catalogue.run;
  const catalogueRunning = runs.catalogue.isRunning;
  const [communityError, setCommunityError] = useState<string | null>(null);
  const [showHostedName, setShowHostedName] = useState(false);

  const loadCatalogue = useCallback(async () => {
    if (latest.current.session.state.communityLoaded || catalogueRunning()) return;
    update({ communityLoaded: true });
    await loadOnce(
      "loading",
      async () => {
        const reply = await bridge.discoverPublicSkills();
        update({ communityItems: Array.isArray(reply?.items) ? reply.items : [] });
      },
      {
        error: setCommunityError,
        failed: (text) => {
          update({ communityLoaded: false });
          return text;
        },
      },
    );
  }, [latest, catalogueRunning, update, loadOnce, bridge]);

  const inspectCommunityItem = useCallback(
    async (item: PublicListingItem) => {
      if (isBusy()) return;
      // The busy key is the release, so that its row can say it is loading.
      await inspect(
        item.releaseId,
        async (current) => {
          setShowHostedName(false);
          update({ folderDiscovered: null, folderSingleReview: null, githubReview: null });
          const inspection = await bridge.inspectPublicSkill({ publicationId: item.publicationId, releaseId: item.releaseId });
          if (!current()) return;
          update({ hostedInspect: inspection, hostedName: hostedNameOf(inspection) });
          navigate("review");
        },
        { error: setCommunityError },
      );
    },
    [isBusy, inspect, update, bridge, navigate],
  );

  // An unfinished inspection on show is asked about again until it is complete; each answer
  // replaces it only while the same inspection is still the one shown.
  const shownInspection = latest.current.session.state.hostedInspect;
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
          if (live) setCommunityError(errorText(failure));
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
    await run(
      "importingCommunity",
      async () => {
        const review = await bridge.reviewHostedImport({ inspectionId: inspection.inspectionId, root, name });
        const reply = await bridge.applyOperation({ reviewToken: review.reviewToken });
        const id = appliedId(reply);
        if (id === null) {
          latest.current.onCancel();
          return;
        }
        await applyAgentChoices(id, []);
        latest.current.onCreated(id);
      },
      {
        error: setCommunityError,
        // A name already taken asks for another rather than only saying so.
        failed: (text) => {
          if (/already exists|name_taken/i.test(text)) setShowHostedName(true);
          return text;
        },
      },
    );
  }, [latest, isBusy, run, bridge, applyAgentChoices]);

  return {
    communityError,
    setCommunityError,
    showHostedName,
    setShowHostedName,
    communityLoading: runs.catalogue.busy !== null,
    inspectingReleaseId: runs.inspect.busy,
    loadCatalogue,
    inspectCommunityItem,
    confirmCommunityImport,
  };
}

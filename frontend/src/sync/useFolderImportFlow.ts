// Bringing skills in from folders on this computer: a folder picked or
// dropped is looked through for skills; one skill goes straight to its review,
// several to the list; a reviewed skill is then added to the library or a
// group, under the name the person chose.
import { useCallback, useState } from "react";
import { errorText } from "../shell/errors";
import type { OperationReview } from "../shell/syncTypes";
import { useLatest } from "../shell/useBridge";
import { isReviewExpired, resolveDestination, reviewFindings, slugifyName } from "./importModel";
import type { FolderSingleReview } from "./useAddSkillForm";
import { appliedId, markedExpired, wizardTexts } from "./addSkillFlow";
import type { AddSkillFlowContext } from "./addSkillFlow";

export function useFolderImportFlow(context: AddSkillFlowContext) {
  const { latest, bridge, update, runs, isBusy, navigate, clock, agents, destination, editable } = context;
  const { rpcAgents, applyAgentChoices } = agents;
  const { summaryFor, collides, setDestinationFromResolve } = destination;
  const { restart } = runs.folders;
  const { run } = runs.page;
  const [folderError, setFolderError] = useState<string | null>(null);
  const [folderEmpty, setFolderEmpty] = useState(false);
  const [importAs, setImportAsState] = useState("");
  const [acceptedToken, setAcceptedTokenState] = useState<string | null>(null);
  const accepted = useLatest(acceptedToken);
  const setAcceptedToken = useCallback(
    (token: string | null) => {
      accepted.current = token;
      setAcceptedTokenState(token);
    },
    [accepted],
  );

  /** Looks through dropped or picked folders; a later drop takes the place of one still being looked through. */
  const discoverFolders = useCallback(
    async (paths: readonly string[], groupId: string | null) => {
      if (paths.length === 0) return;
      await restart(
        "inspectingFolders",
        async (current) => {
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
          const discovery = await bridge.discoverLocalFolders([...paths]);
          if (!current()) return;
          const skills = discovery?.skills ?? [];
          if (skills.length === 0) {
            setFolderEmpty(true);
            setFolderError(wizardTexts.noSkillInFolder);
            navigate("entry");
          } else if (skills.length === 1) {
            const skill = skills[0];
            const review = await bridge.reviewImportFolder({ path: skill.path, agents: rpcAgents(), allowExisting: true });
            if (!current()) return;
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
        },
        {
          error: setFolderError,
          failed: (text) => {
            navigate("entry");
            return text;
          },
        },
      );
    },
    [restart, setAcceptedToken, latest, editable, update, bridge, navigate, rpcAgents],
  );

  const chooseFolder = useCallback(async () => {
    if (isBusy()) return;
    setFolderError(null);
    let paths: string[];
    try {
      paths = await bridge.pickSkillFolders();
    } catch (failure) {
      setFolderError(errorText(failure));
      return;
    }
    if (!Array.isArray(paths) || paths.length === 0) return;
    await discoverFolders(paths, null);
  }, [isBusy, bridge, discoverFolders]);

  const setImportAs = useCallback((name: string) => {
    setImportAsState(name);
    setFolderError(null);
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
    let review = single.review;
    const storeReview = (next: OperationReview) =>
      update((current) => ({
        folderSingleReview:
          current.folderSingleReview?.sourcePath === single.sourcePath ? { ...current.folderSingleReview, review: next } : current.folderSingleReview,
      }));
    await run(
      "importingFolder",
      async () => {
        const summary = summaryFor(1, "import", importName);
        if (isReviewExpired(review, clock())) {
          review = await bridge.reviewImportFolder({ path: single.sourcePath, name: importName, agents: rpcAgents(), allowExisting: true });
          storeReview(review);
          setAcceptedToken(null);
          if (summary.isPublic || (summary.isGroup && reviewFindings(review).length > 0)) {
            setFolderError(wizardTexts.folderPreviewExpired);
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
          setFolderError(wizardTexts.secretsFirst);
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
      },
      {
        error: setFolderError,
        // A failed commit leaves the review in use spent: the next confirm fetches it again.
        failed: (text) => {
          storeReview(markedExpired(review));
          return text;
        },
      },
    );
  }, [
    latest,
    isBusy,
    importAs,
    collides,
    run,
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

  return {
    folderError,
    setFolderError,
    folderEmpty,
    setFolderEmpty,
    importAs,
    setImportAs,
    acceptedToken,
    setAcceptedToken,
    discoverFolders,
    chooseFolder,
    confirmFolderImport,
  };
}

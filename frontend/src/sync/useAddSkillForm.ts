// What the add-skill page keeps while the user looks elsewhere: the open tab,
// the fields, the destination, and the discoveries and reviews found so far.
// The workspace holds one for the life of its window and resets it when a
// skill was added or a skill link arrives.
import { useCallback, useMemo, useRef, useState } from "react";
import type { GitHubDiscovery, LocalDiscovery, OperationReview, PublicInspection, PublicListingItem } from "../shell/syncTypes";
import type { ImportDestination } from "./importModel";

export type AddSkillTab = "create" | "github" | "community";

export interface FolderSingleReview {
  sourcePath: string;
  review: OperationReview;
  displayName: string;
  description: string;
}

export interface AddSkillFormState {
  tab: AddSkillTab;
  name: string;
  description: string;
  destination: ImportDestination;
  folderDiscovered: LocalDiscovery | null;
  folderFilter: string;
  selectedFolderPaths: string[];
  folderRenameOverrides: Record<string, string>;
  folderSingleReview: FolderSingleReview | null;
  repo: string;
  folder: string;
  githubDiscovered: GitHubDiscovery | null;
  githubFilter: string;
  selectedDiscoveredFolders: string[];
  githubReview: OperationReview | null;
  communityQuery: string;
  communityItems: PublicListingItem[];
  /** Whether the catalogue has been asked for (and the asking has not failed). */
  communityLoaded: boolean;
  hostedInspect: PublicInspection | null;
  hostedName: string;
}

export const initialAddSkillForm: AddSkillFormState = {
  tab: "create",
  name: "",
  description: "",
  destination: { kind: "personal" },
  folderDiscovered: null,
  folderFilter: "",
  selectedFolderPaths: [],
  folderRenameOverrides: {},
  folderSingleReview: null,
  repo: "",
  folder: "",
  githubDiscovered: null,
  githubFilter: "",
  selectedDiscoveredFolders: [],
  githubReview: null,
  communityQuery: "",
  communityItems: [],
  communityLoaded: false,
  hostedInspect: null,
  hostedName: "",
};

export type FormPatch = Partial<AddSkillFormState> | ((state: AddSkillFormState) => Partial<AddSkillFormState>);

/** What the page has already acted on, so that coming back to it does not act again. */
export interface HandledInputs {
  deepLink: object | null;
  dropSeq: number;
}

export interface AddSkillSession {
  state: AddSkillFormState;
  /** Merges a patch into the form; a function patch sees the latest state. */
  update(patch: FormPatch): void;
  /** Back to the start, keeping the tab and the loaded catalogue. */
  reset(): void;
  handled: HandledInputs;
}

/** The form after a reset: everything initial but the tab and the catalogue. */
export function resetAddSkillForm(state: AddSkillFormState): AddSkillFormState {
  return {
    ...initialAddSkillForm,
    tab: state.tab,
    communityItems: state.communityItems,
    communityLoaded: state.communityLoaded,
  };
}

export function useAddSkillForm(): AddSkillSession {
  const [state, setState] = useState<AddSkillFormState>(initialAddSkillForm);
  const handled = useRef<HandledInputs>({ deepLink: null, dropSeq: 0 }).current;
  const update = useCallback((patch: FormPatch) => {
    setState((current) => {
      const change = typeof patch === "function" ? patch(current) : patch;
      return { ...current, ...change };
    });
  }, []);
  const reset = useCallback(() => setState(resetAddSkillForm), []);
  return useMemo(() => ({ state, update, reset, handled }), [state, update, reset, handled]);
}

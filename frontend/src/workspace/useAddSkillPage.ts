// The workspace's side of the add-skill page: one form kept for the window's
// life, the skill link or folder drop it starts from, each step shown as its
// own history entry, and what happens once skills were added.
import { useCallback, useMemo, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { Snapshot } from "../shell/snapshot";
import type { ReadingWidth } from "../shell/preferences";
import { serviceWebAddress } from "../shell/service";
import { useLatest } from "../shell/useBridge";
import { errorText } from "../shell/errors";
import { useAddSkillForm } from "../sync/useAddSkillForm";
import type { AddSkillWizardProps, IncomingFolderDrop, SkillDeepLink } from "../sync/AddSkillWizard";
import type { ImportGrant } from "../sync/importModel";
import type { AddSkillLabelSource } from "./viewLabels";
import type { ToastOptions } from "./useToasts";
import type { WorkspaceView } from "./workspaceView";
import { AddSkillWizard } from "./lazyViews";
import { holdTyping } from "../shell/heldTyping";

export interface AddSkillPageOptions {
  bridge: Bridge;
  snapshot: Snapshot | null;
  readingWidth: ReadingWidth;
  fontSize: number;
  upgradingGrant: boolean;
  requestGrant(grant: ImportGrant): void;
  cancelGrant(): void;
  openPage(view: WorkspaceView): void;
  goBackView(): void;
  showEditor(): void;
  refreshSnapshot(): Promise<unknown>;
  /** Opens a skill's file in the editor, behind the unsaved-edits guard. */
  requestDocument(skillId: string, path: string): void;
  showNotice(options: ToastOptions): unknown;
  setDocError(message: string | null): void;
}

const engineDefaultAgents = ["claude", "codex"];

export function useAddSkillPage(options: AddSkillPageOptions) {
  const session = useAddSkillForm();
  const latest = useLatest(options);
  const [initialDeepLink, setInitialDeepLink] = useState<SkillDeepLink | null>(null);
  const [incomingFolderDrop, setIncomingFolderDrop] = useState<IncomingFolderDrop | null>(null);
  const { reset } = session;

  const showStep = useCallback(
    (step: "entry" | "discover" | "review") => latest.current.openPage({ kind: "add-skill", step }),
    [latest],
  );
  /**
   * "New skill": the page at its entry step, the form as it was. A page still
   * loading keeps what is typed meanwhile for its first field.
   */
  const openAddSkill = useCallback(() => {
    if (!AddSkillWizard.loaded()) holdTyping();
    showStep("entry");
  }, [showStep]);
  const openFromLink = useCallback(
    (link: SkillDeepLink) => {
      reset();
      setInitialDeepLink(link);
      showStep("entry");
    },
    [reset, showStep],
  );
  const openFromDrop = useCallback(
    (drop: IncomingFolderDrop) => {
      setInitialDeepLink(null);
      setIncomingFolderDrop(drop);
      showStep("entry");
    },
    [showStep],
  );

  const onCreated = useCallback(
    async (skillId?: string | null, count?: number, groupId?: string | null) => {
      setInitialDeepLink(null);
      setIncomingFolderDrop(null);
      reset();
      const current = latest.current;
      if (count !== undefined && count > 1) current.showNotice({ tone: "good", message: `Added ${count} skills` });
      await current.refreshSnapshot();
      const now = latest.current;
      if (skillId) now.requestDocument(skillId, "SKILL.md");
      else if (groupId) now.openPage({ kind: "group", groupId });
      else now.showEditor();
    },
    [reset, latest],
  );
  const onCancel = useCallback(() => {
    setInitialDeepLink(null);
    setIncomingFolderDrop(null);
    latest.current.goBackView();
  }, [latest]);

  const { snapshot } = options;
  const catalogue = snapshot?.library?.agentCatalog;
  const derived = useMemo(() => {
    const agents = catalogue ?? [];
    const configured = engineDefaultAgents.filter((id) => agents.some((agent) => agent.id === id && agent.configured));
    const scopes = snapshot?.status?.account?.scopes ?? [];
    return {
      agents,
      defaultAgents: configured.length > 0 ? configured : engineDefaultAgents,
      personalSkills: snapshot?.library?.skills ?? [],
      groups: snapshot?.follows?.groups ?? [],
      libraryHome: snapshot?.libraryHome ?? null,
      websiteBaseUrl: snapshot?.issuer || serviceWebAddress,
      signedIn: snapshot?.status?.account?.signedIn === true,
      canManageGroups: snapshot?.capabilities?.includes("groups.manage") === true,
      hasGroupManageGrant: scopes.includes("groups:manage"),
      hasGroupEditGrant: scopes.includes("groups:publish"),
    };
  }, [snapshot, catalogue]);

  const wizardProps = (step: "entry" | "discover" | "review" | undefined): AddSkillWizardProps => ({
    step: step ?? "entry",
    session,
    ...derived,
    upgradingGrant: options.upgradingGrant,
    onRequestGrant: options.requestGrant,
    onCancelGrantUpgrade: options.cancelGrant,
    readingWidth: options.readingWidth,
    fontSize: options.fontSize,
    initialDeepLink,
    incomingFolderDrop,
    bridge: options.bridge,
    onNavigateStep: showStep,
    onStepBack: options.goBackView,
    onCreated: (skillId, count, groupId) => void onCreated(skillId, count, groupId),
    onOpenExternal: (url) =>
      void options.bridge.openExternalUrl(url).catch((failure) => latest.current.setDocError(errorText(failure))),
    onCancel,
  });

  const form = session.state;
  const labelSource: AddSkillLabelSource = {
    tab: form.tab,
    githubDiscovered: form.githubDiscovered,
    githubReview: form.githubReview ? { folder: typeof form.githubReview.folder === "string" ? form.githubReview.folder : "" } : null,
    hostedInspect: form.hostedInspect,
  };

  return { openAddSkill, openFromLink, openFromDrop, wizardProps, labelSource };
}

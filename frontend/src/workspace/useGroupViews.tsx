// The workspace's side of the groups' views: the groups page, a group's page
// and the share sheet, with what they read of the snapshot and the workspace
// actions they call.
import { useCallback, useEffect, useMemo, useRef } from "react";
import type { ReactNode } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill, Snapshot } from "../shell/snapshot";
import { errorText } from "../shell/errors";
import type { WorkspaceView } from "./workspaceView";
import { compareNames } from "./librarySections";
import { derivedGroupName } from "./viewLabels";
import { GroupPage, GroupsPage, ShareSheet } from "./lazyViews";
import type { ShareTab } from "../groups/ShareSheet";
import { websiteBase, websiteName } from "../groups/website";

export interface ShareSheetRequest {
  skillId: string | null;
  tab: ShareTab;
}

export interface GroupViewsOptions {
  bridge: Bridge;
  snapshot: Snapshot | null;
  activeView: WorkspaceView;
  signedIn: boolean;
  selectedSkill: LibrarySkill | null;
  grants: {
    upgradingGrant: boolean;
    requestGrant: (grant: string) => Promise<void>;
    cancelGrant: () => Promise<void>;
    startEnrollReview: (skill?: LibrarySkill | null) => Promise<void>;
  };
  switchToGroupVersion: (personal: LibrarySkill, groupId: string, groupSkillId: string) => Promise<void>;
  renamePersonalSkill: (personal: LibrarySkill) => void;
  openPage: (view: WorkspaceView) => void;
  goBackView: () => void;
  onSelectSkill: (skillId: string) => void;
  refreshSnapshot: (includeService?: boolean) => Promise<void>;
  flashSaveFeedback: (text: string) => void;
  setDocError: (message: string | null) => void;
  shareSheet: ShareSheetRequest | null;
  openShareSheet: (skill: LibrarySkill | null, tab: ShareTab) => void;
  closeShareSheet: () => void;
}

export function useGroupViews(options: GroupViewsOptions): { page: ReactNode | null; shareSheet: ReactNode } {
  const { bridge, snapshot, activeView, signedIn, grants, openPage, refreshSnapshot, setDocError } = options;
  const skills = useMemo(() => snapshot?.library?.skills ?? [], [snapshot]);
  const groups = useMemo(() => snapshot?.follows?.groups ?? [], [snapshot]);
  const canManageGroups = snapshot?.capabilities?.includes("groups.manage") === true;
  const hasGroupManageGrant = snapshot?.status?.account?.scopes?.includes("groups:manage") === true;
  const hasGroupEditGrant = snapshot?.status?.account?.scopes?.includes("groups:publish") === true;
  const base = websiteBase(snapshot?.issuer);
  const { requestGrant, cancelGrant } = grants;
  const requestManageGrant = useCallback(() => void requestGrant("groupManagement"), [requestGrant]);
  const requestEditGrant = useCallback(() => void requestGrant("groupEditing"), [requestGrant]);
  const cancelManageGrant = useCallback(() => void cancelGrant(), [cancelGrant]);
  const grantProps = {
    canManageGroups,
    hasGroupManageGrant,
    upgradingGrant: grants.upgradingGrant,
    onRequestGroupManageGrant: requestManageGrant,
    onCancelGrantUpgrade: cancelManageGrant,
  };

  // A preview page may open the sheet (`share=1`), for the skill it names or the first one.
  const previewShareDone = useRef(false);
  const { openShareSheet } = options;
  useEffect(() => {
    if (!snapshot?.hostAvailable || previewShareDone.current) return;
    previewShareDone.current = true;
    if (!bridge.isPreview) return;
    const query = new URLSearchParams(window.location.search);
    if (query.get("share") !== "1") return;
    const named = query.get("skill");
    const skill = skills.find((entry) => entry.id === named) ?? skills[0] ?? null;
    if (skill) openShareSheet(skill, "group");
  }, [snapshot, skills, bridge, openShareSheet]);

  let page: ReactNode | null = null;
  if (snapshot && activeView.kind === "groups") {
    page = (
      <GroupsPage
        {...grantProps}
        signedIn={signedIn}
        groups={groups}
        bridge={bridge}
        website={websiteName(base)}
        onSelectGroup={(groupId) => openPage({ kind: "group", groupId })}
        onChanged={() => void refreshSnapshot(false)}
      />
    );
  } else if (snapshot && activeView.kind === "group" && activeView.groupId) {
    const groupId = activeView.groupId;
    const group = groups.find((entry) => entry.groupId === groupId) ?? null;
    const groupSkills = skills
      .filter((skill) => skill.source?.kind === "group" && skill.source.groupId === groupId)
      .sort((a, b) => compareNames(a.name, b.name));
    page = (
      <GroupPage
        key={groupId}
        {...grantProps}
        groupId={groupId}
        groupName={group?.name || derivedGroupName(groupId, skills) || groupId}
        group={group}
        skills={groupSkills}
        allSkills={skills}
        bridge={bridge}
        onSwitchToGroupVersion={options.switchToGroupVersion}
        onRenamePersonalSkill={options.renamePersonalSkill}
        onSelectSkill={options.onSelectSkill}
        onOpenAllGroups={() => openPage({ kind: "groups" })}
        onChanged={() => refreshSnapshot(true)}
        onUnfollowed={options.goBackView}
      />
    );
  }

  const request = options.shareSheet;
  const sheetSkill = request ? (skills.find((skill) => skill.id === request.skillId) ?? options.selectedSkill) : null;
  const shareSheet = (
    <ShareSheet
      {...grantProps}
      hasGroupEditGrant={hasGroupEditGrant}
      onRequestGroupEditGrant={requestEditGrant}
      open={request !== null}
      initialTab={request?.tab ?? "group"}
      skill={sheetSkill}
      signedIn={signedIn}
      groups={groups}
      websiteBaseUrl={base}
      bridge={bridge}
      onStartSync={(skill) => void grants.startEnrollReview(skill)}
      onGroupCreated={() => void refreshSnapshot()}
      onDone={(message) => {
        options.flashSaveFeedback(message);
        void refreshSnapshot();
      }}
      onOpenExternal={(url) => void bridge.openExternalUrl(url).catch((failure) => setDocError(errorText(failure)))}
      onClose={options.closeShareSheet}
    />
  );
  return { page, shareSheet };
}

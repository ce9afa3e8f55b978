// The settings page as the workspace shows it: the snapshot's records, the
// view preferences, the update offer and the workspace's toasts and
// navigation handed to `SettingsPage`.
import type { UpdateInfo } from "../shell/appTypes";
import type { Bridge } from "../shell/bridgeTypes";
import type { ReadingWidth, Theme } from "../shell/preferences";
import type { Snapshot } from "../shell/snapshot";
import type { StatusProjection } from "../status/projection";
import { SettingsPage } from "./SettingsPage";
import type { SettingsToast } from "./SettingsPage";

export interface SettingsViewProps {
  bridge: Bridge;
  snapshot: Snapshot | null;
  projection: StatusProjection | null;
  /** The workspace's update offer and its install. */
  updates: {
    availableUpdate: UpdateInfo | null;
    installingUpdate: boolean;
    offerUpdate: (update: UpdateInfo | null) => void;
    installUpdate: () => Promise<void>;
  };
  pendingCheckUpdates: boolean;
  onCheckUpdatesHandled: () => void;
  preferences: {
    theme: Theme;
    fontSize: number;
    readingWidth: ReadingWidth;
    focusMode: boolean;
    onThemeChange: (theme: Theme) => void;
    onAdjustFontSize: (step: 1 | -1 | "reset") => void;
    onReadingWidthChange: (width: ReadingWidth) => void;
    onToggleFocusMode: () => void;
  };
  showNotice: (toast: SettingsToast) => unknown;
  refreshSnapshot: (includeService?: boolean) => unknown;
  /** Opens the skill's SKILL.md in the editor (unsaved edits still ask first). */
  onSelectSkill: (skillId: string) => void;
  openGroup: (groupId: string) => void;
  openGroups: () => void;
  openRemoved: () => void;
  showEditor: () => void;
  /** Opens the welcome walkthrough at its story stage. */
  openWelcome: () => void;
}

const none: readonly never[] = [];

export function SettingsView(props: SettingsViewProps) {
  const { snapshot, updates } = props;
  return (
    <SettingsPage
      agents={snapshot?.library?.agentCatalog ?? none}
      skills={snapshot?.library?.skills ?? none}
      groups={snapshot?.follows?.groups ?? none}
      projection={props.projection}
      signedIn={snapshot?.status?.account?.signedIn === true}
      profile={snapshot?.profile || "default"}
      libraryHome={snapshot?.libraryHome ?? null}
      availableUpdate={updates.availableUpdate}
      installingUpdate={updates.installingUpdate}
      pendingCheckUpdates={props.pendingCheckUpdates}
      bridge={props.bridge}
      {...props.preferences}
      onCheckUpdatesHandled={props.onCheckUpdatesHandled}
      onUpdateFound={updates.offerUpdate}
      onInstallUpdate={updates.installUpdate}
      onNotify={(toast) => void props.showNotice(toast)}
      onSelectSkill={props.onSelectSkill}
      onSelectGroup={props.openGroup}
      onOpenAllGroups={props.openGroups}
      onOpenRemoved={props.openRemoved}
      onChanged={() => void props.refreshSnapshot(true)}
      onShowWelcome={props.openWelcome}
      onClose={props.showEditor}
    />
  );
}

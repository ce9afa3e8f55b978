// What the root's hooks return, handed whole to the pieces of the layout: each
// piece reads the parts it draws from instead of a prop per value.
import type { RefObject } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import type { EditorHandle } from "../../library/editor";
import type { Welcome } from "../../account/useWelcome";
import type { FolderNameCollision } from "../../status/folderCollisions";
import type { Toasts } from "../useToasts";
import type { UpdateOffer } from "../useUpdateOffer";
import type { SidebarWidth } from "../useSidebarWidth";
import type { DocumentLifecycle } from "../document/useDocumentLifecycle";
import type { LiveWorkspace } from "../document/useLiveWorkspace";
import type { ViewPreferences } from "../useViewPreferences";
import type { WorkspaceChrome } from "../useWorkspaceChrome";
import type { WorkspaceSnapshot } from "../document/useWorkspaceSnapshot";
import type { RootCommands } from "../useRootCommands";
import type { useNavigation } from "../useNavigation";
import type { useSyncActions } from "../useSyncActions";
import type { useSkillActions } from "../useSkillActions";
import type { useShareSheet } from "../useShareSheet";
import type { useAddSkillPage } from "../useAddSkillPage";
import type { useWorkspaceDrops } from "../useWorkspaceDrops";
import type { useActionsMenu } from "../useActionsMenu";
import type { useConflictReview } from "../SyncDialogs";
import type { useGroupViews } from "../useGroupViews";

export interface WorkspaceParts {
  bridge: Bridge;
  isMac: boolean;
  editorRef: RefObject<EditorHandle | null>;
  chrome: WorkspaceChrome;
  prefs: ViewPreferences;
  toasts: Toasts;
  updates: UpdateOffer;
  sidebar: SidebarWidth;
  lifecycle: DocumentLifecycle;
  data: WorkspaceSnapshot;
  liveEdit: LiveWorkspace;
  nav: ReturnType<typeof useNavigation>;
  sync: ReturnType<typeof useSyncActions>;
  conflict: ReturnType<typeof useConflictReview>;
  actions: ReturnType<typeof useSkillActions>;
  share: ReturnType<typeof useShareSheet>;
  addSkill: ReturnType<typeof useAddSkillPage>;
  welcome: Welcome;
  commands: RootCommands;
  drops: ReturnType<typeof useWorkspaceDrops>;
  actionsMenu: ReturnType<typeof useActionsMenu>;
  groupViews: ReturnType<typeof useGroupViews>;
  /** The group skill whose folder name a personal skill already has, for the open group skill. */
  groupCollision: FolderNameCollision | null;
  flashSaveFeedback: (text: string) => void;
  /** After the removed-skills page restored one: the toast, a reload, and the skill opened. */
  onRestored: (skillId: string | null) => Promise<void>;
  onConflictResolved: (message: string) => Promise<void>;
}


// What the root's hooks return, handed to the pieces of the layout through a
// few narrow contexts, each piece reading the ones it draws from: the open
// document and its live room, what is selected and the way back to it, the
// commands and the actions they run, the snapshot and the sync, and the
// window's chrome. The pages some hooks draw afresh on each pass, and the toast
// on show with the update offer, have their own, so that a toast redraws the
// status bar and not the editor.
import { createContext, useContext, useRef } from "react";
import type { ReactNode, RefObject } from "react";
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
import type { useNavigation } from "../useNavigation";
import type { useAddSkillPage } from "../useAddSkillPage";
import type { useWorkspaceDrops } from "../useWorkspaceDrops";
import type { useConflictReview } from "../SyncDialogs";
import type { useGroupViews } from "../useGroupViews";
import type { useShareSheet } from "../useShareSheet";
import type { RootCommands } from "../commands/useRootCommands";
import type { useSyncActions } from "../commands/useSyncActions";
import type { useSkillActions } from "../commands/useSkillActions";
import type { useActionsMenu } from "../commands/useActionsMenu";

/** The open document, the live room it may be in, and the drafts kept back from it. */
export interface DocumentParts {
  document: DocumentLifecycle["document"];
  keptDrafts: DocumentLifecycle["keptDrafts"];
  reloadAfterChange: DocumentLifecycle["reloadAfterChange"];
  liveEdit: LiveWorkspace;
  /** The group skill whose folder name a personal skill already has, for the open group skill. */
  groupCollision: FolderNameCollision | null;
}

/** Which skill and file are open, a switch waiting on unsaved edits, and the history of views. */
export interface SelectionParts {
  selection: DocumentLifecycle["selection"];
  nav: ReturnType<typeof useNavigation>;
}

/** The registry's commands and the actions behind them. */
export interface CommandParts {
  commands: RootCommands;
  actions: ReturnType<typeof useSkillActions>;
  share: ReturnType<typeof useShareSheet>;
  actionsMenu: ReturnType<typeof useActionsMenu>;
  /** After the removed-skills page restored one: the toast, a reload, and the skill opened. */
  onRestored: (skillId: string | null) => Promise<void>;
  onConflictResolved: (message: string) => Promise<void>;
}

/**
 * The add-skill page, the group pages with the share sheet and the welcome, which their hooks draw
 * afresh on each pass: apart from the rest, so that only the main area and the overlays follow them.
 */
export interface PageParts {
  addSkill: ReturnType<typeof useAddSkillPage>;
  groupViews: ReturnType<typeof useGroupViews>;
  welcome: Welcome;
}

/** The engine's snapshot and what follows it: the sync and its conflicts. */
export interface SyncParts {
  data: WorkspaceSnapshot;
  sync: ReturnType<typeof useSyncActions>;
  conflict: ReturnType<typeof useConflictReview>;
}

/** The window around the document: the view shown, the reading preferences, the sidebar, drops, toasts. */
export interface ChromeParts {
  bridge: Bridge;
  isMac: boolean;
  editorRef: RefObject<EditorHandle | null>;
  chrome: WorkspaceChrome;
  prefs: ViewPreferences;
  sidebar: SidebarWidth;
  drops: ReturnType<typeof useWorkspaceDrops>;
  /** Shows a toast; the toast itself is read through `useNotices`. */
  showNotice: Toasts["showNotice"];
  flashSaveFeedback: (text: string) => void;
}

/** The toast on show and the update offer: what the status bar announces. */
export interface NoticeParts extends Pick<Toasts, "notice" | "dismissNotice" | "pauseNotice" | "resumeNotice"> {
  updates: UpdateOffer;
}

function partsContext<T>(name: string) {
  const context = createContext<T | null>(null);
  context.displayName = name;
  const use = (): T => {
    const value = useContext(context);
    if (value === null) throw new Error(`${name} is read outside the workspace's providers`);
    return value;
  };
  return [context, use] as const;
}

const [DocumentContext, useDocument] = partsContext<DocumentParts>("DocumentParts");
const [SelectionContext, useSelection] = partsContext<SelectionParts>("SelectionParts");
const [CommandsContext, useCommands] = partsContext<CommandParts>("CommandParts");
const [SyncContext, useSync] = partsContext<SyncParts>("SyncParts");
const [ChromeContext, useChrome] = partsContext<ChromeParts>("ChromeParts");
const [PagesContext, usePages] = partsContext<PageParts>("PageParts");
const [NoticeContext, useNotices] = partsContext<NoticeParts>("NoticeParts");

export { useDocument, useSelection, useCommands, usePages, useSync, useChrome, useNotices };

export interface WorkspaceContextValues {
  document: DocumentParts;
  selection: SelectionParts;
  commands: CommandParts;
  pages: PageParts;
  sync: SyncParts;
  chrome: ChromeParts;
  notices: NoticeParts;
}

/** The one place the layout's contexts are provided. */
export function WorkspaceProviders({ values, children }: { values: WorkspaceContextValues; children: ReactNode }) {
  return (
    <ChromeContext.Provider value={values.chrome}>
      <SyncContext.Provider value={values.sync}>
        <SelectionContext.Provider value={values.selection}>
          <DocumentContext.Provider value={values.document}>
            <CommandsContext.Provider value={values.commands}>
              <PagesContext.Provider value={values.pages}>
                <NoticeContext.Provider value={values.notices}>{children}</NoticeContext.Provider>
              </PagesContext.Provider>
            </CommandsContext.Provider>
          </DocumentContext.Provider>
        </SelectionContext.Provider>
      </SyncContext.Provider>
    </ChromeContext.Provider>
  );
}

const sameFields = (a: object, b: object) => {
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  return keysA.every((key) => Object.hasOwn(b, key) && Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
};

/**
 * The object last returned while every field of `value` is the same: the hooks hand back a fresh
 * object on each render, and a context carrying it would redraw every reader on any change at all.
 */
export function useSameFields<T extends object>(value: T): T {
  const kept = useRef(value);
  if (kept.current !== value && !sameFields(kept.current, value)) kept.current = value;
  return kept.current;
}

// The workspace's views that a person opens later, each loaded from its own
// script chunk the first time it is shown: the add-skill wizard, version
// history and its diff, the sync account page, settings, devices, the
// welcome walkthrough, the groups' pages, the share sheet, removed skills and
// the conflict and enrolment reviews; and the overlays that open on a key or
// a click (the command palette, the prompt, the right-click menu, the delete
// confirmations, the status bar's appearance popover) and the add-skill page,
// which load ahead once the workspace has drawn, because they take keys the
// moment they open. Each stands in
// for the view of the same name and takes the same props.
//
// A page shows the main area's placeholder when its load takes long enough to
// be seen (DelayedFallback); a dialog stays unloaded until it is first opened
// and then stays mounted, as the view it stands for would.
import { Suspense, lazy } from "react";
import type { ComponentType, ReactNode } from "react";
import { useState } from "react";
import { DelayedFallback, PageLoading } from "./DelayedFallback";
import type { AddSkillWizardProps } from "../sync/AddSkillWizard";
import type { HistoryViewProps } from "./HistoryView";
import type { SyncAccountPage as SyncAccountPageView } from "../sync/SyncAccountPage";
import type { SettingsViewProps } from "../account/SettingsView";
import type { DevicesPage as DevicesPageView } from "../account/DevicesPage";
import type { WelcomeFlowProps } from "../account/WelcomeFlow";
import type { GroupsPage as GroupsPageView } from "../groups/GroupsPage";
import type { GroupPage as GroupPageView } from "../groups/GroupPage";
import type { ShareSheet as ShareSheetView } from "../groups/ShareSheet";
import type { RemovedSkillsPage as RemovedSkillsPageView } from "../library/RemovedSkillsPage";
import type { ConflictReviewDialogProps } from "../sync/ConflictReviewDialog";
import type { EnrollReviewDialogProps } from "../sync/EnrollReviewDialog";
import type { CommandPaletteProps } from "./commands/CommandPalette";
import type { PromptDialogProps } from "./commands/PromptDialog";
import type { ContextMenuProps } from "./commands/ContextMenu";
import type { DeleteConfirmationsProps } from "../library/DeleteConfirmations";
import type { AppearancePopoverProps } from "./AppearancePopover";

type PropsOf<View> = View extends ComponentType<infer Props> ? Props : never;

/**
 * A view that loads its module when first drawn (suspending until then), or
 * ahead through `preload`. `current` is the component to draw now: after a
 * failed load it is a new one, since React keeps a lazy component's first
 * failure and would draw that failure again on every later drawing.
 */
interface LoadableView<Props extends object> {
  current: () => ComponentType<Props>;
  loaded: () => boolean;
  preload: () => Promise<void>;
}

function lazyComponent<Props extends object>(load: () => Promise<ComponentType<Props>>): LoadableView<Props> {
  let loaded: { default: ComponentType<Props> } | null = null;
  let loading: Promise<{ default: ComponentType<Props> }> | null = null;
  const start = () =>
    (loading ??= load().then(
      (view) => (loaded = { default: view }),
      (error: unknown) => {
        // The drawing that asked still meets this failure (its boundary shows
        // it); the next one (the boundary's Reload, a later opening) loads again.
        loading = null;
        current = fresh();
        throw error;
      },
    ));
  // A view loaded ahead is handed over at once (a thenable that answers in
  // `then` itself), so that its first drawing does not suspend.
  const fresh = () =>
    lazy(() => (loaded ? ({ then: (take: (value: typeof loaded) => void) => take(loaded) } as never) : start())) as unknown as ComponentType<Props>;
  let current = fresh();
  const preload = () =>
    start().then(
      () => undefined,
      () => undefined, // drawing the view tries again and takes the failure to its boundary
    );
  return { current: () => current, loaded: () => loaded !== null, preload };
}

/** A page of the main area, loaded when first drawn. */
export function lazyPage<Props extends object>(name: string, load: () => Promise<ComponentType<Props>>, placeholder: ReactNode = <PageLoading />) {
  const view = lazyComponent(load);
  function Page(props: Props) {
    const Loaded = view.current();
    return (
      <Suspense fallback={<DelayedFallback>{placeholder}</DelayedFallback>}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  Page.displayName = name;
  return Object.assign(Page, { preload: view.preload, loaded: view.loaded });
}

/**
 * A dialog that draws nothing while closed: loaded when it is first open
 * (`open` true, or what `isOpen` says of its props), then kept. Its `preload`
 * loads it ahead, for dialogs that take typing as soon as they open.
 */
export function lazyDialog<Props extends object>(
  name: string,
  load: () => Promise<ComponentType<Props>>,
  isOpen: (props: Props) => boolean = (props) => (props as { open?: boolean }).open === true,
) {
  const view = lazyComponent(load);
  function Dialog(props: Props) {
    const open = isOpen(props);
    const [opened, setOpened] = useState(open);
    if (open && !opened) setOpened(true);
    // A closed dialog whose module never arrived has nothing to keep: it draws
    // nothing (not its load's failure) and loads again when next opened.
    if (!open && (!opened || !view.loaded())) return null;
    const Loaded = view.current();
    return (
      <Suspense fallback={null}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  Dialog.displayName = name;
  return Object.assign(Dialog, { preload: view.preload });
}

export const AddSkillWizard = lazyPage<AddSkillWizardProps>("AddSkillWizard", () =>
  import("../sync/AddSkillWizard").then((module) => module.AddSkillWizard),
);
export const HistoryView = lazyPage<HistoryViewProps>("HistoryView", () =>
  import("./HistoryView").then((module) => module.HistoryView),
);
export const SyncAccountPage = lazyPage<PropsOf<typeof SyncAccountPageView>>("SyncAccountPage", () =>
  import("../sync/SyncAccountPage").then((module) => module.SyncAccountPage),
);
export const SettingsView = lazyPage<SettingsViewProps>("SettingsView", () =>
  import("../account/SettingsView").then((module) => module.SettingsView),
);
export const DevicesPage = lazyPage<PropsOf<typeof DevicesPageView>>("DevicesPage", () =>
  import("../account/DevicesPage").then((module) => module.DevicesPage),
);
export const GroupsPage = lazyPage<PropsOf<typeof GroupsPageView>>("GroupsPage", () =>
  import("../groups/GroupsPage").then((module) => module.GroupsPage),
);
export const GroupPage = lazyPage<PropsOf<typeof GroupPageView>>("GroupPage", () =>
  import("../groups/GroupPage").then((module) => module.GroupPage),
);
export const WelcomeFlow = lazyDialog<WelcomeFlowProps>("WelcomeFlow", () =>
  import("../account/WelcomeFlow").then((module) => module.WelcomeFlow),
);
export const ShareSheet = lazyDialog<PropsOf<typeof ShareSheetView>>("ShareSheet", () =>
  import("../groups/ShareSheet").then((module) => module.ShareSheet),
);
export const RemovedSkillsPage = lazyPage<PropsOf<typeof RemovedSkillsPageView>>("RemovedSkillsPage", () =>
  import("../library/RemovedSkillsPage").then((module) => module.RemovedSkillsPage),
);
export const ConflictReviewDialog = lazyDialog<ConflictReviewDialogProps>("ConflictReviewDialog", () =>
  import("../sync/ConflictReviewDialog").then((module) => module.ConflictReviewDialog),
);
export const EnrollReviewDialog = lazyDialog<EnrollReviewDialogProps>(
  "EnrollReviewDialog",
  () => import("../sync/EnrollReviewDialog").then((module) => module.EnrollReviewDialog),
  (props) => props.review !== null,
);
export const CommandPalette = lazyDialog<CommandPaletteProps>("CommandPalette", () =>
  import("./commands/CommandPalette").then((module) => module.CommandPalette),
);
export const PromptDialog = lazyDialog<PromptDialogProps>("PromptDialog", () =>
  import("./commands/PromptDialog").then((module) => module.PromptDialog),
);
export const ContextMenu = lazyDialog<ContextMenuProps>(
  "ContextMenu",
  () => import("./commands/ContextMenu").then((module) => module.ContextMenu),
  (props) => props.menu !== null,
);
export const DeleteConfirmations = lazyDialog<DeleteConfirmationsProps>(
  "DeleteConfirmations",
  () => import("../library/DeleteConfirmations").then((module) => module.DeleteConfirmations),
  (props) => props.pendingDeleteEntry !== null || props.confirmRemoveOpen,
);

export const AppearancePopover = lazyDialog<AppearancePopoverProps>("AppearancePopover", () =>
  import("./AppearancePopover").then((module) => module.AppearancePopover),
);

/**
 * Loads the overlays that open on a key or a click, ahead of their first use,
 * and the add-skill page that Ctrl+N opens: a person types the new skill's
 * name at once, and keys typed while a page loads would be lost.
 */
export function preloadOverlays(): void {
  for (const overlay of [CommandPalette, PromptDialog, ContextMenu, DeleteConfirmations, AppearancePopover, AddSkillWizard])
    void overlay.preload();
}

// The workspace's views that a person opens later, each loaded from its own
// script chunk the first time it is shown: the add-skill wizard, version
// history and its diff, the sync account page, settings, devices, the
// welcome walkthrough, the groups' pages and the share sheet. Each stands in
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

type PropsOf<View> = View extends ComponentType<infer Props> ? Props : never;

function lazyComponent<Props extends object>(load: () => Promise<ComponentType<Props>>): ComponentType<Props> {
  const Loaded = lazy(async () => ({ default: await load() }));
  return Loaded as unknown as ComponentType<Props>;
}

/** A page of the main area, loaded when first drawn. */
export function lazyPage<Props extends object>(name: string, load: () => Promise<ComponentType<Props>>, placeholder: ReactNode = <PageLoading />) {
  const Loaded = lazyComponent(load);
  function Page(props: Props) {
    return (
      <Suspense fallback={<DelayedFallback>{placeholder}</DelayedFallback>}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  Page.displayName = name;
  return Page;
}

/** A dialog that draws nothing while closed: loaded when `open` is first true, then kept. */
export function lazyDialog<Props extends { open: boolean }>(name: string, load: () => Promise<ComponentType<Props>>) {
  const Loaded = lazyComponent(load);
  function Dialog(props: Props) {
    const [opened, setOpened] = useState(props.open);
    if (props.open && !opened) setOpened(true);
    if (!opened && !props.open) return null;
    return (
      <Suspense fallback={null}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  Dialog.displayName = name;
  return Dialog;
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

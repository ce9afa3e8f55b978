// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { button, cleanup, click, render } from "../test/render";
import type { Snapshot } from "../shell/snapshot";
import type { AttentionItem, StatusProjection } from "../status/projection";
import { SyncAccountPage, issuerHost } from "./SyncAccountPage";
import type { SyncAccountPageProps } from "./SyncAccountPage";

afterEach(cleanup);

interface Case {
  signedIn?: boolean | undefined;
  noSignedInKey?: boolean;
  displayName?: string | null;
  issuer?: string;
  installed?: boolean;
  otherOwner?: string | null;
  syncSkills?: { skillId: string; status: string }[];
  items?: AttentionItem[];
  canPause?: boolean;
  canResume?: boolean;
  canSyncNow?: boolean;
  syncing?: boolean;
  signingIn?: boolean;
  updatingLaunch?: boolean;
}

function snapshotOf(c: Case): Snapshot {
  const account: Record<string, unknown> = { account: { displayName: c.displayName ?? null } };
  if (!c.noSignedInKey) account.signedIn = c.signedIn ?? true;
  return {
    hostAvailable: true,
    hostError: null,
    issuer: c.issuer ?? "https://corvane.app",
    status: { account, sync: { skills: c.syncSkills ?? [] } },
    library: { skills: [] },
    follows: null,
    service: { available: true, installed: c.installed ?? false, running: false, otherOwner: c.otherOwner ?? null },
  } as Snapshot;
}

function projectionOf(c: Case): StatusProjection {
  return {
    badge: { title: "Up to date" },
    attentionItems: c.items ?? [],
    canPauseSync: c.canPause ?? true,
    canResumeSync: c.canResume ?? false,
    canSyncNow: c.canSyncNow ?? true,
    websiteUrl: (path: string) => `https://corvane.app/${path}`,
  } as unknown as StatusProjection;
}

function mount(c: Case) {
  const events: string[] = [];
  const record = (name: string) => (value?: unknown) => events.push(value === undefined ? name : `${name} ${String(value)}`);
  const props: SyncAccountPageProps = {
    snapshot: snapshotOf(c),
    projection: projectionOf(c),
    syncing: c.syncing ?? false,
    signingIn: c.signingIn ?? false,
    updatingLaunch: c.updatingLaunch ?? false,
    onSyncNow: record("sync-now"),
    onPause: record("pause"),
    onResume: record("resume"),
    onSignIn: record("sign-in"),
    onCancelSignIn: record("cancel-sign-in"),
    onSignOut: record("sign-out"),
    onToggleBackgroundSync: record("background"),
    onReviewConflict: record("conflict"),
    onOpenDevicesHub: record("devices"),
    onOpenGroups: record("groups"),
    onOpenExternal: record("open"),
  };
  const { container } = render(<SyncAccountPage {...props} />);
  return { container, events };
}

const headings = (container: HTMLElement) => [...container.querySelectorAll("h2")].map((node) => node.textContent);
const buttons = (container: HTMLElement) =>
  [...container.querySelectorAll("button")].map((node) => `${node.getAttribute("aria-label") ?? node.textContent}${node.disabled ? " (disabled)" : ""}`);

describe("SyncAccountPage", () => {
  it.each<[string, Case, string[], string[]]>([
    [
      "signed in",
      { displayName: "Ada" },
      ["Account", "Sync", "Connected"],
      ["Open corvane.app ↗", "Sign out", "Pause", "Sync now", "Toggle background sync", "GroupsManage followed skill groups or create a new team group.›", "Devices & Private HubView connected computers or pair a self-hosted SSH Hub.›"],
    ],
    ["signed out", { signedIn: false }, ["Account", "Sync"], ["Sign in", "Toggle background sync"]],
    ["a snapshot without signedIn", { noSignedInKey: true }, ["Account", "Sync"], ["Sign in", "Toggle background sync"]],
    ["signing in", { signedIn: false, signingIn: true }, ["Account", "Sync"], ["Cancel", "Toggle background sync"]],
    [
      "syncing",
      { canResume: true },
      ["Account", "Sync", "Connected"],
      ["Open corvane.app ↗", "Sign out", "Pause (disabled)", "Resume (disabled)", "Syncing… (disabled)", "Toggle background sync"],
    ],
    [
      "sync now not possible",
      { canPause: false, canSyncNow: false },
      ["Account", "Sync", "Connected"],
      ["Open corvane.app ↗", "Sign out", "Sync now (disabled)", "Toggle background sync"],
    ],
    [
      "a background service owned elsewhere",
      { signedIn: false, otherOwner: "Corvane (other user)", installed: true },
      ["Account", "Sync"],
      ["Sign in", "Toggle background sync (disabled)"],
    ],
  ])("%s", (name, c, sections, names) => {
    const { container } = mount(name === "syncing" ? { ...c, syncing: true } : c);
    expect(headings(container)).toEqual(sections);
    expect(buttons(container).slice(0, names.length)).toEqual(names);
  });

  it("shows the account's name and the issuer's host, else Signed in", () => {
    expect(mount({ displayName: "Ada", issuer: "https://id.corvane.app" }).container.textContent).toContain("Adaid.corvane.app");
    expect(mount({ displayName: null }).container.textContent).toContain("Signed in");
    expect(issuerHost("http://corvane.local")).toBe("corvane.local");
    expect(issuerHost("corvane.local")).toBe("corvane.local");
  });

  it("says who manages the background service, and the switch follows the installed state", () => {
    const owned = mount({ otherOwner: "Studio", installed: true }).container;
    expect(owned.textContent).toContain("Managed by Studio.");
    expect(owned.querySelector("[role=switch]")?.getAttribute("aria-checked")).toBe("true");
    for (const otherOwner of [null, ""]) {
      const { container, events } = mount({ installed: false, otherOwner });
      expect(container.textContent).toContain("Keep syncing when Corvane is closed.");
      expect(container.textContent).not.toContain("Managed by");
      click(button(container, "Toggle background sync"));
      expect(events).toEqual(["background true"]);
    }
  });

  it("gives a conflict Resolve, another item with an address Review, and one without an address nothing", () => {
    const { container, events } = mount({
      syncSkills: [
        { skillId: "s1", status: "conflict" },
        { skillId: "s2", status: "failed" },
        { skillId: "s3", status: "conflict" },
      ],
      items: [
        { id: "skill:s1", sentence: "review-pr changed in two places." },
        { id: "skill:s2", sentence: "deploy could not sync.", url: "https://corvane.app/help" },
        { id: "signed-out", sentence: "Sign in to sync." },
      ],
    });
    const rows = [...container.querySelectorAll("[aria-labelledby=sv-attention-heading] .ws-pref-row")].map((row) => row.textContent);
    expect(rows).toEqual(["review-pr changed in two places.Resolve", "deploy could not sync.Review", "Sign in to sync."]);
    click(button(container, "Resolve"));
    click(button(container, "Review"));
    click(container.querySelector(".sv-link-row")!);
    click(button(container, "Open corvane.app ↗"));
    expect(events).toEqual(["conflict s1", "open https://corvane.app/help", "groups", "open https://corvane.app/library"]);
  });

  it("renders nothing before the snapshot", () => {
    const { container } = render(
      <SyncAccountPage {...({} as SyncAccountPageProps)} snapshot={null} projection={null} />,
    );
    expect(container.innerHTML).toBe("");
  });
});

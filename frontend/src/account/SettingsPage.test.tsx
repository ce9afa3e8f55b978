// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { UpdateInfo } from "../shell/appTypes";
import type { FollowedGroup, LibrarySkill } from "../shell/snapshot";
import { agent, button, cleanup, click, deferred, personalSkill, render, settle, typeValue } from "../test/render";
import { SettingsPage } from "./SettingsPage";
import type { SettingsBridge, SettingsPageProps, SettingsToast } from "./SettingsPage";

/** A bridge whose every answer the test scripts: a value, or a deferred promise it settles itself. */
function scriptedBridge(overrides: Partial<Record<keyof SettingsBridge, () => Promise<unknown>>> = {}) {
  const calls: { method: string; args: unknown[] }[] = [];
  const answers: Record<string, () => Promise<unknown>> = {
    checkSetupHealth: async () => ({ healthy: true, findings: [], locations: [{ name: "Shared skills folder" }, { name: "Claude" }] }),
    githubTokenStatus: async () => ({ stored: false, login: null }),
    listRecovery: async () => ({ operations: [], libraryJournals: [] }),
    getAppLoginStatus: async () => ({ supported: true, enabled: false, requiresApproval: false, detail: null }),
    ...overrides,
  };
  const bridge = new Proxy({} as SettingsBridge, {
    get: (_target, method: string) => (...args: unknown[]) => {
      calls.push({ method, args });
      const answer = answers[method];
      if (!answer) return Promise.reject(new Error(`unscripted ${method}`));
      return answer();
    },
  });
  return { bridge, calls, answers, count: (method: string) => calls.filter((call) => call.method === method).length };
}

function mount(bridge: SettingsBridge, overrides: Partial<SettingsPageProps> = {}) {
  const toasts: SettingsToast[] = [];
  const events: string[] = [];
  const props: SettingsPageProps = {
    agents: [],
    skills: [],
    groups: [],
    projection: null,
    signedIn: false,
    profile: "default",
    libraryHome: null,
    availableUpdate: null,
    installingUpdate: false,
    pendingCheckUpdates: false,
    theme: "system",
    fontSize: 15.5,
    readingWidth: "balanced",
    focusMode: false,
    bridge,
    isMac: false,
    onCheckUpdatesHandled: () => events.push("handled"),
    onUpdateFound: (update) => events.push(`found ${update?.version ?? "none"}`),
    onNotify: (toast) => toasts.push(toast),
    onThemeChange: () => {},
    onAdjustFontSize: () => {},
    onReadingWidthChange: () => {},
    onToggleFocusMode: () => {},
    onSelectSkill: (id) => events.push(`select ${id}`),
    onSelectGroup: (id) => events.push(`group ${id}`),
    onOpenAllGroups: () => events.push("groups"),
    onOpenRemoved: () => events.push("removed"),
    onChanged: () => events.push("changed"),
    onShowWelcome: () => events.push("welcome"),
    onClose: () => events.push("close"),
    ...overrides,
  };
  const view = render(<SettingsPage {...props} />);
  return { view, toasts, events, props, rerender: (next: Partial<SettingsPageProps>) => view.rerender(<SettingsPage {...props} {...next} />) };
}

const text = (view: { container: HTMLElement }) => view.container.textContent ?? "";
const row = (view: { container: HTMLElement }, title: string) =>
  [...view.container.querySelectorAll(".ws-pref-row, .acct-agent")].find((element) => element.querySelector("strong")?.textContent?.includes(title)) as HTMLElement;

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("SettingsPage loading", () => {
  it("applies the four loads together once all have settled", async () => {
    const health = deferred<unknown>();
    const { bridge } = scriptedBridge({
      checkSetupHealth: () => health.promise,
      githubTokenStatus: async () => ({ stored: true, login: "octo" }),
      listRecovery: async () => ({ operations: [{}], libraryJournals: [{}, {}] }),
    });
    const { view } = mount(bridge, { agents: [agent("claude", "Claude")] });
    await settle();
    // The token and the recovery answered, but nothing shows before the setup check settles.
    expect(text(view)).not.toContain("Signed in as @octo");
    expect(text(view)).not.toContain("pending recovery");
    expect(text(view)).not.toContain("Launch at Login");
    await act(async () => health.resolve({ healthy: false, findings: [], locations: [{ name: "Shared skills folder" }, { name: "Codex" }] }));
    expect(text(view)).toContain("Signed in as @octo (stored in system keyring)");
    expect(text(view)).toContain("3 pending recovery item(s).");
    expect(text(view)).toContain("Needs attention · Shared skills folder, Codex");
    expect(row(view, "Library setup").textContent).toContain("Check");
    expect(text(view)).toContain("Keep Corvane ready in your tray when you log in.");
  });

  it("names only the places at fault with what is wrong there, and checks again when the library changes or the window returns", async () => {
    const answers = [
      {
        healthy: false,
        findings: [],
        locations: [
          { name: "Shared skills folder", path: "~/.agents/skills", detail: "Ready", healthy: true },
          { name: "Claude skills folder", path: "~/.claude/skills", detail: "1 broken link", healthy: false },
          { name: "Codex skills folder", path: "~/.codex/skills", detail: "Linked cleanly", healthy: true },
        ],
      },
      { healthy: true, findings: [], locations: [{ name: "Shared skills folder", detail: "Ready", healthy: true }] },
      { healthy: false, findings: [], locations: [{ name: "Codex skills folder", detail: "2 broken links", healthy: false }] },
    ];
    const { bridge, count } = scriptedBridge({ checkSetupHealth: async () => answers.shift() });
    const { view, rerender } = mount(bridge, { agents: [agent("claude", "Claude")] });
    await settle();
    expect(row(view, "Library setup").textContent).toContain("Needs attention · Claude skills folder: 1 broken link");
    rerender({ skills: [personalSkill({ id: "fixed" })] });
    await settle();
    expect(row(view, "Library setup").textContent).toContain("Healthy · Shared skills folder");
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(row(view, "Library setup").textContent).toContain("Needs attention · Codex skills folder: 2 broken links");
    expect(count("checkSetupHealth")).toBe(3);
  });

  it("a failed load is silent: no setup, recovery or launch row, and the token form", async () => {
    const refuse = async () => Promise.reject("Corvane isn't responding right now. Try again in a moment.");
    const { bridge } = scriptedBridge({ checkSetupHealth: refuse, githubTokenStatus: refuse, listRecovery: refuse, getAppLoginStatus: refuse });
    const { view, toasts } = mount(bridge);
    await settle();
    expect(text(view)).not.toContain("Library setup");
    expect(text(view)).not.toContain("Launch at Login");
    expect(text(view)).not.toContain("Interrupted library changes");
    expect(button(view.container, "Save token").disabled).toBe(true);
    expect(toasts).toEqual([]);
  });

  it("names where the engine keeps the token, never the keyring when it is the private file", async () => {
    const cases: [unknown, string][] = [
      [{ stored: true, login: "octo", store: "keyring" }, "Signed in as @octo (stored in system keyring)"],
      [{ stored: true, login: "octo", store: "file" }, "Signed in as @octo (stored in a private file on this computer)"],
      [{ stored: true, login: null, store: "file" }, "Stored in a private file on this computer for private imports"],
      [
        { stored: false, login: null, store: "file" },
        "Optional GitHub token (Contents: read) stored in a private file on this computer for importing skills from private repos.",
      ],
      [
        { stored: false, login: null, store: "keyring" },
        "Optional GitHub token (Contents: read) stored in your system keyring for importing skills from private repos.",
      ],
    ];
    for (const [status, expected] of cases) {
      const { bridge } = scriptedBridge({ githubTokenStatus: async () => status });
      const { view } = mount(bridge);
      await settle();
      expect(text(view)).toContain(expected);
      if ((status as { store: string }).store === "file") expect(text(view)).not.toContain("keyring");
      cleanup();
    }
  });

  it("shows the Mac's words on a Mac", async () => {
    const { bridge } = scriptedBridge({ githubTokenStatus: async () => ({ stored: true, login: null }) });
    const { view } = mount(bridge, { isMac: true });
    await settle();
    expect(text(view)).toContain("Stored in system keychain for private imports");
    expect(text(view)).toContain("Keep Corvane ready in your menu bar when your Mac starts.");
    expect(text(view)).toContain("(⌘+ / ⌘− / ⌘0)");
  });

  it("writes the key hints the Linux way elsewhere", async () => {
    const { bridge } = scriptedBridge();
    const { view } = mount(bridge);
    await settle();
    expect(text(view)).toContain("Scales both live preview and raw Markdown (Ctrl++ / Ctrl+− / Ctrl+0).");
    expect(view.container.querySelector(".ws-size-readout")!.getAttribute("title")).toBe("Reset to default size (Ctrl+0)");
  });
});

describe("SettingsPage agents", () => {
  const skills: LibrarySkill[] = [
    personalSkill({ id: "a", name: "alpha", agentAvailability: { claude: { state: "on", detail: "", canChange: true } } }),
    personalSkill({ id: "b", name: "beta", agentAvailability: { claude: { state: "off", detail: "", canChange: true } } }),
    personalSkill({ id: "c", name: "gamma", agentAvailability: { claude: { state: "off", detail: "Claude can't read it", canChange: false } } }),
  ];
  const claude = { ...agent("claude", "Claude"), reloadHint: "Restart Claude" };

  it("shows the counts, the not-linked toggle and the hint, and enables the rest with a toast and a reload", async () => {
    const enabling = deferred<unknown>();
    const { bridge, count } = scriptedBridge({ setAgentForAll: () => enabling.promise });
    const { view, toasts, events } = mount(bridge, { agents: [claude, agent("codex", "Codex", false)], skills });
    await settle();
    const claudeRow = row(view, "Claude");
    expect(claudeRow.querySelector(".acct-detail")!.textContent).toBe("1 of 2 active skills · 1 not linked ▾ · Restart Claude");
    expect(claudeRow.querySelector(".acct-warn-count")!.textContent).toBe("1 of 2");
    expect(text(view)).not.toContain("Codex");

    click(button(claudeRow, "1 not linked ▾"));
    const unlinked = view.container.querySelector<HTMLButtonElement>(".acct-unlinked-skill")!;
    expect(unlinked.title).toBe("Open gamma");
    expect(unlinked.textContent).toBe("gammaClaude can't read it");
    click(unlinked);
    expect(events).toContain("select c");

    click(button(claudeRow, "Enable 1 skill"));
    click(button(claudeRow, "Enabling…"));
    expect(count("setAgentForAll")).toBe(1);
    await act(async () => enabling.resolve({ agent: "claude", enabled: true, changed: [{ id: "b", name: "beta" }], alreadyInState: 1, skipped: [] }));
    expect(toasts.at(-1)).toEqual({ tone: "good", message: "Enabled Claude for 1 active skill. Restart Claude.", key: undefined });
    expect(events.at(-1)).toBe("changed");
  });

  it("an answer with nothing changed says so; skipped skills open the not-linked list", async () => {
    const { bridge } = scriptedBridge({
      setAgentForAll: async () => ({ agent: "claude", enabled: true, changed: [], alreadyInState: 2, skipped: [{ id: "c" }] }),
    });
    const { view, toasts } = mount(bridge, { agents: [claude], skills });
    await settle();
    click(button(row(view, "Claude"), "Enable 1 skill"));
    await settle();
    expect(toasts.at(-1)).toMatchObject({ tone: "info", message: "All available active skills already use Claude." });
    expect(view.container.querySelector(".acct-unlinked")).not.toBeNull();
  });

  it.each([
    ["cursor offers nothing", agent("cursor", "Cursor"), "Automatic"],
    ["all linked", agent("claude", "Claude"), "All enabled"],
    ["nothing to link", agent("pi", "Pi"), "Ready"],
  ])("%s", async (_name, entry, label) => {
    const only = [personalSkill({ id: "a", name: "alpha", agentAvailability: { claude: { state: "on", detail: "", canChange: true }, cursor: { state: "off", detail: "", canChange: true } } })];
    const { bridge } = scriptedBridge();
    const { view } = mount(bridge, { agents: [entry], skills: entry.id === "pi" ? [] : only });
    await settle();
    expect(row(view, entry.name).querySelector(".acct-row-actions")!.textContent).toBe(label);
    if (entry.id === "pi") expect(row(view, "Pi").querySelector(".acct-detail")!.textContent).toBe("No active skills yet · .pi/skills");
  });
});

describe("SettingsPage groups and navigation", () => {
  it("lists the followed groups and opens them; the section waits for a sign-in or a group", async () => {
    const groups: FollowedGroup[] = [
      { groupId: "g1", name: "Team", active: false, skills: [{ skillId: "s1" }] },
      { groupId: "g2", name: "Docs", skills: [{ skillId: "s2" }, { skillId: "s3" }] },
    ];
    const { bridge } = scriptedBridge();
    const { view, events, rerender } = mount(bridge, { groups });
    await settle();
    expect([...view.container.querySelectorAll(".acct-row-button")].map((element) => element.textContent)).toEqual([
      "TeamPaused · 1 skill›",
      "DocsActive · 2 skills›",
    ]);
    click(view.container.querySelector(".acct-row-button")!);
    click(button(view.container, "Manage…"));
    click(button(view.container, "Open…"));
    click(button(view.container, "Show welcome"));
    expect(events).toEqual(["group g1", "groups", "removed", "welcome"]);
    rerender({ groups: [], signedIn: false });
    expect(text(view)).not.toContain("Create or follow a group");
  });
});

describe("SettingsPage GitHub token", () => {
  it("saves the trimmed token, empties the field and never shows it again; removing brings the form back", async () => {
    const { bridge, calls } = scriptedBridge({
      githubTokenSet: async () => ({ stored: true, login: "octo" }),
      githubTokenClear: async () => ({ stored: false, login: null }),
    });
    const { view, toasts } = mount(bridge);
    await settle();
    const field = view.container.querySelector<HTMLInputElement>('input[type="password"]')!;
    expect(field.getAttribute("autocomplete")).toBe("off");
    typeValue(field, "   ");
    expect(button(view.container, "Save token").disabled).toBe(true);
    typeValue(field, "  github_pat_secret \n");
    click(button(view.container, "Save token"));
    await settle();
    expect(calls.find((call) => call.method === "githubTokenSet")!.args).toEqual(["github_pat_secret"]);
    expect(toasts.at(-1)).toMatchObject({ tone: "good", message: "Saved token for @octo." });
    expect(text(view)).toContain("Signed in as @octo (stored in system keyring)");
    expect(view.container.innerHTML).not.toContain("github_pat_secret");

    click(button(view.container, "Remove"));
    await settle();
    expect(toasts.at(-1)).toMatchObject({ tone: "info", message: "GitHub token removed." });
    expect(view.container.querySelector<HTMLInputElement>('input[type="password"]')!.value).toBe("");
  });

  it("a refused token keeps the form and warns with the engine's sentence", async () => {
    const { bridge } = scriptedBridge({ githubTokenSet: () => Promise.reject("GitHub didn't accept that token.") });
    const { view, toasts } = mount(bridge);
    await settle();
    typeValue(view.container.querySelector<HTMLInputElement>('input[type="password"]')!, "nope");
    click(button(view.container, "Save token"));
    await settle();
    expect(toasts.at(-1)).toEqual({ tone: "warn", message: "GitHub didn't accept that token.", key: undefined });
    expect(button(view.container, "Save token").disabled).toBe(false);
  });
});

describe("SettingsPage launch at login", () => {
  it.each([
    [{ supported: true, enabled: true, requiresApproval: false, detail: null }, "good", "Corvane will open in your tray when you sign in."],
    [{ supported: true, enabled: true, requiresApproval: true, detail: null }, "warn", "Approve Corvane in System Settings → General → Login Items."],
    [{ supported: true, enabled: false, requiresApproval: false, detail: null }, "info", "Launch at Login turned off."],
  ])("a change to %o says %s", async (status, tone, message) => {
    const { bridge, calls } = scriptedBridge({
      getAppLoginStatus: async () => ({ ...status, enabled: !status.enabled }),
      setAppLoginEnabled: async () => status,
    });
    const { view, toasts } = mount(bridge);
    await settle();
    click(view.container.querySelector('button[aria-label="Launch at Login"]')!);
    await settle();
    expect(calls.find((call) => call.method === "setAppLoginEnabled")!.args).toEqual([status.enabled]);
    expect(toasts.at(-1)).toMatchObject({ tone, message });
  });

  it("an unsupported status with a detail shows the row with its detail, switched off for good", async () => {
    const { bridge } = scriptedBridge({
      getAppLoginStatus: async () => ({ supported: false, enabled: false, requiresApproval: false, detail: "Install Corvane to enable Launch at Login." }),
    });
    const { view } = mount(bridge);
    await settle();
    expect(text(view)).toContain("Install Corvane to enable Launch at Login.");
    expect(view.container.querySelector<HTMLButtonElement>('button[aria-label="Launch at Login"]')!.disabled).toBe(true);
  });
});

describe("SettingsPage update check", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  const update: UpdateInfo = { version: "0.18.0", notes: null };

  it("Check now: checking, up to date with its toast, then idle after 3,200 ms", async () => {
    const answer = deferred<UpdateInfo | null>();
    const { bridge } = scriptedBridge({ checkForUpdate: () => answer.promise });
    const { view, toasts, events } = mount(bridge, { profile: "work", libraryHome: "/home/me/skills" });
    await settle();
    expect(text(view)).toContain("Profile: work · /home/me/skills");
    click(button(view.container, "Check now"));
    expect(button(view.container, "Checking…").disabled).toBe(true);
    // A check from the button shows no busy toast.
    expect(toasts).toEqual([]);
    await act(async () => answer.resolve(null));
    expect(button(view.container, "✓ Up to date")).toBeTruthy();
    expect(toasts).toEqual([{ tone: "good", message: "You're on the latest version.", key: "update-check" }]);
    expect(events).toContain("found none");
    act(() => vi.advanceTimersByTime(3_199));
    expect(button(view.container, "✓ Up to date")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(button(view.container, "Check now")).toBeTruthy();
  });

  it("a check from the app menu: handled at once, a busy toast, the row brought into view, then the offer", async () => {
    const answer = deferred<UpdateInfo | null>();
    const { bridge } = scriptedBridge({ checkForUpdate: () => answer.promise });
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    const { view, toasts, events, rerender } = mount(bridge);
    await settle();
    rerender({ pendingCheckUpdates: true });
    expect(events).toEqual(["handled"]);
    expect(scrolled).toHaveBeenCalledWith({ block: "center", behavior: "smooth" });
    expect(toasts).toEqual([{ tone: "busy", message: "Checking for updates…", key: "update-check" }]);
    await act(async () => answer.resolve(update));
    expect(events).toEqual(["handled", "found 0.18.0"]);
    expect(text(view)).toContain("Version 0.18.0 is ready to install.");
    expect(button(view.container, "Install 0.18.0")).toBeTruthy();
  });

  it("a new offer during 'Up to date' ends it at once; a failed check warns under its key", async () => {
    let next: () => Promise<UpdateInfo | null> = async () => null;
    const { bridge } = scriptedBridge({ checkForUpdate: () => next() });
    const { view, toasts, rerender } = mount(bridge);
    await settle();
    click(button(view.container, "Check now"));
    await settle();
    expect(button(view.container, "✓ Up to date")).toBeTruthy();
    rerender({ availableUpdate: update });
    expect(button(view.container, "Install 0.18.0")).toBeTruthy();
    rerender({ availableUpdate: null });
    expect(button(view.container, "Check now")).toBeTruthy();
    next = () => Promise.reject("Corvane couldn't check for updates right now.");
    click(button(view.container, "Check now"));
    await settle();
    expect(toasts.at(-1)).toEqual({ tone: "warn", message: "Corvane couldn't check for updates right now.", key: "update-check" });
    expect(button(view.container, "Check now").disabled).toBe(false);
  });

  it("leaving the page cancels the timer", async () => {
    const { bridge } = scriptedBridge({ checkForUpdate: async () => null });
    const { view } = mount(bridge);
    await settle();
    click(button(view.container, "Check now"));
    await settle();
    expect(vi.getTimerCount()).toBe(1);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("installs through the workspace; without it installs itself, and an install that finds nothing says so", async () => {
    const workspaceInstall = vi.fn(async () => {});
    const first = scriptedBridge();
    const { view } = mount(first.bridge, { availableUpdate: update, onInstallUpdate: workspaceInstall });
    await settle();
    click(button(view.container, "Install 0.18.0"));
    await settle();
    expect(workspaceInstall).toHaveBeenCalledOnce();
    expect(first.count("installUpdate")).toBe(0);
    cleanup();

    const install = deferred<void>();
    const second = scriptedBridge({ installUpdate: () => install.promise });
    const alone = mount(second.bridge, { availableUpdate: update, onInstallUpdate: undefined });
    await settle();
    click(button(alone.view.container, "Install 0.18.0"));
    expect(button(alone.view.container, "Installing…").disabled).toBe(true);
    await act(async () => install.resolve());
    expect(button(alone.view.container, "Check now")).toBeTruthy();
    expect(alone.toasts.at(-1)).toMatchObject({ tone: "good", message: "You're on the latest version." });
  });
});

describe("SettingsPage library setup repair", () => {
  const claudeFolder = (detail: string, healthy: boolean) => ({ name: "Claude skills folder", path: "~/.claude/skills", detail, healthy });
  const shared = { name: "Shared skills folder", path: "~/.agents/skills", detail: "ready", healthy: true };
  const brokenLinks = (links: string[]) => ({
    healthy: false,
    findings: [{ location: "Claude skills folder", kind: "brokenLinks", links, message: "…" }],
    locations: [shared, claudeFolder(`${links.length} broken link${links.length === 1 ? "" : "s"}`, false)],
  });
  const healthy = { healthy: true, findings: [], locations: [shared, claudeFolder("linked", true)] };

  // [what, the check after the repair, the row after it, the toast]
  const cases: [string, unknown, string, { tone: string; message: string }][] = [
    ["mended", healthy, "Healthy · Shared skills folder, Claude skills folder", { tone: "good", message: "Links repaired." }],
    [
      "a link of someone else's is left",
      brokenLinks(["tool"]),
      "Needs attention · Claude skills folder: 1 broken link (tool)",
      { tone: "info", message: "Links that Corvane didn't make were left as they are." },
    ],
  ];
  it.each(cases)("names the skills whose links lead nowhere, repairs them and shows the check after it: %s", async (_what, after, shown, toast) => {
    const answers: unknown[] = [brokenLinks(["deploy", "lint"]), after];
    const recovery = deferred<undefined>();
    const { bridge, count } = scriptedBridge({ checkSetupHealth: async () => answers.shift(), runRecovery: () => recovery.promise });
    const { view, toasts, events } = mount(bridge, { agents: [agent("claude", "Claude")] });
    await settle();
    expect(row(view, "Library setup").textContent).toContain("Needs attention · Claude skills folder: 2 broken links (deploy, lint)");
    click(button(row(view, "Library setup"), "Repair links"));
    expect(button(view.container, "Repairing…").disabled).toBe(true);
    await act(async () => recovery.resolve(undefined));
    await settle();
    expect(count("runRecovery")).toBe(1);
    expect(row(view, "Library setup").textContent).toContain(shown);
    expect(toasts.at(-1)).toMatchObject(toast);
    expect(events).toEqual(["changed"]);
  });

  it("offers the repair only for links, and a failed one says why and leaves the row as it was", async () => {
    const readOnly = {
      healthy: false,
      findings: [{ location: "Claude skills folder", kind: "readOnly", message: "Corvane can't write to Claude skills folder." }],
      locations: [shared, claudeFolder("read-only", false)],
    };
    const first = scriptedBridge({ checkSetupHealth: async () => readOnly });
    const { view } = mount(first.bridge);
    await settle();
    expect(row(view, "Library setup").textContent).toContain("Needs attention · Claude skills folder: read-only");
    expect(row(view, "Library setup").querySelector("button")).toBeNull();
    cleanup();

    const second = scriptedBridge({
      checkSetupHealth: async () => brokenLinks(["deploy"]),
      runRecovery: async () => Promise.reject("Corvane couldn't reach the sync engine."),
    });
    const failed = mount(second.bridge);
    await settle();
    click(button(failed.view.container, "Repair links"));
    await settle();
    expect(failed.toasts.at(-1)).toMatchObject({ tone: "warn", message: "Corvane couldn't reach the sync engine." });
    expect(button(failed.view.container, "Repair links").disabled).toBe(false);
    expect(row(failed.view, "Library setup").textContent).toContain("1 broken link (deploy)");
    expect(second.count("checkSetupHealth")).toBe(1);
    expect(failed.events).toEqual([]);
  });
});

describe("SettingsPage recovery and fresh start", () => {
  it("runs the recovery, reloads the list (a failed reload hides the row) and tells the workspace", async () => {
    let lists = 0;
    const { bridge } = scriptedBridge({
      listRecovery: async () => {
        lists += 1;
        if (lists > 1) throw "gone";
        return { operations: [{}], libraryJournals: [] };
      },
      runRecovery: async () => undefined,
    });
    const { view, toasts, events } = mount(bridge);
    await settle();
    expect(text(view)).toContain("1 pending recovery item(s).");
    click(button(view.container, "Run recovery"));
    await settle();
    expect(text(view)).not.toContain("Interrupted library changes");
    expect(toasts.at(-1)).toMatchObject({ tone: "good", message: "Recovery finished." });
    expect(events).toEqual(["changed"]);
  });

  it("two steps: a failed confirmation keeps the review; a confirmed one reloads, closes and opens the welcome", async () => {
    let refuse = true;
    const { bridge, calls } = scriptedBridge({
      reviewFreshStart: async () => ({ fingerprint: "fp-1", setAside: [], keptAt: null }),
      confirmFreshStart: async () => {
        if (refuse) throw "That skill changed just now. Refresh and try again.";
      },
    });
    const { view, toasts, events } = mount(bridge);
    await settle();
    click(button(view.container, "Start fresh…"));
    await settle();
    expect(text(view)).toContain("Reset local Corvane state?");
    click(button(view.container, "Cancel"));
    expect(button(view.container, "Start fresh…")).toBeTruthy();

    click(button(view.container, "Start fresh…"));
    await settle();
    click(button(view.container, "Confirm fresh start"));
    await settle();
    expect(toasts.at(-1)).toMatchObject({ tone: "warn", message: "That skill changed just now. Refresh and try again." });
    expect(button(view.container, "Confirm fresh start").disabled).toBe(false);
    expect(events).toEqual([]);

    refuse = false;
    click(button(view.container, "Confirm fresh start"));
    await settle();
    expect(calls.filter((call) => call.method === "confirmFreshStart").map((call) => call.args)).toEqual([["fp-1"], ["fp-1"]]);
    expect(events).toEqual(["changed", "close", "welcome"]);
  });
});

describe("SettingsPage without the workspace's toasts", () => {
  it("shows good news in the status line and failures in the alert line; a new action clears them", async () => {
    const { bridge } = scriptedBridge({
      githubTokenSet: () => Promise.reject("That doesn't look like a GitHub token."),
      checkForUpdate: async () => null,
    });
    const { view } = mount(bridge, { onNotify: undefined });
    await settle();
    typeValue(view.container.querySelector<HTMLInputElement>('input[type="password"]')!, "bad");
    click(button(view.container, "Save token"));
    await settle();
    expect(view.container.querySelector('[role="alert"]')!.textContent).toBe("That doesn't look like a GitHub token.");
    click(button(view.container, "Check now"));
    await settle();
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
    expect(view.container.querySelector('[role="status"]')!.textContent).toBe("You're on the latest version.");
  });
});

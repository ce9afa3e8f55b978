// @vitest-environment jsdom
// The workspace's rules for a live group file, with the real open document and
// a scripted bridge (the backend commands) and scripted room sockets that speak
// the room's messages over a real Yjs document; the clock is fake.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, useEffect, useState } from "react";
import type { Bridge } from "../../shell/bridgeTypes";
import type { LiveTicket } from "../../shell/groupsTypes";
import type { LibrarySkill, Snapshot } from "../../shell/snapshot";
import { cleanup, render } from "../../test/render";
import { useDocumentLifecycle } from "./useDocumentLifecycle";
import { useLiveWorkspace } from "./useLiveWorkspace";
import { ScriptedDocument, ScriptedSocket, fileState, person } from "../../groups/scriptedRoom";
import { liveRoomCode } from "../liveRoomLoader";

const issuer = "https://svc.example";

const groupSkill: LibrarySkill = {
  id: "group:g1:s1",
  name: "Team notes",
  managed: "group",
  source: { kind: "group", groupId: "g1", skillId: "s1" },
};

function snapshotWith(change: { scopes?: string[]; role?: string; link?: unknown; signedIn?: boolean; capabilities?: string[] } = {}): Snapshot {
  return {
    hostAvailable: true,
    hostError: null,
    issuer,
    capabilities: change.capabilities ?? ["groups.live"],
    status: { account: { signedIn: change.signedIn ?? true, scopes: change.scopes ?? ["groups:publish", "skills:write"] } },
    library: { skills: [groupSkill] },
    follows: { groups: [{ groupId: "g1", role: change.role ?? "publisher", skills: [{ skillId: "s1", link: change.link ?? null }] }] },
    service: null,
  };
}

const ticket = (change: Partial<LiveTicket> = {}): LiveTicket => ({
  canEdit: true,
  live: true,
  wsPath: "/live/v1/groups/g1/skills/s1/room?file=SKILL.md&ticket=first",
  reason: null,
  accountId: "me",
  role: "publisher",
  membershipVersion: 4,
  visibility: "private",
  version: 3,
  revisionId: "r3",
  installName: "team-notes",
  displayName: "Team notes",
  ...change,
});

interface Calls {
  tickets: string[];
  edits: Record<string, unknown>[];
  renames: Record<string, unknown>[];
  removes: Record<string, unknown>[];
  refreshes: number;
  syncs: number;
}

function scriptedBridge(options: { tickets?: (() => LiveTicket | Promise<LiveTicket>)[]; edit?: (request: Record<string, unknown>) => unknown; preview?: boolean } = {}) {
  const calls: Calls = { tickets: [], edits: [], renames: [], removes: [], refreshes: 0, syncs: 0 };
  /** SKILL.md as the disk holds it; a test may change it. */
  const disk = { text: "on disk\n", revision: "rev" };
  const tickets = [...(options.tickets ?? [])];
  let head = 10;
  const nextHead = () => ({ skillId: "s1", installName: "team-notes", version: ++head, currentRevisionId: `r${head}` });
  const methods: Partial<Record<keyof Bridge, unknown>> = {
    isPreview: options.preview ?? false,
    readSkill: async () => ({ id: groupSkill.id, text: disk.text, revision: disk.revision, contentHash: "", files: [{ path: "SKILL.md" }, { path: "a.md" }], folder: "/f", managed: "group" }),
    readSkillFile: async (_id: string, path: string) =>
      path.endsWith(".png")
        ? { path, base64: "iVBORw0K", size: 6, offset: 0, length: 6, complete: true, executable: false, sha256: "p" }
        : { path, text: "file on disk\n", size: 13, offset: 0, length: 13, complete: true, executable: false, sha256: "h" },
    getGroupLiveTicket: async (_g: string, _s: string, file: string) => {
      calls.tickets.push(file);
      const next = tickets.shift();
      return next ? next() : ticket({ wsPath: `/live/v1/groups/g1/skills/s1/room?file=${file}&ticket=t${calls.tickets.length}` });
    },
    refreshGroupLiveFile: async () => {
      calls.refreshes += 1;
      return { file: null };
    },
    editGroupSkillFile: async (request: Record<string, unknown>) => {
      calls.edits.push(request);
      if (options.edit) await options.edit(request);
      return { outcome: "stored", head: nextHead() };
    },
    renameGroupSkillFile: async (request: Record<string, unknown>) => {
      calls.renames.push(request);
      return { outcome: "renamed", head: nextHead() };
    },
    removeGroupSkillFile: async (request: Record<string, unknown>) => {
      calls.removes.push(request);
      return { outcome: "removed", head: nextHead() };
    },
    syncNow: async () => {
      calls.syncs += 1;
      throw new Error("offline");
    },
  };
  const bridge = new Proxy(methods, {
    get: (target, name) => (name in target ? target[name as keyof Bridge] : () => Promise.reject(new Error(`unexpected ${String(name)}`))),
  }) as unknown as Bridge;
  return { bridge, calls, disk };
}

const sockets: ScriptedSocket[] = [];
class PageSocket extends ScriptedSocket {
  constructor(url: string, protocols: string[]) {
    super(url, protocols[0]);
    sockets.push(this);
  }
}

// The room's code is there from the start, as after the workspace's first room
// (liveRoomLoading.test.ts follows the first load).
beforeAll(() => liveRoomCode.load());
beforeEach(() => {
  vi.useFakeTimers();
  sockets.length = 0;
  vi.stubGlobal("WebSocket", PageSocket);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function mount(bridge: Bridge, snapshot: Snapshot, path = "SKILL.md") {
  const seen = {
    current: null as null | {
      live: ReturnType<typeof useLiveWorkspace>;
      lifecycle: ReturnType<typeof useDocumentLifecycle>;
      showEditor: (active: boolean) => void;
    },
  };
  const toasts: string[] = [];
  const switches: unknown[] = [];
  const confirmLeave = { current: false };
  function Harness() {
    const [editorActive, showEditor] = useState(true);
    const lifecycle = useDocumentLifecycle({ bridge, showEditor: () => {}, flashSaveFeedback: () => {} });
    const { selectDocument } = lifecycle.selection;
    useEffect(() => selectDocument(groupSkill.id, path), [selectDocument]);
    const live = useLiveWorkspace({
      bridge,
      snapshot,
      selectedSkill: lifecycle.selection.selectedSkillId ? groupSkill : null,
      selectedFilePath: lifecycle.selection.selectedFilePath,
      editorActive,
      document: { ...lifecycle.document, view: lifecycle.view },
      applyPendingSwitch: (target) => switches.push(target),
      showNotice: (toast) => toasts.push(`${toast.tone}: ${toast.message}`),
      confirmLeave,
    });
    seen.current = { live, lifecycle, showEditor };
    return null;
  }
  render(<Harness />);
  return {
    toasts,
    switches,
    confirmLeave,
    live: () => seen.current!.live,
    docError: () => seen.current!.lifecycle.document.docError,
    lifecycle: () => seen.current!.lifecycle,
    /** Shows the editor view, or another view (the version history) in its place. */
    showEditor: (active: boolean) => act(async () => seen.current!.showEditor(active)),
  };
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

/** Opens the room's first socket and syncs it with the room's text. */
async function joinRoom(text: string, state = fileState(), people = [person("c-1", "me")]) {
  await flush();
  const socket = sockets[sockets.length - 1];
  const server = new ScriptedDocument(text);
  await act(async () => {
    socket.open();
    socket.receiveJson({ type: "hello", you: "c-1", people, file: state });
    socket.receive(server.step2());
  });
  return { socket, server };
}

describe("eligibility", () => {
  it.each([
    ["in preview mode", { preview: true }, snapshotWith()],
    ["for a repository-linked skill", {}, snapshotWith({ link: { repository: "x" } })],
    ["while signed out", {}, snapshotWith({ signedIn: false })],
    ["without the live capability", {}, snapshotWith({ capabilities: [] })],
  ] as const)("asks no ticket %s and keeps the file read-only", async (_label, options, snapshot) => {
    const { bridge, calls } = scriptedBridge(options);
    const page = mount(bridge, snapshot);
    await flush();
    expect(calls.tickets).toEqual([]);
    expect(page.live().view.readOnly).toBe(true);
    expect(page.live().liveConnecting).toBe(false);
    expect(sockets).toHaveLength(0);
  });

  it("asks no ticket for a binary file", async () => {
    const { bridge, calls } = scriptedBridge();
    const page = mount(bridge, snapshotWith(), "logo.png");
    await flush();
    await flush();
    expect(page.live().view.binaryFileNotice).toBe(true);
    expect(calls.tickets).toEqual([]);
    expect(page.live().view.readOnly).toBe(true);
  });

  it.each([
    ["synced", true],
    ["still connecting", false],
  ] as const)("a new group version on disk is the room's news, not a change to reload, while the room is %s", async (_label, synced) => {
    const { bridge, disk } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    // The room holds unsaved text: the draft differs from what was read from disk.
    await joinRoom("room text", fileState({ dirty: true }));
    if (!synced) {
      // Back from the version history: the room connects again, the draft is still its text.
      await page.showEditor(false);
      await page.showEditor(true);
      await flush();
    }
    expect(page.live().liveConnecting).toBe(!synced);
    disk.text = "restored\n";
    disk.revision = "rev2";
    await act(async () => page.lifecycle().reloadAfterChange(groupSkill.id, "SKILL.md"));
    await flush();
    expect(page.lifecycle().document.externalChangeAvailable).toBe(true);
    expect(page.live().externalChangeAvailable).toBe(false);
  });

  it("a group version reaching the disk while the room is open is no change on disk once the room closed", async () => {
    const { bridge, disk } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    await joinRoom("room text", fileState({ dirty: true }));
    disk.text = "restored\n";
    disk.revision = "rev2";
    await act(async () => page.lifecycle().document.rereadOpenDocument());
    await flush();
    // The version history or a group page in place of the editor: the room closes, the draft stays.
    await page.showEditor(false);
    await act(async () => page.lifecycle().document.rereadOpenDocument());
    await flush();
    expect(page.lifecycle().document.externalChangeAvailable).toBe(false);
  });

  it("a ticket that may edit but is not live opens no room and shows no connecting state once it arrived", async () => {
    let answer: (reply: LiveTicket) => void = () => {};
    const { bridge, calls } = scriptedBridge({ tickets: [() => new Promise<LiveTicket>((resolve) => (answer = resolve))] });
    const page = mount(bridge, snapshotWith());
    await flush();
    expect(page.live().liveConnecting).toBe(true);
    answer(ticket({ live: false, wsPath: undefined, reason: "off" }));
    await flush();
    expect(calls.tickets).toEqual(["SKILL.md"]);
    expect(page.live().liveConnecting).toBe(false);
    expect(page.live().view.readOnly).toBe(true);
    expect(sockets).toHaveLength(0);
  });

  it("shows connecting while checking only for an owner or publisher whose scopes allow group editing", async () => {
    const pending = () => new Promise<LiveTicket>(() => {});
    const { bridge } = scriptedBridge({ tickets: [pending, pending, pending] });
    const member = mount(bridge, snapshotWith({ role: "member" }));
    await flush();
    expect(member.live().liveConnecting).toBe(false);
    cleanup();
    const narrow = mount(bridge, snapshotWith({ scopes: ["groups:publish"] }));
    await flush();
    expect(narrow.live().liveConnecting).toBe(false);
    cleanup();
    const publisher = mount(bridge, snapshotWith());
    await flush();
    expect(publisher.live().liveConnecting).toBe(true);
    expect(publisher.live().view.readOnly).toBe(true);
  });
});

describe("the live document", () => {
  it("connects with the ticket's path, then becomes editable with the editor bound to the shared text", async () => {
    const { bridge } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    expect(sockets[0].url).toBe("wss://svc.example/live/v1/groups/g1/skills/s1/room?file=SKILL.md&ticket=t1");
    await joinRoom("---\nname: notes\n---\n# Shared\n");
    const live = page.live();
    expect(live.isEditableGroupSkill).toBe(true);
    expect(live.view.readOnly).toBe(false);
    expect(live.view.draftText).toBe("---\nname: notes\n---\n# Shared\n");
    expect(live.view.editorValue).toBe("---\nname: notes\n---\n# Shared\n");
    expect(live.view.hideFrontmatter).toBe(true);
    expect(live.collaboration?.text.toString()).toBe("---\nname: notes\n---\n# Shared\n");
    expect(live.view.dirty).toBe(false);
  });

  it("takes remote changes as the draft, is dirty by the room's flag, and asks before leaving only after own typing", async () => {
    const { bridge } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    const { socket, server } = await joinRoom("one");
    await act(async () => socket.receive(server.remoteEdit((text) => text.insert(3, " two"))));
    expect(page.live().view.draftText).toBe("one two");
    await act(async () => socket.receiveJson({ type: "file", file: fileState({ dirty: true }) }));
    expect(page.live().view.dirty).toBe(true);
    expect(page.confirmLeave.current).toBe(false);
    await act(async () => page.live().onEditorChange("one two!", false));
    expect(page.confirmLeave.current).toBe(true);
  });

  it("a reconnection fetches a fresh ticket and never reuses a socket path", async () => {
    const { bridge, calls } = scriptedBridge();
    mount(bridge, snapshotWith());
    await flush();
    const { socket } = await joinRoom("text");
    await act(async () => socket.drop("going away", 1001));
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(calls.tickets).toEqual(["SKILL.md", "SKILL.md"]);
    expect(sockets.map((entry) => new URL(entry.url).searchParams.get("ticket"))).toEqual(["t1", "t2"]);
  });

  it("a removed file falls back to read-only with the removal notice; a newer version shows the banner", async () => {
    const { bridge } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    const { socket } = await joinRoom("text");
    await act(async () => {
      socket.receiveJson({ type: "changed", person: "ann", name: "Ann" });
      socket.receiveJson({ type: "file", file: fileState({ behind: { version: 5, revisionId: "r5" }, dirty: true }) });
    });
    expect(page.live().liveNotice).toMatchObject({ kind: "behind", name: "Ann" });
    await act(async () => socket.receiveJson({ type: "file", file: fileState({ behind: { version: 5, revisionId: "r5" }, gone: true }) }));
    expect(page.live().liveNotice).toEqual({ kind: "gone" });
    expect(page.live().view.readOnly).toBe(true);
    expect(page.live().view.draftText).toBe("text");
  });

  it.each([
    [{ person: "ann", name: "Ann" }, ["info: Ann saved a newer version"]],
    [{ person: "ann", name: null }, ["info: Updated to newest version"]],
    [{ person: "me", name: "Me" }, []],
  ])("a change notice %j shows %j", async (change, toasts) => {
    const { bridge, calls } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    const { socket } = await joinRoom("text");
    await act(async () => socket.receiveJson({ type: "changed", ...change }));
    expect(page.toasts).toEqual(toasts);
    expect(calls.syncs).toBe(1);
  });
});

describe("saving", () => {
  const decode = (base64: unknown) => Buffer.from(String(base64), "base64").toString("utf8");

  it("stores the room's text in the file's line ending with the room's version and the ticket's membership", async () => {
    const { bridge, calls } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    const { socket } = await joinRoom("a\nb", fileState({ eol: "\r\n", version: 7, revisionId: "r7" }));
    await act(async () => socket.receiveJson({ type: "file", file: fileState({ eol: "\r\n", version: 7, revisionId: "r7", dirty: true }) }));
    let saved: Promise<boolean> | null = null;
    await act(async () => {
      saved = page.live().handleSave();
    });
    const request = socket.messages().find((message) => message.type === "save")!;
    await act(async () => socket.receiveJson({ type: "saving", id: request.id, text: "a\nb\nmerged" }));
    await act(async () => void (await saved));
    expect(calls.edits).toHaveLength(1);
    const { contentBase64, ...fields } = calls.edits[0];
    expect(decode(contentBase64)).toBe("a\r\nb\r\nmerged\r\n");
    expect(fields).toEqual({
      groupId: "g1",
      skillId: "s1",
      path: "SKILL.md",
      expectedVersion: 7,
      expectedRevisionId: "r7",
      membershipVersion: 4,
      expectedVisibility: "private",
    });
    expect(page.toasts).toEqual(["good: Saved to group"]);
    expect(calls.syncs).toBe(1);
    expect(page.docError()).toBeNull();
  });

  it("stores the local shared text when the room does not answer within 8 seconds", async () => {
    const { bridge, calls } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    const { socket } = await joinRoom("local");
    await act(async () => socket.receiveJson({ type: "file", file: fileState({ dirty: true }) }));
    await act(async () => void page.live().handleSave());
    await act(() => vi.advanceTimersByTimeAsync(7_999));
    expect(calls.edits).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(decode(calls.edits[0].contentBase64)).toBe("local\n");
  });

  it("refuses without a membership version and asks the room to refresh after a stale-base failure", async () => {
    const stale = scriptedBridge({
      tickets: [() => ticket(), () => ticket()],
      edit: () => {
        throw new Error("The group skill changed: version mismatch.");
      },
    });
    const page = mount(stale.bridge, snapshotWith());
    await flush();
    const { socket } = await joinRoom("x");
    await act(async () => socket.receiveJson({ type: "file", file: fileState({ dirty: true }) }));
    await act(async () => socket.drop("", 1006));
    await act(async () => void (await page.live().handleSave()));
    expect(page.docError()).toBe("The group skill changed: version mismatch.");
    expect(stale.calls.refreshes).toBe(1);

    cleanup();
    const revoked = scriptedBridge({ tickets: [() => ticket({ membershipVersion: null })] });
    const second = mount(revoked.bridge, snapshotWith());
    await flush();
    const joined = await joinRoom("y");
    await act(async () => joined.socket.receiveJson({ type: "file", file: fileState({ dirty: true }) }));
    await act(async () => void (await second.live().handleSave()));
    expect(second.docError()).toBe("You no longer have permission to edit this group skill.");
    expect(revoked.calls.edits).toHaveLength(0);
  });

  it("a save made while another is on its way, or before the room read it, carries the version that one stored", async () => {
    const { bridge, calls } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    const { socket } = await joinRoom("text", fileState({ version: 7, revisionId: "r7", dirty: true }));
    /** Answers the room's part of every save asked so far. */
    const answerSaves = async () => {
      for (const request of socket.messages().filter((message) => message.type === "save").slice(answered)) {
        answered += 1;
        await act(async () => socket.receiveJson({ type: "saving", id: request.id, text: "text" }));
      }
    };
    let answered = 0;
    const saves: Promise<boolean>[] = [];
    // Ctrl+S twice: the second press comes while the first waits for the room.
    await act(async () => {
      saves.push(page.live().handleSave(), page.live().handleSave());
    });
    await answerSaves();
    await answerSaves();
    // And once more, after both, before the room read the store.
    await act(async () => void saves.push(page.live().handleSave()));
    await answerSaves();
    expect(await Promise.all(saves)).toEqual([true, true, true]);
    // Once the room shows a newer version, that one counts.
    await act(async () => socket.receiveJson({ type: "file", file: fileState({ version: 20, revisionId: "r20", dirty: true }) }));
    await act(async () => void saves.push(page.live().handleSave()));
    await answerSaves();
    expect(await saves[3]).toBe(true);
    expect(calls.edits.map((edit) => [edit.expectedVersion, edit.expectedRevisionId])).toEqual([
      [7, "r7"],
      [11, "r11"],
      [12, "r12"],
      [20, "r20"],
    ]);
    expect(page.docError()).toBeNull();
  });

  it("a save the room answered after another person's save was stored carries the version the room told just before", async () => {
    const { bridge, calls } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    const { socket } = await joinRoom("same", fileState({ version: 7, revisionId: "r7", dirty: true }));
    let saved: Promise<boolean> | null = null;
    await act(async () => {
      saved = page.live().handleSave();
    });
    const request = socket.messages().find((message) => message.type === "save")!;
    await act(async () => {
      socket.receiveJson({ type: "file", file: fileState({ version: 8, revisionId: "r8", dirty: false }) });
      socket.receiveJson({ type: "saving", id: request.id, text: "same" });
    });
    expect(await saved).toBe(true);
    expect([calls.edits[0].expectedVersion, calls.edits[0].expectedRevisionId]).toEqual([8, "r8"]);
  });

  it("a save refused for an older version offers the refresh its sentence asks for", async () => {
    const sentence = "This group skill has a newer version than the one you changed. Refresh to get it, then try again.";
    const stale = scriptedBridge({
      edit: () => {
        throw new Error(sentence);
      },
    });
    const page = mount(stale.bridge, snapshotWith());
    await flush();
    const { socket } = await joinRoom("x", fileState({ dirty: true }));
    let saved: Promise<boolean> | null = null;
    await act(async () => {
      saved = page.live().handleSave();
    });
    const request = socket.messages().find((message) => message.type === "save")!;
    await act(async () => socket.receiveJson({ type: "saving", id: request.id, text: "x" }));
    expect(await saved).toBe(false);
    expect(page.docError()).toBe(sentence);
    expect(page.live().staleSaveError).toBe(sentence);
    const before = { refreshes: stale.calls.refreshes, syncs: stale.calls.syncs };
    await act(async () => page.live().refreshAfterStaleSave());
    expect(stale.calls.refreshes).toBe(before.refreshes + 1);
    expect(stale.calls.syncs).toBe(before.syncs + 1);
    expect(page.docError()).toBeNull();
    expect(page.live().staleSaveError).toBeNull();
  });

  it("lets a pending switch go ahead without a write when nothing is unsaved", async () => {
    const { bridge, calls } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    await joinRoom("clean");
    const target = { kind: "file", path: "a.md" } as const;
    await act(async () => void (await page.live().handleSave(target as never)));
    expect(page.switches).toEqual([target]);
    expect(calls.edits).toHaveLength(0);
  });
});

describe("file actions on the open group skill", () => {
  it("new, renamed and removed files carry the room's state and the ticket's membership, then sync", async () => {
    const { bridge, calls } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    await joinRoom("text", fileState({ version: 6, revisionId: "r6" }));
    const files = page.live().groupFiles;
    expect(files.editableSkillId).toBe(groupSkill.id);
    await act(() => files.addFile(groupSkill.id, "docs/new.md", "# docs/new\n\n"));
    await act(() => files.renameFile(groupSkill.id, "a.md", "b.md"));
    await act(() => files.removeFile(groupSkill.id, "b.md"));
    expect(Buffer.from(String(calls.edits[0].contentBase64), "base64").toString()).toBe("# docs/new\n\n");
    expect(calls.renames[0]).toMatchObject({ path: "a.md", newPath: "b.md", expectedVersion: 6, expectedRevisionId: "r6", membershipVersion: 4 });
    expect(calls.removes[0]).toMatchObject({ path: "b.md", expectedVersion: 6, membershipVersion: 4, expectedVisibility: "private" });
    expect(calls.syncs).toBe(3);
    await expect(files.renameFile("group:other", "a.md", "c.md")).rejects.toThrow("You can only rename files in an editable live group skill.");
  });

  it("chains dropped files: each carries the head of the previous reply", async () => {
    const { bridge, calls } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    await joinRoom("text", fileState({ version: 6, revisionId: "r6" }));
    const store = page.live().groupFileStore;
    expect(store.skillId).toBe(groupSkill.id);
    const outcome = await act(() =>
      store.store([
        { name: "a.txt", path: "a.txt", base64: "YQ==" },
        { name: "b.txt", path: "b.txt", base64: "Yg==" },
        { name: "c.txt", path: "c.txt", base64: "Yw==" },
      ]),
    );
    expect(outcome).toEqual({ stored: ["a.txt", "b.txt", "c.txt"], failures: [] });
    expect(calls.edits.map((edit) => [edit.path, edit.expectedVersion, edit.expectedRevisionId])).toEqual([
      ["a.txt", 6, "r6"],
      ["b.txt", 11, "r11"],
      ["c.txt", 12, "r12"],
    ]);
  });

  /** What the history page gets for the open group skill, editable, last seen at revision r9. */
  const editableContextAtR9 = {
    groupId: "g1",
    skillId: "s1",
    filePath: "SKILL.md",
    canEdit: true,
    expectedRevisionId: "r9",
    expectedVisibility: "private",
  };

  it("the history page gets the group context of the open skill", async () => {
    const { bridge } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    await joinRoom("text", fileState({ revisionId: "r9" }));
    expect(page.live().groupHistoryContext(groupSkill)).toEqual(editableContextAtR9);
  });

  it("the history page, shown in place of the editor, still gets what the open skill's last ticket said", async () => {
    const { bridge } = scriptedBridge();
    const page = mount(bridge, snapshotWith());
    await flush();
    const { socket } = await joinRoom("text", fileState({ version: 9, revisionId: "r9" }));
    await page.showEditor(false);
    expect(socket.closedWith).toEqual({ code: 1000, reason: "left" });
    expect(page.live().groupHistoryContext(groupSkill)).toEqual(editableContextAtR9);
    // Another skill's history gets nothing of it.
    expect(page.live().groupHistoryContext({ ...groupSkill, id: "group:g1:s2", source: { kind: "group", groupId: "g1", skillId: "s2" } })).toMatchObject({
      canEdit: false,
      expectedRevisionId: null,
    });
  });

  it("a ticket that could not be had leaves the history page read-only", async () => {
    const { bridge } = scriptedBridge({ tickets: [() => Promise.reject(new Error("offline"))] });
    const page = mount(bridge, snapshotWith());
    await flush();
    await flush();
    await page.showEditor(false);
    expect(page.live().groupHistoryContext(groupSkill)).toMatchObject({ canEdit: false, expectedRevisionId: null, expectedVisibility: null });
  });
});

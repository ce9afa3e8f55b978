import { describe, expect, it } from "vitest";
import type { Bridge } from "../shell/bridgeTypes";
import type { SaveSkillFileRequest } from "../shell/libraryTypes";
import type { LibrarySkill } from "../shell/snapshot";
import { addFilesToSkill, canDropOnSkill, frameBodyLimit, personalDropLimit } from "./dropFiles";
import type { DroppedFile } from "./dropFiles";

const personal: LibrarySkill = { id: "skill-a", name: "Alpha" };
const group: LibrarySkill = { id: "g", name: "Shared", source: { kind: "group", groupId: "grp", skillId: "gs" } };
const plugin: LibrarySkill = { id: "p", name: "Plugged", managed: "plugin" };

const text = (name: string, content = "hello") => ({ name, bytes: new TextEncoder().encode(content) });

/** A bridge that stores saves in memory and fails the paths it is told to. */
function scripted(failing: Record<string, string> = {}) {
  const saved: SaveSkillFileRequest[] = [];
  const calls: string[] = [];
  const bridge = {
    async saveSkillFile(request: SaveSkillFileRequest) {
      calls.push(`save ${request.path}`);
      if (failing[request.path]) throw new Error(failing[request.path]);
      saved.push(request);
      return { revision: "r1" };
    },
  } as unknown as Bridge;
  const context = {
    bridge,
    openSkillId: null as string | null,
    reloadSnapshot: async () => void calls.push("reload"),
    openFile: (path: string) => void calls.push(`open ${path}`),
    showToast: (message: string) => void calls.push(`toast ${message}`),
    showError: (message: string) => void calls.push(`error ${message}`),
  };
  return { saved, calls, context };
}

describe("which skills take dropped files", () => {
  it.each([
    ["a personal skill", personal, true],
    ["a plugin skill", plugin, false],
    ["a group skill without a live session", group, false],
  ] as const)("%s", (_name, skill, accepts) => {
    expect(canDropOnSkill(skill)).toBe(accepts);
  });

  it.each([
    ["the open group skill with a session that may write", "g", true],
    ["another group skill's session", "other", false],
    ["no session", null, false],
  ] as const)("a group skill with %s", (_name, liveSkillId, accepts) => {
    expect(canDropOnSkill(group, liveSkillId)).toBe(accepts);
    expect(canDropOnSkill(personal, liveSkillId)).toBe(true);
  });
});

describe("the frame-safe size limit", () => {
  it("leaves a full request of a file at the limit inside one frame", () => {
    const request = JSON.stringify({
      id: Number.MAX_SAFE_INTEGER,
      method: "library.saveFile",
      params: { base64: "A".repeat((personalDropLimit / 3) * 4), expectedRevision: null, id: "s".repeat(4096), path: "p".repeat(4096) },
    });
    expect(request.length).toBeLessThanOrEqual(frameBodyLimit);
    expect(personalDropLimit % 1024).toBe(0);
    // And it is not needlessly small: one more KB of file would not fit beside such fields.
    expect(request.length + ((1024 / 3) * 4)).toBeGreaterThan(frameBodyLimit);
  });
});

describe("storing dropped files", () => {
  it("stores notes.md beside a skipped SKILL.md, with the toast and the message", async () => {
    const { saved, calls, context } = scripted();
    const stored = await addFilesToSkill(context, personal, [text("SKILL.md"), text("notes.md", "hi")], "");
    expect(stored).toEqual(["notes.md"]);
    expect(saved).toEqual([{ id: "skill-a", path: "notes.md", base64: "aGk=", expectedRevision: null }]);
    expect(calls).toEqual([
      "save notes.md",
      "reload",
      "toast Added notes.md",
      "error Skipped SKILL.md (edit the main skill file directly).",
    ]);
  });

  it("skips an oversize file with its sentence and still stores the rest, under the folder prefix", async () => {
    const { calls, context } = scripted();
    const big: DroppedFile = { name: "big.bin", bytes: new Uint8Array(personalDropLimit + 1) };
    const exact: DroppedFile = { name: "edge.bin", bytes: new Uint8Array(personalDropLimit) };
    await addFilesToSkill(context, personal, [big, exact, text("b.md")], "/docs/");
    expect(calls).toEqual([
      "save docs/edge.bin",
      "save docs/b.md",
      "reload",
      "toast Added 2 files to Alpha",
      `error big.bin is larger than ${personalDropLimit / 1024} KB and was skipped.`,
    ]);
  });

  it("joins the failures of some files into one error bar while the others are kept", async () => {
    const { calls, context } = scripted({ "a.md": "Disk full.", "c.md": "Busy." });
    context.openSkillId = "skill-a";
    const stored = await addFilesToSkill(context, personal, [text("a.md"), text("b.md"), text("c.md"), text("skill.MD")], "");
    expect(stored).toEqual(["b.md"]);
    expect(calls).toEqual([
      "save a.md",
      "save b.md",
      "save c.md",
      "reload",
      "open b.md",
      "toast Added b.md",
      "error a.md: Disk full. c.md: Busy. Skipped SKILL.md (edit the main skill file directly).",
    ]);
  });

  it.each([" ", ".DS_Store", "Thumbs.db", "desktop.INI", "a/b", "a\\b", "c:d", ".", ".."])(
    "skips %j without a word",
    async (name) => {
      const { calls, context } = scripted();
      expect(await addFilesToSkill(context, personal, [text(name)], "")).toEqual([]);
      expect(calls).toEqual([]);
    },
  );

  it("trims names and opens nothing when the skill is not the open one", async () => {
    const { calls, context } = scripted();
    context.openSkillId = "other";
    await addFilesToSkill(context, personal, [text("  spaced.md ")], "");
    expect(calls).toEqual(["save spaced.md", "reload", "toast Added spaced.md"]);
  });

  it.each([
    ["a plugin skill", plugin, [text("a.md")]],
    ["a group skill", group, [text("a.md")]],
    ["an empty list", personal, []],
  ] as const)("does nothing for %s", async (_name, skill, files) => {
    const { calls, context } = scripted();
    await addFilesToSkill(context, skill, files, "");
    expect(calls).toEqual([]);
  });
});

describe("storing dropped files in a live group skill", () => {
  it("skips what the group limit refuses, stores the rest through the session, syncs, then reloads and opens", async () => {
    const { calls, context } = scripted();
    context.openSkillId = "g";
    const uploads: string[][] = [];
    const groupFiles = {
      skillId: "g",
      store: async (files: readonly { name: string; path: string; base64: string }[]) => {
        uploads.push(files.map((file) => `${file.path}=${file.base64}`));
        return { stored: files.slice(1).map((file) => file.path), failures: [`${files[0].name}: Refused.`] };
      },
      sync: async () => void calls.push("sync"),
    };
    const big: DroppedFile = { name: "big.bin", bytes: new Uint8Array(256 * 1024 + 1) };
    const stored = await addFilesToSkill({ ...context, groupFiles }, group, [text("a.md", "a"), big, text("b.md", "b"), text("c.md", "c")], "docs/");
    expect(uploads).toEqual([["docs/a.md=YQ==", "docs/b.md=Yg==", "docs/c.md=Yw=="]]);
    expect(stored).toEqual(["docs/b.md", "docs/c.md"]);
    expect(calls).toEqual([
      "sync",
      "reload",
      "open docs/b.md",
      "toast Added 2 files to Shared",
      "error big.bin is larger than 256 KB and was skipped. a.md: Refused.",
    ]);
  });
});

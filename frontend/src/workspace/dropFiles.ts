// Files dragged from the desktop onto a skill: which skills take them, how
// large a file may be, and storing them with one toast and one error bar.
import type { Bridge } from "../shell/bridgeTypes";
import type { LibrarySkill } from "../shell/snapshot";
import { errorText } from "../shell/errors";
import { bytesToBase64 } from "../shell/saveText";
import { isBuiltInSkill, isGroupSkill } from "./librarySections";
import type { GroupFileUpload } from "../groups/liveGroupWrites";

/** The largest message body one engine frame carries. */
export const frameBodyLimit = 1024 * 1024;

/**
 * A personal skill's file travels as Base64 inside one `library.saveFile`
 * request, so the file may be at most three quarters of what that frame has
 * left beside the request's other fields. Room is kept for a request id, a
 * skill id and a path of up to 4 KiB each; the limit is a whole number of KB
 * so the skip message can name it.
 */
function frameSafeFileLimit(): number {
  const envelope = JSON.stringify({
    id: Number.MAX_SAFE_INTEGER,
    method: "library.saveFile",
    params: { base64: "", expectedRevision: null, id: "", path: "" },
  });
  const fieldRoom = 2 * 4096;
  const base64Room = frameBodyLimit - envelope.length - fieldRoom;
  const bytes = Math.floor(base64Room / 4) * 3;
  return Math.floor(bytes / 1024) * 1024;
}

export const personalDropLimit = frameSafeFileLimit();
export const groupDropLimit = 256 * 1024;

export const dropLimitFor = (skill: LibrarySkill) => (isGroupSkill(skill) ? groupDropLimit : personalDropLimit);

/** A file read from a drop: its name and its bytes. */
export interface DroppedFile {
  name: string;
  bytes: ArrayLike<number>;
}

/**
 * Plugin skills never take files. A group skill's files change only through
 * its live editing session, so a group skill takes them only while it is the
 * open skill with a session that may write (`liveGroupSkillId`); every other
 * skill does.
 */
export const canDropOnSkill = (skill: LibrarySkill, liveGroupSkillId: string | null = null): boolean =>
  !isBuiltInSkill(skill) && (!isGroupSkill(skill) || skill.id === liveGroupSkillId);

/** How dropped files reach a group skill: through its live session, one after another. */
export interface GroupFileStore {
  /** The open group skill while its session may write, else null. */
  skillId: string | null;
  store(files: readonly GroupFileUpload[]): Promise<{ stored: string[]; failures: string[] }>;
  /** Starts a sync and waits for it, ignoring its failure. */
  sync(): Promise<void>;
}

const ignoredNames: ReadonlySet<string> = new Set([".ds_store", "thumbs.db", "desktop.ini"]);

const ignoredName = (name: string) =>
  name === "" || ignoredNames.has(name.toLowerCase()) || /[/\\:]/.test(name) || name === "." || name === "..";

export interface AddFilesContext {
  bridge: Bridge;
  /** Reloads the snapshot; resolves once the new one is in. */
  reloadSnapshot(): Promise<unknown>;
  /** The skill whose document is open, if any. */
  openSkillId: string | null;
  /** Opens a file of the open skill (asking first when there are unsaved edits). */
  openFile(path: string): void;
  showToast(message: string): void;
  showError(message: string): void;
  /** The live session's writes, for a group skill. */
  groupFiles?: GroupFileStore | null;
}

/**
 * Stores dropped files into `skill` under `folderPrefix`; returns the paths
 * stored. Every skip and failure of the drop, after the reader's `refusals`,
 * goes into one error text.
 */
export async function addFilesToSkill(
  context: AddFilesContext,
  skill: LibrarySkill,
  files: readonly DroppedFile[],
  folderPrefix: string,
  refusals: readonly string[] = [],
): Promise<string[]> {
  const group = isGroupSkill(skill);
  const groupFiles = group ? (context.groupFiles ?? null) : null;
  if (!canDropOnSkill(skill, groupFiles?.skillId ?? null) || files.length === 0) {
    if (refusals.length > 0) context.showError(refusals.join(" "));
    return [];
  }
  const limit = dropLimitFor(skill);
  const stored: string[] = [];
  const messages: string[] = [...refusals];
  const uploads: GroupFileUpload[] = [];
  for (const file of files) {
    const name = file.name.trim();
    if (ignoredName(name)) continue;
    const path = `${folderPrefix}${name}`.replace(/^\/+/, "");
    if (path.toUpperCase() === "SKILL.MD") {
      messages.push("Skipped SKILL.md (edit the main skill file directly).");
      continue;
    }
    if (file.bytes.length > limit) {
      messages.push(`${name} is larger than ${limit / 1024} KB and was skipped.`);
      continue;
    }
    if (groupFiles) {
      uploads.push({ name, path, base64: bytesToBase64(file.bytes) });
      continue;
    }
    try {
      await context.bridge.saveSkillFile({ id: skill.id, path, base64: bytesToBase64(file.bytes), expectedRevision: null });
      stored.push(path);
    } catch (failure) {
      messages.push(`${name}: ${errorText(failure)}`);
    }
  }
  if (groupFiles && uploads.length > 0) {
    const outcome = await groupFiles.store(uploads);
    stored.push(...outcome.stored);
    messages.push(...outcome.failures);
  }
  if (stored.length > 0) {
    if (groupFiles) await groupFiles.sync();
    await context.reloadSnapshot();
    if (context.openSkillId === skill.id) context.openFile(stored[0]);
    context.showToast(stored.length === 1 ? `Added ${stored[0]}` : `Added ${stored.length} files to ${skill.name}`);
  }
  if (messages.length > 0) context.showError(messages.join(" "));
  return stored;
}

// Writing the files of a live group skill: the save of the open file, new,
// renamed and removed files, and dropped files, each carrying the room's file
// state and the ticket's membership, each followed by a sync.
import type { Bridge } from "../shell/bridgeTypes";
import type { GroupFileHead } from "../shell/groupsTypes";
import { errorText } from "../shell/errors";
import { bytesToBase64, detectLineEnding, encodeForSave } from "../shell/saveText";
import type { LineEnding } from "../shell/saveText";
import type { LiveFileState } from "./liveProtocol";
import type { LiveMeta } from "./liveSession";

export const noLongerPermitted = "You no longer have permission to edit this group skill.";
export const renameNeedsLiveSkill = "You can only rename files in an editable live group skill.";
export const sessionNotReady = "Live editing session is not ready.";

/** A failure that means the write was based on an older version: the room is asked to refresh. */
export const isStaleBaseFailure = (message: string) => /base_mismatch|version|conflict/i.test(message);

/**
 * The Base64 of a text as stored: the file's own line ending (else the one the
 * text uses), a final line break, UTF-8. Line breaks are unified first, so a
 * "\r\n" already in the text never becomes "\r\r\n".
 */
export function liveSaveContent(text: string, eol: LineEnding | null): string {
  return bytesToBase64(encodeForSave(text, eol ?? detectLineEnding(text)));
}

/** What a group file write needs of the session. */
export interface LiveWriteContext {
  bridge: Bridge;
  meta: LiveMeta;
  /** The room's file state of the open file, when the room has one. */
  fileState: LiveFileState | null;
  updateMetaAfterSave: (head: GroupFileHead) => void;
}

function expected(context: LiveWriteContext) {
  const { meta, fileState } = context;
  if (meta.membershipVersion === null) throw new Error(noLongerPermitted);
  return {
    groupId: meta.groupId,
    skillId: meta.skillId,
    expectedVersion: fileState?.version ?? meta.version,
    expectedRevisionId: fileState?.revisionId ?? meta.revisionId,
    membershipVersion: meta.membershipVersion,
    expectedVisibility: meta.visibility,
  };
}

/** Starts a sync and waits for it; its failure changes nothing here. */
export async function syncAfterWrite(bridge: Bridge): Promise<void> {
  try {
    await bridge.syncNow();
  } catch {
    // The engine syncs again on its own.
  }
}

export async function addGroupFile(context: LiveWriteContext, path: string, text: string): Promise<void> {
  const fields = expected(context);
  const reply = await context.bridge.editGroupSkillFile({ ...fields, path, contentBase64: liveSaveContent(text, "\n") });
  context.updateMetaAfterSave(reply.head);
  await syncAfterWrite(context.bridge);
}

export async function renameGroupFile(context: LiveWriteContext, path: string, newPath: string): Promise<void> {
  const { groupId, skillId, ...rest } = expected(context);
  const reply = await context.bridge.renameGroupSkillFile({ groupId, skillId, path, newPath, ...rest });
  context.updateMetaAfterSave(reply.head);
  await syncAfterWrite(context.bridge);
}

export async function removeGroupFile(context: LiveWriteContext, path: string): Promise<void> {
  const { groupId, skillId, ...rest } = expected(context);
  const reply = await context.bridge.removeGroupSkillFile({ groupId, skillId, path, ...rest });
  context.updateMetaAfterSave(reply.head);
  await syncAfterWrite(context.bridge);
}

export interface GroupFileUpload {
  name: string;
  path: string;
  base64: string;
}

/**
 * Stores files one after another, each carrying the head the previous one
 * left; gives the paths stored and the failure texts (name, ": ", message).
 */
export async function storeGroupFiles(
  context: { bridge: Bridge; meta: LiveMeta | null; fileState: LiveFileState | null; updateMetaAfterSave: (head: GroupFileHead) => void },
  files: readonly GroupFileUpload[],
): Promise<{ stored: string[]; failures: string[] }> {
  const stored: string[] = [];
  const failures: string[] = [];
  let version = context.fileState?.version ?? 0;
  let revisionId = context.fileState?.revisionId ?? "";
  for (const file of files) {
    const meta = context.meta;
    try {
      if (meta === null || meta.membershipVersion === null || !meta.canEdit) throw new Error(sessionNotReady);
      const reply = await context.bridge.editGroupSkillFile({
        groupId: meta.groupId,
        skillId: meta.skillId,
        path: file.path,
        contentBase64: file.base64,
        expectedVersion: version,
        expectedRevisionId: revisionId,
        membershipVersion: meta.membershipVersion,
        expectedVisibility: meta.visibility,
      });
      version = reply.head.version;
      revisionId = reply.head.currentRevisionId;
      context.updateMetaAfterSave(reply.head);
      stored.push(file.path);
    } catch (failure) {
      failures.push(`${file.name}: ${errorText(failure)}`);
    }
  }
  return { stored, failures };
}

/** The workspace's file actions on the open live group skill; each throws the sentence of its refusal. */
export interface LiveGroupFileActions {
  /** The library id of the open group skill while it is editable live, else null. */
  editableSkillId: string | null;
  addFile(skillId: string, path: string, text: string): Promise<void>;
  renameFile(skillId: string, path: string, newPath: string): Promise<void>;
  removeFile(skillId: string, path: string): Promise<void>;
}

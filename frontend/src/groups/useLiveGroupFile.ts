// The live session of the open group file: asks for a ticket when the file
// becomes eligible, keeps what the ticket says, and runs the file's room with
// a fresh ticket for every connection after the first.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge } from "../shell/bridgeTypes";
import type { GroupFileHead } from "../shell/groupsTypes";
import { useLatest } from "../shell/useBridge";
import { isLiveFilePath, liveSocketUrl } from "./liveProtocol";
import type { LivePerson } from "./liveProtocol";
import type { LiveRoomState } from "./liveRoom";
import { liveSessionKey, liveTicketMeta } from "./liveSession";
import type { LiveMeta } from "./liveSession";
import { useLiveRoom } from "./useLiveRoom";
import type { LiveRoomDescriptor } from "./useLiveRoom";
import type { ChunkLoader, LiveRoomCode } from "./liveRoomLoading";

export interface LiveGroupFileOptions {
  bridge: Bridge;
  issuer: string | null;
  signedIn: boolean;
  hasGroupsLive: boolean;
  editorActive: boolean;
  groupId: string | null;
  skillId: string | null;
  filePath: string;
  binary: boolean;
  repositoryLinked: boolean;
  /**
   * The account's scopes: a change (a permission approved in the browser) asks
   * for the ticket again, so the open file follows what the account may do.
   */
  accountScopes?: readonly string[] | null;
  /**
   * The person's role in the file's group: a change (made on the group's page)
   * asks for the ticket again, as a change of scopes does.
   */
  groupRole?: string | null;
  onRoomChanged: () => void;
  /** The room's code, loaded with the first room. */
  roomCode: ChunkLoader<LiveRoomCode>;
}

export interface LiveGroupFile {
  isGroupSkill: boolean;
  eligible: boolean;
  checking: boolean;
  canEdit: boolean;
  meta: LiveMeta | null;
  room: LiveRoomState;
  othersInFile: LivePerson[];
  othersInSkill: LivePerson[];
  /** Takes a write's new head into the ticket of the file it was written for; a write for another file changes nothing. */
  updateMetaAfterSave: (head: GroupFileHead, written: Pick<LiveMeta, "groupId" | "skillId" | "file">) => void;
  refreshRoom: () => void;
}

const hasSocketPath = (ticket: { canEdit?: boolean; live?: boolean; wsPath?: string }) =>
  ticket.canEdit === true && ticket.live === true && typeof ticket.wsPath === "string" && ticket.wsPath !== "";

export function useLiveGroupFile(options: LiveGroupFileOptions): LiveGroupFile {
  const { bridge, issuer, groupId, skillId, filePath } = options;
  const isGroupSkill = groupId !== null && skillId !== null;
  const eligible =
    isGroupSkill &&
    options.editorActive &&
    options.signedIn &&
    options.hasGroupsLive &&
    issuer !== null &&
    issuer !== "" &&
    !options.binary &&
    !options.repositoryLinked &&
    // The room takes no other names: the file would open as editable and drop what was typed.
    isLiveFilePath(filePath) &&
    !bridge.isPreview;
  const key = eligible ? liveSessionKey(groupId!, skillId!, filePath) : null;
  const scopes = (options.accountScopes ?? []).join(" ");
  const role = options.groupRole ?? null;

  const [metaOf, setMetaOf] = useState<{ key: string; meta: LiveMeta | null } | null>(null);
  const [checkedKey, setCheckedKey] = useState<string | null>(null);
  /** The socket path of the ticket fetched for the key, used by its first connection only. */
  const pendingPath = useRef<{ key: string; wsPath: string } | null>(null);
  const currentKey = useRef<string | null>(key);
  currentKey.current = key;
  const latest = useLatest({ bridge, issuer, groupId, skillId, filePath, onRoomChanged: options.onRoomChanged });

  useEffect(() => {
    pendingPath.current = null;
    if (key === null) {
      setMetaOf(null);
      setCheckedKey(null);
      return;
    }
    const { bridge: api, groupId: group, skillId: skill, filePath: file } = latest.current;
    api.getGroupLiveTicket(group!, skill!, file).then(
      (ticket) => {
        if (currentKey.current !== key) return;
        if (hasSocketPath(ticket)) pendingPath.current = { key, wsPath: ticket.wsPath! };
        setMetaOf({ key, meta: liveTicketMeta(ticket, group!, skill!, file) });
        setCheckedKey(key);
      },
      () => {
        // A ticket that cannot be had leaves the file read-only, without a word.
        if (currentKey.current !== key) return;
        setMetaOf({ key, meta: null });
        setCheckedKey(key);
      },
    );
  }, [key, scopes, role, latest]);

  const meta = metaOf !== null && metaOf.key === key ? metaOf.meta : null;
  const checking = eligible && checkedKey !== key;
  const wanted = key !== null && meta !== null && meta.canEdit && meta.live;

  const resolveUrl = useCallback(async (): Promise<string | null> => {
    const roomKey = currentKey.current;
    const now = latest.current;
    if (roomKey === null || !now.issuer) return null;
    const pending = pendingPath.current;
    if (pending !== null && pending.key === roomKey) {
      pendingPath.current = null;
      return liveSocketUrl(now.issuer, pending.wsPath);
    }
    const ticket = await now.bridge.getGroupLiveTicket(now.groupId!, now.skillId!, now.filePath);
    if (currentKey.current !== roomKey) return null;
    setMetaOf({ key: roomKey, meta: liveTicketMeta(ticket, now.groupId!, now.skillId!, now.filePath) });
    return hasSocketPath(ticket) ? liveSocketUrl(now.issuer, ticket.wsPath!) : null;
  }, [latest]);

  const descriptor = useMemo<LiveRoomDescriptor | null>(
    () => (wanted ? { key: key!, resolveUrl } : null),
    [wanted, key, resolveUrl],
  );
  const onRoomChanged = useCallback(() => latest.current.onRoomChanged(), [latest]);
  const room = useLiveRoom(descriptor, wanted ? meta.accountId : null, onRoomChanged, options.roomCode);

  // The room's file state moves the version the next write carries.
  const sharedState = room.shared?.state ?? null;
  useEffect(() => {
    if (sharedState === null || key === null) return;
    setMetaOf((current) => {
      if (current === null || current.key !== key || current.meta === null) return current;
      const { version, revisionId } = current.meta;
      if (version === sharedState.version && revisionId === sharedState.revisionId) return current;
      return { key, meta: { ...current.meta, version: sharedState.version, revisionId: sharedState.revisionId } };
    });
  }, [sharedState, key]);

  const updateMetaAfterSave = useCallback((head: GroupFileHead, written: Pick<LiveMeta, "groupId" | "skillId" | "file">) => {
    const writtenKey = liveSessionKey(written.groupId, written.skillId, written.file);
    setMetaOf((current) =>
      current === null || current.meta === null || current.key !== writtenKey
        ? current
        : { key: current.key, meta: { ...current.meta, version: head.version, revisionId: head.currentRevisionId } },
    );
  }, []);

  const latestMeta = useLatest(meta);
  const refreshRoom = useCallback(() => {
    const now = latest.current;
    const current = latestMeta.current;
    if (now.groupId === null || now.skillId === null || !current?.canEdit || !current.live) return;
    now.bridge.refreshGroupLiveFile(now.groupId, now.skillId, now.filePath).catch(() => {
      // The room's next file state tells what the store holds; a failed refresh changes nothing.
    });
  }, [latest, latestMeta]);

  const others = room.others;
  const othersInFile = useMemo(() => others.filter((entry) => entry.file === filePath), [others, filePath]);

  return {
    isGroupSkill,
    eligible,
    checking,
    canEdit: meta?.canEdit ?? false,
    meta,
    room,
    othersInFile,
    othersInSkill: others,
    updateMetaAfterSave,
    refreshRoom,
  };
}

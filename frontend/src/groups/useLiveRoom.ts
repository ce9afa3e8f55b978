// The live editing room of one key for React: starts a room when a descriptor
// with a new key arrives, leaves it when the key goes, and publishes its state
// tagged with the key, so a caller never sees the state of another key. The
// room's code loads with the first room, through `code` (liveRoomLoading.ts).
import { useEffect, useState } from "react";
import { useLatest } from "../shell/useBridge";
import { LoadingLiveRoom, idleRoomState } from "./liveRoomLoading";
import type { ChunkLoader, LiveRoomCode } from "./liveRoomLoading";
import type { LiveRoomState } from "./liveRoom";

export interface LiveRoomDescriptor {
  key: string;
  /** The address for the next connection attempt, or null when there is none. */
  resolveUrl: () => Promise<string | null>;
}

export function useLiveRoom(
  descriptor: LiveRoomDescriptor | null,
  ownPersonId: string | null,
  onRoomChanged: () => void,
  code: ChunkLoader<LiveRoomCode>,
): LiveRoomState {
  const latest = useLatest({ descriptor, onRoomChanged });
  const [published, setPublished] = useState<{ key: string; state: LiveRoomState } | null>(null);
  const key = descriptor?.key ?? null;

  useEffect(() => {
    if (key === null || typeof WebSocket === "undefined") return;
    const room = new LoadingLiveRoom(
      {
        resolveUrl: () => {
          const current = latest.current.descriptor;
          return current && current.key === key ? current.resolveUrl() : Promise.resolve(null);
        },
        onRoomChanged: () => latest.current.onRoomChanged(),
        publish: (state) => setPublished({ key, state }),
      },
      ownPersonId,
      code,
    );
    room.start();
    return () => {
      room.leave();
      setPublished((current) => (current?.key === key ? null : current));
    };
  }, [key, ownPersonId, latest, code]);

  return published !== null && published.key === key ? published.state : idleRoomState;
}

// The loader of the live room's code chunk (liveRoomCode.ts), one for the page.
import { chunkLoader } from "../groups/liveRoomLoading";

export const liveRoomCode = chunkLoader(() => import("./liveRoomCode"));

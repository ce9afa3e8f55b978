// The live room's own code, one chunk that loads when the workspace first
// joins a room (liveRoomLoading.ts): the room with Yjs and its sync and
// awareness protocols, the checks of the room's messages, and the editor's
// binding to the shared text.
export { LiveRoom } from "./liveRoom";
export { collaborationExtension } from "../library/editor/collaboration";

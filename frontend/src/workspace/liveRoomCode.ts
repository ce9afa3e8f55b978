// The live room's own code, one chunk that the workspace loads when it first
// joins a room (groups/liveRoomLoading.ts): the room with Yjs and its sync and
// awareness protocols, the checks of the room's messages, and the editor's
// binding to the shared text.
export { LiveRoom } from "../groups/liveRoom";
export { collaborationExtension } from "../library/editor/collaboration";

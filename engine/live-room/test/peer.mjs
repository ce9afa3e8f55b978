// A scripted live-room client for tests: real ws, yjs and y-protocols, speaking the room protocol
// the way the workspace does (open, sync step 1 and awareness after every hello or new epoch).
// Commands arrive on standard input and what it sees leaves on standard output, as JSON lines.
// Every command may name its connection with `as` (default "main"); each connection keeps its own
// document, which survives a close so that edits made offline reach the room after a reconnect
// under the same epoch.
//
//   {cmd: "connect", url}                 opens a socket (the room's certificate is the only CA)
//   {cmd: "insert", index, text, root?}   {cmd: "delete", index, length}   (root: another shared text)
//   {cmd: "cut", index, text, at, length} sends an insert and a deletion as one update whose end
//                                         (the deletions) is cut off by a byte; the own copy keeps neither
//   {cmd: "stall"}                        stops reading from the socket (it stays open)
//   {cmd: "flood", count, bytes}          sends `count` awareness states of about `bytes` each
//   {cmd: "text"}                         reports {ev: "text", text}
//   {cmd: "save", id}  {cmd: "keep"}  {cmd: "take"}   ({version} overrides behind.version)
//   {cmd: "awareness", state}             sets the connection's own awareness state
//   {cmd: "raw", text}                    sends a text frame as it is
//   {cmd: "close"}                        closes with 1000 "left"
//   {cmd: "batch", commands: [...]}       runs several commands in one go (edits that cross)
//   {cmd: "exit"}
// Events: ready (once, when it takes commands), open, refused {status}, hello {you, people, file}, file {file}, people {people},
// changed {person, name}, saving {id, text, version (of the file state held then)}, synced {text}, text {text} (after every remote change),
// awareness {states}, pong, close {code, reason}, error {message}.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import WebSocket from 'ws';
import * as awarenessProtocol from 'y-protocols/awareness';
import * as syncProtocol from 'y-protocols/sync';
import * as Y from 'yjs';

const ca = readFileSync(join(process.env.CORVANE_LIVE_TLS_DIR ?? '', 'cert.pem'));
const connections = new Map();
const emit = (as, ev, fields = {}) => process.stdout.write(`${JSON.stringify({ as, ev, ...fields })}\n`);
const ROOM = 'room';

function connection(as) {
  let c = connections.get(as);
  if (!c) {
    c = { as, ws: null, doc: null, text: null, awareness: null, epoch: null, state: null, synced: false, localState: null };
    connections.set(as, c);
  }
  return c;
}

function sendBinary(c, write) {
  if (c.ws?.readyState !== WebSocket.OPEN) return;
  const encoder = encoding.createEncoder();
  write(encoder);
  c.ws.send(encoding.toUint8Array(encoder));
}

function sendAwareness(c) {
  if (!c.awareness || c.awareness.getLocalState() === null) return;
  sendBinary(c, (e) => {
    encoding.writeVarUint(e, 1);
    encoding.writeVarUint8Array(e, awarenessProtocol.encodeAwarenessUpdate(c.awareness, [c.doc.clientID]));
  });
}

function newDocument(c) {
  c.awareness?.destroy();
  c.doc?.destroy();
  c.doc = new Y.Doc();
  c.text = c.doc.getText('text');
  c.synced = false;
  c.doc.on('update', (update, origin) => {
    if (origin === ROOM) return;
    sendBinary(c, (e) => {
      encoding.writeVarUint(e, 0);
      syncProtocol.writeUpdate(e, update);
    });
  });
  c.text.observe((_event, transaction) => {
    if (transaction.origin === ROOM) emit(c.as, 'text', { text: c.text.toString() });
  });
  c.awareness = new awarenessProtocol.Awareness(c.doc);
  c.awareness.setLocalState(c.localState);
  c.awareness.on('update', (_change, origin) => {
    if (origin === ROOM) emit(c.as, 'awareness', { states: [...c.awareness.getStates().entries()].filter(([id]) => id !== c.doc.clientID) });
    else sendAwareness(c);
  });
}

function applyFile(c, file, hello) {
  const fresh = !c.doc || file.epoch !== c.epoch;
  if (fresh) newDocument(c);
  c.epoch = file.epoch;
  c.state = file;
  if (hello || fresh) {
    c.ws.send(JSON.stringify({ type: 'open', epoch: file.epoch }));
    sendBinary(c, (e) => {
      encoding.writeVarUint(e, 0);
      syncProtocol.writeSyncStep1(e, c.doc);
    });
    sendAwareness(c);
  }
}

function onMessage(c, ws, data, binary) {
  if (c.ws !== ws) return;
  if (!binary) {
    const text = data.toString();
    if (text === 'pong') return emit(c.as, 'pong');
    const m = JSON.parse(text);
    if (m.type === 'hello') {
      applyFile(c, m.file, true);
      emit(c.as, 'hello', { you: m.you, people: m.people, file: m.file });
    } else if (m.type === 'file') {
      applyFile(c, m.file, false);
      emit(c.as, 'file', { file: m.file });
    } else if (m.type === 'people') emit(c.as, 'people', { people: m.people });
    else if (m.type === 'changed') emit(c.as, 'changed', { person: m.person, name: m.name });
    else if (m.type === 'saving') emit(c.as, 'saving', { id: m.id, text: m.text, version: c.state?.version ?? null });
    else emit(c.as, 'unknown', { message: m });
    return;
  }
  if (!c.doc) return;
  const bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  const decoder = decoding.createDecoder(bytes);
  const type = decoding.readVarUint(decoder);
  if (type === 0) {
    const encoder = encoding.createEncoder();
    encoding.writeVarUint(encoder, 0);
    const kind = syncProtocol.readSyncMessage(decoder, encoder, c.doc, ROOM);
    if (encoding.length(encoder) > 1) c.ws.send(encoding.toUint8Array(encoder));
    if (kind === syncProtocol.messageYjsSyncStep2 && !c.synced) {
      c.synced = true;
      emit(c.as, 'synced', { text: c.text.toString(), epoch: c.epoch });
    }
  } else if (type === 1) {
    awarenessProtocol.applyAwarenessUpdate(c.awareness, decoding.readVarUint8Array(decoder), ROOM);
  }
}

function connect(c, url) {
  const ws = new WebSocket(url, 'corvane.live.v1', { ca });
  c.ws = ws;
  ws.on('unexpected-response', (_req, res) => {
    emit(c.as, 'refused', { status: res.statusCode });
    ws.terminate();
  });
  ws.on('open', () => emit(c.as, 'open', { protocol: ws.protocol }));
  ws.on('message', (data, binary) => {
    try {
      onMessage(c, ws, data, binary);
    } catch (e) {
      emit(c.as, 'error', { message: String(e?.message ?? e) });
    }
  });
  ws.on('error', (e) => emit(c.as, 'error', { message: String(e?.message ?? e) }));
  ws.on('close', (code, reason) => {
    if (c.ws === ws) c.ws = null;
    emit(c.as, 'close', { code, reason: reason.toString() });
  });
}

function run(command) {
  const c = connection(command.as ?? 'main');
  switch (command.cmd) {
    case 'connect':
      return connect(c, command.url);
    case 'insert':
      return (command.root ? c.doc.getText(command.root) : c.text).insert(command.index, command.text);
    case 'cut': {
      const scratch = new Y.Doc();
      Y.applyUpdate(scratch, Y.encodeStateAsUpdate(c.doc));
      let update = null;
      scratch.on('update', (u) => {
        update = u;
      });
      scratch.transact(() => {
        scratch.getText('text').insert(command.index, command.text);
        scratch.getText('text').delete(command.at, command.length);
      });
      scratch.destroy();
      return sendBinary(c, (e) => {
        encoding.writeVarUint(e, 0);
        syncProtocol.writeUpdate(e, update.subarray(0, update.byteLength - 1));
      });
    }
    case 'stall':
      return c.ws?._socket.pause();
    case 'flood':
      for (let i = 0; i < command.count; i += 1) {
        c.awareness.setLocalState({ filler: `${i}`.padEnd(command.bytes, '.') });
      }
      return undefined;
    case 'delete':
      return c.text.delete(command.index, command.length);
    case 'text':
      return emit(c.as, 'text', { text: c.text?.toString() ?? null });
    case 'save':
      return c.ws?.send(JSON.stringify({ type: 'save', id: command.id }));
    case 'keep':
    case 'take':
      return c.ws?.send(JSON.stringify({ type: command.cmd, version: command.version ?? c.state?.behind?.version }));
    case 'awareness':
      c.localState = command.state;
      return c.awareness?.setLocalState(command.state);
    case 'raw':
      return c.ws?.send(command.text);
    case 'close':
      return c.ws?.close(1000, 'left');
    case 'batch':
      for (const each of command.commands) run(each);
      return undefined;
    case 'exit':
      return process.exit(0);
    default:
      return emit(c.as, 'error', { message: `unknown command ${command.cmd}` });
  }
}

emit('main', 'ready');
createInterface({ input: process.stdin }).on('line', (line) => {
  try {
    run(JSON.parse(line));
  } catch (e) {
    emit('main', 'error', { message: String(e?.message ?? e) });
  }
}).on('close', () => process.exit(0));

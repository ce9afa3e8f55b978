// The stand-in live-editing room. `corvane live serve` runs this worker with two pipes: the worker
// writes requests to standard output as JSON lines ({id, op, ...}) and reads the answers on standard
// input ({id, ok} or {id, error}); the first line it writes is {op: "listening", port}. The stored
// group skills stay with the engine: "redeem" takes a ticket, "state" reads a skill's head, its
// members and the stored texts of the room's open files.
//
// A room is one group skill; each connection is bound to one file of it, whose shared text is a Yjs
// document (the text "text") named by its epoch. The room answers the y-protocols sync and awareness
// messages, lists the people, follows the stored versions (changed, rebase, behind, keep, take,
// gone) and keeps its documents across restarts, so that clients reconnecting under the same epoch
// merge what they typed meanwhile. Nothing of a request's target (it holds the ticket) is logged.
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, renameSync, statSync, unlinkSync, writeFileSync } from 'node:fs';
import { STATUS_CODES } from 'node:http';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import { WebSocket, WebSocketServer } from 'ws';
import * as awarenessProtocol from 'y-protocols/awareness';
import * as syncProtocol from 'y-protocols/sync';
import * as Y from 'yjs';

const env = process.env;
const millis = (name, fallback) => {
  const n = Number(env[name]);
  return Number.isFinite(n) && n > 0 ? n : fallback;
};

const PROTOCOL = 'corvane.live.v1';
const POLL_MS = millis('CORVANE_LIVE_POLL_MS', 500);
const IDLE_MS = millis('CORVANE_LIVE_IDLE_MS', 10 * 60 * 1000);
const TLS_DIR = env.CORVANE_LIVE_TLS_DIR ?? '';
const ROOMS_DIR = env.CORVANE_LIVE_ROOMS_DIR ?? '';
const MAX_CONNECTIONS = 16;
// A save travels to the engine as Base64 in one frame of at most 1 MiB.
const MAX_TEXT_BYTES = 512 * 1024;
// The whole document, as the room keeps and sends it: the text with its history, and whatever a
// client put under other names, which nobody edits but everyone would be sent and keep.
const MAX_DOCUMENT_BYTES = 4 * 1024 * 1024;
// What may wait to be sent to one connection: well over a whole document, so a slow reader catching
// up is never dropped; a connection that does not read at all is, instead of piling up in memory.
const MAX_BUFFERED_BYTES = 16 * 1024 * 1024;
const MAX_AWARENESS_BYTES = 8 * 1024;
const DIRTY_DELAY_MS = 50;
// How long a save waits for another person's save on its way to reach the store (a client gives up
// on the room's answer after 8 s).
const SAVE_WAIT_MS = 3000;
const PERSIST_DELAY_MS = 1000;
// How many of the texts handed out for saves the room remembers (by digest) until the store shows them.
const MAX_HANDED = 8;
// Kept documents nobody opened for this long are let go when the worker starts.
const KEEP_DOCUMENTS_MS = 30 * 24 * 3600 * 1000;
const MESSAGE_SYNC = 0;
const MESSAGE_AWARENESS = 1;
const ROOM_FILE = /^(?=.{1,240}$)[A-Za-z0-9_-](?:[A-Za-z0-9._-]*[A-Za-z0-9_-])?(?:\/[A-Za-z0-9_-](?:[A-Za-z0-9._-]*[A-Za-z0-9_-])?)*$/;

const log = (...parts) => console.error(new Date().toISOString(), ...parts);

// ----- the engine as authority -----

let nextRequest = 1;
const waiting = new Map();
let authorityGone = false;

function ask(op, params) {
  if (authorityGone) return Promise.resolve({ error: 'unavailable' });
  return new Promise((resolve) => {
    const id = nextRequest++;
    waiting.set(id, resolve);
    process.stdout.write(`${JSON.stringify({ id, op, ...params })}\n`);
  });
}

const answers = createInterface({ input: process.stdin });
answers.on('line', (line) => {
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    return;
  }
  const resolve = waiting.get(message?.id);
  if (!resolve) return;
  waiting.delete(message.id);
  resolve(message);
});
answers.on('close', () => {
  authorityGone = true;
  for (const resolve of waiting.values()) resolve({ error: 'unavailable' });
  waiting.clear();
  shutdown();
});
process.stdout.on('error', () => shutdown());

// ----- helpers -----

const randomId = (prefix, bytes) => prefix + randomBytes(bytes).toString('hex');
const digest = (text) => createHash('sha256').update(text).digest('hex');

// A display name of at most 100 UTF-16 units, never cut inside a surrogate pair.
function displayName(name) {
  let text = typeof name === 'string' ? name.trim() : '';
  if (text.length > 100) {
    let end = 100;
    const code = text.charCodeAt(end - 1);
    if (code >= 0xd800 && code <= 0xdbff) end -= 1;
    text = text.slice(0, end);
  }
  return text || 'Member';
}

// What is sent to a connection while one read is handled leaves together: its socket stays corked
// until the read's callbacks are done, so a burst of updates goes out as a few TLS records in one
// write instead of a record and a system call each. A lone message waits for nothing. The document
// updates of that read are merged first (see `flush`), so the burst leaves as one update.
const corked = [];
const pendingDocs = new Set();
let settling = false;

function settleSoon() {
  if (settling) return;
  settling = true;
  process.nextTick(settle);
}

function settle() {
  settling = false;
  for (const doc of pendingDocs) flush(doc);
  for (const conn of corked) {
    conn.corked = false;
    conn.socket.uncork();
  }
  corked.length = 0;
}

function send(conn, data) {
  if (conn.ws.readyState !== WebSocket.OPEN) return;
  if (!conn.corked) {
    conn.corked = true;
    conn.socket.cork();
    corked.push(conn);
    settleSoon();
  }
  conn.ws.send(data);
  if (conn.ws.bufferedAmount > MAX_BUFFERED_BYTES) {
    // It reads nothing of what it is sent: a close would wait behind the same backlog.
    log('dropped a connection that does not read');
    conn.ws.terminate();
  }
}

const sendJson = (conn, message) => send(conn, JSON.stringify(message));

function syncMessage(write) {
  const encoder = encoding.createEncoder();
  encoding.writeVarUint(encoder, MESSAGE_SYNC);
  write(encoder);
  return encoding.toUint8Array(encoder);
}

function awarenessMessage(update) {
  const encoder = encoding.createEncoder();
  encoding.writeVarUint(encoder, MESSAGE_AWARENESS);
  encoding.writeVarUint8Array(encoder, update);
  return encoding.toUint8Array(encoder);
}

// ----- rooms and their documents -----

const rooms = new Map(); // "groupId/skillId" -> room
let connections = 0;

function roomOf(groupId, skillId) {
  const key = `${groupId}/${skillId}`;
  let room = rooms.get(key);
  if (!room) {
    room = { key, groupId, skillId, conns: new Set(), docs: new Map(), loading: new Map(), colours: new Map(), head: null, polling: false };
    room.timer = setInterval(() => poll(room), POLL_MS);
    rooms.set(key, room);
  }
  return room;
}

function closeRoomIfEmpty(room) {
  if (room.conns.size > 0 || room.loading.size > 0) return;
  clearInterval(room.timer);
  for (const doc of room.docs.values()) {
    persist(doc);
    discard(doc);
  }
  rooms.delete(room.key);
}

const documentPath = (room, file) => join(ROOMS_DIR, digest(`${room.groupId}/${room.skillId}/${file}`));

function fileState(doc) {
  return {
    epoch: doc.epoch,
    version: doc.base.version,
    revisionId: doc.base.revisionId,
    dirty: doc.dirty,
    behind: doc.behind ? { version: doc.behind.version, revisionId: doc.behind.revisionId } : null,
    gone: doc.gone,
    eol: doc.eol,
  };
}

function broadcastFile(doc) {
  const message = JSON.stringify({ type: 'file', file: fileState(doc) });
  for (const conn of doc.conns) send(conn, message);
}

// A new Yjs document for `doc`, from a kept update or seeded with `text`, under a new epoch unless
// one is given. Connections must open the new epoch before their sync messages count again.
function renew(doc, { epoch, update, text }) {
  if (doc.ydoc) discard(doc);
  doc.epoch = epoch ?? randomId('e-', 12);
  doc.ydoc = new Y.Doc();
  doc.text = doc.ydoc.getText('text');
  if (update) Y.applyUpdate(doc.ydoc, update);
  else if (text) doc.text.insert(0, text);
  measure(doc);
  doc.awareness = new awarenessProtocol.Awareness(doc.ydoc);
  doc.awareness.setLocalState(null);
  for (const conn of doc.conns) conn.clients.clear();
}

function discard(doc) {
  clearTimeout(doc.saveInFlight?.timer);
  doc.saveInFlight = null;
  doc.pending = null;
  pendingDocs.delete(doc);
  clearTimeout(doc.dirtyTimer);
  clearTimeout(doc.persistTimer);
  doc.dirtyTimer = doc.persistTimer = null;
  doc.changedAt = 0;
  doc.awareness?.destroy();
  doc.ydoc?.destroy();
  doc.ydoc = doc.awareness = doc.text = null;
}

function newDoc(room, file) {
  return { room, file, conns: new Set(), epoch: '', base: null, behind: null, eol: '\n', gone: false, dirty: false, handed: [], pending: null, unkept: false, saveInFlight: null, savesWaiting: [] };
}

function restore(room, file) {
  const path = documentPath(room, file);
  let kept;
  try {
    kept = JSON.parse(readFileSync(path, 'utf8'));
  } catch {
    return null;
  }
  const version = (v) => v && Number.isSafeInteger(v.version) && v.version >= 0 && typeof v.revisionId === 'string' && typeof v.text === 'string';
  const doc = newDoc(room, file);
  try {
    if (typeof kept.epoch !== 'string' || !version(kept.base) || (kept.behind !== null && !version(kept.behind))) throw new Error('shape');
    doc.base = kept.base;
    doc.behind = kept.behind;
    doc.eol = kept.eol === '\r\n' ? '\r\n' : '\n';
    doc.gone = kept.gone === true;
    doc.handed = Array.isArray(kept.handed) ? kept.handed.filter((d) => typeof d === 'string').slice(-MAX_HANDED) : [];
    renew(doc, { epoch: kept.epoch, update: Buffer.from(String(kept.update), 'base64') });
    doc.dirty = !sameSaved(doc.text.toString(), doc.base.text);
    return doc;
  } catch {
    // An unreadable kept state starts over from the stored text under a new epoch.
    discard(doc);
    forget(room, file);
    return null;
  }
}

// Writes the document when it changed since it was last kept: leaving, closing the room and
// shutting down each keep what is new, and nothing twice.
function persist(doc) {
  clearTimeout(doc.persistTimer);
  doc.persistTimer = null;
  if (!doc.ydoc || !ROOMS_DIR || !doc.unkept) return;
  const path = documentPath(doc.room, doc.file);
  const kept = {
    groupId: doc.room.groupId,
    skillId: doc.room.skillId,
    file: doc.file,
    epoch: doc.epoch,
    base: doc.base,
    behind: doc.behind,
    eol: doc.eol,
    gone: doc.gone,
    handed: doc.handed,
    update: Buffer.from(Y.encodeStateAsUpdate(doc.ydoc)).toString('base64'),
  };
  try {
    const temp = `${path}.${process.pid}.tmp`;
    writeFileSync(temp, JSON.stringify(kept), { mode: 0o600 });
    renameSync(temp, path);
    doc.unkept = false;
  } catch (e) {
    log('could not keep a room document:', e.message);
  }
}

function forget(room, file) {
  try {
    unlinkSync(documentPath(room, file));
  } catch {}
}

// Kept 1 s after the last change. A change only notes its time; the one timer, when it fires
// early, waits for the rest (no timer is made per update).
function schedulePersist(doc) {
  doc.unkept = true;
  doc.changedAt = performance.now();
  if (!doc.persistTimer) armPersist(doc, PERSIST_DELAY_MS);
}

function armPersist(doc, delay) {
  doc.persistTimer = setTimeout(() => {
    doc.persistTimer = null;
    const left = doc.changedAt + PERSIST_DELAY_MS - performance.now();
    if (left > 1) armPersist(doc, left);
    else persist(doc);
  }, delay);
}

// Whether the text differs from its base, looked at no more than every 50 ms.
function scheduleDirty(doc) {
  if (doc.dirtyTimer) return;
  doc.dirtyTimer = setTimeout(() => {
    doc.dirtyTimer = null;
    if (!doc.ydoc) return;
    const text = doc.text.toString();
    const dirty = !sameSaved(text, doc.base.text);
    if (dirty !== doc.dirty) {
      doc.dirty = dirty;
      broadcastFile(doc);
    }
  }, DIRTY_DELAY_MS);
}

// The document of `file`, kept or seeded from the stored text; or a close reason.
async function documentFor(room, file) {
  const open = room.docs.get(file);
  if (open) return { doc: open };
  let loading = room.loading.get(file);
  if (!loading) {
    loading = load(room, file).finally(() => room.loading.delete(file));
    room.loading.set(file, loading);
  }
  return loading;
}

async function load(room, file) {
  const answer = await ask('state', { groupId: room.groupId, skillId: room.skillId, files: [file] });
  if (!answer.ok) return { close: [1011, 'unavailable'] };
  const state = answer.ok;
  if (!state.skill.exists) return { close: [4004, 'skill_gone'] };
  if (state.linked) return { close: [4001, 'disabled'] };
  if (room.docs.has(file)) return { doc: room.docs.get(file) };
  room.head ??= { version: state.skill.version, revisionId: state.skill.revisionId };
  const stored = state.files[file] ?? { exists: false, text: '', eol: '\n' };
  let doc = restore(room, file);
  if (doc) {
    if (follow(doc, state.skill, stored)) schedulePersist(doc);
  } else {
    doc = newDoc(room, file);
    const present = stored.exists && !stored.binary;
    doc.base = { version: state.skill.version, revisionId: state.skill.revisionId, text: present ? stored.text : '' };
    doc.eol = stored.eol === '\r\n' ? '\r\n' : '\n';
    doc.gone = !present;
    renew(doc, { text: doc.base.text });
    // Kept at once: a restart must not change the epoch that clients already hold.
    schedulePersist(doc);
  }
  room.docs.set(file, doc);
  return { doc };
}

// A save stores the text with a final line break added when it has none; the room's text and the
// stored one are the same version when they differ only by that.
function savedForm(text) {
  return text === '' || text.endsWith('\n') ? text : `${text}\n`;
}
// Told without building the saved forms (the text may be large and is looked at often).
function sameSaved(a, b) {
  if (a === b) return true;
  const [longer, shorter] = a.length > b.length ? [a, b] : [b, a];
  return (
    longer.length === shorter.length + 1 &&
    shorter !== '' &&
    !shorter.endsWith('\n') &&
    longer.endsWith('\n') &&
    longer.startsWith(shorter)
  );
}

// Brings a document to the stored head: a content equal to its base or to the room's text moves
// the base on; anything else is a newer version the room is behind. True when the state changed.
function follow(doc, skill, stored) {
  flush(doc);
  const head = { version: skill.version, revisionId: skill.revisionId };
  if (doc.base.revisionId === head.revisionId || doc.behind?.revisionId === head.revisionId) return false;
  if (!stored.exists || stored.binary) {
    doc.gone = true;
    doc.base = { ...head, text: doc.base.text };
    return true;
  }
  doc.gone = false;
  doc.eol = stored.eol === '\r\n' ? '\r\n' : '\n';
  const text = doc.text.toString();
  // A text this room handed out for a save is its own: the room moved on from it, not behind it.
  const own = doc.handed.indexOf(digest(savedForm(stored.text)));
  if (own >= 0) doc.handed.splice(0, own + 1);
  if (stored.text === doc.base.text || sameSaved(stored.text, text) || own >= 0) {
    doc.base = { ...head, text: stored.text };
    doc.behind = null;
  } else if (sameSaved(text, doc.base.text)) {
    // Nobody changed the room's text since the version it is based on: there is no text of anyone's
    // to keep, and the newer version (a restored one, one saved without the room) is the text now.
    // Asking whether to keep the old text would offer to store it over the newer one.
    doc.base = { ...head, text: stored.text };
    doc.behind = null;
    replaceText(doc, stored.text);
  } else {
    doc.behind = { ...head, text: stored.text };
  }
  doc.dirty = !sameSaved(doc.text.toString(), doc.base.text);
  return true;
}

// Makes the room's text `next` in the same epoch, by the smallest splice (never inside a surrogate
// pair), and sends the change to the file's connections: clients with edits not yet sent merge
// them into it as into any other change.
function replaceText(doc, next) {
  const text = doc.text.toString();
  let start = 0;
  const shorter = Math.min(text.length, next.length);
  while (start < shorter && text.charCodeAt(start) === next.charCodeAt(start)) start += 1;
  if (start > 0 && isHighSurrogate(text.charCodeAt(start - 1))) start -= 1;
  let end = 0;
  while (end < shorter - start && text.charCodeAt(text.length - 1 - end) === next.charCodeAt(next.length - 1 - end)) end += 1;
  if (end > 0 && isLowSurrogate(text.charCodeAt(text.length - end))) end -= 1;
  let update = null;
  const take = (u) => {
    update = u;
  };
  doc.ydoc.on('update', take);
  try {
    doc.ydoc.transact(() => {
      if (text.length - end > start) doc.text.delete(start, text.length - end - start);
      if (next.length - end > start) doc.text.insert(start, next.slice(start, next.length - end));
    });
  } finally {
    doc.ydoc.off('update', take);
  }
  measure(doc);
  if (!update) return;
  const message = updateMessage(update);
  for (const conn of doc.conns) if (conn.opened === doc.epoch) send(conn, message);
}

const isHighSurrogate = (code) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code) => code >= 0xdc00 && code <= 0xdfff;

async function poll(room) {
  if (room.polling) return;
  room.polling = true;
  try {
    const files = [...room.docs.keys()];
    const answer = await ask('state', { groupId: room.groupId, skillId: room.skillId, files, since: room.head?.revisionId ?? null });
    if (!answer.ok || rooms.get(room.key) !== room) return;
    const state = answer.ok;
    if (!state.skill.exists) {
      for (const conn of [...room.conns]) conn.ws.close(4004, 'skill_gone');
      for (const doc of room.docs.values()) {
        discard(doc);
        forget(room, doc.file);
      }
      room.docs.clear();
      return;
    }
    if (state.linked) {
      for (const conn of [...room.conns]) conn.ws.close(4001, 'disabled');
      return;
    }
    for (const conn of room.conns) {
      const member = state.members.find((m) => m.accountId === conn.person);
      if (!member || (member.role !== 'owner' && member.role !== 'publisher') || member.version !== conn.membershipVersion)
        conn.ws.close(4003, 'authority_changed');
    }
    if (room.head?.revisionId === state.skill.revisionId) return;
    room.head = { version: state.skill.version, revisionId: state.skill.revisionId };
    const editor = state.skill.editor;
    const name = typeof editor?.name === 'string' && editor.name.trim() ? displayName(editor.name) : null;
    const changed = JSON.stringify({ type: 'changed', person: editor?.id || null, name });
    for (const conn of room.conns) if (conn.doc) send(conn, changed);
    for (const file of files) {
      const doc = room.docs.get(file);
      if (!doc || !state.files[file]) continue;
      if (follow(doc, state.skill, state.files[file])) {
        broadcastFile(doc);
        schedulePersist(doc);
      }
      // A new version is stored: a save waiting for one on its way now starts from it.
      if (doc.saveInFlight) nextSave(doc);
    }
  } catch (e) {
    log('could not follow the stored group skill:', e.message);
  } finally {
    room.polling = false;
  }
}

// ----- people -----

function colourFor(room, person) {
  if (room.colours.has(person)) return room.colours.get(person);
  const used = new Set(room.colours.values());
  let colour = 0;
  while (colour < 6 && used.has(colour)) colour += 1;
  if (colour === 6) colour = room.colours.size % 6;
  room.colours.set(person, colour);
  return colour;
}

const people = (room) =>
  [...room.conns].filter((c) => c.doc).map((c) => ({ id: c.id, person: c.person, name: c.name, colour: c.colour, file: c.doc.file }));

function broadcastPeople(room, except) {
  const message = JSON.stringify({ type: 'people', people: people(room) });
  for (const conn of room.conns) if (conn !== except && conn.doc) send(conn, message);
}

// ----- connections -----

async function welcome(ws, socket, groupId, skillId, file, who) {
  const room = roomOf(groupId, skillId);
  if (room.conns.size >= MAX_CONNECTIONS) {
    ws.close(4008, 'room_full');
    closeRoomIfEmpty(room);
    return;
  }
  const conn = {
    ws,
    socket,
    corked: false,
    room,
    id: randomId('c-', 6),
    person: who.accountId,
    name: displayName(who.name),
    membershipVersion: who.membershipVersion,
    colour: 0,
    doc: null,
    opened: null,
    clients: new Set(),
    refused: false,
  };
  room.conns.add(conn);
  connections += 1;
  clearTimeout(idleTimer);
  ws.on('close', () => leave(conn));
  ws.on('error', () => {});
  const found = await documentFor(room, file).catch((e) => {
    log('could not open a room document:', e.message);
    return { close: [1011, 'unavailable'] };
  });
  if (ws.readyState !== WebSocket.OPEN) return;
  if (found.close) {
    ws.close(...found.close);
    return;
  }
  const doc = found.doc;
  conn.doc = doc;
  conn.colour = colourFor(room, conn.person);
  doc.conns.add(conn);
  ws.on('message', (data, binary) => {
    try {
      if (binary) onBinary(conn, data);
      else onText(conn, data.toString());
    } catch {
      // An invalid message is dropped; the connection goes on.
    }
  });
  sendJson(conn, { type: 'hello', you: conn.id, people: people(room), file: fileState(doc) });
  broadcastPeople(room, conn);
}

function leave(conn) {
  const room = conn.room;
  if (!room.conns.delete(conn)) return;
  connections -= 1;
  const doc = conn.doc;
  if (doc) {
    flush(doc);
    doc.conns.delete(conn);
    if (conn.clients.size > 0 && doc.awareness) {
      const gone = [...conn.clients];
      awarenessProtocol.removeAwarenessStates(doc.awareness, gone, 'left');
      const message = awarenessMessage(awarenessProtocol.encodeAwarenessUpdate(doc.awareness, gone));
      for (const other of doc.conns) if (other.opened === doc.epoch) send(other, message);
    }
    if (![...room.conns].some((c) => c.person === conn.person)) room.colours.delete(conn.person);
    broadcastPeople(room);
    if (doc.conns.size === 0 && doc.ydoc) persist(doc);
  }
  closeRoomIfEmpty(room);
  if (connections === 0) armIdle();
}

function onText(conn, text) {
  if (text === 'ping') {
    send(conn, 'pong');
    return;
  }
  const message = JSON.parse(text);
  const doc = conn.doc;
  // What came before this message in the same read is merged first (a save reads the text).
  flush(doc);
  if (!doc.ydoc || typeof message !== 'object' || message === null) return;
  switch (message.type) {
    case 'open':
      if (message.epoch !== doc.epoch) {
        sendJson(conn, { type: 'file', file: fileState(doc) });
        return;
      }
      conn.opened = doc.epoch;
      send(conn, syncMessage((encoder) => syncProtocol.writeSyncStep1(encoder, doc.ydoc)));
      {
        const others = [...doc.awareness.getStates().keys()].filter((id) => !conn.clients.has(id));
        if (others.length > 0) send(conn, awarenessMessage(awarenessProtocol.encodeAwarenessUpdate(doc.awareness, others)));
      }
      return;
    case 'save':
      if (typeof message.id !== 'string') return;
      // Another person's save is on its way to the store: this one goes after it, so that it starts
      // from the version that one stores (its file state comes first) instead of the one both
      // started from, which the store would refuse.
      if (doc.saveInFlight && doc.saveInFlight.conn !== conn) doc.savesWaiting.push({ conn, id: message.id });
      else handOut(doc, conn, message.id);
      return;
    case 'keep':
      if (!doc.behind || message.version !== doc.behind.version) {
        sendJson(conn, { type: 'file', file: fileState(doc) });
        return;
      }
      doc.base = doc.behind;
      doc.behind = null;
      doc.dirty = !sameSaved(doc.text.toString(), doc.base.text);
      broadcastFile(doc);
      schedulePersist(doc);
      return;
    case 'take':
      if (!doc.behind || message.version !== doc.behind.version) {
        sendJson(conn, { type: 'file', file: fileState(doc) });
        return;
      }
      doc.base = doc.behind;
      doc.behind = null;
      doc.dirty = false;
      doc.handed = [];
      renew(doc, { text: doc.base.text });
      broadcastFile(doc);
      doc.unkept = true;
      persist(doc);
      nextSave(doc);
      return;
    default:
  }
}

// Gives `conn` the room's text for its save; until the store shows a new version, or for
// SAVE_WAIT_MS when none comes (a save that failed, or stored nothing new), that save is the one
// on its way.
function handOut(doc, conn, id) {
  const text = doc.text.toString();
  const handed = digest(savedForm(text));
  if (doc.handed.at(-1) !== handed) {
    doc.handed = [...doc.handed, handed].slice(-MAX_HANDED);
    schedulePersist(doc);
  }
  clearTimeout(doc.saveInFlight?.timer);
  doc.saveInFlight = { conn, timer: setTimeout(() => nextSave(doc), SAVE_WAIT_MS) };
  sendJson(conn, { type: 'saving', id, text });
}

// The save on its way is done with: the next one waiting, if any, gets its text.
function nextSave(doc) {
  clearTimeout(doc.saveInFlight?.timer);
  doc.saveInFlight = null;
  while (doc.savesWaiting.length > 0) {
    const { conn, id } = doc.savesWaiting.shift();
    if (!doc.conns.has(conn) || !doc.ydoc) continue;
    handOut(doc, conn, id);
    return;
  }
}

// The empty update (no structs, no deletions): what a client with nothing new answers to step 1.
const isEmptyUpdate = (update) => update.byteLength === 2 && update[0] === 0 && update[1] === 0;

function onBinary(conn, data) {
  const doc = conn.doc;
  // Messages meant for another epoch (in flight across a take) never reach this document.
  if (!doc.ydoc || conn.opened !== doc.epoch || conn.refused) return;
  const bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  const decoder = decoding.createDecoder(bytes);
  const type = decoding.readVarUint(decoder);
  if (type === MESSAGE_SYNC) {
    const kind = decoding.readVarUint(decoder);
    if (kind === syncProtocol.messageYjsSyncStep1) {
      flush(doc);
      send(conn, syncMessage((encoder) => syncProtocol.readSyncStep1(decoder, encoder, doc.ydoc)));
    } else if (kind === syncProtocol.messageYjsSyncStep2 || kind === syncProtocol.messageYjsUpdate) {
      const update = decoding.readVarUint8Array(decoder);
      if (isEmptyUpdate(update)) return;
      // Merged and relayed once the read is handled, together with the rest of its updates.
      if (!doc.pending) {
        doc.pending = [];
        pendingDocs.add(doc);
        settleSoon();
      }
      doc.pending.push({ conn, update, message: kind === syncProtocol.messageYjsUpdate ? data : null });
    }
  } else if (type === MESSAGE_AWARENESS) {
    if (bytes.byteLength > MAX_AWARENESS_BYTES) return;
    // A cursor may point into text that came in the same read: that text goes first.
    flush(doc);
    const update = decoding.readVarUint8Array(decoder);
    const before = new Set(doc.awareness.getStates().keys());
    awarenessProtocol.applyAwarenessUpdate(doc.awareness, update, conn);
    for (const id of doc.awareness.getStates().keys()) if (!before.has(id)) conn.clients.add(id);
    for (const other of doc.conns) if (other !== conn && other.opened === doc.epoch) send(other, bytes);
  }
}

const updateMessage = (update) => syncMessage((encoder) => syncProtocol.writeUpdate(encoder, update));

// Whether `update` may be merged into `doc`; a sender whose update may not is closed, and nothing
// more of it is merged. An update must read to its end: one cut short can still place its text
// before it fails, and that text would then be the room's alone. And the document stays within
// its limits: the sizes kept are bounds, each grown by the length of the updates merged (an update
// adds no more than its own length), and only an update that would take a bound over its limit
// costs a measure, of a copy of the document with the update merged. So one sender's update too
// large for the rest is refused, and what the others sent stays.
function admit(doc, conn, update) {
  if (conn.refused) return false;
  try {
    Y.decodeUpdate(update);
  } catch {
    refuseSender(conn, 1007, 'invalid');
    return false;
  }
  const grown = update.byteLength;
  if (doc.textBound + grown <= MAX_TEXT_BYTES && doc.sizeBound + grown <= MAX_DOCUMENT_BYTES) {
    doc.textBound += grown;
    doc.sizeBound += grown;
    return true;
  }
  const trial = new Y.Doc();
  try {
    Y.applyUpdate(trial, Y.encodeStateAsUpdate(doc.ydoc));
    Y.applyUpdate(trial, update);
    const textBytes = Buffer.byteLength(trial.getText('text').toString(), 'utf8');
    const size = Y.encodeStateAsUpdate(trial).byteLength;
    // A stored text already over the limit may still be cut down, never grown.
    const grows = textBytes > Buffer.byteLength(doc.text.toString(), 'utf8');
    if ((textBytes > MAX_TEXT_BYTES && grows) || size > MAX_DOCUMENT_BYTES) {
      refuseSender(conn, 4013, 'too_large');
      return false;
    }
    doc.textBound = textBytes;
    doc.sizeBound = size;
    return true;
  } catch {
    refuseSender(conn, 1007, 'invalid');
    return false;
  } finally {
    trial.destroy();
  }
}

function refuseSender(conn, code, reason) {
  conn.refused = true;
  conn.ws.close(code, reason);
}

// The bounds of a document whose content was just set as a whole.
function measure(doc) {
  doc.textBound = Buffer.byteLength(doc.text.toString(), 'utf8');
  doc.sizeBound = Y.encodeStateAsUpdate(doc.ydoc).byteLength;
}

// Merges the updates `doc` received since the last flush into it and passes them on. The updates of
// one sender in a row are applied in one transaction, and what that transaction added to the
// document goes to the file's other connections in the epoch as one update message: a burst of
// keystrokes read at once costs one transaction and one message, on the room's side and on every
// receiver's, instead of one per keystroke. What goes on is what the room merged, so an update still
// waiting for what it builds on goes on once the room could place it, and an update the document
// cannot read goes to nobody.
function flush(doc) {
  const pending = doc.pending;
  if (!pending) return;
  doc.pending = null;
  pendingDocs.delete(doc);
  if (!doc.ydoc) return;
  let merged = null;
  const take = (update) => {
    merged = update;
  };
  const relay = (sender, message) => {
    scheduleDirty(doc);
    schedulePersist(doc);
    for (const other of doc.conns) if (other !== sender && other.opened === doc.epoch) send(other, message);
  };
  // A lone update message goes on as it came (no need to encode it again) when the document has
  // nothing waiting: the receivers then hold all the room holds of it, even a part that waits in
  // the room for what it builds on (it waits in theirs too).
  const store = doc.ydoc.store;
  if (pending.length === 1 && pending[0].message && !store.pendingStructs && !store.pendingDs) {
    const { conn, update, message } = pending[0];
    if (!admit(doc, conn, update)) return;
    doc.ydoc.on('update', take);
    try {
      Y.applyUpdate(doc.ydoc, update);
    } catch {
      // What it placed before it failed is the room's now: that much goes on.
      if (merged) relay(conn, updateMessage(merged));
      return;
    } finally {
      doc.ydoc.off('update', take);
    }
    relay(conn, message);
    return;
  }
  doc.ydoc.on('update', take);
  try {
    for (let from = 0; from < pending.length; ) {
      const sender = pending[from].conn;
      let to = from;
      while (to < pending.length && pending[to].conn === sender) to += 1;
      merged = null;
      Y.transact(doc.ydoc, () => {
        for (let i = from; i < to; i += 1) {
          if (!admit(doc, sender, pending[i].update)) break;
          try {
            Y.applyUpdate(doc.ydoc, pending[i].update);
          } catch {
            // Unreadable: dropped, the rest of the burst goes on.
          }
        }
      });
      from = to;
      if (merged) relay(sender, updateMessage(merged));
    }
  } finally {
    doc.ydoc?.off('update', take);
  }
}

// ----- the server -----

function refuse(socket, status) {
  if (socket.destroyed) return;
  socket.end(`HTTP/1.1 ${status} ${STATUS_CODES[status]}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

const server = createServer({ cert: readFileSync(join(TLS_DIR, 'cert.pem')), key: readFileSync(join(TLS_DIR, 'key.pem')) }, (req, res) => {
  res.writeHead(404, { 'Content-Length': '0' });
  res.end();
});
const wss = new WebSocketServer({
  noServer: true,
  maxPayload: 1024 * 1024,
  handleProtocols: (protocols) => (protocols.has(PROTOCOL) ? PROTOCOL : false),
});

async function upgrade(req, socket, head) {
  socket.on('error', () => {});
  const port = server.address().port;
  let url;
  try {
    url = new URL(req.url, `https://127.0.0.1:${port}`);
  } catch {
    return refuse(socket, 400);
  }
  const path = /^\/live\/v1\/groups\/([A-Za-z0-9_-]{1,128})\/skills\/([A-Za-z0-9_-]{1,128})\/room$/.exec(url.pathname);
  const offered = String(req.headers['sec-websocket-protocol'] ?? '').split(',').map((p) => p.trim());
  const file = url.searchParams.get('file') ?? '';
  const ticket = url.searchParams.get('ticket') ?? '';
  if (!path || req.headers.host !== `127.0.0.1:${port}` || !offered.includes(PROTOCOL) || !ROOM_FILE.test(file) || !ticket)
    return refuse(socket, 400);
  const [, groupId, skillId] = path;
  const answer = await ask('redeem', { ticket, groupId, skillId, file });
  if (!answer.ok) return refuse(socket, answer.error === 'ticket' ? 401 : answer.error === 'forbidden' ? 403 : 503);
  if (socket.destroyed || shuttingDown) return refuse(socket, 503);
  wss.handleUpgrade(req, socket, head, (ws) => {
    welcome(ws, socket, groupId, skillId, file, answer.ok).catch((e) => {
      log('could not welcome a connection:', e.message);
      ws.close(1011);
    });
  });
}

server.on('upgrade', (req, socket, head) => {
  upgrade(req, socket, head).catch(() => refuse(socket, 503));
});
server.on('clientError', (_e, socket) => socket.destroy());

let idleTimer = null;
function armIdle() {
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => {
    if (connections === 0) shutdown();
  }, IDLE_MS);
}

let shuttingDown = false;
function shutdown() {
  if (shuttingDown) return;
  shuttingDown = true;
  clearTimeout(idleTimer);
  for (const room of rooms.values()) {
    clearInterval(room.timer);
    for (const doc of room.docs.values()) {
      flush(doc);
      persist(doc);
    }
  }
  for (const ws of wss.clients) ws.close(1001, 'shutdown');
  server.close();
  // The closing handshakes get a moment; the documents are already kept.
  setTimeout(() => process.exit(0), wss.clients.size > 0 ? 200 : 0);
}

process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);

function pruneKeptDocuments() {
  if (!ROOMS_DIR) return;
  try {
    mkdirSync(ROOMS_DIR, { recursive: true, mode: 0o700 });
    const now = Date.now();
    for (const name of readdirSync(ROOMS_DIR)) {
      const path = join(ROOMS_DIR, name);
      try {
        if (name.endsWith('.tmp') || now - statSync(path).mtimeMs > KEEP_DOCUMENTS_MS) unlinkSync(path);
      } catch {}
    }
  } catch (e) {
    log('could not look at the kept room documents:', e.message);
  }
}

pruneKeptDocuments();
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ op: 'listening', port: server.address().port })}\n`);
  armIdle();
});

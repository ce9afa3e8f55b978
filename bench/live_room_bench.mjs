// The live room against baselines measured in the same run:
// - fan-out: one update from one sender to eight receivers of one file, through the room (which
//   merges it into its document and relays it) and through a bare TLS relay on the same library
//   (ws) that only forwards bytes; p50 and p99 of the time until all eight have it;
// - typing: 5,000 one-character updates on a 200 KB file sent through the room to one receiver,
//   per update, against applying the same updates to a bare Yjs document.
// The room worker runs as the engine runs it, with this script answering its requests in place of
// the engine (every ticket is good, every person an owner). Needs the build's certificate folder
// (CORVANE_LIVE_TLS_DIR, else build/live-tls) and engine/live-room/node_modules.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const roomDir = join(root, 'engine/live-room');
const require = createRequire(join(roomDir, 'package.json'));
const WebSocket = require('ws');
const Y = require('yjs');
const sync = require('y-protocols/sync');
const encoding = require('lib0/encoding');
const decoding = require('lib0/decoding');

const tls = process.env.CORVANE_LIVE_TLS_DIR ?? join(root, 'build/live-tls');
const ca = readFileSync(join(tls, 'cert.pem'));
const RECEIVERS = 8;
const WARMUP = 50;
const ROUNDS = 500;
const TYPING = 5000;
const BIG = 200 * 1024;

const children = [];
const temp = mkdtempSync(join(tmpdir(), 'corvane-live-bench-'));

function startRoom(texts) {
  const child = spawn(process.execPath, [join(roomDir, 'server.mjs')], {
    env: { ...process.env, CORVANE_LIVE_TLS_DIR: tls, CORVANE_LIVE_ROOMS_DIR: temp, CORVANE_LIVE_POLL_MS: '600000' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  children.push(child);
  const people = new Set();
  const reply = (message) => child.stdin.write(`${JSON.stringify(message)}\n`);
  return new Promise((resolve) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const m = JSON.parse(line);
      if (m.op === 'listening') resolve(m.port);
      else if (m.op === 'redeem') {
        people.add(m.ticket);
        reply({ id: m.id, ok: { accountId: m.ticket, name: m.ticket, role: 'owner', membershipVersion: 1 } });
      } else if (m.op === 'state') {
        const files = Object.fromEntries(m.files.map((f) => [f, { exists: true, binary: false, text: texts[f] ?? '', eol: '\n' }]));
        reply({
          id: m.id,
          ok: {
            skill: { exists: true, version: 1, revisionId: 'rev-000000000000000000000001', editor: null },
            linked: false,
            members: [...people].map((accountId) => ({ accountId, role: 'owner', version: 1 })),
            files,
          },
        });
      }
    });
  });
}

function startRelay() {
  const child = spawn(process.execPath, [join(roomDir, 'test/tls-relay.mjs')], {
    env: { ...process.env, CORVANE_LIVE_TLS_DIR: tls },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  children.push(child);
  return new Promise((resolve) => createInterface({ input: child.stdout }).once('line', (line) => resolve(Number(line))));
}

const syncMessage = (write) => {
  const e = encoding.createEncoder();
  encoding.writeVarUint(e, 0);
  write(e);
  return encoding.toUint8Array(e);
};

// A room client: opens the file's document and reports each update it receives.
function roomClient(port, file, person) {
  return new Promise((resolve, reject) => {
    const url = `wss://127.0.0.1:${port}/live/v1/groups/bench/skills/bench/room?file=${file}&ticket=${person}`;
    const ws = new WebSocket(url, 'corvane.live.v1', { ca });
    const c = { ws, doc: new Y.Doc(), onUpdate: null };
    ws.on('message', (data, binary) => {
      if (!binary) {
        const m = JSON.parse(data.toString());
        if (m.type === 'hello') {
          ws.send(JSON.stringify({ type: 'open', epoch: m.file.epoch }));
          ws.send(syncMessage((e) => sync.writeSyncStep1(e, c.doc)));
        }
        return;
      }
      const decoder = decoding.createDecoder(new Uint8Array(data));
      decoding.readVarUint(decoder);
      const e = encoding.createEncoder();
      encoding.writeVarUint(e, 0);
      const kind = sync.readSyncMessage(decoder, e, c.doc, 'room');
      if (encoding.length(e) > 1) ws.send(encoding.toUint8Array(e));
      if (kind === sync.messageYjsSyncStep2) resolve(c);
      else if (kind === sync.messageYjsUpdate) c.onUpdate?.();
    });
    ws.on('error', reject);
  });
}

function relayClient(port) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`wss://127.0.0.1:${port}/`, 'corvane.live.v1', { ca });
    const c = { ws, onUpdate: null };
    ws.on('message', () => c.onUpdate?.());
    ws.on('open', () => resolve(c));
    ws.on('error', reject);
  });
}

// Times `rounds` sends until every receiver heard of each; the times in milliseconds.
async function fanOut(receivers, send, rounds) {
  const times = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    await new Promise((resolve) => {
      let left = receivers.length;
      for (const r of receivers)
        r.onUpdate = () => {
          if (--left === 0) resolve();
        };
      send(i);
    });
    times.push(performance.now() - start);
  }
  return times;
}

const percentile = (times, p) => [...times].sort((a, b) => a - b)[Math.min(times.length - 1, Math.floor(p * times.length))];
const fmt = (n) => n.toFixed(3);

async function main() {
  // Fan-out through the room.
  const port = await startRoom({ 'fan.md': 'hello\n', 'big.md': 'x'.repeat(BIG) });
  const sender = await roomClient(port, 'fan.md', 'sender');
  const receivers = [];
  for (let i = 0; i < RECEIVERS; i++) receivers.push(await roomClient(port, 'fan.md', `receiver-${i}`));
  sender.doc.on('update', (update, origin) => {
    if (origin !== 'room') sender.ws.send(syncMessage((e) => sync.writeUpdate(e, update)));
  });
  const type = () => sender.doc.getText('text').insert(sender.doc.getText('text').length, 'x');
  await fanOut(receivers, type, WARMUP);
  const room = await fanOut(receivers, type, ROUNDS);

  // The same through the bare relay, with an update of the same kind and size.
  const relayPort = await startRelay();
  const relaySender = await relayClient(relayPort);
  const relayReceivers = [];
  for (let i = 0; i < RECEIVERS; i++) relayReceivers.push(await relayClient(relayPort));
  const spare = new Y.Doc();
  let bytes = null;
  spare.on('update', (update) => {
    bytes = syncMessage((e) => sync.writeUpdate(e, update));
  });
  const relaySend = () => {
    spare.getText('text').insert(spare.getText('text').length, 'x');
    relaySender.ws.send(bytes);
  };
  await fanOut(relayReceivers, relaySend, WARMUP);
  const relay = await fanOut(relayReceivers, relaySend, ROUNDS);

  console.log(
    `live room fan-out, 1 sender to ${RECEIVERS} receivers (ms): room p50 ${fmt(percentile(room, 0.5))} p99 ${fmt(percentile(room, 0.99))}; ` +
      `bare TLS relay p50 ${fmt(percentile(relay, 0.5))} p99 ${fmt(percentile(relay, 0.99))}; ` +
      `ratio p50 ${fmt(percentile(room, 0.5) / percentile(relay, 0.5))} p99 ${fmt(percentile(room, 0.99) / percentile(relay, 0.99))}`,
  );

  // Typing into a 200 KB file: the updates made first, then sent through the room to one receiver.
  const typist = await roomClient(port, 'big.md', 'typist');
  const watcher = await roomClient(port, 'big.md', 'watcher');
  const before = Y.encodeStateAsUpdate(typist.doc);
  const updates = [];
  typist.doc.on('update', (update, origin) => {
    if (origin !== 'room') updates.push(update);
  });
  const text = typist.doc.getText('text');
  for (let i = 0; i < TYPING; i++) text.insert(BIG / 2 + i, 'abcdefghij'[i % 10]);

  const bare = new Y.Doc();
  Y.applyUpdate(bare, before);
  const seeded = performance.now();
  for (const update of updates) Y.applyUpdate(bare, update);
  const bareTime = performance.now() - seeded;

  const arrived = new Promise((resolve) => {
    let left = TYPING;
    watcher.onUpdate = () => {
      if (--left === 0) resolve();
    };
  });
  const roomStart = performance.now();
  for (const update of updates) typist.ws.send(syncMessage((e) => sync.writeUpdate(e, update)));
  await arrived;
  const roomTime = performance.now() - roomStart;
  const same = watcher.doc.getText('text').toString() === bare.getText('text').toString();
  console.log(
    `live room typing, ${TYPING} updates on a ${BIG / 1024} KB file (µs per update): room ${fmt((roomTime * 1000) / TYPING)}; ` +
      `bare document ${fmt((bareTime * 1000) / TYPING)}; ratio ${fmt(roomTime / bareTime)}${same ? '' : ' (texts differ!)'}`,
  );

  for (const c of [sender, ...receivers, relaySender, ...relayReceivers, typist, watcher]) c.ws.close();
}

try {
  await main();
} finally {
  // The room keeps its documents as it ends: the folder goes once it has.
  await Promise.all(
    children.map((child) => (child.exitCode !== null ? null : new Promise((resolve) => child.once('exit', resolve).kill('SIGTERM')))),
  );
  rmSync(temp, { recursive: true, force: true });
}
process.exit(0);

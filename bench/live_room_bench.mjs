// The live room against baselines measured in the same run:
// - fan-out: one update from one sender to eight receivers of one file, through the room (which
//   merges it into its document and relays it) and through a bare TLS relay on the same library
//   (ws), certificate and subprotocol, which only forwards bytes; the time until all eight have
//   applied it. Senders and receivers are the same client code on both sides (each keeps its own
//   document and applies what it receives), and their updates are of the same kind and size. The
//   rounds of the two alternate, so that both meet the same load on the machine.
// - typing: 5,000 one-character updates on a 200 KB file sent through the room to one receiver,
//   against applying the same updates to a bare Yjs document, in parts whose turns alternate.
// Each figure is taken over several runs after a warm-up, and its ratio is the median of the
// runs' ratios. The room worker runs as the engine runs it, with this script answering its
// requests in place of the engine (every ticket is good, every person an owner). Needs the build's
// certificate folder (CORVANE_LIVE_TLS_DIR, else build/live-tls) and engine/live-room/node_modules.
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
const RUNS = 5;
const WARMUP = 100;
const ROUNDS = 300;
const TYPING = 5000;
const PARTS = 5;
const BIG = 200 * 1024;

const children = [];
let temp = '';

const textOf = (file) => (file.startsWith('big') ? 'x'.repeat(BIG) : 'hello\n');

function startRoom() {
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
        const files = Object.fromEntries(m.files.map((f) => [f, { exists: true, binary: false, text: textOf(f), eol: '\n' }]));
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

// One client, the same through the room and through the relay: it keeps its own document, applies
// every sync message it receives and reports each update; what it types goes out as an update.
// Through the room it opens the file's document first and is ready once synced.
function client(url, { room }) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, 'corvane.live.v1', { ca });
    const c = { ws, doc: new Y.Doc(), onUpdate: null };
    c.doc.on('update', (update, origin) => {
      if (origin !== 'remote') ws.send(syncMessage((e) => sync.writeUpdate(e, update)));
    });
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
      const kind = sync.readSyncMessage(decoder, e, c.doc, 'remote');
      if (encoding.length(e) > 1) ws.send(encoding.toUint8Array(e));
      if (kind === sync.messageYjsSyncStep2) resolve(c);
      else if (kind === sync.messageYjsUpdate) c.onUpdate?.();
    });
    if (!room) ws.on('open', () => resolve(c));
    ws.on('error', reject);
  });
}

const roomUrl = (port, file, person) => `wss://127.0.0.1:${port}/live/v1/groups/bench/skills/bench/room?file=${file}&ticket=${person}`;

// One update typed by `sender`; resolves with the milliseconds until every receiver applied it.
function round(sender, receivers) {
  const start = performance.now();
  return new Promise((resolve) => {
    let left = receivers.length;
    for (const r of receivers)
      r.onUpdate = () => {
        if (--left === 0) resolve(performance.now() - start);
      };
    const text = sender.doc.getText('text');
    text.insert(text.length, 'x');
  });
}

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(p * values.length))];
const median = (values) => percentile(values, 0.5);
const fmt = (n) => n.toFixed(3);
const list = (values) => values.map(fmt).join(' ');

async function fanOut(port, relayPort) {
  const room = { sender: await client(roomUrl(port, 'fan.md', 'sender'), { room: true }), receivers: [] };
  for (let i = 0; i < RECEIVERS; i++) room.receivers.push(await client(roomUrl(port, 'fan.md', `receiver-${i}`), { room: true }));
  const relay = { sender: await client(`wss://127.0.0.1:${relayPort}/`, { room: false }), receivers: [] };
  for (let i = 0; i < RECEIVERS; i++) relay.receivers.push(await client(`wss://127.0.0.1:${relayPort}/`, { room: false }));
  const runs = [];
  for (let run = -1; run < RUNS; run++) {
    const times = { room: [], relay: [] };
    for (let i = 0; i < (run < 0 ? WARMUP : ROUNDS); i++)
      for (const [name, side] of i % 2 ? [['room', room], ['relay', relay]] : [['relay', relay], ['room', room]])
        times[name].push(await round(side.sender, side.receivers));
    if (run >= 0) runs.push(times);
  }
  const p50 = (name) => runs.map((t) => percentile(t[name], 0.5));
  const p99 = (name) => runs.map((t) => percentile(t[name], 0.99));
  const ratios = runs.map((t) => percentile(t.room, 0.5) / percentile(t.relay, 0.5));
  console.log(
    `live room fan-out, 1 sender to ${RECEIVERS} receivers, ${RUNS} runs of ${ROUNDS} (ms): ` +
      `room p50 ${list(p50('room'))} (p99 ${list(p99('room'))}); bare TLS relay p50 ${list(p50('relay'))} (p99 ${list(p99('relay'))}); ` +
      `ratio p50 ${list(ratios)}; median ratio ${fmt(median(ratios))}`,
  );
  for (const c of [room.sender, ...room.receivers, relay.sender, ...relay.receivers]) c.ws.close();
}

// One run of typing into a fresh 200 KB file: the updates are made first, then applied to a bare
// document and sent through the room to one receiver. The times in milliseconds.
async function typing(port, run) {
  const file = `big-${run + 1}.md`;
  const typist = await client(roomUrl(port, file, `typist-${run + 1}`), { room: true });
  const watcher = await client(roomUrl(port, file, `watcher-${run + 1}`), { room: true });
  const before = Y.encodeStateAsUpdate(typist.doc);
  const updates = [];
  const made = new Y.Doc();
  Y.applyUpdate(made, before);
  made.on('update', (update) => updates.push(update));
  const text = made.getText('text');
  for (let i = 0; i < TYPING; i++) text.insert(BIG / 2 + i, 'abcdefghij'[i % 10]);

  // In parts, the bare document's and the room's turns alternating, so that both meet the same
  // load on the machine.
  const bare = new Y.Doc();
  Y.applyUpdate(bare, before);
  let bareTime = 0;
  let roomTime = 0;
  const size = TYPING / PARTS;
  for (let part = 0; part < PARTS; part++) {
    const slice = updates.slice(part * size, (part + 1) * size);
    const bareTurn = () => {
      const start = performance.now();
      for (const update of slice) Y.applyUpdate(bare, update);
      bareTime += performance.now() - start;
    };
    // The room may pass a burst on as fewer, merged updates: the watcher is done when its text
    // holds every character typed so far.
    const roomTurn = async () => {
      const shown = watcher.doc.getText('text');
      const length = BIG + (part + 1) * size;
      const arrived = new Promise((resolve) => {
        watcher.onUpdate = () => {
          if (shown.length === length) resolve();
        };
      });
      const start = performance.now();
      for (const update of slice) typist.ws.send(syncMessage((e) => sync.writeUpdate(e, update)));
      await arrived;
      roomTime += performance.now() - start;
    };
    if ((run + part) % 2) {
      bareTurn();
      await roomTurn();
    } else {
      await roomTurn();
      bareTurn();
    }
  }
  if (watcher.doc.getText('text').toString() !== bare.getText('text').toString()) throw new Error('the texts differ');
  typist.ws.close();
  watcher.ws.close();
  return { room: roomTime, bare: bareTime };
}

async function main() {
  temp = mkdtempSync(join(tmpdir(), 'corvane-live-bench-'));
  const [port, relayPort] = await Promise.all([startRoom(), startRelay()]);
  await fanOut(port, relayPort);
  const runs = [];
  for (let run = -1; run < RUNS; run++) {
    const times = await typing(port, run);
    if (run >= 0) runs.push(times);
  }
  const perUpdate = (name) => runs.map((t) => (t[name] * 1000) / TYPING);
  const ratios = runs.map((t) => t.room / t.bare);
  console.log(
    `live room typing, ${TYPING} updates on a ${BIG / 1024} KB file, ${RUNS} runs (µs per update): ` +
      `room ${list(perUpdate('room'))}; bare document ${list(perUpdate('bare'))}; ratio ${list(ratios)}; median ratio ${fmt(median(ratios))}`,
  );
}

try {
  await main();
} finally {
  // The room keeps its documents as it ends: the folder goes once it has.
  await Promise.all(
    children.map((child) => (child.exitCode !== null ? null : new Promise((resolve) => child.once('exit', resolve).kill('SIGTERM')))),
  );
  if (temp) rmSync(temp, { recursive: true, force: true });
}
process.exit(0);

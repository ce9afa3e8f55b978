// A bare TLS WebSocket relay with the room's certificate and subprotocol: every message goes to
// every other connection, unchanged. Tests use it to see who trusts the certificate; the
// benchmark, as the baseline the room is measured against. Prints its port, ends with its input.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { WebSocket, WebSocketServer } from 'ws';

const dir = process.env.CORVANE_LIVE_TLS_DIR ?? '';
const server = createServer({ cert: readFileSync(join(dir, 'cert.pem')), key: readFileSync(join(dir, 'key.pem')) });
const wss = new WebSocketServer({
  server,
  maxPayload: 1024 * 1024,
  handleProtocols: (protocols) => (protocols.has('corvane.live.v1') ? 'corvane.live.v1' : false),
});
wss.on('connection', (ws) => {
  ws.on('message', (data, binary) => {
    for (const other of wss.clients) if (other !== ws && other.readyState === WebSocket.OPEN) other.send(data, { binary });
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0)).resume();

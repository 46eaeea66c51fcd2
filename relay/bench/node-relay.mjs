// The reference of the relay benchmark: a plain Node `ws` broadcast relay, one room per path.
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { WebSocketServer } = require('ws');

const rooms = new Map();
const server = new WebSocketServer({ host: '127.0.0.1', port: 0, perMessageDeflate: false, maxPayload: 2_097_152 });
server.on('connection', (ws, req) => {
  const room = rooms.get(req.url) ?? new Set();
  rooms.set(req.url, room.add(ws));
  ws.on('message', (data, isBinary) => {
    for (const other of room) if (other !== ws && other.readyState === 1) other.send(data, { binary: isBinary });
  });
  ws.on('close', () => {
    room.delete(ws);
    if (room.size === 0) rooms.delete(req.url);
  });
});
server.on('listening', () => console.log(`listening on 127.0.0.1:${server.address().port}`));
process.on('SIGTERM', () => process.exit(0));

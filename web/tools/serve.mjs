// Loopback static server of the web build, sending the workshop's policy and the release content types.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { workshopPolicy } from './policy.mjs';

export const contentTypes = {
  '.html': 'text/html;charset=utf-8',
  '.js': 'text/javascript;charset=utf-8',
  '.mjs': 'text/javascript;charset=utf-8',
  '.css': 'text/css;charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.txt': 'text/plain;charset=utf-8',
};

/** Serves `root` on 127.0.0.1; `port` 0 picks a free one. Resolves to { server, url }. */
export function serve(root, port = 0) {
  const base = resolve(root);
  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? '/', 'http://127.0.0.1');
      let path = decodeURIComponent(url.pathname);
      if (path === '/') path = '/index.html';
      const file = normalize(join(base, path));
      if (file !== base && !file.startsWith(base + sep)) throw new Error('outside');
      const info = await stat(file);
      if (!info.isFile()) throw new Error('not a file');
      const body = await readFile(file);
      res.writeHead(200, {
        'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream',
        'Content-Security-Policy': workshopPolicy(),
        'X-Content-Type-Options': 'nosniff',
        'Cache-Control': 'no-cache',
      });
      res.end(req.method === 'HEAD' ? undefined : body);
    } catch {
      res.writeHead(404, { 'Content-Type': 'text/plain;charset=utf-8', 'Content-Security-Policy': workshopPolicy() });
      res.end('Not found');
    }
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => {
      const address = server.address();
      ok({ server, url: `http://127.0.0.1:${address.port}` });
    });
  });
}

/**
 * Pipes WebSocket upgrades under "/relay/" to the relay on 127.0.0.1:`relayPort`; others are dropped.
 * Returns a function that tears every pipe down: `server.close` waits for upgraded sockets, and a
 * half-closed pipe can hold it for as long as the relay keeps its side.
 */
export function pipeRelayUpgrades(server, relayPort) {
  const open = new Set();
  const track = (socket) => {
    open.add(socket);
    socket.once('close', () => open.delete(socket));
  };
  server.on('upgrade', (req, socket, head) => {
    if (!req.url?.startsWith('/relay/')) return socket.destroy();
    track(socket);
    const relay = connect(relayPort, '127.0.0.1', () => {
      const lines = [`${req.method} ${req.url} HTTP/1.1`];
      for (let i = 0; i < req.rawHeaders.length; i += 2) lines.push(`${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}`);
      relay.write(lines.join('\r\n') + '\r\n\r\n');
      if (head.length) relay.write(head);
      relay.pipe(socket).pipe(relay);
    });
    track(relay);
    relay.on('error', () => socket.destroy());
    socket.on('error', () => relay.destroy());
    relay.on('close', () => socket.destroy());
    socket.on('close', () => relay.destroy());
  });
  return () => {
    for (const socket of open) socket.destroy();
    open.clear();
  };
}

/** Starts the relay binary on a free loopback port; resolves to { child, port } once it listens. */
function startRelay(binary) {
  const child = spawn(binary, ['--host', '127.0.0.1', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  process.on('exit', () => child.kill('SIGTERM'));
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(0));
  return new Promise((ok, fail) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /listening on [^\s]+:(\d+)/.exec(out);
      if (found) ok({ child, port: Number(found[1]) });
    });
    child.once('exit', (code) => fail(new Error(`relay exited with ${code}`)));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const relayAt = args.indexOf('--relay');
  const relayBinary = relayAt >= 0 ? args.splice(relayAt, 2)[1] : undefined;
  const root = args[0] ?? fileURLToPath(new URL('../dist', import.meta.url));
  const port = Number(args[1] ?? 5173);
  const { server, url } = await serve(root, port);
  console.log(`Velm web build served at ${url}/`);
  if (relayBinary) {
    const relay = await startRelay(relayBinary);
    pipeRelayUpgrades(server, relay.port);
    console.log(`Relay reachable at ${url.replace('http', 'ws')}/relay/`);
  }
}

// The web build's loopback server with the relay behind "/relay/", as `make run-web` starts them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { MAX_FRAME, cleanUp, connect, deadline, newRoom, received, relayBinary, tempFolder, upgradeStatus } from './support.mjs';

let serve;
let origin;

before(async () => {
  const root = await tempFolder();
  await writeFile(join(root, 'index.html'), '<!doctype html><title>t</title>');
  const script = fileURLToPath(new URL('../../web/tools/serve.mjs', import.meta.url));
  serve = spawn(process.execPath, [script, root, '0', '--relay', relayBinary], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  const found = await deadline(
    new Promise((ok) =>
      serve.stdout.on('data', (d) => {
        out += d;
        const m = /Relay reachable at ws:\/\/127\.0\.0\.1:(\d+)\/relay\//.exec(out);
        if (m) ok(m);
      }),
    ),
    10000,
    'serve.mjs with its relay',
  );
  origin = `127.0.0.1:${found[1]}`;
});

after(async () => {
  const exited = new Promise((ok) => serve.once('exit', ok));
  serve.kill('SIGTERM');
  await deadline(exited, 5000, 'serve.mjs exit');
  await cleanUp();
});

test('pages reach the relay at their own origin', async () => {
  const room = newRoom();
  const [a, b] = [await connect(`ws://${origin}/relay/${room}`), await connect(`ws://${origin}/relay/${room}`)];
  const frame = randomBytes(MAX_FRAME);
  a.send(frame);
  assert.ok((await received(b, 1))[0].data.equals(frame));
  assert.equal(await upgradeStatus(`ws://${origin}/relay/${room.slice(1)}`), 404);
  await assert.rejects(connect(`ws://${origin}/elsewhere`));
});

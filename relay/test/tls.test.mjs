// The relay over TLS, with a certificate made for the test.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { MAX_FRAME, cleanUp, connect, newRoom, received, startRelay, tempFolder } from './support.mjs';

let relay;
let ca;

before(async () => {
  const folder = await tempFolder();
  const cert = join(folder, 'cert.pem');
  const key = join(folder, 'key.pem');
  await promisify(execFile)('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert,
  ]);
  ca = await readFile(cert);
  relay = await startRelay(['--tls-cert', cert, '--tls-key', key]);
});
after(cleanUp);

test('wss: frames pass unchanged', async () => {
  const room = newRoom();
  const [a, b] = await Promise.all([0, 1].map(() => connect(relay.url(room, 'wss'), { ca })));
  const frame = randomBytes(MAX_FRAME);
  a.send(frame);
  assert.ok((await received(b, 1))[0].data.equals(frame));
});

test('plain ws: on the TLS port is refused at once', async () => {
  await assert.rejects(connect(relay.url(newRoom())), (error) => !/timed out/.test(error.message));
});

// The offline shell worker ("/sw.js"). The release build replaces the manifest constant with the
// release's own manifest, so the worker never trusts a list fetched at run time.
import { validateReleaseManifest, type ReleaseManifest } from './manifest';
import {
  acceptedMessageSource,
  answerShellRequest,
  installRelease,
  releaseReady,
  removeOtherReleases,
  shellAssetOf,
  type ShellScope,
} from './shellWorker';

declare const __VELM_RELEASE_MANIFEST__: unknown;

const worker = self as unknown as ServiceWorkerGlobalScope;
const embedded: unknown = __VELM_RELEASE_MANIFEST__;

let manifest: ReleaseManifest | null = null;
try {
  manifest = validateReleaseManifest(embedded);
} catch {
  // The install step refuses it with its code; until then the worker owns no request.
}

const scope: ShellScope = {
  origin: worker.location.origin,
  caches: worker.caches,
  fetch: (input, init) => worker.fetch(input, init),
};

const releaseId = (): string => {
  const id = (embedded as { id?: unknown } | null)?.id;
  return typeof id === 'string' ? id : '';
};

worker.addEventListener('install', (event) => {
  event.waitUntil(installRelease(scope, embedded));
});

worker.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      if (manifest) await removeOtherReleases(worker.caches, manifest.id);
      await worker.clients.claim();
    })(),
  );
});

worker.addEventListener('fetch', (event) => {
  if (!manifest) return;
  const asset = shellAssetOf(event.request, scope.origin, manifest);
  if (!asset) return;
  event.respondWith(answerShellRequest(scope, manifest, asset));
});

worker.addEventListener('message', (event) => {
  if (!acceptedMessageSource(event, scope.origin)) return;
  if (event.data === 'CHECK_SHELL') {
    const port = event.ports[0];
    if (!port) return;
    event.waitUntil(
      releaseReady(scope, embedded).then((ready) => port.postMessage({ type: 'SHELL_READY', ready, id: releaseId() })),
    );
  } else if (event.data === 'ACTIVATE_UPDATE') {
    event.waitUntil(
      releaseReady(scope, embedded).then((ready) => (ready ? worker.skipWaiting() : undefined)),
    );
  }
});

// Live sync in Chromium: two browser contexts (two devices) on one channel through the real relay.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Server } from 'node:http';
import type { Browser } from 'playwright-core';
import * as Y from 'yjs';
import { initializeWork, workMapOf } from '../src/model/work';
import { createSyncChannel, invitationText } from '../src/shared/channel';
import { encodeBase64Url } from '../src/shared/encoding';
import { serve, pipeRelayUpgrades } from '../tools/serve.mjs';
import { SyncLab, type RelayProcess } from '../src/sync/fixtures/relayHarness';
import jsQR from 'jsqr';
import { launch, pageApi, shotPath, watchedPage } from './browser';
import { buildTestBundle } from './testBundle';

type Api = {
  workshop(relay: string, link?: boolean): Promise<{ seed: string; channel: ReturnType<typeof createSyncChannel> }>;
  library(): { markdown: string; works: number; title: string; sync: string };
  edit(seed: number): void;
  share(name: string): void;
  type(text: string): void;
  start(seed: string, channel: ReturnType<typeof createSyncChannel>, relay: string, name: string): Promise<void>;
  state(): { sync: string; text: string; participants: Array<{ id: number; name: string; own: boolean }> };
};
const call = pageApi<Api>('velmSyncTest');

let browser: Browser;
let lab: SyncLab;
let relayProcess: RelayProcess;
let server: Server;
let closePipes = () => {};
let url = '';
let outDir = '';

beforeAll(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'velm-sync-page-'));
  lab = await SyncLab.open();
  const [relay] = await Promise.all([lab.startRelay(), buildTestBundle('e2e/pages/sync-entry.tsx', outDir)]);
  relayProcess = relay;
  ({ server, url } = (await serve(outDir)) as { server: Server; url: string });
  closePipes = pipeRelayUpgrades(server, relay.port);
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
  closePipes();
  server?.closeAllConnections();
  await new Promise<void>((done) => (server ? server.close(() => done()) : done()));
  await lab?.close();
  await rm(outDir, { recursive: true, force: true });
});

function seed(): string {
  const document = new Y.Doc();
  initializeWork(document, 'Les Marées', 'Chapitre I', 'Première scène');
  ((workMapOf(document).get('scenes') as Y.Array<Y.Map<unknown>>).get(0).get('text') as Y.Text).insert(0, 'Il pleuvait.');
  return encodeBase64Url(Y.encodeStateAsUpdate(document));
}

describe('live sync between two browsers', () => {
  it('carries the text and a named, coloured caret from one context to the other', async () => {
    const channel = createSyncChannel();
    const work = seed();
    const relay = `${url.replace(/^http/, 'ws')}/relay`;
    const [ana, bea] = await Promise.all([browser.newContext(), browser.newContext()]);
    try {
      const a = await watchedPage(ana);
      const b = await watchedPage(bea);
      await Promise.all([a.page.goto(`${url}/index.html`), b.page.goto(`${url}/index.html`)]);
      await call(a.page, 'start', work, channel, relay, 'Ana');
      await call(b.page, 'start', work, channel, relay, 'Béa');
      await expect.poll(async () => (await call(b.page, 'state')).participants.map((item) => item.name.split(' · ')[0]).sort()).toEqual(['Ana', 'Béa']);

      const editor = a.page.locator('.cm-content');
      await editor.click();
      await a.page.keyboard.press('End');
      await a.page.keyboard.type(' La mer montait.');
      await expect.poll(async () => (await call(b.page, 'state')).text).toBe('Il pleuvait. La mer montait.');
      await expect.poll(() => b.page.locator('.cm-content').innerText()).toContain('La mer montait.');

      const caret = b.page.locator('.cm-ySelectionCaret');
      await caret.first().waitFor({ state: 'attached' });
      await expect.poll(() => b.page.locator('.cm-ySelectionInfo').first().textContent()).toMatch(/^Ana · [0-9a-f]{8}$/);
      const own = (await call(a.page, 'state')).participants.find((item) => item.own)!;
      const colours = ['#2c6382', '#7c4e98', '#917021', '#257a67', '#a34c57'];
      const expected = colours[own.id % 5].match(/[0-9a-f]{2}/g)!.map((hex) => parseInt(hex, 16));
      expect(await caret.first().evaluate((node) => getComputedStyle(node).backgroundColor)).toBe(`rgb(${expected.join(', ')})`);
      await b.page.screenshot({ path: shotPath('sync-remote-caret.png') });
      a.assertClean();
      b.assertClean();
    } finally {
      await Promise.all([ana.close(), bea.close()]);
    }
  });
});

describe('the workshop on a linked work', () => {
  it('shows the sync state on its sync button and a co-author\'s text and caret in its editor', async () => {
    const relay = `${url.replace(/^http/, 'ws')}/relay`;
    const [own, other] = await Promise.all([browser.newContext(), browser.newContext()]);
    try {
      const a = await watchedPage(own);
      const b = await watchedPage(other);
      await Promise.all([a.page.goto(`${url}/index.html`), b.page.goto(`${url}/index.html`)]);
      const { seed: work, channel } = await call(a.page, 'workshop', relay);
      const button = a.page.locator('.save-state .sync-status');
      await expect.poll(() => button.textContent()).toBe('En attente d’un autre appareil');
      await call(a.page, 'share', 'Ana');

      // An equal newcomer is confirmed at this device's next probe (15 s); a change is confirmed at once.
      await call(b.page, 'start', work, channel, relay, 'Béa');
      await call(b.page, 'type', ' Le vent tourne.');
      await expect.poll(() => a.page.locator('.cm-content').innerText()).toContain('Le vent tourne.');
      await expect.poll(() => button.textContent()).toBe('À jour avec un appareil');
      await expect.poll(() => a.page.locator('.cm-ySelectionInfo').first().textContent()).toMatch(/^Béa · [0-9a-f]{8}$/);
      await expect.poll(async () => (await call(b.page, 'state')).participants.some((item) => item.name.startsWith('Ana · '))).toBe(true);
      await a.page.screenshot({ path: shotPath('sync-workshop-linked.png') });
      a.assertClean();
      b.assertClean();
    } finally {
      await Promise.all([own.close(), other.close()]);
    }
  });
});

describe('pairing in the workshop', () => {
  it('joins by the invitation its QR code shows, writes on both sides across a relay restart and ends equal', async () => {
    const relay = `${url.replace(/^http/, 'ws')}/relay`;
    const contexts = await Promise.all([browser.newContext(), browser.newContext(), browser.newContext()]);
    try {
      const [a, b, c] = await Promise.all(contexts.map((context) => watchedPage(context)));
      await Promise.all([a, b, c].map(({ page }) => page.goto(`${url}/index.html`)));
      for (const device of [a, b, c]) await call(device.page, 'workshop', relay, false);
      const before = { b: (await call(b.page, 'library')).works, c: (await call(c.page, 'library')).works };

      // A invites from its coauthors' tab: the QR code it draws reads back as the code it shows.
      await a.page.locator('.scene-link').click();
      await a.page.getByRole('tab', { name: 'Coauteurs' }).click();
      await a.page.getByRole('button', { name: 'Inviter un coauteur' }).click();
      await a.page.getByRole('button', { name: 'Créer une invitation' }).click();
      const code = a.page.getByLabel('Code d’invitation', { exact: true });
      await expect.poll(() => code.inputValue()).toHaveLength(93);
      const invitation = await code.inputValue();
      const pixels = await a.page.locator('canvas.invitation-qr').evaluate((canvas: HTMLCanvasElement) => {
        const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height);
        return { width: data.width, height: data.height, rgba: Array.from(data.data) };
      });
      expect([pixels.width, pixels.height]).toEqual([49, 49]);
      expect(pixels.rgba.every((value, index) => index % 4 !== 3 || value === 255)).toBe(true);
      expect(jsQR(Uint8ClampedArray.from(pixels.rgba), 49, 49)?.data).toBe(invitation);
      await a.page.screenshot({ path: shotPath('pairing-invitation.png') });

      // B pastes it in its library's join panel.
      await b.page.locator('.universe-link').click();
      await b.page.getByRole('button', { name: /^Rejoindre/ }).first().click();
      await b.page.locator('input[name="pairing-code"]').fill(`  ${invitation}\n`);
      await b.page.getByRole('button', { name: 'Rejoindre l’ouvrage' }).click();
      await expect.poll(async () => (await call(b.page, 'library')).works).toBe(before.b + 1);
      expect((await call(b.page, 'library')).title).toBe((await call(a.page, 'library')).title);

      // Both write, the relay goes away (stopped by its process id) and comes back on its port.
      let seed = 17;
      const burst = async (count: number) => {
        for (let i = 0; i < count; i += 1) {
          seed = (seed * 48271) % 2147483647;
          await call(seed % 2 ? a.page : b.page, 'edit', seed);
        }
      };
      await burst(20);
      const port = relayProcess.port;
      process.kill(relayProcess.pid, 'SIGKILL');
      await expect.poll(async () => (await call(b.page, 'library')).sync).toBe('disconnected');
      await burst(20);
      relayProcess = await lab.startRelay({ port });
      await burst(10);
      for (const device of [a, b]) {
        await expect.poll(() => device.page.locator('.save-state .sync-status').textContent(), { timeout: 40_000 }).toBe('À jour avec un appareil');
      }
      const [ma, mb] = [(await call(a.page, 'library')).markdown, (await call(b.page, 'library')).markdown];
      expect(mb).toBe(ma);

      // A third device with the room and another key learns nothing and changes nothing.
      const [, room] = invitation.split('.');
      const foreign = `VELM1.${room}.${invitationText(createSyncChannel()).split('.')[2]}`;
      await c.page.locator('.universe-link').click();
      await c.page.getByRole('button', { name: /^Rejoindre/ }).first().click();
      await c.page.locator('input[name="pairing-code"]').fill(foreign);
      await c.page.getByRole('button', { name: 'Rejoindre l’ouvrage' }).click();
      await expect.poll(() => c.page.getByRole('alert').first().textContent(), { timeout: 30_000 }).toBe(
        'La liaison n’a pas abouti. Votre ouvrage actuel n’a pas été modifié.',
      );
      expect((await call(c.page, 'library')).works).toBe(before.c);
      expect((await call(a.page, 'library')).markdown).toBe(ma);
      for (const device of [a, b, c]) device.assertClean();
    } finally {
      await Promise.all(contexts.map((context) => context.close()));
    }
  }, 120_000);
});

describe('the pairing panel', () => {
  const openSyncPanel = async (page: import('playwright-core').Page) => {
    await page.locator('.scene-link').click();
    await page.getByRole('tab', { name: 'Coauteurs' }).click();
    await page.getByRole('button', { name: 'Inviter un coauteur' }).click();
  };

  it('shows the same invitation twice, and a new one only once re-keying is confirmed', async () => {
    const context = await browser.newContext();
    try {
      const a = await watchedPage(context);
      await a.page.goto(`${url}/index.html`);
      await call(a.page, 'workshop', `${url.replace(/^http/, 'ws')}/relay`, false);
      await openSyncPanel(a.page);
      const code = a.page.getByLabel('Code d’invitation', { exact: true });
      const create = a.page.getByRole('button', { name: 'Créer une invitation' });
      await create.click();
      await expect.poll(() => code.inputValue()).toHaveLength(93);
      const first = await code.inputValue();
      await create.click();
      await expect.poll(() => create.isEnabled()).toBe(true);
      expect(await code.inputValue()).toBe(first);

      await a.page.getByRole('button', { name: 'Renouveler l’invitation' }).click();
      await expect.poll(() => a.page.getByRole('button', { name: 'Confirmer le nouveau code' }).count()).toBe(1);
      expect(await code.inputValue()).toBe(first);
      await a.page.getByRole('button', { name: 'Confirmer le nouveau code' }).click();
      await expect.poll(async () => ((await code.count()) ? code.inputValue() : '')).toMatch(/^VELM1\./);
      await expect.poll(() => code.inputValue()).not.toBe(first);
      a.assertClean();
    } finally {
      await context.close();
    }
  });

  it('without a relay disables every network button and says why', async () => {
    const context = await browser.newContext();
    try {
      const a = await watchedPage(context);
      await a.page.goto(`${url}/index.html`);
      await call(a.page, 'workshop', '', false);
      await openSyncPanel(a.page);
      await expect.poll(() => a.page.locator('.pairing-panel').textContent()).toContain('Aucun relais n’est configuré');
      expect(await a.page.getByRole('button', { name: 'Créer une invitation' }).isDisabled()).toBe(true);
      a.assertClean();
    } finally {
      await context.close();
    }
  });
});

describe('coauthors on a paired work', () => {
  const openCoauthors = async (page: import('playwright-core').Page) => {
    await page.locator('.scene-link').click();
    await page.getByRole('tab', { name: 'Coauteurs' }).click();
  };
  const participants = (page: import('playwright-core').Page) => page.locator('.presence-participants li').allTextContents();
  const signatureLines = (page: import('playwright-core').Page) => page.locator('.contribution-list .signature-state').allTextContents();

  it('shares a signed contribution and presence between two devices paired through the pairing panel', async () => {
    const relay = `${url.replace(/^http/, 'ws')}/relay`;
    const contexts = await Promise.all([browser.newContext(), browser.newContext()]);
    try {
      const [a, b] = await Promise.all(contexts.map((context) => watchedPage(context)));
      await Promise.all([a, b].map(({ page }) => page.goto(`${url}/index.html`)));
      for (const device of [a, b]) await call(device.page, 'workshop', relay, false);

      await openCoauthors(a.page);
      await a.page.getByRole('button', { name: 'Inviter un coauteur' }).click();
      await a.page.getByRole('button', { name: 'Créer une invitation' }).click();
      const code = a.page.getByLabel('Code d’invitation', { exact: true });
      await expect.poll(() => code.inputValue()).toHaveLength(93);
      const invitation = await code.inputValue();
      await b.page.locator('.universe-link').click();
      await b.page.getByRole('button', { name: /^Rejoindre/ }).first().click();
      await b.page.locator('input[name="pairing-code"]').fill(invitation);
      await b.page.getByRole('button', { name: 'Rejoindre l’ouvrage' }).click();
      await expect.poll(async () => (await call(b.page, 'library')).title).toBe((await call(a.page, 'library')).title);
      for (const device of [a, b]) {
        await expect.poll(() => device.page.locator('.save-state .sync-status').textContent(), { timeout: 30_000 }).toBe('À jour avec un appareil');
      }

      // A signs a contribution on the scene; B reads it as checked, with the same key fingerprint.
      await openCoauthors(a.page);
      await a.page.getByRole('button', { name: 'Apports…' }).click();
      await a.page.locator('.contribution-form').getByLabel('Nom affiché').fill('Ana');
      await a.page.locator('.contribution-form').getByLabel('Message', { exact: true }).fill('Belle ouverture.');
      await a.page.getByRole('button', { name: 'Signer et partager' }).click();
      await expect.poll(() => signatureLines(a.page)).toEqual(['Signature vérifiée · conforme au texte actuel']);
      const fingerprint = await a.page.locator('.contribution-list .key-fingerprint').textContent();
      expect(fingerprint).toMatch(/^[0-9a-f]{64}$/);

      await openCoauthors(b.page);
      await b.page.getByRole('button', { name: 'Apports…' }).click();
      await expect.poll(() => signatureLines(b.page), { timeout: 20_000 }).toEqual(['Signature vérifiée · conforme au texte actuel']);
      expect(await b.page.locator('.contribution-list .key-fingerprint').textContent()).toBe(fingerprint);
      expect(await b.page.locator('.contribution-list .contributor-identity').evaluate((node) => node.firstChild?.textContent)).toBe('Ana');
      expect(await b.page.locator('.contribution-list .contribution-body').textContent()).toBe('Belle ouverture.');

      // B edits the scene: both devices see the text changed since signing.
      await call(b.page, 'edit', 3);
      for (const device of [a, b]) {
        await expect.poll(() => signatureLines(device.page), { timeout: 20_000 }).toEqual(['Signature vérifiée · texte modifié depuis la signature']);
      }
      await b.page.screenshot({ path: shotPath('coauthors-contribution.png'), fullPage: true });

      // A shares its presence from the coauthors' tab; B lists it, and loses it when A stops or goes.
      await openCoauthors(a.page);
      await openCoauthors(b.page);
      await a.page.locator('.presence-panel').getByLabel('Nom affiché').fill('Ana');
      await a.page.getByRole('button', { name: 'Partager ma présence' }).click();
      await expect.poll(() => participants(b.page), { timeout: 10_000 }).toEqual([expect.stringMatching(/^Ana · séance [0-9a-f]{8}$/)]);
      expect(await participants(a.page)).toEqual([expect.stringMatching(/^Ana · vous · séance [0-9a-f]{8}$/)]);
      await b.page.screenshot({ path: shotPath('coauthors-presence.png'), fullPage: true });

      await a.page.getByRole('button', { name: 'Ne plus partager ma présence' }).click();
      let since = Date.now();
      await expect.poll(() => participants(b.page), { timeout: 5_000, interval: 20 }).toEqual([]);
      const stopped = Date.now() - since;
      expect(stopped).toBeLessThan(1_500);

      await a.page.getByRole('button', { name: 'Partager ma présence' }).click();
      await expect.poll(() => participants(b.page), { timeout: 10_000 }).toHaveLength(1);
      a.assertClean();
      since = Date.now();
      await a.page.close();
      await expect.poll(() => participants(b.page), { timeout: 45_000, interval: 100 }).toEqual([]);
      const left = Date.now() - since;
      expect(left).toBeLessThan(40_000);
      b.assertClean();
    } finally {
      await Promise.all(contexts.map((context) => context.close()));
    }
  }, 150_000);
});

describe('a comment on a passage in the workshop', () => {
  it('anchors the editor’s selection, and goes back to the passage after edits around it', async () => {
    const context = await browser.newContext();
    try {
      const a = await watchedPage(context);
      const { page } = a;
      await page.goto(`${url}/index.html`);
      await call(page, 'workshop', '', false);
      const editor = page.locator('.cm-content');
      await editor.click();
      await page.keyboard.type('Il pleuvait sur la digue.');
      await page.locator('.scene-link').click();
      await page.getByRole('tab', { name: 'Coauteurs' }).click();
      expect(await page.locator('.presence-panel').textContent()).toContain('Liez d’abord un autre appareil ou un coauteur pour partager votre présence.');
      await page.getByRole('button', { name: 'Apports…' }).click();
      const annotate = page.getByRole('button', { name: 'Commenter le passage sélectionné' });
      // An empty selection is refused with the main view's notice.
      await annotate.click();
      await expect.poll(() => page.locator('.notice .notice-text').textContent()).toBe('Sélectionnez un passage de 2 000 caractères au maximum dans le manuscrit.');

      // "digue" selected in the editor.
      await editor.evaluate((node) => {
        const text = node.querySelector('.cm-line')!.firstChild!;
        const range = document.createRange();
        range.setStart(text, 19);
        range.setEnd(text, 24);
        getSelection()!.removeAllRanges();
        getSelection()!.addRange(range);
      });
      await expect.poll(() => page.evaluate(() => getSelection()?.toString())).toBe('digue');
      await annotate.click();
      expect(await page.locator('.passage-draft .passage-quote').textContent()).toBe('digue');
      await page.locator('.contribution-form').getByLabel('Nom affiché').fill('Ana');
      await page.locator('.contribution-form').getByLabel('Message', { exact: true }).fill('Le môle ?');
      await page.getByRole('button', { name: 'Signer et partager' }).click();
      await expect.poll(() => page.locator('.contribution-list .passage-state').textContent()).toBe('Passage inchangé');

      await call(page, 'edit', 0);
      await page.getByRole('button', { name: 'Aller au passage' }).click();
      await expect.poll(() => page.evaluate(() => getSelection()?.toString())).toBe('digue');
      expect(await page.locator('.panel-header, #work-panel-content').count()).toBe(0);
      a.assertClean();
    } finally {
      await context.close();
    }
  });
});

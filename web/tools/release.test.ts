import { describe, expect, it } from 'vitest';
import { createHash } from 'node:crypto';
import { mkdtemp, mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { releaseManifest, renameByDigest, writeReleaseFile } from './release.mjs';
import { checkKeptReader } from './recoveryReader.mjs';
import config from '../vite.config';

const sha256Hex = (bytes: Buffer | string) => createHash('sha256').update(bytes).digest('hex');

async function fixture(files: Record<string, string>): Promise<string> {
  const dir = await mkdtemp(join(tmpdir(), 'velm-release-'));
  for (const [path, text] of Object.entries(files)) {
    await mkdir(join(dir, path, '..'), { recursive: true });
    await writeFile(join(dir, path), text);
  }
  return dir;
}

describe('release manifest', () => {
  it('lists root release files sorted by code unit, with digests and types, and nothing else', async () => {
    const dir = await fixture({
      'index.html': '<p>page</p>',
      'chunk-ab12cd34.js': 'export {}',
      'THIRD_PARTY_NOTICES.txt': 'notices',
      'manifest.webmanifest': '{}',
      'sw.js': 'self',
      'release.json': '{}',
      'recovery/index.html': '<p>reader</p>',
      'notes.map': '{}',
    });
    const manifest = await releaseManifest(dir);
    expect(manifest.assets.map((a: { path: string }) => a.path)).toEqual([
      '/THIRD_PARTY_NOTICES.txt',
      '/chunk-ab12cd34.js',
      '/index.html',
      '/manifest.webmanifest',
    ]);
    expect(manifest.assets[1]).toEqual({ path: '/chunk-ab12cd34.js', sha256: sha256Hex('export {}'), type: 'text/javascript;charset=utf-8' });
    expect(manifest.version).toBe(1);
    expect(manifest.id).toBe(sha256Hex(JSON.stringify(manifest.assets)));

    const release = await writeReleaseFile(dir, manifest);
    const written = JSON.parse(await readFile(join(dir, 'release.json'), 'utf8'));
    expect(written).toEqual(release);
    expect(written.worker).toEqual({ path: '/sw.js', sha256: sha256Hex('self'), type: 'text/javascript;charset=utf-8' });
    expect(written.recoveryReader).toEqual({ path: '/recovery/index.html', bytes: 13, sha256: sha256Hex('<p>reader</p>') });
    await rm(dir, { recursive: true });
  });

  it('changes its id when any listed byte changes', async () => {
    const a = await fixture({ 'index.html': 'a', 'manifest.webmanifest': '{}' });
    const b = await fixture({ 'index.html': 'b', 'manifest.webmanifest': '{}' });
    expect((await releaseManifest(a)).id).not.toBe((await releaseManifest(b)).id);
    await rm(a, { recursive: true });
    await rm(b, { recursive: true });
  });
});

describe('renaming by digest', () => {
  it('renames files after their own SHA-256 and rewrites every reference', async () => {
    const dir = await fixture({
      'chunk-search-tmp1.js': 'worker body',
      'chunk-main.js': 'new Worker(new URL(`/chunk-search-tmp1.js`, import.meta.url)); "/chunk-search-tmp1.js"',
      'index.html': '<link href="/chunk-styles-tmp2.css">',
      'chunk-styles-tmp2.css': 'body{}',
    });
    const names = await renameByDigest(
      dir,
      new Map([
        ['chunk-search-tmp1.js', (hex: string) => `chunk-search-${hex.slice(0, 24)}.js`],
        ['chunk-styles-tmp2.css', (hex: string) => `chunk-styles-${hex.slice(0, 24)}.css`],
      ]),
    );
    const worker = `chunk-search-${sha256Hex('worker body').slice(0, 24)}.js`;
    const styles = `chunk-styles-${sha256Hex('body{}').slice(0, 24)}.css`;
    expect([...names.values()]).toEqual([worker, styles]);
    expect((await readdir(dir)).sort()).toEqual(['chunk-main.js', styles, worker, 'index.html'].sort());
    expect(await readFile(join(dir, 'chunk-main.js'), 'utf8')).toBe(
      `new Worker(new URL(\`/${worker}\`, import.meta.url)); "/${worker}"`,
    );
    expect(await readFile(join(dir, 'index.html'), 'utf8')).toBe(`<link href="/${styles}">`);
    await rm(dir, { recursive: true });
  });
});

describe('front-end build naming', () => {
  it('names workers and the stylesheet by SHA-256, other chunks by eight content characters, and the page follows', async () => {
    const root = await fixture({
      'index.html': '<!doctype html><html><head><script type="module" src="/main.ts"></script></head><body></body></html>',
      'main.ts': [
        "import './styles.css';",
        "(globalThis as any).probe = {",
        "  search: () => new Worker(new URL('./search.worker.ts', import.meta.url), { type: 'module' }),",
        "  sample: () => import('./sample.ts'),",
        '};',
      ].join('\n'),
      'search.worker.ts': 'self.onmessage = (event) => self.postMessage(event.data);',
      'sample.ts': "export const text = 'sample';",
      'styles.css': 'body { color: black; }',
    });
    const outDir = join(root, 'out');
    // This fixture is no offline-shell release (no web manifest): the shell step is left out here.
    const plugins = (config.plugins ?? []).filter((plugin) => (plugin as { name?: string }).name !== 'velm-shell-release');
    await build({ ...config, plugins, configFile: false, root, logLevel: 'silent', build: { ...config.build, outDir } });
    const files = (await readdir(outDir)).sort();
    const digest = async (name: string) => sha256Hex(await readFile(join(outDir, name)));

    const worker = files.find((f) => f.startsWith('chunk-search-'))!;
    expect(worker).toMatch(/^chunk-search-[0-9a-f]{24}\.js$/);
    expect(worker).toBe(`chunk-search-${(await digest(worker)).slice(0, 24)}.js`);
    const styles = files.find((f) => f.startsWith('chunk-styles-'))!;
    expect(styles).toBe(`chunk-styles-${(await digest(styles)).slice(0, 24)}.css`);
    const chunks = files.filter((f) => /^chunk-[0-9a-z]{8}\.js$/.test(f));
    expect(chunks).toHaveLength(2);
    // The recovery reader is built first and kept in its own folder, outside the shell's assets.
    expect(files).toEqual([...chunks, worker, styles, 'index.html', 'recovery', 'release.json'].sort());

    const page = await readFile(join(outDir, 'index.html'), 'utf8');
    expect(page).toContain(`href="/${styles}"`);
    const main = chunks.find((c) => page.includes(`src="/${c}"`))!;
    const mainCode = await readFile(join(outDir, main), 'utf8');
    expect(mainCode).toContain(`/${worker}`);
    expect(mainCode).not.toMatch(/chunk-search-(?![0-9a-f]{24}\.js)/);

    const release = JSON.parse(await readFile(join(outDir, 'release.json'), 'utf8'));
    expect(release.assets.map((a: { path: string }) => a.path)).toEqual(files.filter((f) => f !== 'release.json' && f !== 'recovery').map((f) => '/' + f));
    for (const asset of release.assets) expect(asset.sha256).toBe(await digest(asset.path.slice(1)));
    const reader = await readFile(join(outDir, 'recovery', 'index.html'));
    expect(release.recoveryReader).toEqual({ path: '/recovery/index.html', bytes: reader.length, sha256: sha256Hex(reader) });
    await expect(checkKeptReader(outDir, release.recoveryReader)).resolves.toBeUndefined();
    // A kept file changed after the build no longer matches what the build wrote in.
    await writeFile(join(outDir, 'recovery', 'index.html'), Buffer.concat([reader, Buffer.from(' ')]));
    await expect(checkKeptReader(outDir, release.recoveryReader)).rejects.toThrow(/differ/);
    await rm(root, { recursive: true });
  });
});

import { defineConfig } from 'vite';
import { releasePlugins } from './tools/release.mjs';
import { shellReleasePlugin } from './tools/shellRelease';
import { recoveryReaderPlugin } from './tools/recoveryReader.mjs';

// Radix Select is written for React; Preact's compatibility layer stands in for it.
export const preactAliases = [
  { find: /^react$/, replacement: 'preact/compat' },
  { find: /^react-dom$/, replacement: 'preact/compat' },
  { find: /^react-dom\/client$/, replacement: 'preact/compat/client' },
  { find: /^react\/jsx-runtime$/, replacement: 'preact/jsx-runtime' },
];

const release = releasePlugins();

// Release files sit at the origin root (the offline shell lists no subfolder). Chunks carry
// eight-character content names; the release step renames workers and the stylesheet after the
// SHA-256 of their own bytes and writes "/release.json". The shell step then embeds the manifest of
// those final files in "/sw.js" and writes "/release.json" again with the worker's descriptor.
export default defineConfig({
  resolve: { alias: preactAliases },
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  // The recovery reader goes first: the release manifest lists it.
  plugins: [recoveryReaderPlugin(), release.release, shellReleasePlugin()],
  worker: {
    format: 'es',
    plugins: () => [release.workers()],
    rolldownOptions: {
      output: {
        // "search.worker.ts" becomes "chunk-search-….js".
        entryFileNames: (chunk) => `chunk-${chunk.name.replace(/\.worker$/, '')}-[hash].js`,
        chunkFileNames: 'chunk-[hash:8].js',
        hashCharacters: 'base36',
      },
    },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: false,
    assetsInlineLimit: 0,
    assetsDir: '',
    cssCodeSplit: false,
    rolldownOptions: {
      output: {
        entryFileNames: 'chunk-[hash:8].js',
        chunkFileNames: 'chunk-[hash:8].js',
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css')) ? 'chunk-styles-[hash].css' : '[name]-[hash:8][extname]',
        hashCharacters: 'base36',
      },
    },
  },
});

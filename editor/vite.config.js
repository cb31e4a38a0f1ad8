import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';
import { resolve } from 'node:path';

const editorDir = fileURLToPath(new URL('.', import.meta.url));

// The page is served from the plug-in's archive at the site root, so every asset is
// addressed from "/" and lands in assets/ with a content hash. One module script and one
// style sheet: no code splitting, no inlined assets (fonts stay files the archive serves).
export default defineConfig({
  root: editorDir,
  base: '/',
  publicDir: false,
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: process.env.QUORVANE_EDITOR_DIST ?? resolve(editorDir, 'dist'),
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    target: 'es2022',
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: (info) =>
          info.names?.some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
        inlineDynamicImports: true,
      },
    },
  },
});

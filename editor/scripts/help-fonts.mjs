#!/usr/bin/env node
// Copies the help documents' web fonts from the page's font packages into help/assets/fonts/,
// so that the help folder is complete wherever it is packed or installed. A file already
// there with the same bytes is left alone: its time stays, and a build that compares times
// does not run again. Runs after every page build (npm's postbuild).
//
//   node scripts/help-fonts.mjs [HELP_DIR]      (default: editor/help)

import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const editorDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');

/** The fonts the documents declare: Inter for all, Noto Sans JP for the Japanese one. */
export const HELP_FONTS = Object.freeze([
  ...[400, 600, 700].map((w) => ['@fontsource/inter', `inter-latin-${w}-normal.woff2`]),
  ...[400, 500, 600, 700].map((w) => ['@fontsource/noto-sans-jp', `noto-sans-jp-japanese-${w}-normal.woff2`]),
]);

/**
 * @param {string} helpDir
 * @returns {string[]} the files written (unchanged ones are not)
 */
export function copyHelpFonts(helpDir) {
  const fontsDir = join(helpDir, 'assets', 'fonts');
  mkdirSync(fontsDir, { recursive: true });
  const written = [];
  for (const [pkg, file] of HELP_FONTS) {
    const source = join(editorDir, 'node_modules', pkg, 'files', file);
    if (!existsSync(source)) throw new Error(`${source} is missing: run npm ci first`);
    const data = readFileSync(source);
    const target = join(fontsDir, file);
    if (existsSync(target) && readFileSync(target).equals(data)) continue;
    writeFileSync(target, data);
    written.push(target);
  }
  return written;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    const written = copyHelpFonts(resolve(process.argv[2] ?? join(editorDir, 'help')));
    if (written.length > 0) console.log(`help-fonts: ${written.length} font files copied`);
  } catch (error) {
    console.error(`help-fonts: ${error.message}`);
    process.exit(1);
  }
}

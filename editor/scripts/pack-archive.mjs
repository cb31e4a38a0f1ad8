#!/usr/bin/env node
// Packs the built page (and the help documents, when present) into the editor archive the
// plug-in carries: index.html at the root, assets\ and help\ below it, names with backslash
// separators, entries sorted by name, fixed times — the same input gives the same bytes.
//
//   node scripts/pack-archive.mjs [--page DIR] [--help DIR] --out FILE
//
// --page defaults to editor/dist; --help to editor/help (skipped when it does not exist).

import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { writeZip } from './zipWriter.mjs';

const editorDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');

/** Every file below dir, as [archive name, absolute path]. */
function listFiles(dir, prefix) {
  /** @type {Array<[string, string]>} */
  const out = [];
  const walk = (current) => {
    for (const entry of readdirSync(current, { withFileTypes: true })) {
      const full = join(current, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) out.push([[prefix, ...relative(dir, full).split(sep)].filter(Boolean).join('\\'), full]);
    }
  };
  walk(dir);
  return out;
}

/**
 * @param {{ pageDir: string, helpDir?: string | null }} options
 * @returns {Array<{ name: string, data: Buffer }>} the archive's entries in archive order
 */
export function collectEntries({ pageDir, helpDir }) {
  if (!existsSync(join(pageDir, 'index.html'))) throw new Error(`no index.html in ${pageDir}: build the page first`);
  const files = listFiles(pageDir, '');
  if (files.some(([name]) => name === 'help' || name.startsWith('help\\'))) {
    throw new Error('the built page must not hold a help folder of its own');
  }
  if (helpDir && existsSync(helpDir) && statSync(helpDir).isDirectory()) files.push(...listFiles(helpDir, 'help'));
  files.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return files.map(([name, full]) => ({ name, data: readFileSync(full) }));
}

function parseArgs(argv) {
  const args = { page: join(editorDir, 'dist'), help: join(editorDir, 'help'), out: null };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const value = argv[i + 1];
    if (!['--page', '--help', '--out'].includes(flag) || value === undefined) {
      throw new Error(`usage: pack-archive.mjs [--page DIR] [--help DIR] --out FILE (bad argument ${flag})`);
    }
    args[flag.slice(2)] = resolve(value);
    i++;
  }
  if (!args.out) throw new Error('usage: pack-archive.mjs [--page DIR] [--help DIR] --out FILE');
  return args;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    const args = parseArgs(process.argv.slice(2));
    const entries = collectEntries({ pageDir: args.page, helpDir: args.help });
    const zip = writeZip(entries);
    mkdirSync(dirname(args.out), { recursive: true });
    // Written every time: a build tool compares times, and an output older than its inputs
    // would be made again on every build.
    writeFileSync(args.out, zip);
    console.log(`${args.out}: ${entries.length} entries, ${zip.length} bytes`);
  } catch (error) {
    console.error(`pack-archive: ${error.message}`);
    process.exit(1);
  }
}

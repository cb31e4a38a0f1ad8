import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, posix } from 'node:path';
import { fileURLToPath } from 'node:url';
import { collectEntries } from '../../scripts/pack-archive.mjs';
import { HELP_FONTS, copyHelpFonts } from '../../scripts/help-fonts.mjs';
import { LANGUAGE_CODES } from '../../src/texts/languages.js';

const helpDir = fileURLToPath(new URL('../../help/', import.meta.url));

/** Every address a document refers to: src and href attributes, url() in its styles. */
function references(html) {
  return [...html.matchAll(/(?:src|href)="([^"]+)"|url\(['"]?([^'")]+)['"]?\)/g)].map((m) => m[1] ?? m[2]);
}

test('the archive carries the six documents and every file they refer to', () => {
  // A copy of the help folder with its fonts, packed with a minimal built page.
  const root = mkdtempSync(join(tmpdir(), 'quorvane-help-'));
  try {
    const help = join(root, 'help');
    cpSync(helpDir, help, { recursive: true, filter: (src) => !src.includes(join('assets', 'fonts')) });
    copyHelpFonts(help);
    mkdirSync(join(root, 'page'));
    writeFileSync(join(root, 'page', 'index.html'), '<!doctype html>');
    const names = new Set(collectEntries({ pageDir: join(root, 'page'), helpDir: help }).map((e) => e.name));

    const fontsUsed = new Set();
    for (const code of LANGUAGE_CODES) {
      const name = `help\\${code}.html`;
      assert.ok(names.has(name), name);
      const html = readFileSync(join(help, `${code}.html`), 'utf8');
      assert.doesNotMatch(html, /<script|<link|<iframe|https?:|\/\//i, `${code}: no script and nothing off the archive`);
      for (const ref of references(html)) {
        assert.ok(ref.startsWith('./'), `${code}: ${ref} is relative`);
        const entry = ['help', ...posix.normalize(ref).split('/')].join('\\');
        assert.ok(names.has(entry), `${code}: ${ref} is in the archive as ${entry}`);
        if (ref.startsWith('./assets/fonts/')) fontsUsed.add(posix.basename(ref));
      }
      assert.equal(html.includes('Noto Sans JP'), code === 'ja', `${code}: Noto Sans JP only in Japanese`);
    }
    assert.ok(names.has('help\\assets\\quorvane_controls.png'));
    // The font script copies exactly what the documents declare.
    assert.deepEqual([...fontsUsed].sort(), HELP_FONTS.map(([, file]) => file).sort());
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('copying the fonts again leaves identical files untouched', () => {
  const root = mkdtempSync(join(tmpdir(), 'quorvane-help-fonts-'));
  try {
    assert.equal(copyHelpFonts(root).length, HELP_FONTS.length);
    assert.deepEqual(copyHelpFonts(root), []);
    const first = join(root, 'assets', 'fonts', HELP_FONTS[0][1]);
    writeFileSync(first, 'stale');
    assert.deepEqual(copyHelpFonts(root), [first], 'a changed file is written again');
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

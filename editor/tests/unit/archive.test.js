import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateRawSync } from 'node:zlib';
import { collectEntries } from '../../scripts/pack-archive.mjs';
import { crc32, writeZip } from '../../scripts/zipWriter.mjs';
import { contentTypeFor, openArchive, readZipDirectory, serveArchiveRequest } from '../support/zipArchive.mjs';

/** A built page and help folder in a temporary directory. */
function fixtureTree(files) {
  const root = mkdtempSync(join(tmpdir(), 'quorvane-pack-'));
  for (const [path, content] of Object.entries(files)) {
    const full = join(root, ...path.split('/'));
    mkdirSync(join(full, '..'), { recursive: true });
    writeFileSync(full, content);
  }
  return root;
}

const PAGE = {
  'page/index.html': '<!doctype html><title>Quorvane</title>',
  'page/assets/index-DEMHxQUw.js': 'console.log("x");'.repeat(50),
  'page/assets/index-Bq1.css': 'body{margin:0}',
  'page/assets/inter-latin-400-normal-abc.woff2': Buffer.from([0x77, 0x4f, 0x46, 0x32, 1, 2, 3]),
  'help/en.html': '<html lang="en"></html>',
  'help/assets/fonts/inter-latin-400-normal.woff2': Buffer.from([0x77, 0x4f, 0x46, 0x32]),
};

test('packs the page and help with backslash names, sorted, and the same bytes each time', () => {
  const root = fixtureTree(PAGE);
  try {
    const options = { pageDir: join(root, 'page'), helpDir: join(root, 'help') };
    const zip = writeZip(collectEntries(options));
    assert.deepEqual(writeZip(collectEntries(options)), zip, 'reproducible');
    const names = [...readZipDirectory(zip).keys()];
    assert.deepEqual(names, [
      'assets\\index-Bq1.css',
      'assets\\index-DEMHxQUw.js',
      'assets\\inter-latin-400-normal-abc.woff2',
      'help\\assets\\fonts\\inter-latin-400-normal.woff2',
      'help\\en.html',
      'index.html',
    ]);
    const archive = openArchive(zip);
    for (const [path, content] of Object.entries(PAGE)) {
      const name = path.replace(/^page\//, '').replace(/^help\//, 'help/').replaceAll('/', '\\');
      assert.deepEqual(archive.read(name), Buffer.from(content), name);
    }
    const entry = readZipDirectory(zip).get('assets\\index-DEMHxQUw.js');
    assert.equal(entry.method, 8, 'text is deflated');
    assert.equal(readZipDirectory(zip).get('assets\\inter-latin-400-normal-abc.woff2').method, 0, 'incompressible data is stored');
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('refuses a page without index.html and skips a missing help folder', () => {
  const root = fixtureTree({ 'page/assets/a.js': 'x', 'other/index.html': 'y' });
  try {
    assert.throws(() => collectEntries({ pageDir: join(root, 'page') }), /no index\.html/);
    assert.deepEqual(collectEntries({ pageDir: join(root, 'other'), helpDir: join(root, 'none') }).map((e) => e.name), ['index.html']);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('the writer stores checksums and sizes a standard reader accepts', () => {
  const data = Buffer.from('hello hello hello hello');
  const zip = writeZip([{ name: 'a.txt', data }]);
  assert.equal(zip.readUInt32LE(0), 0x04034b50);
  assert.equal(zip.readUInt32LE(14), crc32(data));
  assert.equal(crc32(Buffer.from('123456789')), 0xcbf43926, 'the standard check value');
  const compressed = zip.subarray(30 + 5, 30 + 5 + zip.readUInt32LE(18));
  assert.deepEqual(inflateRawSync(compressed), data);
  assert.throws(() => writeZip([{ name: 'a', data }, { name: 'a', data }]), /duplicate/);
});

test('requests find entries as the archive protocol looks them up', () => {
  const zip = writeZip([
    { name: 'assets\\index-DEMHxQUw.js', data: Buffer.from('js') },
    { name: 'index.html', data: Buffer.from('<html>') },
    { name: 'LICENSE', data: Buffer.from('text') },
  ]);
  const archive = openArchive(zip);
  const base = 'http://quorvane.localhost';
  const rows = [
    ['GET', '/', 200, 'text/html'],
    ['GET', '', 200, 'text/html'],
    ['GET', '/?lang=ja', 200, 'text/html'],
    ['GET', '/assets/index-DEMHxQUw.js', 200, 'text/javascript'],
    ['GET', '//assets/index-DEMHxQUw.js', 200, 'text/javascript'],
    ['POST', '/assets/index-DEMHxQUw.js', 200, 'text/javascript'],
    ['GET', '/assets%5Cindex-DEMHxQUw.js', 404, 'text/plain'],
    ['GET', '/missing.js', 404, 'text/plain'],
    ['GET', '/LICENSE', 200, 'application/octet-stream'],
  ];
  for (const [method, path, status, type] of rows) {
    const r = serveArchiveRequest(archive, method, base + path);
    assert.equal(r.status, status, `${method} ${path}`);
    assert.equal(r.headers['Content-Type'], type, `${method} ${path}`);
    assert.equal(r.headers['Access-Control-Allow-Origin'], '*');
  }
  const preflight = serveArchiveRequest(archive, 'OPTIONS', `${base}/anything`);
  assert.equal(preflight.status, 200);
  assert.equal(preflight.body.length, 0);
  assert.deepEqual(Object.keys(preflight.headers), ['Access-Control-Allow-Origin', 'Access-Control-Allow-Methods', 'Access-Control-Allow-Headers']);
  assert.equal(contentTypeFor('assets/font.WOFF2'), 'font/woff2');
  assert.equal(contentTypeFor('.hidden'), 'application/octet-stream');
});

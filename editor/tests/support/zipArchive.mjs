// Reads the editor archive the way the plug-in's archive protocol serves it: entries looked up
// by their stored names, a request path tried as given and then with '\' for '/'.

import { inflateRawSync } from 'node:zlib';

/**
 * @param {Buffer} zip
 * @returns {Map<string, { method: number, offset: number, compressedSize: number, size: number }>}
 */
export function readZipDirectory(zip) {
  let end = -1;
  for (let i = zip.length - 22; i >= Math.max(0, zip.length - 22 - 0xffff); i--) {
    if (zip.readUInt32LE(i) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) throw new Error('not a ZIP archive');
  const count = zip.readUInt16LE(end + 10);
  let p = zip.readUInt32LE(end + 16);
  const entries = new Map();
  for (let i = 0; i < count; i++) {
    if (zip.readUInt32LE(p) !== 0x02014b50) throw new Error('broken central directory');
    const method = zip.readUInt16LE(p + 10);
    const compressedSize = zip.readUInt32LE(p + 20);
    const size = zip.readUInt32LE(p + 24);
    const nameLength = zip.readUInt16LE(p + 28);
    const extraLength = zip.readUInt16LE(p + 30);
    const commentLength = zip.readUInt16LE(p + 32);
    const offset = zip.readUInt32LE(p + 42);
    const name = zip.toString('utf8', p + 46, p + 46 + nameLength);
    entries.set(name, { method, offset, compressedSize, size });
    p += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

/** @param {Buffer} zip */
export function openArchive(zip) {
  const directory = readZipDirectory(zip);
  /** @param {string} name */
  const read = (name) => {
    const e = directory.get(name);
    if (!e) return null;
    const nameLength = zip.readUInt16LE(e.offset + 26);
    const extraLength = zip.readUInt16LE(e.offset + 28);
    const start = e.offset + 30 + nameLength + extraLength;
    const body = zip.subarray(start, start + e.compressedSize);
    if (e.method === 0) return Buffer.from(body);
    if (e.method === 8) return inflateRawSync(body);
    throw new Error(`unsupported compression method ${e.method} for ${name}`);
  };
  return { names: [...directory.keys()], read };
}

const CONTENT_TYPES = {
  html: 'text/html',
  js: 'text/javascript',
  css: 'text/css',
  png: 'image/png',
  woff: 'application/font-woff',
  woff2: 'font/woff2',
};

/** The entry name a request path asks for: "" and "/" are the index, leading slashes go. */
export function entryNameForPath(path) {
  if (path === '' || path === '/') return 'index.html';
  return path.replace(/^\/+/, '');
}

/** The content type from the last path component's extension. */
export function contentTypeFor(name) {
  const last = name.split('/').pop() ?? '';
  const dot = last.lastIndexOf('.');
  if (dot <= 0 || last === '..') return 'application/octet-stream';
  return CONTENT_TYPES[last.slice(dot + 1).toLowerCase()] ?? 'application/octet-stream';
}

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
  'Access-Control-Allow-Headers': '*',
};

/**
 * Answers one request of the archive protocol from an opened archive.
 * @param {ReturnType<typeof openArchive>} archive
 * @param {string} method
 * @param {string} url
 * @returns {{ status: number, headers: Record<string, string>, body: Buffer }}
 */
export function serveArchiveRequest(archive, method, url) {
  if (method === 'OPTIONS') return { status: 200, headers: { ...CORS }, body: Buffer.alloc(0) };
  const u = new URL(url);
  // The raw path without its query: no percent-decoding.
  const rawPath = url.slice(u.origin.length).split('?')[0].split('#')[0];
  const name = entryNameForPath(rawPath);
  let body = archive.read(name);
  if (body === null) body = archive.read(name.replaceAll('/', '\\'));
  if (body === null) {
    return { status: 404, headers: { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' }, body: Buffer.from('Not Found') };
  }
  return { status: 200, headers: { 'Content-Type': contentTypeFor(name), ...CORS }, body };
}

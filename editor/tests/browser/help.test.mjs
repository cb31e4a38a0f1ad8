// The help documents as a browser shows them, served from the packed archive with every
// other request refused: no script, no network, the page's style sheet nowhere in sight.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser } from '../support/browser.mjs';
import { archivePath } from '../support/editorPage.mjs';
import { openArchive, serveArchiveRequest } from '../support/zipArchive.mjs';

const ORIGIN = 'http://quorvane.localhost';

/** Per document: its language, its title, and the font families it must have loaded. */
const DOCUMENTS = [
  ['en', 'Quorvane User Guide', ['Inter']],
  ['ja', 'Quorvane 操作ガイド', ['Inter', 'Noto Sans JP']],
  ['de', 'Quorvane Benutzerhandbuch', ['Inter']],
  ['fr', "Guide d'utilisation Quorvane", ['Inter']],
  ['es', 'Guía de usuario de Quorvane', ['Inter']],
  ['zh-Hans', 'Quorvane 使用指南', ['Inter']],
];

let launched;
let archive;
before(async () => {
  archive = openArchive(readFileSync(archivePath()));
  launched = await launchBrowser();
});
after(async () => {
  await launched?.close();
});

/** Opens one document of the archive; records what was requested and what failed. */
async function openDocument(code) {
  const context = await launched.browser.newContext({ viewport: { width: 1100, height: 800 }, serviceWorkers: 'block' });
  const page = await context.newPage();
  const requests = [];
  const failed = [];
  const errors = [];
  page.on('requestfailed', (r) => failed.push(`${r.url()} ${r.failure()?.errorText ?? ''}`));
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await context.route('**/*', async (route) => {
    const request = route.request();
    const url = request.url();
    if (!url.startsWith(`${ORIGIN}/`)) {
      failed.push(`${url} left the archive`);
      return route.abort('blockedbyclient');
    }
    const r = serveArchiveRequest(archive, request.method(), url);
    requests.push([url.slice(ORIGIN.length), r.status]);
    return route.fulfill({ status: r.status, headers: r.headers, body: r.body });
  });
  await page.goto(`${ORIGIN}/help/${code}.html`, { waitUntil: 'load' });
  await page.evaluate(() => document.fonts.ready);
  return { page, requests, failed, errors, close: () => context.close() };
}

for (const [code, title, families] of DOCUMENTS) {
  test(`help/${code}.html renders from the archive alone, with its structure`, async () => {
    const doc = await openDocument(code);
    try {
      const facts = await doc.page.evaluate(() => {
        const img = document.querySelector('main > img');
        return {
          lang: document.documentElement.lang,
          title: document.title,
          h1: [...document.querySelectorAll('h1')].map((h) => h.textContent),
          headings: [...document.querySelectorAll('main > section > h2')].map((h) => h.textContent),
          image: img && { complete: img.complete, width: img.naturalWidth, height: img.naturalHeight, alt: img.alt },
          controls: [...document.querySelectorAll('main > section:nth-of-type(1) li')].map((li) => li.textContent),
          faq: [...document.querySelectorAll('main > section:nth-of-type(2) > details')].map((d) => ({
            open: d.open,
            question: d.querySelector('summary')?.textContent ?? '',
            answerVisible: d.querySelector('.answer')?.checkVisibility() ?? false,
          })),
          scripts: document.scripts.length,
          sheets: [...document.styleSheets].map((s) => s.href),
          fonts: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replaceAll('"', '')),
        };
      });
      assert.deepEqual(doc.failed, [], 'no failed request');
      assert.deepEqual(doc.errors, []);
      assert.ok(doc.requests.every(([, status]) => status === 200), JSON.stringify(doc.requests));
      assert.equal(facts.lang, code);
      assert.deepEqual(facts.h1, [title]);
      assert.equal(facts.title, title, 'the title is the main heading');
      assert.deepEqual(facts.image && { ...facts.image, alt: facts.image.alt.length > 0 }, { complete: true, width: 1830, height: 841, alt: true });
      assert.equal(facts.headings.length, 2);
      assert.equal(facts.headings[1], 'FAQ');
      assert.deepEqual(facts.controls.map((t) => t[0]), ['①', '②', '③', '④', '⑤', '⑥']);
      assert.ok(facts.controls.every((t) => t.length > 2), 'every control is named');
      assert.equal(facts.faq.length, 6);
      for (const item of facts.faq) {
        assert.equal(item.open, false, `${item.question} starts closed`);
        assert.equal(item.answerVisible, false, `${item.question} hides its answer`);
        assert.ok(item.question.length > 0);
      }
      assert.equal(facts.scripts, 0, 'no script');
      assert.deepEqual(facts.sheets, [null], 'one inline style sheet');
      for (const family of families) assert.ok(facts.fonts.includes(family), `${family} loaded: ${facts.fonts}`);
    } finally {
      await doc.close();
    }
  });
}

test('a question opens its answer on a click and turns its marker', async () => {
  const doc = await openDocument('en');
  try {
    const marker = () =>
      doc.page.evaluate(() => getComputedStyle(document.querySelector('details > summary'), '::before').transform);
    assert.equal(await marker(), 'none');
    await doc.page.click('details > summary');
    assert.equal(await doc.page.evaluate(() => document.querySelector('details').open), true);
    assert.ok(await doc.page.isVisible('details .answer'));
    // A quarter turn once its 150 ms transition is over.
    await doc.page.waitForFunction(
      () => getComputedStyle(document.querySelector('details > summary'), '::before').transform === 'matrix(0, 1, -1, 0, 0, 0)',
      null,
      { timeout: 2000 },
    );
    assert.equal(await doc.page.evaluate(() => document.querySelectorAll('details[open]').length), 1, 'the others stay closed');
  } finally {
    await doc.close();
  }
});

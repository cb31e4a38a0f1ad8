import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NativeSide } from '../support/nativeSide.mjs';
import { started, useBrowser } from '../support/browserTest.mjs';

const withEditor = useBrowser();

const bannerText = (page) => page.evaluate(() => document.querySelector('[data-testid=error-banner] .banner-text')?.textContent ?? null);

test('backend errors: one entry per text, shown as text with its line breaks, dismissed in order', async () => {
  const native = new NativeSide();
  const markup = 'Host is misbehaving: <b id="bold">C:\\Program Files\\Host\\host.exe</b>\nline two\nline three';
  await native.pushBackendError('clap.main_thread_violation', markup);
  await withEditor({ native }, async (editor) => {
    await started(editor);
    const { page } = editor;
    await native.pushBackendError('clap.main_thread_violation', markup);
    await native.pushBackendError('clap.main_thread_violation', 'second error');
    await native.settled();
    await page.waitForSelector('[data-testid=error-banner]');
    const shown = await page.evaluate(() => {
      const banner = document.querySelector('[data-testid=error-banner]');
      const text = banner.querySelector('.banner-text');
      return {
        heading: banner.querySelector('.banner-heading').textContent,
        text: text.textContent,
        rendered: text.innerText,
        parsed: !!document.getElementById('bold'),
        whiteSpace: getComputedStyle(text).whiteSpace,
        lines: Math.round(text.getBoundingClientRect().height / parseFloat(getComputedStyle(text).lineHeight)),
      };
    });
    assert.equal(shown.heading, 'Host Error');
    assert.equal(shown.text, markup);
    assert.equal(shown.parsed, false, 'never parsed as HTML');
    assert.equal(shown.whiteSpace, 'pre-wrap');
    assert.ok(shown.lines >= 3, `three lines kept, got ${shown.lines}`);
    await page.getByRole('button', { name: 'Dismiss error' }).click();
    assert.equal(await bannerText(page), 'second error');
    await page.getByRole('button', { name: 'Dismiss error' }).click();
    assert.equal(await bannerText(page), null);
  });
});

test('a long error scrolls inside the banner, which stays within its width', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page, native } = editor;
    const long = Array.from({ length: 40 }, (_, i) => `frame ${i}: C:\\build\\quorvane\\src\\some_file_${i}.cpp`).join('\n');
    await native.pushBackendError('x', long);
    await native.settled();
    await page.waitForSelector('[data-testid=error-banner]');
    const box = await page.evaluate(() => {
      const banner = document.querySelector('[data-testid=error-banner]');
      const text = banner.querySelector('.banner-text');
      const r = banner.getBoundingClientRect();
      text.scrollTop = 100000;
      return { width: r.width, bottom: innerHeight - r.bottom, top: r.top, overflowY: getComputedStyle(text).overflowY, scrolled: text.scrollTop > 0, fits: text.scrollHeight > text.clientHeight };
    });
    assert.ok(box.width <= 640, `width ${box.width}`);
    assert.equal(box.bottom, 16);
    assert.ok(box.top > 60, 'the banner does not cover the header');
    assert.equal(box.overflowY, 'auto');
    assert.ok(box.fits && box.scrolled, 'the text scrolls');
  });
});

test('a message of 8192 bytes and more arrives through the channel-data fetch, in order', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page, native } = editor;
    const big = `big: ${'x'.repeat(9000)}`;
    await native.pushBackendError('a', big);
    await native.pushBackendError('b', 'small after big');
    await native.settled();
    await page.waitForSelector('[data-testid=error-banner]');
    await page.waitForFunction(() => document.querySelector('[data-testid=error-banner] .banner-text').textContent.startsWith('big: '));
    await page.getByRole('button', { name: 'Dismiss error' }).click();
    assert.equal(await bannerText(page), 'small after big');
    assert.equal(native.channelData.size, 0, 'the stored message was fetched');
    assert.deepEqual(editor.stray, []);
    assert.deepEqual(editor.failed, []);
  });
});

test('only text fields keep the context menu', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const prevented = await editor.page.evaluate(() => {
      const field = Object.assign(document.createElement('input'), { type: 'text' });
      const allowed = Object.assign(document.createElement('span'), { textContent: 'x' });
      allowed.dataset.allowContextMenu = 'true';
      const inner = document.createElement('b');
      allowed.append(inner);
      document.body.append(field, allowed);
      const targets = {
        panel: document.querySelector('[data-testid=display-panel]'),
        button: document.querySelector('[aria-label="Expand controls"]'),
        field,
        insideAllowed: inner,
      };
      return Object.fromEntries(
        Object.entries(targets).map(([name, el]) => {
          const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
          el.dispatchEvent(event);
          return [name, event.defaultPrevented];
        }),
      );
    });
    assert.deepEqual(prevented, { panel: true, button: true, field: false, insideAllowed: false });
  });
});

test('Enter in a text field goes no further; on a button it is left alone', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page } = editor;
    await page.evaluate(() => {
      window.__seen = [];
      window.addEventListener('keydown', (e) => window.__seen.push(`window ${e.key} ${e.target.tagName}`));
      const field = Object.assign(document.createElement('input'), { type: 'number', id: 'field' });
      field.addEventListener('keydown', (e) => window.__seen.push(`field ${e.key}`));
      document.body.append(field);
    });
    await page.focus('#field');
    await page.keyboard.press('Enter');
    await page.focus('[aria-label="Expand controls"]');
    await page.keyboard.press('Enter');
    const seen = await page.evaluate(() => window.__seen);
    assert.deepEqual(seen, ['field Enter', 'window Enter BUTTON'], 'the field handles it first; the document stops it there');
    assert.equal(await page.evaluate(() => document.querySelector('[data-testid=editor-app]').dataset.controlsOpen), 'true', 'Enter on a button still clicks it');
  });
});

test('a pointer release hands the focus to the host unless a text field has it', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page, native } = editor;
    const focusCount = () => native.requests.filter((r) => r.cmd === 'focus_host_window').length;
    await page.mouse.click(500, 200);
    for (let i = 0; i < 50 && focusCount() === 0; i++) await new Promise((r) => setTimeout(r, 10));
    assert.equal(focusCount(), 1, 'a release on the panel');
    await page.evaluate(() => {
      const field = Object.assign(document.createElement('input'), { type: 'text', id: 'typing' });
      field.style.cssText = 'position:absolute;left:300px;top:150px;z-index:100';
      document.body.append(field);
    });
    // Pressed in the field (it takes the focus), released over the panel, as when selecting text.
    const field = await page.locator('#typing').boundingBox();
    await page.mouse.move(field.x + 5, field.y + 5);
    await page.mouse.down();
    await page.mouse.move(500, 300);
    await page.mouse.up();
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(focusCount(), 1, 'typing keeps the focus in the page');
  });
});

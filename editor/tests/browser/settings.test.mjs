import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NativeSide } from '../support/nativeSide.mjs';
import { started, useBrowser } from '../support/browserTest.mjs';

const withEditor = useBrowser();

const deviceCommands = (native, type) => native.requests.filter((r) => r.type === type).map((r) => r.inner.request.command);
const bannerText = (page) => page.evaluate(() => document.querySelector('[data-testid=error-banner] .banner-text')?.textContent ?? null);

async function until(check, what) {
  const deadline = Date.now() + 5000;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`never: ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test('with no consent stored the dialog covers the page; Allow hides it and stores the choice', async () => {
  await withEditor({ consent: null }, async (editor) => {
    await started(editor);
    const { page, native } = editor;
    await page.waitForSelector('[data-testid=consent-layer]');
    const covered = await page.evaluate(() => {
      const el = document.elementFromPoint(480, 240);
      return !!el.closest('[data-testid=consent-layer]');
    });
    assert.ok(covered, 'the dialog is on top');
    await page.getByRole('button', { name: 'Allow' }).click();
    await until(() => native.answered.filter((c) => c === 'execute_device_command').length > 0 && deviceCommands(native, 'quorvane.set_diagnostic_settings').length === 1, 'consent sent');
    assert.deepEqual(deviceCommands(native, 'quorvane.set_diagnostic_settings'), [{ type: 'quorvane.set_diagnostic_settings', crash_reporting_consent: true }]);
    assert.equal(await page.locator('[data-testid=consent-layer]').count(), 0);
    await page.getByTestId('settings-button').click();
    await until(async () => page.getByRole('checkbox', { name: 'Anonymous Diagnostic Data' }).isChecked(), 'consent shown in the settings');
  });
});

test('the language switch redraws at once, before the device answers', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page, native } = editor;
    native.delay('quorvane.set_language_settings', 1500, 1);
    await page.getByTestId('settings-button').click();
    const select = page.getByRole('combobox', { name: 'Language' });
    assert.deepEqual(await select.locator('option').allTextContents(), ['System', 'English', '日本語', 'Deutsch', 'Français', 'Español', '简体中文']);
    await select.selectOption('ja');
    const shown = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      locale: document.documentElement.dataset.locale,
      app: document.querySelector('[data-testid=editor-app]').dataset.language,
      // The select's own label is Japanese by now.
      selected: [...document.querySelectorAll('select')].find((s) => [...s.options].some((o) => o.value === 'ja')).selectedOptions[0].textContent,
    }));
    assert.deepEqual(shown, { lang: 'ja', locale: 'ja', app: 'ja', selected: '日本語' });
    assert.deepEqual(deviceCommands(native, 'quorvane.set_language_settings'), [{ type: 'quorvane.set_language_settings', language: 'ja' }]);
    assert.equal(native.device.settings.language, 'system', 'the device has not stored it yet');
  });
});

test('a resize drag sends far fewer requests than moves, one at a time, the last at the release size', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page, native } = editor;
    let inFlight = 0;
    let most = 0;
    const call = native.call.bind(native);
    native.call = async (cmd, inner) => {
      if (cmd !== 'request_gui_resize') return call(cmd, inner);
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((r) => setTimeout(r, 25));
      try {
        return await call(cmd, inner);
      } finally {
        inFlight -= 1;
      }
    };
    const box = await page.getByRole('button', { name: 'Resize plugin window' }).boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    // A quick drag: 60 moves within a few frames (the protocol's own mouse events come one
    // per frame here, which would make every move a frame of its own).
    const moves = 60;
    await page.evaluate(
      async ([x0, y0, n]) => {
        const grip = document.querySelector('[data-testid=resize-grip]');
        const at = (type, target, i) =>
          target.dispatchEvent(new PointerEvent(type, { pointerId: 1, button: 0, clientX: x0 + i * 5, clientY: y0 + i * 2, bubbles: true }));
        at('pointerdown', grip, 0);
        for (let i = 1; i <= n; i += 1) {
          at('pointermove', window, i);
          await new Promise((r) => setTimeout(r, 2));
        }
        at('pointerup', grip, n);
      },
      [x, y, moves],
    );
    await until(() => inFlight === 0 && native.resizeRequests.length > 0 && native.resizeRequests.at(-1)[0] === 960 + moves * 5, 'the release size');
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(native.resizeRequests.at(-1), [960 + moves * 5, 480 + moves * 2]);
    assert.ok(native.resizeRequests.length < moves / 3, `${native.resizeRequests.length} requests for ${moves} moves`);
    assert.equal(most, 1, 'never two at once');
    assert.ok(native.focusRequests >= 1, 'the host gets its focus back');
  });
});

test('a failed support file keeps the dialog open with its text in the banner; success closes it', async () => {
  const native = new NativeSide();
  native.fail('quorvane.generate_support_file', 'Failed to create support file: disk full', 1);
  await withEditor({ native }, async (editor) => {
    await started(editor);
    const { page } = editor;
    await page.getByTestId('settings-button').click();
    await page.getByRole('button', { name: 'Generate', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Generate Support File' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Generate' }).click();
    await until(async () => (await bannerText(page)) !== null, 'banner');
    assert.equal(await bannerText(page), 'Failed to create support file: disk full');
    assert.equal(await dialog.count(), 1, 'still open');
    assert.equal(await dialog.getByRole('button', { name: 'Generate' }).isEnabled(), true);
    assert.equal(await dialog.getByRole('button', { name: 'Cancel' }).isEnabled(), true);

    await dialog.getByRole('button', { name: 'Generate' }).click();
    await until(async () => (await dialog.count()) === 0, 'closed after success');
    assert.equal(deviceCommands(native, 'quorvane.generate_support_file').length, 2);
  });
});

test('the settings panel closes on a click that starts and ends on the backdrop only', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page } = editor;
    await page.getByTestId('settings-button').click();
    const panel = await page.getByTestId('settings-panel').boundingBox();
    // Press inside the panel, release over the backdrop.
    await page.mouse.move(panel.x + 20, panel.y + 20);
    await page.mouse.down();
    await page.mouse.move(100, 300);
    await page.mouse.up();
    assert.equal(await page.getByTestId('settings-panel').count(), 1);
    await page.mouse.click(100, 300);
    assert.equal(await page.getByTestId('settings-panel').count(), 0);
  });
});

test('oversampling: a state outside the lists shows the defaults; a failed setting shows its text and reloads', async () => {
  const native = new NativeSide();
  native.device.oversampling = { ...native.device.oversampling, custom_factor: 5, mode: 'quality' };
  await withEditor({ native }, async (editor) => {
    await started(editor);
    const { page } = editor;
    await page.getByTestId('settings-button').click();
    const select = page.getByRole('combobox', { name: 'Oversampling' });
    await until(async () => (await select.inputValue()) === 'quality', 'state loaded');
    assert.deepEqual(await select.locator('option').allTextContents(), ['OFF (1x)', 'BALANCED (4x)', 'QUALITY (16x)']);

    // The page sends the default state's factor, not the device's unlisted 5.
    await select.selectOption('off');
    await until(() => deviceCommands(native, 'quorvane.set_oversampling').length === 1, 'sent');
    assert.deepEqual(deviceCommands(native, 'quorvane.set_oversampling')[0], {
      type: 'quorvane.set_oversampling',
      mode: 'off',
      custom_factor: 8,
      filter_order: 8,
      adaa_enabled: true,
    });

    native.fail('quorvane.set_oversampling', 'Oversampling is locked while rendering', 1);
    const loads = deviceCommands(native, 'quorvane.get_oversampling').length;
    await page.getByRole('checkbox', { name: 'ADAA' }).click();
    await until(async () => (await page.getByTestId('oversampling-error').count()) === 1, 'error shown');
    assert.equal(await page.getByTestId('oversampling-error').textContent(), 'Oversampling setting was not applied: Oversampling is locked while rendering');
    await until(() => deviceCommands(native, 'quorvane.get_oversampling').length === loads + 1, 'reloaded');
    await until(async () => (await page.getByRole('checkbox', { name: 'ADAA' }).isChecked()) === true, 'the device state shown again');
    assert.equal(await bannerText(page), null, 'oversampling errors stay in the panel');
  });
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadFixture } from '../support/fakeDevice.mjs';
import { NativeSide } from '../support/nativeSide.mjs';
import { FIRST_DISPLAY_COMMANDS, STARTUP_COMMANDS, started, startupCommands, useBrowser } from '../support/browserTest.mjs';

const withEditor = useBrowser();

test('starts from the packed archive, loads every font face and asks for nothing else', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page } = editor;
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      const faces = [...document.fonts];
      await Promise.all(faces.map((f) => f.load().catch(() => {})));
      return faces.map((f) => ({ family: f.family.replaceAll('"', ''), weight: f.weight, display: f.display, status: f.status }));
    });
    const expected = { Inter: ['400', '600', '700'], Montserrat: ['400', '500', '600', '700'], 'Roboto Mono': ['400', '500', '600'], 'Noto Sans JP': ['400', '500', '600', '700'] };
    assert.deepEqual(
      fonts.map((f) => `${f.family} ${f.weight}`).sort(),
      Object.entries(expected).flatMap(([family, weights]) => weights.map((w) => `${family} ${w}`)).sort(),
    );
    for (const f of fonts) {
      assert.equal(f.status, 'loaded', `${f.family} ${f.weight}`);
      assert.equal(f.display, 'swap');
    }
    const fontRequests = editor.served.filter(([, path]) => /\.(woff2?|ttf)$/.test(path));
    assert.equal(fontRequests.length, fonts.length, 'one request per face');
    assert.ok(fontRequests.every(([, path, status]) => path.endsWith('.woff2') && status === 200), 'WOFF2 is taken first');
    assert.match(editor.served[0][1], /^\/$/);
    assert.ok(editor.served.some(([, p]) => /^\/assets\/index-[\w-]+\.js$/.test(p)));
    assert.ok(editor.served.some(([, p]) => /^\/assets\/index-[\w-]+\.css$/.test(p)));
    assert.ok(editor.served.every(([, , status]) => status === 200), JSON.stringify(editor.served));
    assert.deepEqual(editor.stray, [], 'nothing outside the two routed hosts');
    assert.deepEqual(editor.failed, []);
    assert.deepEqual(editor.consoleErrors, []);
    assert.deepEqual(startupCommands(editor.native), STARTUP_COMMANDS);
    assert.deepEqual(editor.native.commands().filter((c) => FIRST_DISPLAY_COMMANDS.includes(c)).sort(), [...FIRST_DISPLAY_COMMANDS].sort(), 'each read once');
    const doc = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      locale: document.documentElement.dataset.locale,
      title: document.title,
      name: document.querySelector('[data-testid=plugin-name]').textContent,
    }));
    assert.deepEqual(doc, { lang: 'en', locale: 'en', title: 'Quorvane', name: 'Quorvane' });
  });
});

test('channels stay open through end markers and streamed telemetry; settled calls leave nothing behind', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page, native } = editor;
    const bridgeState = () =>
      page.evaluate(() => {
        const internals = window.__VEXA_INTERNALS__;
        const channels = [...internals.channels.values()];
        return {
          callbacks: internals.callbacks.size,
          invokes: Object.keys(internals.invoke).length,
          channels: channels.length,
          parked: channels.reduce((n, c) => n + Object.keys(c._pendingMessages ?? {}).length, 0),
          probeLeft: document.body.children.length,
          noFlexGap: document.documentElement.classList.contains('no-flex-gap'),
        };
      });
    const expected = { callbacks: 3, invokes: 0, channels: 3, parked: 0, probeLeft: 1, noFlexGap: false };
    assert.deepEqual(await bridgeState(), expected, 'three channels and no pending call');
    native.startTelemetry(10);
    await native.hostParamChange(1, 0.5);
    await new Promise((r) => setTimeout(r, 300));
    native.stopTelemetry();
    await native.settled();
    assert.ok(native.sent.get(native.customChannel).length >= 10, 'telemetry was streamed');
    assert.deepEqual(await bridgeState(), expected);
    assert.deepEqual(editor.consoleErrors, []);
  });
});

test('a rejected init_gui_state is the whole page, shown as text, and nothing more is sent', async () => {
  const native = new NativeSide();
  const text = 'list_parameter_info failed: Code: INTERNAL\nMessage: <img src=x onerror="window.__hit=1"> C:\\Users\\me\\AppData\nBacktrace:\n  0: x';
  native.fail('init_gui_state', text);
  await withEditor({ native }, async (editor) => {
    const { page } = editor;
    await page.waitForSelector('[data-testid=root-error]');
    await new Promise((r) => setTimeout(r, 300));
    const shown = await page.evaluate(() => {
      const el = document.querySelector('[data-testid=root-error]');
      return { text: el.textContent, elements: el.querySelectorAll('*').length, hit: window.__hit ?? null, app: !!document.querySelector('[data-testid=editor-app]') };
    });
    assert.deepEqual(shown, { text, elements: 0, hit: null, app: false });
    assert.deepEqual(native.commands(), ['init_gui_state']);
  });
});

test('without the bridge the page shows the environment text', async () => {
  await withEditor({ bridge: false }, async (editor) => {
    await editor.page.waitForSelector('[data-testid=root-error]');
    assert.equal(await editor.page.textContent('[data-testid=root-error]'), 'No compatible WebView environment detected');
    assert.deepEqual(editor.native.requests, []);
  });
});

test('a missing parameter shows its banner and subscribes no channel', async () => {
  const fixture = loadFixture('device-standard');
  fixture.params = fixture.params.filter((p) => p.display_name !== 'Threshold');
  const native = new NativeSide({ fixture });
  await withEditor({ native }, async (editor) => {
    await editor.page.waitForSelector('[data-testid=error-banner]');
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await editor.page.textContent('[data-testid=error-banner] .banner-text'), 'Required Quorvane parameters are unavailable.');
    assert.deepEqual(startupCommands(native), ['init_gui_state']);
  });
});

test('a failed subscription shows its text and the later ones are skipped', async () => {
  const native = new NativeSide();
  native.fail('subscribe_custom_events', 'failed to lock custom event GUI state');
  await withEditor({ native }, async (editor) => {
    await editor.page.waitForSelector('[data-testid=error-banner]');
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await editor.page.textContent('[data-testid=error-banner] .banner-text'), 'failed to lock custom event GUI state');
    assert.deepEqual(startupCommands(native), STARTUP_COMMANDS.slice(0, -1));
  });
});

test('the document language follows the system languages', async () => {
  const rows = [
    [['fr-CA', 'en-US'], 'fr'],
    [['ko-KR', 'ja-JP'], 'ja'],
    [['zh-Hans-CN'], 'zh-Hans'],
  ];
  for (const [languages, code] of rows) {
    await withEditor({ languages }, async (editor) => {
      await started(editor);
      const doc = await editor.page.evaluate(() => ({
        lang: document.documentElement.lang,
        locale: document.documentElement.dataset.locale,
        title: getComputedStyle(document.querySelector('.header-name')).fontFamily,
      }));
      assert.equal(doc.lang, code, languages.join());
      assert.equal(doc.locale, code);
      if (code === 'zh-Hans') assert.match(doc.title, /^"PingFang SC", "Microsoft YaHei"/, 'the Chinese stack comes first');
      else assert.match(doc.title, /^Inter, "Noto Sans JP"/);
    });
  }
});

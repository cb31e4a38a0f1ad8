// The page's texts in each of its languages, as the system's language chooses them.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { consentTexts, controlsPanelTexts, settingsTexts } from '../../src/texts/tables.js';
import { started, useBrowser } from '../support/browserTest.mjs';

const withEditor = useBrowser();

/** A system language tag and the page language it gives. */
const SYSTEMS = [
  ['en-US', 'en'],
  ['ja-JP', 'ja'],
  ['de-AT', 'de'],
  ['fr-CA', 'fr'],
  ['es-419', 'es'],
  ['zh-CN', 'zh-Hans'],
];

for (const [tag, code] of SYSTEMS) {
  test(`a ${tag} system shows the consent dialog, the controls toggle and the settings in "${code}"`, async () => {
    await withEditor({ languages: [tag], consent: null }, async (editor) => {
      await started(editor);
      const { page } = editor;
      const consent = consentTexts[code];
      const layer = page.getByTestId('consent-layer');
      assert.ok((await layer.textContent()).includes(consent.title), 'consent title');
      await layer.getByRole('button', { name: consent.deny, exact: true }).click();
      await page.getByTestId('consent-layer').waitFor({ state: 'detached' });

      assert.equal(await page.locator('.controls-expand').getAttribute('aria-label'), controlsPanelTexts[code].expand);
      const settings = settingsTexts[code];
      await page.getByRole('button', { name: settings.dialog.title, exact: true }).click();
      const panel = page.getByRole('dialog', { name: settings.dialog.title });
      assert.equal(await panel.locator('.settings-title').textContent(), settings.dialog.title);
      const text = await panel.textContent();
      for (const label of [settings.preset.autoSnap, settings.language.title, settings.diagnostics.title, settings.supportFile.title]) {
        assert.ok(text.includes(label), `${code}: "${label}" shown`);
      }
    });
  });
}

test('choosing English on a Japanese system shows English at once', async () => {
  await withEditor({ languages: ['ja-JP'] }, async (editor) => {
    await started(editor);
    const { page } = editor;
    await page.getByRole('button', { name: settingsTexts.ja.dialog.title, exact: true }).click();
    await page.getByRole('combobox', { name: settingsTexts.ja.language.title }).selectOption('en');
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    assert.equal(await page.locator('.settings-title').textContent(), 'Settings');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  });
});

test('the document locale and the font stacks follow the language; Simplified Chinese puts its system font first', async () => {
  const cases = [
    { tag: 'zh-CN', code: 'zh-Hans', ui: /^"PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", "Source Han Sans SC", sans-serif, Inter/, longform: /^"PingFang SC".*Montserrat/ },
    { tag: 'ja-JP', code: 'ja', ui: /^Inter, "Noto Sans JP"/, longform: /^Montserrat, "Noto Sans JP"/ },
    { tag: 'de-DE', code: 'de', ui: /^Inter,/, longform: /^Montserrat,/ },
  ];
  for (const c of cases) {
    await withEditor({ languages: [c.tag] }, async (editor) => {
      await started(editor);
      const shown = await editor.page.evaluate(() => ({
        lang: document.documentElement.lang,
        locale: document.documentElement.dataset.locale,
        title: getComputedStyle(document.querySelector('[data-testid=preset-name]')).fontFamily,
        longform: getComputedStyle(document.querySelector('.font-longform') ?? document.body).fontFamily,
        root: getComputedStyle(document.documentElement).getPropertyValue('--font-longform').trim(),
      }));
      assert.equal(shown.lang, c.code);
      assert.equal(shown.locale, c.code);
      assert.match(shown.title, c.ui, `${c.code}: ${shown.title}`);
      assert.match(shown.root.replace(/'/g, '"'), c.longform, `${c.code}: ${shown.root}`);
    });
  }
});

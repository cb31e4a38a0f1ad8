import { useRef, useState } from 'preact/hooks';
import { CloseIcon, GearIcon } from './icons.jsx';
import { HelpPopover } from './SettingsControls.jsx';
import { SupportFileDialog } from './Dialogs.jsx';
import { LANGUAGE_NAMES, localize } from '../texts/languages.js';
import { autoSnapHelpTexts, settingsTexts } from '../texts/tables.js';
import { deviceCommand } from '../app/deviceCommand.js';
import { returnFocusToHost } from '../app/focus.js';


/**
 * @param {{ onClick: () => void }} props
 */
export function SettingsButton({ onClick }) {
  const title = localize(settingsTexts).dialog.title;
  return (
    <button type="button" class="neo-button icon-button" aria-label={title} title={title} onClick={onClick} data-testid="settings-button">
      <GearIcon />
    </button>
  );
}

/**
 * @typedef {object} SettingsPanelProps
 * @property {() => void} onClose
 * @property {ReturnType<typeof import('./useSettings.js').useOversampling>} oversampling
 * @property {ReturnType<typeof import('./useSettings.js').useLanguageSettings>} languages
 * @property {ReturnType<typeof import('./useSettings.js').useAutoSnapSetting>} autoSnap
 * @property {boolean} consent
 * @property {(value: boolean) => void} setConsent
 * @property {(command: string, args?: object) => Promise<any>} invoke
 * @property {(text: string) => void} addError
 * @property {boolean} [showAdvanced] the custom factor and filter order rows, which this page hides
 */

/** @param {SettingsPanelProps} props */
export function SettingsPanel({ onClose, oversampling, languages, autoSnap, consent, setConsent, invoke, addError, showAdvanced = false }) {
  const t = localize(settingsTexts);
  const [supportOpen, setSupportOpen] = useState(false);
  // A press that starts inside the panel and ends over the backdrop is no click on it.
  const pressedOnBackdrop = useRef(false);
  const focusBack = (/** @type {Event} */ e) => returnFocusToHost(e.currentTarget, { invoke });
  const os = oversampling.state;
  const modes = (oversampling.metadata?.modes ?? []).filter((m) => showAdvanced || m.value !== 'custom');

  return (
    <div
      class="settings-backdrop"
      data-testid="settings-backdrop"
      onPointerDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (e.target === e.currentTarget && pressedOnBackdrop.current) onClose();
        pressedOnBackdrop.current = false;
      }}
    >
      <section class="settings-panel neo-panel" role="dialog" aria-label={t.dialog.title} data-testid="settings-panel">
        <header class="settings-header">
          <h2 class="settings-title font-title">{t.dialog.title}</h2>
          <button type="button" class="neo-button icon-button settings-close" aria-label={t.dialog.close} title={t.dialog.close} onClick={onClose}>
            <CloseIcon />
          </button>
        </header>

        <div class="settings-row">
          <span class="settings-label font-title">
            {t.adaa.title}
            <HelpPopover paragraphs={t.adaa.help} />
          </span>
          <input
            type="checkbox"
            aria-label={t.adaa.title}
            checked={os?.adaa_enabled ?? false}
            onChange={(e) => void oversampling.setOversampling(os?.mode || 'off', undefined, undefined, /** @type {HTMLInputElement} */ (e.currentTarget).checked)}
          />
        </div>

        <div class="settings-row">
          <span class="settings-label font-title">
            {t.oversampling.title}
            <HelpPopover paragraphs={t.oversampling.help} />
          </span>
          <select
            class="neo-field settings-select"
            aria-label={t.oversampling.title}
            value={os?.mode ?? ''}
            onChange={(e) => {
              void oversampling.setOversampling(/** @type {HTMLSelectElement} */ (e.currentTarget).value);
              focusBack(e);
            }}
          >
            {modes.map((m) => (
              <option key={m.value} value={m.value}>
                {m.label}
              </option>
            ))}
          </select>
        </div>

        {showAdvanced ? (
          <>
            <div class="settings-row">
              <span class="settings-label font-title">{t.oversampling.customFactor}</span>
              <input
                type="number"
                class="neo-field"
                min={oversampling.inputBounds.min}
                max={oversampling.inputBounds.max}
                disabled={os?.mode !== 'custom'}
                value={os?.custom_factor ?? ''}
                onChange={(e) => void oversampling.setOversampling('custom', Number(/** @type {HTMLInputElement} */ (e.currentTarget).value))}
              />
            </div>
            <div class="settings-row">
              <span class="settings-label font-title">{t.oversampling.filterOrder}</span>
              <select
                class="neo-field"
                value={os?.filter_order ?? ''}
                onChange={(e) => void oversampling.setOversampling(os?.mode || 'off', undefined, Number(/** @type {HTMLSelectElement} */ (e.currentTarget).value))}
              >
                {(oversampling.metadata?.filter_orders ?? []).map((o) => (
                  <option key={o} value={o}>
                    {o}
                  </option>
                ))}
              </select>
            </div>
          </>
        ) : null}

        <div class="settings-row">
          <span class="settings-label font-title">
            {t.preset.autoSnap}
            <HelpPopover paragraphs={localize(autoSnapHelpTexts)} />
          </span>
          <input
            type="checkbox"
            aria-label={t.preset.autoSnap}
            checked={autoSnap.enabled}
            onChange={(e) => {
              autoSnap.setEnabled(/** @type {HTMLInputElement} */ (e.currentTarget).checked);
              focusBack(e);
            }}
          />
        </div>

        <div class="settings-row">
          <span class="settings-label font-title">{t.language.title}</span>
          <select
            class="neo-field settings-select"
            aria-label={t.language.title}
            value={languages.language}
            onChange={(e) => {
              languages.setLanguage(/** @type {HTMLSelectElement} */ (e.currentTarget).value);
              focusBack(e);
            }}
          >
            {languages.supportedLanguages.map((code) => (
              <option key={code} value={code}>
                {code === 'system' ? t.language.system : LANGUAGE_NAMES[code] ?? code}
              </option>
            ))}
          </select>
        </div>

        <div class="settings-separator" />

        <div class="settings-row">
          <span class="settings-label font-title">
            {t.diagnostics.title}
            <HelpPopover paragraphs={[t.diagnostics.help]} />
          </span>
          <input
            type="checkbox"
            aria-label={t.diagnostics.title}
            checked={consent}
            onChange={(e) => {
              setConsent(/** @type {HTMLInputElement} */ (e.currentTarget).checked);
              focusBack(e);
            }}
          />
        </div>

        <div class="settings-row">
          <span class="settings-label font-title">
            {t.supportFile.title}
            <HelpPopover paragraphs={[t.supportFile.help, t.supportFile.privacy]} />
          </span>
          <button type="button" class="neo-button settings-small-button" onClick={() => setSupportOpen(true)}>
            {t.supportFile.generate}
          </button>
        </div>

        {oversampling.error !== '' ? (
          <p class="settings-error selectable-text" data-testid="oversampling-error">
            {oversampling.error}
          </p>
        ) : null}
      </section>
      {supportOpen ? (
        <SupportFileDialog
          generate={() => deviceCommand(invoke, 'quorvane.generate_support_file')}
          onClose={() => {
            setSupportOpen(false);
            returnFocusToHost(null, { invoke });
          }}
          onDone={() => {
            setSupportOpen(false);
            returnFocusToHost(null, { invoke });
          }}
          addError={addError}
        />
      ) : null}
    </div>
  );
}

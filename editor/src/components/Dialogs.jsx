import { useState } from 'preact/hooks';
import { localize } from '../texts/languages.js';
import { consentTexts, settingsTexts } from '../texts/tables.js';
import { errorText } from '../logic/oversampling.js';

/**
 * Asks once whether anonymous diagnostics may be sent; shown while no decision is stored.
 * @param {{ onChoose: (consent: boolean) => void }} props
 */
export function ConsentDialog({ onChoose }) {
  const t = localize(consentTexts);
  return (
    <div class="consent-layer" data-testid="consent-layer">
      <div class="consent-dialog neo-panel selectable-text" role="dialog" aria-modal="true" aria-labelledby="consent-title">
        <h2 id="consent-title" class="consent-title font-title">
          {t.title}
        </h2>
        <p class="font-longform">{t.body}</p>
        <p class="font-longform">{t.privacy}</p>
        <p class="font-longform consent-note">{t.settings}</p>
        <div class="consent-buttons">
          <button type="button" class="neo-button consent-deny" onClick={() => onChoose(false)}>
            {t.deny}
          </button>
          <button type="button" class="consent-allow" onClick={() => onChoose(true)}>
            {t.allow}
          </button>
        </div>
      </div>
    </div>
  );
}

/**
 * Confirms creating the support file. A failure keeps the dialog open; its text goes to the
 * error banner.
 * @param {{ generate: () => Promise<unknown>, onClose: () => void, onDone: () => void, addError: (text: string) => void }} props
 */
export function SupportFileDialog({ generate, onClose, onDone, addError }) {
  const t = localize(settingsTexts).supportFile;
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      await generate();
      setBusy(false);
      onDone();
    } catch (failure) {
      addError(errorText(failure));
      setBusy(false);
    }
  };
  return (
    <div class="support-layer" data-testid="support-layer">
      <div class="support-dialog neo-panel" role="dialog" aria-modal="true" aria-labelledby="support-title">
        <h2 id="support-title" class="support-title font-title">
          {t.confirmTitle}
        </h2>
        <p class="font-longform selectable-text">{t.confirmBody}</p>
        <div class="support-columns font-longform">
          <div>
            <h3 class="font-title">{t.includedTitle}</h3>
            {t.includedItems.map((item) => (
              <p key={item}>{`• ${item}`}</p>
            ))}
          </div>
          <div>
            <h3 class="font-title">{t.excludedTitle}</h3>
            {t.excludedItems.map((item) => (
              <p key={item}>{`• ${item}`}</p>
            ))}
          </div>
        </div>
        <div class="support-buttons">
          <button type="button" class="neo-button" disabled={busy} onClick={onClose}>
            {t.cancel}
          </button>
          <button type="button" class="neo-button support-generate" disabled={busy} onClick={run}>
            {busy ? t.generating : t.confirmGenerate}
          </button>
        </div>
      </div>
    </div>
  );
}

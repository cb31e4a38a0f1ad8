import { useEffect, useState } from 'preact/hooks';
import { FACTORY_PRESETS, oversamplingBadgeText, presetDescription, presetTargetLine } from '../logic/presets.js';
import { unitFromNormalized } from '../logic/params.js';
import { localize, resolveLanguage } from '../texts/languages.js';
import { autoSnapHelpTexts, settingsTexts } from '../texts/tables.js';
import { CloseIcon } from './icons.jsx';
import { PresetBar, TagChip, MiniDial, ValueBadge } from './PresetBar.jsx';
import { HelpPopover, ToggleSwitch } from './SettingsControls.jsx';

const DIALS = /** @type {const} */ ([
  ['Input', 'inputGain'],
  ['Threshold', 'threshold'],
  ['Saturation', 'saturation'],
  ['Dry/Wet', 'dryWet'],
  ['Output', 'outputGain'],
]);

/** The dial's text: dB with one decimal, Dry/Wet in whole percent. */
function dialText(/** @type {string} */ key, /** @type {number} */ x) {
  const unit = unitFromNormalized(/** @type {any} */ (key), x);
  return key === 'dryWet' ? `${unit.toFixed(0)} %` : `${unit.toFixed(1)} dB`;
}

function windowSize() {
  return { width: Math.max(920, window.innerWidth), height: Math.max(400, window.innerHeight) };
}

/**
 * The preset browser, over the whole window while open.
 * @param {{ activeId: string, label: string, onStep: (step: 1 | -1) => void, onLoad: (preset: any) => void,
 *           onClose: () => void, autoSnap: boolean, onAutoSnap: (on: boolean) => void, onPanelRelease: () => void }} props
 */
export function PresetBrowser({ activeId, label, onStep, onLoad, onClose, autoSnap, onAutoSnap, onPanelRelease }) {
  const [size, setSize] = useState(windowSize);
  const [selectedId, setSelectedId] = useState(activeId);
  useEffect(() => {
    const measure = () => setSize(windowSize());
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);
  // Back to the active preset on the next frame after opening and after every load.
  useEffect(() => {
    const frame = requestAnimationFrame(() => setSelectedId(activeId));
    return () => cancelAnimationFrame(frame);
  }, [activeId]);

  const code = resolveLanguage();
  const shown = FACTORY_PRESETS.find((p) => p.id === selectedId) ?? FACTORY_PRESETS.find((p) => p.id === activeId) ?? FACTORY_PRESETS[0];
  const target = presetTargetLine(shown, code);
  const close = localize(settingsTexts).dialog.close;
  return (
    <div class="preset-browser neo-shell" style={{ width: `${size.width}px`, height: `${size.height}px` }} data-testid="preset-browser">
      <header class="header-bar neo-panel-flat">
        <div class="header-cell">
          <span class="preset-browser-title font-title">Presets</span>
        </div>
        <div class="header-cell header-center">
          <PresetBar label={label} onPrevious={() => onStep(-1)} onNext={() => onStep(1)} onName={onClose} testId="browser-preset-bar" />
        </div>
        <div class="header-cell header-actions">
          <span class="preset-browser-autosnap font-title">Auto Snap</span>
          <HelpPopover paragraphs={localize(autoSnapHelpTexts)} />
          <ToggleSwitch checked={autoSnap} onChange={onAutoSnap} label="Toggle Auto Snap" />
          <button type="button" class="neo-button icon-button" aria-label={close} title={close} onClick={onClose} data-testid="preset-browser-close">
            <CloseIcon />
          </button>
        </div>
      </header>
      <div class="preset-browser-body">
        <div class="preset-list neo-panel quorvane-scroll-pane" onPointerUp={onPanelRelease} data-testid="preset-list">
          {FACTORY_PRESETS.map((preset) => (
            <button
              type="button"
              key={preset.id}
              class={`preset-entry${preset.id === shown.id ? ' is-selected' : ''}`}
              aria-pressed={preset.id === shown.id ? 'true' : 'false'}
              onClick={() => setSelectedId(preset.id)}
              onDblClick={() => onLoad(preset)}
              data-testid={`preset-entry-${preset.id}`}
            >
              <span class={`preset-entry-name font-title${preset.id === activeId ? ' is-active' : ''}`}>
                {preset.id === activeId ? <span class="preset-active-dot" role="img" aria-label="Active preset" /> : null}
                {preset.name}
              </span>
              {preset.tags.length > 0 ? (
                <span class="preset-tags">
                  {preset.tags.map((tag) => (
                    <TagChip key={tag} tag={tag} compact />
                  ))}
                </span>
              ) : null}
            </button>
          ))}
        </div>
        <div class="preset-details neo-panel quorvane-scroll-pane" onPointerUp={onPanelRelease} data-testid="preset-details">
          <div class="preset-details-head">
            <div>
              <h2 class="preset-details-name font-title">{shown.name}</h2>
              <span class="preset-tags">
                {shown.tags.map((tag) => (
                  <TagChip key={tag} tag={tag} />
                ))}
              </span>
            </div>
            <button type="button" class="neo-button pill-button font-title" onClick={() => onLoad(shown)} data-testid="preset-load">
              Load
            </button>
          </div>
          <div class="preset-description font-longform selectable-text" data-testid="preset-description">
            {presetDescription(shown, code).map((text, i) => (
              <p key={i}>{text}</p>
            ))}
            {target !== null ? <p class="preset-target">{target}</p> : null}
          </div>
          <hr class="preset-separator" />
          <div class="preset-dials">
            {DIALS.map(([dialLabel, key]) => (
              <MiniDial key={key} label={dialLabel} value={shown.values[key]} text={dialText(key, shown.values[key])} />
            ))}
            <span />
            <ValueBadge label="Oversampling" text={oversamplingBadgeText(shown.oversampling)} />
            <span />
            <ValueBadge label="ADAA" text={shown.oversampling.adaa_enabled ? 'ON' : 'OFF'} />
          </div>
        </div>
      </div>
    </div>
  );
}

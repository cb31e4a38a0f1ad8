// The page's text tables, keyed by language code. Every language present carries the same
// keys as English; a language missing from a table falls back to English (see localize).
// Product terms ("Snap Adjust", "Auto Snap", "ADAA", "Dry/Wet") stay English everywhere.
// The other languages live in lang/, one module per language.

import { TRANSLATIONS } from './lang/index.js';

export const consentTexts = {
  en: {
    title: 'Help us improve quality.',
    body: 'May we send anonymous diagnostic data and crash / internal error reports to Brisomade?',
    privacy: 'We never send audio, music data, or personal information.',
    settings: 'You can change this setting later in the settings panel.',
    allow: 'Allow',
    deny: "Don't Send",
  },
  ...translationsOf('consentTexts'),
};

export const settingsTexts = {
  en: {
    dialog: { title: 'Settings', close: 'Close' },
    preset: { autoSnap: 'Auto Snap on Preset Change' },
    language: { title: 'Language', system: 'System' },
    oversampling: {
      title: 'Oversampling',
      customFactor: 'Custom Factor',
      filterOrder: 'Filter Order',
      help: [
        "Runs the clipper's internal processing at a higher sample rate to reduce aliasing artifacts caused by clipping.",
        'Higher factors reduce aliasing but increase CPU load.',
        'Combine with ADAA for highly efficient anti-aliasing.',
      ],
    },
    adaa: {
      title: 'ADAA',
      help: [
        'ADAA (Anti-Derivative Antialiasing) reduces aliasing artifacts with low processing overhead.',
        'Combining with oversampling increases the effect further.',
        'It is generally recommended to keep this enabled.',
      ],
    },
    supportFile: {
      title: 'Support File',
      generate: 'Generate',
      confirmTitle: 'Generate Support File',
      confirmBody:
        'Quorvane will generate a support zip and open its folder. Please attach it to your support email when reporting an issue to Brisomade.',
      includedTitle: 'Included',
      includedItems: [
        'Recent Quorvane log files',
        'Recent host crash and hang reports for supported DAWs, plug-in hosts, and scanners when present',
      ],
      excludedTitle: 'Not included',
      excludedItems: ['Audio, music, or project data'],
      cancel: 'Cancel',
      confirmGenerate: 'Generate',
      generating: 'Generating',
      help: 'When reporting an issue, please attach the support file (Quorvane Support.zip) to your email.',
      privacy: 'The file is not uploaded automatically. You can review it before sending.',
    },
    diagnostics: {
      title: 'Anonymous Diagnostic Data',
      help: 'Sends anonymous diagnostic data and crash / internal error reports to Brisomade. Audio, music data, and personal information are never sent.',
    },
  },
  ...translationsOf('settingsTexts'),
};

export const autoSnapHelpTexts = {
  en: [
    'Whether to apply Snap Adjust when switching presets.',
    'Snap Adjust back-calculates from the last 4 seconds of peak history and the target reduction level to set input gain, threshold, and saturation simultaneously.',
  ],
  ...translationsOf('autoSnapHelpTexts'),
};

export const snapAdjustNoticeTexts = {
  en: 'Input was too quiet for Snap Adjust.',
  ...translationsOf('snapAdjustNoticeTexts'),
};

export const snapAdjustMenuLabelTexts = {
  en: 'Snap Adjust preset',
  ...translationsOf('snapAdjustMenuLabelTexts'),
};

/** The controls panel's title is English in every language; only the toggle labels vary. */
export const CONTROLS_PANEL_TITLE = 'Controls';

export const controlsPanelTexts = {
  en: { expand: 'Expand controls', collapse: 'Collapse controls' },
  ...translationsOf('controlsPanelTexts'),
};

/**
 * The entries of the table called name in every translated language that has one.
 * @param {string} name
 */
function translationsOf(name) {
  return Object.fromEntries(
    Object.entries(TRANSLATIONS).flatMap(([code, tables]) => (tables[name] === undefined ? [] : [[code, tables[name]]])),
  );
}

/** Every localised table of this module, by name (the structural test walks them all). */
export const TEXT_TABLES = Object.freeze({
  consentTexts,
  settingsTexts,
  autoSnapHelpTexts,
  snapAdjustNoticeTexts,
  snapAdjustMenuLabelTexts,
  controlsPanelTexts,
});

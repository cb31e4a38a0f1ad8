// The factory presets' descriptions and target lines, per language code, per preset id.
// English is required for every preset; a language that lacks a preset falls back to it.
// Target lines write negative numbers with the minus sign U+2212, except Japanese, which uses
// the ASCII hyphen. The other languages live in presetTexts/, one module per language, with
// the same preset ids and paragraph counts as English.

import { texts as ja } from './presetTexts/ja.js';
import { texts as de } from './presetTexts/de.js';
import { texts as fr } from './presetTexts/fr.js';
import { texts as es } from './presetTexts/es.js';
import { texts as zhHans } from './presetTexts/zh-Hans.js';

/** @typedef {{description: readonly string[], targetGainReduction?: string}} PresetText */

/** @type {Readonly<Record<string, PresetText>>} */
const en = {
  'initial-state': {
    description: ['The plug-in’s initial state, with every control at its default setting.'],
  },
  'gentle-peak-shave': {
    description: [
      'Made for master and mix buses: it shaves off only the highest peaks and otherwise stays transparent.',
      'A wide soft knee tames transients without introducing harsh distortion.',
      'Place it before a limiter so the limiter has less work to do.',
    ],
    targetGainReduction: 'Target GR: −1 dB to −3 dB',
  },
  'drum-punch': {
    description: [
      'Blended in parallel on a drum bus, it adds punch and attack to the whole kit.',
      'A heavily processed signal is mixed in under the original through Dry/Wet.',
    ],
    targetGainReduction: 'Target GR: −5 dB to −7 dB',
  },
  'club-kick-impact': {
    description: [
      'Pushes EDM, techno and house kicks to the front of the mix.',
      'A tight knee cuts the peaks while keeping the attack and the weight of the sub.',
    ],
    targetGainReduction: 'Target GR: −3 dB to −6 dB',
  },
  'snare-snap': {
    description: [
      'For a single snare track: adds snap and a sharp attack.',
      'The tight knee and the dry signal in the mix keep the contour of the attack.',
    ],
    targetGainReduction: 'Target GR: −6 dB to −8 dB',
  },
  'bass-fattener': {
    description: [
      'Adds musical harmonics to bass and synth bass.',
      'A parallel setup with reduced Dry/Wet keeps the low end intact and adds density in the midrange.',
    ],
    targetGainReduction: 'Target GR: −4 dB to −6 dB',
  },
  'vocal-smoother': {
    description: [
      'Natural, smooth peak control for vocals.',
      'An extremely wide soft knee placed before a compressor; gentler than Pre-Comp Tamer.',
    ],
    targetGainReduction: 'Target GR: −1 dB to −3 dB',
  },
  'pre-comp-tamer': {
    description: [
      'Preprocessing before a compressor.',
      'Rounding off sharp transients lets the compressor that follows work more smoothly.',
      'The wide soft knee suits vocals, guitars and synths.',
    ],
    targetGainReduction: 'Target GR: −1 dB to −4 dB',
  },
  'hard-slam': {
    description: [
      'A special effect that drives the signal hard for aggressive distortion and pressure.',
      'Made for electronic and trap drums.',
    ],
    targetGainReduction: 'Target GR: −8 dB to −12 dB',
  },
  'master-safety': {
    description: [
      'A safety valve for the very end of the master chain.',
      'It hard clips at 0 dBFS and holds the output at −0.1 dB through Output Gain, with oversampling off for precise peak management.',
    ],
    targetGainReduction: 'Target GR: 0 dB to −1 dB',
  },
};

/** @type {Readonly<Record<string, Readonly<Record<string, PresetText>>>>} */
export const presetTexts = Object.freeze({
  en,
  ja,
  de,
  fr,
  es,
  'zh-Hans': zhHans,
});

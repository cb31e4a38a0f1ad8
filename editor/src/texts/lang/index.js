// The translated entries of the text tables, by language code in the page's order. Each
// module exports one entry per table, under the table's name in ../tables.js.

import * as ja from './ja.js';
import * as de from './de.js';
import * as fr from './fr.js';
import * as es from './es.js';
import * as zhHans from './zh-Hans.js';

export const TRANSLATIONS = Object.freeze({ ja, de, fr, es, 'zh-Hans': zhHans });

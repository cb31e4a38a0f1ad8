// German entries of the page's text tables (see ../tables.js for the keys and English).

export const consentTexts = {
  title: 'Helfen Sie uns, die Qualität zu verbessern.',
  body: 'Dürfen wir anonyme Diagnosedaten sowie Berichte zu Abstürzen und internen Fehlern an Brisomade senden?',
  privacy: 'Wir senden niemals Audio, Musikdaten oder persönliche Informationen.',
  settings: 'Sie können diese Einstellung später in den Einstellungen ändern.',
  allow: 'Erlauben',
  deny: 'Nicht senden',
};

export const settingsTexts = {
  dialog: { title: 'Einstellungen', close: 'Schließen' },
  preset: { autoSnap: 'Auto Snap beim Preset-Wechsel' },
  language: { title: 'Sprache', system: 'System' },
  oversampling: {
    title: 'Oversampling',
    customFactor: 'Eigener Faktor',
    filterOrder: 'Filterordnung',
    help: [
      'Führt die interne Verarbeitung des Clippers mit einer höheren Abtastrate aus, um Aliasing-Artefakte durch das Clipping zu verringern.',
      'Höhere Faktoren verringern das Aliasing, erhöhen aber die CPU-Last.',
      'Zusammen mit ADAA ergibt sich ein besonders effizientes Anti-Aliasing.',
    ],
  },
  adaa: {
    title: 'ADAA',
    help: [
      'ADAA (Anti-Derivative Antialiasing) verringert Aliasing-Artefakte bei geringem Rechenaufwand.',
      'Zusammen mit Oversampling wird die Wirkung noch größer.',
      'Es wird generell empfohlen, diese Option eingeschaltet zu lassen.',
    ],
  },
  supportFile: {
    title: 'Support-Datei',
    generate: 'Erstellen',
    confirmTitle: 'Support-Datei erstellen',
    confirmBody:
      'Quorvane erstellt eine Support-ZIP-Datei und öffnet ihren Ordner. Bitte hängen Sie sie an Ihre Support-E-Mail an, wenn Sie Brisomade ein Problem melden.',
    includedTitle: 'Enthalten',
    includedItems: [
      'Aktuelle Quorvane-Logdateien',
      'Aktuelle Absturz- und Hänger-Berichte unterstützter DAWs, Plug-in-Hosts und Scanner, sofern vorhanden',
    ],
    excludedTitle: 'Nicht enthalten',
    excludedItems: ['Audio-, Musik- oder Projektdaten'],
    cancel: 'Abbrechen',
    confirmGenerate: 'Erstellen',
    generating: 'Wird erstellt',
    help: 'Wenn Sie ein Problem melden, hängen Sie bitte die Support-Datei (Quorvane Support.zip) an Ihre E-Mail an.',
    privacy: 'Die Datei wird nicht automatisch hochgeladen. Sie können sie vor dem Senden prüfen.',
  },
  diagnostics: {
    title: 'Anonyme Diagnosedaten',
    help: 'Sendet anonyme Diagnosedaten sowie Berichte zu Abstürzen und internen Fehlern an Brisomade. Audio, Musikdaten und persönliche Informationen werden niemals gesendet.',
  },
};

export const autoSnapHelpTexts = [
  'Legt fest, ob Snap Adjust beim Wechsel des Presets angewendet wird.',
  'Snap Adjust rechnet aus dem Peak-Verlauf der letzten 4 Sekunden und der Ziel-Reduktion zurück und stellt Input Gain, Threshold und Saturation gleichzeitig ein.',
];

export const snapAdjustNoticeTexts = 'Das Eingangssignal war für Snap Adjust zu leise.';

export const snapAdjustMenuLabelTexts = 'Snap Adjust-Preset';

export const controlsPanelTexts = { expand: 'Bedienelemente einblenden', collapse: 'Bedienelemente ausblenden' };

// French entries of the page's text tables (see ../tables.js for the keys and English).
// French punctuation: a no-break space (\u00a0) before "?", ":" and ";".

export const consentTexts = {
  title: 'Aidez-nous à améliorer la qualité.',
  body: "Pouvons-nous envoyer à Brisomade des données de diagnostic anonymes ainsi que des rapports de plantage et d'erreurs internes\u00a0?",
  privacy: "Nous n'envoyons jamais d'audio, de données musicales ni d'informations personnelles.",
  settings: 'Vous pourrez modifier ce réglage plus tard dans le panneau des réglages.',
  allow: 'Autoriser',
  deny: 'Ne pas envoyer',
};

export const settingsTexts = {
  dialog: { title: 'Réglages', close: 'Fermer' },
  preset: { autoSnap: 'Auto Snap lors du changement de preset' },
  language: { title: 'Langue', system: 'Système' },
  oversampling: {
    title: 'Suréchantillonnage',
    customFactor: 'Facteur personnalisé',
    filterOrder: 'Ordre du filtre',
    help: [
      "Exécute le traitement interne du clipper à une fréquence d'échantillonnage plus élevée afin de réduire les artefacts d'aliasing dus à l'écrêtage.",
      "Des facteurs plus élevés réduisent l'aliasing, mais augmentent la charge CPU.",
      "Combinez-le avec l'ADAA pour un anti-aliasing très efficace.",
    ],
  },
  adaa: {
    title: 'ADAA',
    help: [
      "L'ADAA (Anti-Derivative Antialiasing) réduit les artefacts d'aliasing avec une faible charge de traitement.",
      'Combiné au suréchantillonnage, son effet est encore renforcé.',
      'Il est généralement recommandé de le laisser activé.',
    ],
  },
  supportFile: {
    title: "Fichier d'assistance",
    generate: 'Générer',
    confirmTitle: "Générer le fichier d'assistance",
    confirmBody:
      "Quorvane va générer un fichier zip d'assistance et ouvrir son dossier. Joignez-le à votre e-mail au support lorsque vous signalez un problème à Brisomade.",
    includedTitle: 'Inclus',
    includedItems: [
      'Fichiers journaux récents de Quorvane',
      'Rapports récents de plantage et de blocage des DAW, hôtes de plug-ins et scanners pris en charge, le cas échéant',
    ],
    excludedTitle: 'Non inclus',
    excludedItems: ['Données audio, musicales ou de projet'],
    cancel: 'Annuler',
    confirmGenerate: 'Générer',
    generating: 'Génération en cours',
    help: "Pour signaler un problème, joignez le fichier d'assistance (Quorvane Support.zip) à votre e-mail.",
    privacy: "Le fichier n'est pas envoyé automatiquement. Vous pouvez le consulter avant de l'envoyer.",
  },
  diagnostics: {
    title: 'Données de diagnostic anonymes',
    help: "Envoie à Brisomade des données de diagnostic anonymes ainsi que des rapports de plantage et d'erreurs internes. L'audio, les données musicales et les informations personnelles ne sont jamais envoyés.",
  },
};

export const autoSnapHelpTexts = [
  "Indique s'il faut appliquer Snap Adjust lors d'un changement de preset.",
  "Snap Adjust part de l'historique des crêtes des 4 dernières secondes et de la réduction visée pour calculer et régler simultanément le gain d'entrée, le seuil et la saturation.",
];

export const snapAdjustNoticeTexts = "Le signal d'entrée était trop faible pour Snap Adjust.";

export const snapAdjustMenuLabelTexts = 'Preset Snap Adjust';

export const controlsPanelTexts = { expand: 'Afficher les contrôles', collapse: 'Masquer les contrôles' };

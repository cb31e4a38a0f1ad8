// French preset descriptions and target lines (a no-break space before ":" and ";").

/** @type {Readonly<Record<string, import('../presetTexts.js').PresetText>>} */
export const texts = {
  'initial-state': {
    description: ["L'état initial du plug-in, avec toutes les commandes à leur valeur par défaut."],
  },
  'gentle-peak-shave': {
    description: [
      'Conçu pour le master et les bus de mixage\u00a0: il ne rabote que les crêtes les plus hautes et reste transparent pour le reste.',
      'Un soft knee large dompte les transitoires sans introduire de distorsion agressive.',
      'Placez-le avant un limiteur pour alléger son travail.',
    ],
    targetGainReduction: 'GR cible\u00a0: −1 dB à −3 dB',
  },
  'drum-punch': {
    description: [
      "Mélangé en parallèle sur un bus de batterie, il apporte du punch et de l'attaque à l'ensemble du kit.",
      "Un signal fortement traité est glissé sous l'original grâce au Dry/Wet.",
    ],
    targetGainReduction: 'GR cible\u00a0: −5 dB à −7 dB',
  },
  'club-kick-impact': {
    description: [
      'Propulse les kicks EDM, techno et house au premier plan du mix.',
      "Un knee serré coupe les crêtes tout en préservant l'attaque et le poids du sub.",
    ],
    targetGainReduction: 'GR cible\u00a0: −3 dB à −6 dB',
  },
  'snare-snap': {
    description: [
      'Pour une piste de caisse claire seule\u00a0: du claquant et une attaque incisive.',
      "Le knee serré et le signal sec dans le mélange préservent le contour de l'attaque.",
    ],
    targetGainReduction: 'GR cible\u00a0: −6 dB à −8 dB',
  },
  'bass-fattener': {
    description: [
      'Ajoute des harmoniques musicales à la basse et à la basse synthé.',
      'Un montage parallèle avec un Dry/Wet réduit préserve le bas du spectre et densifie les médiums.',
    ],
    targetGainReduction: 'GR cible\u00a0: −4 dB à −6 dB',
  },
  'vocal-smoother': {
    description: [
      'Un contrôle des crêtes naturel et doux pour les voix.',
      'Un soft knee extrêmement large, placé avant un compresseur\u00a0; plus doux que Pre-Comp Tamer.',
    ],
    targetGainReduction: 'GR cible\u00a0: −1 dB à −3 dB',
  },
  'pre-comp-tamer': {
    description: [
      'Un prétraitement avant un compresseur.',
      'Arrondir les transitoires tranchantes permet au compresseur qui suit de travailler plus en douceur.',
      'Le soft knee large convient aux voix, aux guitares et aux synthés.',
    ],
    targetGainReduction: 'GR cible\u00a0: −1 dB à −4 dB',
  },
  'hard-slam': {
    description: [
      'Un effet spécial qui pousse fort le signal pour une distorsion agressive et de la pression.',
      'Conçu pour les batteries électroniques et trap.',
    ],
    targetGainReduction: 'GR cible\u00a0: −8 dB à −12 dB',
  },
  'master-safety': {
    description: [
      'Une soupape de sécurité tout au bout de la chaîne de master.',
      "Il écrête net à 0 dBFS et maintient la sortie à −0,1 dB grâce à l'Output Gain, avec le suréchantillonnage désactivé pour une gestion précise des crêtes.",
    ],
    targetGainReduction: 'GR cible\u00a0: 0 dB à −1 dB',
  },
};

// German preset descriptions and target lines.

/** @type {Readonly<Record<string, import('../presetTexts.js').PresetText>>} */
export const texts = {
  'initial-state': {
    description: ['Der Ausgangszustand des Plug-ins, alle Regler auf ihren Standardwerten.'],
  },
  'gentle-peak-shave': {
    description: [
      'Für Master- und Mix-Busse: Es rasiert nur die höchsten Spitzen ab und bleibt ansonsten transparent.',
      'Ein weites Soft Knee zähmt Transienten, ohne harte Verzerrungen zu erzeugen.',
      'Vor einem Limiter eingesetzt, nimmt es ihm einen Teil der Arbeit ab.',
    ],
    targetGainReduction: 'Ziel-GR: −1 dB bis −3 dB',
  },
  'drum-punch': {
    description: [
      'Parallel auf einem Drum-Bus beigemischt, verleiht es dem ganzen Kit mehr Punch und Attack.',
      'Ein stark bearbeitetes Signal wird über Dry/Wet unter das Original gemischt.',
    ],
    targetGainReduction: 'Ziel-GR: −5 dB bis −7 dB',
  },
  'club-kick-impact': {
    description: [
      'Holt Kicks in EDM, Techno und House im Mix nach vorne.',
      'Ein enges Knee kappt die Spitzen und erhält dabei den Attack und das Gewicht des Subbasses.',
    ],
    targetGainReduction: 'Ziel-GR: −3 dB bis −6 dB',
  },
  'snare-snap': {
    description: [
      'Für eine einzelne Snare-Spur: mehr Snap und ein scharfer Attack.',
      'Das enge Knee und das trockene Signal im Mix erhalten die Kontur des Attacks.',
    ],
    targetGainReduction: 'Ziel-GR: −6 dB bis −8 dB',
  },
  'bass-fattener': {
    description: [
      'Fügt Bass und Synth-Bass musikalische Obertöne hinzu.',
      'Ein paralleles Setup mit reduziertem Dry/Wet lässt das Bassfundament unangetastet und verdichtet die Mitten.',
    ],
    targetGainReduction: 'Ziel-GR: −4 dB bis −6 dB',
  },
  'vocal-smoother': {
    description: [
      'Natürliche, sanfte Peak-Kontrolle für Vocals.',
      'Ein extrem weites Soft Knee vor einem Kompressor; sanfter als Pre-Comp Tamer.',
    ],
    targetGainReduction: 'Ziel-GR: −1 dB bis −3 dB',
  },
  'pre-comp-tamer': {
    description: [
      'Vorbearbeitung vor einem Kompressor.',
      'Abgerundete scharfe Transienten lassen den nachfolgenden Kompressor gleichmäßiger arbeiten.',
      'Das weite Soft Knee eignet sich für Vocals, Gitarren und Synths.',
    ],
    targetGainReduction: 'Ziel-GR: −1 dB bis −4 dB',
  },
  'hard-slam': {
    description: [
      'Ein Spezialeffekt, der das Signal hart antreibt – für aggressive Verzerrung und Druck.',
      'Gemacht für elektronische Drums und Trap-Drums.',
    ],
    targetGainReduction: 'Ziel-GR: −8 dB bis −12 dB',
  },
  'master-safety': {
    description: [
      'Ein Sicherheitsventil ganz am Ende der Master-Kette.',
      'Es clippt hart bei 0 dBFS und hält den Ausgang über Output Gain bei −0,1 dB; Oversampling ist für eine präzise Peak-Kontrolle ausgeschaltet.',
    ],
    targetGainReduction: 'Ziel-GR: 0 dB bis −1 dB',
  },
};

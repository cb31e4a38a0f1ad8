// Spanish preset descriptions and target lines.

/** @type {Readonly<Record<string, import('../presetTexts.js').PresetText>>} */
export const texts = {
  'initial-state': {
    description: ['El estado inicial del plug-in, con todos los controles en su valor predeterminado.'],
  },
  'gentle-peak-shave': {
    description: [
      'Pensado para el máster y los buses de mezcla: recorta solo los picos más altos y, por lo demás, se mantiene transparente.',
      'Un soft knee amplio doma los transitorios sin introducir una distorsión áspera.',
      'Colócalo antes de un limitador para que este tenga menos trabajo.',
    ],
    targetGainReduction: 'GR objetivo: −1 dB a −3 dB',
  },
  'drum-punch': {
    description: [
      'Mezclado en paralelo en un bus de batería, aporta pegada y ataque a todo el kit.',
      'Una señal muy procesada se mezcla por debajo de la original mediante Dry/Wet.',
    ],
    targetGainReduction: 'GR objetivo: −5 dB a −7 dB',
  },
  'club-kick-impact': {
    description: [
      'Lleva los bombos de EDM, techno y house al frente de la mezcla.',
      'Un knee cerrado recorta los picos y conserva el ataque y el peso del subgrave.',
    ],
    targetGainReduction: 'GR objetivo: −3 dB a −6 dB',
  },
  'snare-snap': {
    description: [
      'Para una pista de caja individual: añade chasquido y un ataque afilado.',
      'El knee cerrado y la señal seca en la mezcla conservan el contorno del ataque.',
    ],
    targetGainReduction: 'GR objetivo: −6 dB a −8 dB',
  },
  'bass-fattener': {
    description: [
      'Añade armónicos musicales al bajo y al bajo de sintetizador.',
      'Una configuración en paralelo con Dry/Wet reducido mantiene intactos los graves y añade densidad en los medios.',
    ],
    targetGainReduction: 'GR objetivo: −4 dB a −6 dB',
  },
  'vocal-smoother': {
    description: [
      'Control de picos natural y suave para voces.',
      'Un soft knee extremadamente amplio antes de un compresor; más suave que Pre-Comp Tamer.',
    ],
    targetGainReduction: 'GR objetivo: −1 dB a −3 dB',
  },
  'pre-comp-tamer': {
    description: [
      'Preprocesado antes de un compresor.',
      'Redondear los transitorios afilados permite que el compresor siguiente trabaje con más suavidad.',
      'El soft knee amplio se adapta bien a voces, guitarras y sintetizadores.',
    ],
    targetGainReduction: 'GR objetivo: −1 dB a −4 dB',
  },
  'hard-slam': {
    description: [
      'Un efecto especial que empuja la señal con fuerza para lograr una distorsión agresiva y presión.',
      'Pensado para baterías electrónicas y de trap.',
    ],
    targetGainReduction: 'GR objetivo: −8 dB a −12 dB',
  },
  'master-safety': {
    description: [
      'Una válvula de seguridad para el final de la cadena del máster.',
      'Aplica hard clipping a 0 dBFS y mantiene la salida en −0,1 dB mediante Output Gain, con el sobremuestreo desactivado para una gestión precisa de los picos.',
    ],
    targetGainReduction: 'GR objetivo: 0 dB a −1 dB',
  },
};

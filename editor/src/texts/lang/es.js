// Spanish entries of the page's text tables (see ../tables.js for the keys and English).

export const consentTexts = {
  title: 'Ayúdanos a mejorar la calidad.',
  body: '¿Podemos enviar a Brisomade datos de diagnóstico anónimos e informes de fallos y errores internos?',
  privacy: 'Nunca enviamos audio, datos musicales ni información personal.',
  settings: 'Puedes cambiar este ajuste más adelante en el panel de configuración.',
  allow: 'Permitir',
  deny: 'No enviar',
};

export const settingsTexts = {
  dialog: { title: 'Configuración', close: 'Cerrar' },
  preset: { autoSnap: 'Auto Snap al cambiar preset' },
  language: { title: 'Idioma', system: 'Sistema' },
  oversampling: {
    title: 'Sobremuestreo',
    customFactor: 'Factor personalizado',
    filterOrder: 'Orden del filtro',
    help: [
      'Ejecuta el procesamiento interno del clipper a una frecuencia de muestreo más alta para reducir los artefactos de aliasing que produce el recorte.',
      'Los factores más altos reducen el aliasing, pero aumentan la carga de CPU.',
      'Combínalo con ADAA para obtener un antialiasing muy eficiente.',
    ],
  },
  adaa: {
    title: 'ADAA',
    help: [
      'ADAA (Anti-Derivative Antialiasing) reduce los artefactos de aliasing con muy poca carga de procesamiento.',
      'Combinado con el sobremuestreo, el efecto es aún mayor.',
      'En general, se recomienda mantenerlo activado.',
    ],
  },
  supportFile: {
    title: 'Archivo de soporte',
    generate: 'Generar',
    confirmTitle: 'Generar archivo de soporte',
    confirmBody:
      'Quorvane generará un archivo zip de soporte y abrirá su carpeta. Adjúntalo a tu correo de soporte cuando informes de un problema a Brisomade.',
    includedTitle: 'Incluido',
    includedItems: [
      'Archivos de registro recientes de Quorvane',
      'Informes recientes de fallos y bloqueos de los DAW, hosts de plug-ins y escáneres compatibles, si los hay',
    ],
    excludedTitle: 'No incluido',
    excludedItems: ['Datos de audio, música o proyectos'],
    cancel: 'Cancelar',
    confirmGenerate: 'Generar',
    generating: 'Generando',
    help: 'Cuando informes de un problema, adjunta el archivo de soporte (Quorvane Support.zip) a tu correo.',
    privacy: 'El archivo no se sube automáticamente. Puedes revisarlo antes de enviarlo.',
  },
  diagnostics: {
    title: 'Datos de diagnóstico anónimos',
    help: 'Envía a Brisomade datos de diagnóstico anónimos e informes de fallos y errores internos. Nunca se envían audio, datos musicales ni información personal.',
  },
};

export const autoSnapHelpTexts = [
  'Indica si se aplica Snap Adjust al cambiar de preset.',
  'Snap Adjust calcula a partir del historial de picos de los últimos 4 segundos y del nivel de reducción objetivo para ajustar a la vez la ganancia de entrada, el umbral y la saturación.',
];

export const snapAdjustNoticeTexts = 'La señal de entrada era demasiado baja para Snap Adjust.';

export const snapAdjustMenuLabelTexts = 'Preset de Snap Adjust';

export const controlsPanelTexts = { expand: 'Mostrar controles', collapse: 'Ocultar controles' };

// The page's pure logic, for the components to import from one place.
export * from './params.js';
export * from './paramQueue.js';
export * from './curves.js';
export * from './telemetry.js';
export * from './meters.js';
export * from './plotGeometry.js';
export * from './canvasFrame.js';
export * from './waveformHistory.js';
export * from './transferPlot.js';
export * from './oversampling.js';
export * from './presets.js';
export * from './presetTexts.js';
export * from './snapAdjust.js';

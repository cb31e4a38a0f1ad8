#!/usr/bin/env node
// The page's speed with live telemetry (a benchmark, not a test; it prints figures):
//   - main-thread work per displayed frame (tasks between two frame starts, from the
//     browser's trace) at 960 × 480 and scale 2, telemetry every 33 ms;
//   - the JS heap after one minute of telemetry and after the whole run (after a collection);
//   - the animation frames requested once telemetry has stopped and everything has settled.
//
//   node scripts/bench-page.mjs [--minutes 10] [--trace-seconds 10]
// Needs the packed archive (sh scripts/test.sh or npm run build + pack) and Debian's chromium.

import { parseArgs } from 'node:util';
import { launchBrowser } from '../tests/support/browser.mjs';
import { openEditor } from '../tests/support/editorPage.mjs';
import { NativeSide } from '../tests/support/nativeSide.mjs';
import { started } from '../tests/support/browserTest.mjs';
import { startLoudTelemetry } from '../tests/support/loudTelemetry.mjs';

const { values: opts } = parseArgs({
  options: { minutes: { type: 'string', default: '10' }, 'trace-seconds': { type: 'string', default: '10' } },
});
const minutes = Number(opts.minutes);
const traceSeconds = Number(opts['trace-seconds']);
if (!(minutes >= 1) || !(traceSeconds > 0)) throw new Error('--minutes must be at least 1, --trace-seconds positive');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

const COUNT_FRAMES = `(() => {
  const request = window.requestAnimationFrame.bind(window);
  window.__frameRequests = 0;
  window.requestAnimationFrame = (fn) => { window.__frameRequests += 1; return request(fn); };
})();`;

// Work the devtools timeline attributes to the page: script, style, layout, paint, canvas
// and collection. The scheduler's own task wrappers are left out: under tracing and the
// DevTools protocol they also hold the protocol's and the tracer's own work.
const WRAPPERS = new Set(['ThreadControllerImpl::RunTask', 'RunTask', 'ThreadPool_RunTask', 'Receive mojo message']);

/**
 * Main-thread work per frame: the outermost timeline events of the renderer main thread,
 * summed between consecutive frame starts. Also the wrapped task time, for comparison.
 */
function framesFromTrace(trace) {
  const events = JSON.parse(trace.toString('utf8')).traceEvents ?? [];
  const main = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const onMain = (e) => main.has(`${e.pid}:${e.tid}`);
  const starts = events.filter((e) => onMain(e) && e.name === 'BeginMainThreadFrame').map((e) => e.ts).sort((a, b) => a - b);
  const spans = events.filter((e) => onMain(e) && e.ph === 'X' && e.dur > 0).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const frameOf = (ts) => {
    if (starts.length < 2 || ts < starts[0] || ts >= starts[starts.length - 1]) return -1;
    let lo = 0;
    let hi = starts.length - 1;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (starts[mid] <= ts) lo = mid;
      else hi = mid;
    }
    return lo;
  };
  const work = new Array(Math.max(0, starts.length - 1)).fill(0);
  const tasks = new Array(work.length).fill(0);
  let workEnd = -1;
  let taskEnd = -1;
  for (const e of spans) {
    const i = frameOf(e.ts);
    if (WRAPPERS.has(e.name)) {
      if (e.ts >= taskEnd && e.name !== 'Receive mojo message') {
        if (i >= 0) tasks[i] += e.dur / 1000;
        taskEnd = e.ts + e.dur;
      }
      continue;
    }
    if (e.ts < workEnd) continue;
    workEnd = e.ts + e.dur;
    if (i >= 0) work[i] += e.dur / 1000;
  }
  return { work: work.sort((a, b) => a - b), tasks: tasks.sort((a, b) => a - b) };
}

const { browser, close } = await launchBrowser();
try {
  const native = new NativeSide();
  native.device.settings.crash_reporting_consent = false;
  native.session.set('quorvane.controls.open', true);
  const editor = await openEditor(browser, { native, width: 960, height: 480, scale: 2, beforeLoad: (page) => page.addInitScript(COUNT_FRAMES) });
  const { page } = editor;
  await started(editor);
  const cdp = await page.context().newCDPSession(page);
  const heapMb = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    return usedSize / 1048576;
  };

  const bridgeEntries = () =>
    page.evaluate(() => {
      const internals = window.__VEXA_INTERNALS__;
      return `${internals?.callbacks?.size ?? '?'}, ${internals?.channels?.size ?? '?'}`;
    });

  startLoudTelemetry(native, 33);
  await sleep(3000);

  await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline.frame', 'toplevel', 'v8.execute'] });
  await sleep(traceSeconds * 1000);
  const trace = await browser.stopTracing();
  const { work, tasks } = framesFromTrace(trace);
  console.log(`frames traced: ${work.length} in ${traceSeconds} s`);
  const line = (name, v) => `${name}: median ${quantile(v, 0.5).toFixed(2)} ms, p99 ${quantile(v, 0.99).toFixed(2)} ms, max ${v.at(-1).toFixed(2)} ms`;
  if (work.length > 0) {
    console.log(line('main-thread work per frame (script, style, layout, paint, canvas, GC)', work));
    console.log(line('main-thread task time per frame (with the protocol and tracer)', tasks));
  }

  const elapsed = () => (performance.now() - startMs) / 60000;
  const startMs = performance.now() - 3000 - traceSeconds * 1000;
  while (elapsed() < 1) await sleep(1000);
  const heapAtOne = await heapMb();
  const entriesAtOne = await bridgeEntries();
  console.log(`JS heap after 1 min: ${heapAtOne.toFixed(2)} MB`);
  // One figure a minute, so growth shows as a trend rather than one difference.
  let heapAtEnd = heapAtOne;
  for (let minute = 2; minute <= minutes; minute += 1) {
    while (elapsed() < minute) await sleep(1000);
    heapAtEnd = await heapMb();
    if (minute < minutes) console.log(`JS heap after ${minute} min: ${heapAtEnd.toFixed(2)} MB`);
  }
  console.log(`JS heap after ${minutes} min: ${heapAtEnd.toFixed(2)} MB (${heapAtEnd <= heapAtOne ? 'no growth' : `+${((heapAtEnd - heapAtOne) * 1024).toFixed(0)} KB`})`);
  console.log(`bridge entries (callbacks, channels) after 1 min: ${entriesAtOne}, at the end: ${await bridgeEntries()}`);

  // Telemetry stops: the status goes inactive, meters and marker settle, frames stop.
  native.stopTelemetry();
  await sleep(8000);
  const before = await page.evaluate(() => window.__frameRequests);
  await sleep(3000);
  const after = await page.evaluate(() => window.__frameRequests);
  console.log(`frames requested in 3 s at rest: ${after - before}`);
  await editor.close();
} finally {
  await close();
}

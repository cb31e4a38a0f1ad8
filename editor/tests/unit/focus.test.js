import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isEditableTextTarget, returnFocusToHost } from '../../src/app/focus.js';

const el = (tagName, extra = {}) => ({ tagName, ...extra });

test('text fields, text areas, selects and editable content are text targets', () => {
  const rows = [
    [el('TEXTAREA'), true],
    [el('SELECT'), true],
    [el('INPUT', { type: 'text' }), true],
    [el('INPUT', { type: 'number' }), true],
    [el('INPUT', { type: 'search' }), true],
    [el('INPUT', { type: 'range' }), false],
    [el('INPUT', { type: 'checkbox' }), false],
    [el('DIV', { isContentEditable: true }), true],
    [el('DIV', { isContentEditable: false }), false],
    [el('BUTTON'), false],
    [null, false],
  ];
  for (const [element, expected] of rows) assert.equal(isEditableTextTarget(element), expected, JSON.stringify(element));
});

function harness(activeElement) {
  const sent = [];
  const timers = [];
  const document = { activeElement };
  return {
    sent,
    timers,
    document,
    deps: {
      document,
      invoke: (command) => {
        sent.push(command);
        return Promise.reject(new Error('ignored'));
      },
      setTimeout: (fn, ms) => timers.push({ fn, ms }),
    },
  };
}

test('a release outside text fields hands the focus back after the current event', () => {
  const h = harness(el('BUTTON'));
  returnFocusToHost(el('CANVAS'), h.deps);
  assert.deepEqual(h.sent, [], 'not during the event');
  assert.deepEqual(h.timers.map((t) => t.ms), [0]);
  h.timers[0].fn();
  assert.deepEqual(h.sent, ['focus_host_window']);
});

test('typing keeps the focus: at the release, or when a field took it meanwhile', () => {
  const h1 = harness(el('INPUT', { type: 'text' }));
  returnFocusToHost(el('CANVAS'), h1.deps);
  assert.equal(h1.timers.length, 0, 'a focused text field');
  const h2 = harness(null);
  returnFocusToHost(el('INPUT', { type: 'number' }), h2.deps);
  assert.equal(h2.timers.length, 0, 'released on a text field');
  const h3 = harness(el('BODY'));
  returnFocusToHost(el('BUTTON'), h3.deps);
  h3.document.activeElement = el('TEXTAREA');
  h3.timers[0].fn();
  assert.deepEqual(h3.sent, [], 'a field focused by the click itself');
});

// The bridge script as the native side composes it, for tests that load it into a browser:
// the internals, a line feed, the channel part and, with invoke, a line feed and the invoke part.
import { readFileSync } from 'node:fs';

const part = (name) => readFileSync(new URL(name, import.meta.url), 'utf8');

export function bridgeInitScript(withInvoke) {
  const parts = [part('internals.js'), part('channel.js')];
  if (withInvoke) {
    parts.push(part('invoke.js'));
  }
  return parts.join('\n');
}

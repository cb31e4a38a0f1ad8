import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../bridge/bridgeClient.js';
import { EditorApp } from './EditorApp.jsx';

/**
 * Loads the plug-in's state once and shows the editor, or the reason it cannot.
 * @param {{ services: import('./EditorApp.jsx').EditorServices }} props
 */
export function EditorRoot({ services }) {
  const [phase, setPhase] = useState(/** @type {{ kind: 'loading' } | { kind: 'failed', text: string } | { kind: 'running', initial: any }} */ ({ kind: 'loading' }));
  useEffect(() => {
    services.invoke('init_gui_state').then(
      (initial) => setPhase({ kind: 'running', initial }),
      (error) => setPhase({ kind: 'failed', text: errorText(error) }),
    );
  }, []);
  if (phase.kind === 'running') return <EditorApp initial={phase.initial} services={services} />;
  return (
    <div class="page-shell neo-shell" data-testid="page-shell">
      {phase.kind === 'loading' ? (
        <span class="page-loading font-title">Loading</span>
      ) : (
        <p class="page-error selectable-text" role="alert" data-testid="root-error">
          {phase.text}
        </p>
      )}
    </div>
  );
}

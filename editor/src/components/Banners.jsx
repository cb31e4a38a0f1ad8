import { useEffect } from 'preact/hooks';
import { NOTICE_LIFETIME_MS } from '../app/notifications.js';
import { CloseIcon } from './icons.jsx';

// Native texts can carry file paths and markup-like characters: they are rendered as text
// nodes (never as HTML), keep their line breaks and scroll when long.

/** @param {{ text: string | undefined, onDismiss: () => void }} props */
export function ErrorBanner({ text, onDismiss }) {
  if (!text) return null;
  return (
    <div class="banner banner-error neo-panel-overlay" role="alert" data-testid="error-banner">
      <span class="banner-dot banner-dot-error" aria-hidden="true" />
      <div class="banner-body">
        <div class="banner-heading">Host Error</div>
        <div class="banner-text selectable-text">{text}</div>
      </div>
      <button type="button" class="banner-dismiss" aria-label="Dismiss error" title="Dismiss error" onClick={onDismiss}>
        <CloseIcon width={12} height={12} />
      </button>
    </div>
  );
}

/** @param {{ text: string | undefined, raised: boolean, onDismiss: () => void }} props */
export function NoticeBanner({ text, raised, onDismiss }) {
  useEffect(() => {
    if (!text) return undefined;
    const timer = setTimeout(onDismiss, NOTICE_LIFETIME_MS);
    return () => clearTimeout(timer);
  }, [text]);
  if (!text) return null;
  return (
    <div class={`banner banner-notice neo-panel-overlay${raised ? ' banner-notice-raised' : ''}`} role="status" data-testid="notice-banner">
      <span class="banner-dot banner-dot-notice" aria-hidden="true" />
      <div class="banner-body">
        <div class="banner-text selectable-text">{text}</div>
      </div>
      <button type="button" class="banner-dismiss" aria-label="Dismiss notification" title="Dismiss notification" onClick={onDismiss}>
        <CloseIcon width={12} height={12} />
      </button>
    </div>
  );
}

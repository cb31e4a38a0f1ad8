import { GearIcon, InfoIcon, LogoMark } from './icons.jsx';

export const VERSION_TEXT = 'v1.0.6';

/**
 * The header: product name on the left, the preset bar in the middle, actions on the right.
 * The preset bar, Snap button, help and settings fill their slots in later components.
 * @param {{ pluginName: string, presetBar?: any, snapButton?: any, helpButton?: any, settingsButton?: any }} props
 */
export function HeaderBar({ pluginName, presetBar, snapButton, helpButton, settingsButton }) {
  return (
    <header class="header-bar neo-panel-flat" data-testid="header-bar">
      <div class="header-cell header-title">
        <LogoMark class="header-logo" />
        <span class="header-name font-title" title={pluginName} data-testid="plugin-name">
          {pluginName}
        </span>
        <span class="header-version font-title">{VERSION_TEXT}</span>
      </div>
      <div class="header-cell header-center" data-testid="preset-slot">
        {presetBar}
      </div>
      <div class="header-cell header-actions" data-testid="header-actions">
        {snapButton}
        {helpButton ?? (
          <button type="button" class="neo-button icon-button" aria-label="Help" title="Help">
            <InfoIcon />
          </button>
        )}
        {settingsButton ?? (
          <button type="button" class="neo-button icon-button" aria-label="Settings" title="Settings">
            <GearIcon />
          </button>
        )}
      </div>
    </header>
  );
}

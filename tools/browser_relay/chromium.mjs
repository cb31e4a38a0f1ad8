// How every test of ours starts Debian's Chromium: the binary itself (never a downloaded browser,
// and not Debian's wrapper script, whose own flags and checks misfire here), and the flags that
// keep it off the network and quiet. Nothing may leave the machine: host names resolve to
// nothing, no proxy is used and no background service runs.

export const CHROMIUM = process.env.QUORVANE_CHROMIUM || '/usr/lib/chromium/chromium';

export const OFFLINE_FLAGS = Object.freeze([
  '--no-sandbox', // tests run as root
  '--host-resolver-rules=MAP * ~NOTFOUND',
  '--no-proxy-server',
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-sync',
  '--disable-default-apps',
  '--disable-extensions',
  '--disable-breakpad',
  '--disable-field-trial-config',
  '--disable-background-networking',
  '--disable-component-update',
  '--metrics-recording-only',
  '--password-store=basic',
  '--use-mock-keychain',
  '--disable-background-timer-throttling',
  '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows',
  '--disable-hang-monitor',
  '--force-color-profile=srgb',
  '--hide-scrollbars',
  '--mute-audio',
  '--enable-unsafe-swiftshader',
]);

// WebView2 reports a Windows user agent, and the bridge's page script picks its channel-data URL
// by it. `version` is the browser's own, e.g. "156.0.8078.73".
export function windowsUserAgent(version = '156.0.0.0') {
  return `Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/${version} Safari/537.36 Edg/${version}`;
}

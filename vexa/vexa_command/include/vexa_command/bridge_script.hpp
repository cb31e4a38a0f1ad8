#pragma once
// The script injected into every document of a bridged web view. It gives the page
// `window.__VEXA_INTERNALS__` (the callback table), `fetchChannelData` and `window.Channel`,
// and, when a command registry is attached, `window.invoke`. Each part checks its own marker,
// so injecting the script twice into one document changes nothing.

#include <string>

namespace vexa {

// The internals, a line feed, the channel part and, with `with_invoke`, a line feed and the
// invoke part.
std::string bridge_init_script(bool with_invoke);

} // namespace vexa

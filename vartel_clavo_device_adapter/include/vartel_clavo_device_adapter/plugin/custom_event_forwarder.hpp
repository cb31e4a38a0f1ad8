#pragma once
// The custom-event listener every instance subscribes at init: device custom events
// (telemetry, crash-reporting consent) become page events on the editor's custom-event
// channel, the latest one kept for a page that subscribes later.
#include <memory>

#include "vartel_clavo_device_adapter/plugin/custom_event_converter.hpp"
#include "vartel_clavo_device_adapter/plugin/editor_states.hpp"
#include "vartel_clavo_device_adapter/plugin/parameter_event_hub.hpp"

namespace vartel::clavo_device_adapter {

// [main-thread] Without a channel the held event is cleared and the event is not converted,
// except that a consent event is still applied to the crash reporter: a withdrawal must stop
// reports whether or not the editor is open. With a channel the converter applies the consent
// while converting (once). A failed send drops the stored channel.
void forward_custom_event_to_gui(CustomEventGuiState& state, const CustomEventConverter& converter,
                                 const DeviceCustomEvent& event) noexcept;

// The listener form, holding both.
CustomEventListener custom_event_forwarder(std::shared_ptr<CustomEventGuiState> state,
                                           std::shared_ptr<const CustomEventConverter> converter);

} // namespace vartel::clavo_device_adapter

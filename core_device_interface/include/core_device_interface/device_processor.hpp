#pragma once
// The audio-thread processor a device returns from `activate`. It is created on the main
// thread, started on the activating thread, runs on the audio thread and is handed back to
// the device (and destroyed) on the main thread, so it must not be tied to any thread.

#include <cstdint>
#include <expected>
#include <string_view>

#include "core_device_interface/process_context.hpp"

namespace core_device_interface {

// Failure texts of a processor are static: reporting one must not allocate.
using StaticText = std::string_view;

class DeviceProcessor {
public:
    virtual ~DeviceProcessor() = default;

    // Called once right after activation.
    virtual std::expected<void, StaticText> start_processing() = 0;

    // [audio-thread] one call per audio block or flush. The host sees status + 1 in CLAP's
    // process-status numbering. Must not allocate, lock or wait.
    virtual std::expected<std::uint8_t, StaticText> process(ProcessContext& context) noexcept = 0;

    // Called first when the host deactivates, before the device takes the processor back.
    virtual void stop_processing() = 0;
};

} // namespace core_device_interface

#pragma once
// The host's event lists for process and params.flush: an input list the host fills before a
// call, and an output list that keeps copies of what the plug-in pushes. Both reserve their
// storage up front, so a host that fills them before the audio call allocates nothing during it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "clap_abi/events.hpp"

namespace quorvane::test_host {

class InputEventList {
public:
    explicit InputEventList(std::size_t capacity = 512);
    InputEventList(const InputEventList&) = delete;
    InputEventList& operator=(const InputEventList&) = delete;

    const clap::clap_input_events* list() const noexcept { return &list_; }

    // A parameter value event of the core space for every note, port, channel and key.
    void push_param_value(std::uint32_t time, clap::clap_id param_id, double value);
    // Any event record; its header's size says how many bytes to copy.
    void push(const clap::clap_event_header& event);
    void clear() noexcept;
    std::size_t size() const noexcept { return offsets_.size(); }

private:
    static std::uint32_t size_of(const clap::clap_input_events* list) noexcept;
    static const clap::clap_event_header* get(const clap::clap_input_events* list,
                                              std::uint32_t index) noexcept;

    clap::clap_input_events list_{};
    std::vector<std::max_align_t> storage_;
    std::size_t used_bytes_ = 0;
    std::vector<std::size_t> offsets_;
};

// One event the plug-in pushed, kept by value.
struct PushedEvent {
    clap::clap_event_header header{};
    clap::clap_id param_id = clap::CLAP_INVALID_ID; // for parameter value and gesture events
    double value = 0.0;                             // for parameter value events
};

class OutputEventList {
public:
    explicit OutputEventList(std::size_t capacity = 512);
    OutputEventList(const OutputEventList&) = delete;
    OutputEventList& operator=(const OutputEventList&) = delete;

    const clap::clap_output_events* list() const noexcept { return &list_; }
    const std::vector<PushedEvent>& events() const noexcept { return events_; }
    void clear() noexcept { events_.clear(); }

private:
    static bool try_push(const clap::clap_output_events* list,
                         const clap::clap_event_header* event) noexcept;

    clap::clap_output_events list_{};
    std::vector<PushedEvent> events_;
};

} // namespace quorvane::test_host

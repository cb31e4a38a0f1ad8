// Host event lists.
#include "test_host/event_lists.hpp"

#include <cstring>
#include <stdexcept>

#include "clap_abi/params.hpp"

namespace quorvane::test_host {

// Provides the two event queues a host passes to a CLAP plug-in, each exposed as a C table whose
// ctx points back at the C++ object. Input records are copied whole into one aligned block and
// found again through a list of byte offsets, in the order they were pushed. Output events are
// reduced to a header plus the parameter fields of the kinds recognised here. Because ctx holds
// the object's address, the object must stay where it was built while its table is in use.
InputEventList::InputEventList(std::size_t capacity) {
    list_.ctx = this;
    list_.size = &InputEventList::size_of;
    list_.get = &InputEventList::get;
    // Room for `capacity` parameter value events, the largest record pushed in practice.
    storage_.resize((capacity * sizeof(clap::clap_event_param_value)) / sizeof(std::max_align_t) +
                    1);
    offsets_.reserve(capacity);
}

// Copies event.size bytes starting at the header, so the header must be the front of a complete
// record of that size. Events are not sorted by time; the caller pushes them in the order the
// plug-in should see.
void InputEventList::push(const clap::clap_event_header& event) {
    constexpr std::size_t align = alignof(std::max_align_t);
    // Rounds up to the strictest alignment so that the next record starts aligned: with an
    // alignment of 16, a 40-byte record takes 48 bytes.
    const std::size_t rounded = (static_cast<std::size_t>(event.size) + align - 1) / align * align;
    // All checks come before any change, so a throw leaves the list as it was. Neither buffer
    // grows here, which keeps pointers handed out by get valid.
    if (event.size < sizeof(clap::clap_event_header) ||
        used_bytes_ + rounded > storage_.size() * sizeof(std::max_align_t) ||
        offsets_.size() == offsets_.capacity()) {
        throw std::length_error("input event list is full");
    }
    std::memcpy(reinterpret_cast<std::byte*>(storage_.data()) + used_bytes_, &event, event.size);
    offsets_.push_back(used_bytes_);
    used_bytes_ += rounded;
}

void InputEventList::push_param_value(std::uint32_t time, clap::clap_id param_id, double value) {
    clap::clap_event_param_value event{};
    event.header.size = sizeof(event);
    event.header.time = time;
    event.header.space_id = clap::CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = clap::CLAP_EVENT_PARAM_VALUE;
    event.header.flags = 0;
    event.param_id = param_id;
    event.cookie = nullptr;
    // In CLAP, -1 in these four fields is a wildcard, so the value addresses the parameter as a
    // whole and not one note, port, channel or key.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    push(event.header);
}

// Keeps both buffers for reuse, so pointers obtained earlier from get will show the bytes of later
// events.
void InputEventList::clear() noexcept {
    offsets_.clear();
    used_bytes_ = 0;
}

std::uint32_t InputEventList::size_of(const clap::clap_input_events* list) noexcept {
    if (list == nullptr || list->ctx == nullptr) {
        return 0;
    }
    return static_cast<std::uint32_t>(static_cast<InputEventList*>(list->ctx)->offsets_.size());
}

const clap::clap_event_header* InputEventList::get(const clap::clap_input_events* list,
                                                   std::uint32_t index) noexcept {
    if (list == nullptr || list->ctx == nullptr) {
        return nullptr;
    }
    auto* self = static_cast<InputEventList*>(list->ctx);
    if (index >= self->offsets_.size()) {
        return nullptr;
    }
    return reinterpret_cast<const clap::clap_event_header*>(
        reinterpret_cast<const std::byte*>(self->storage_.data()) + self->offsets_[index]);
}

OutputEventList::OutputEventList(std::size_t capacity) {
    list_.ctx = this;
    list_.try_push = &OutputEventList::try_push;
    events_.reserve(capacity);
}

// Called by the plug-in through the C table; false tells it that the event was not taken.
bool OutputEventList::try_push(const clap::clap_output_events* list,
                               const clap::clap_event_header* event) noexcept {
    if (list == nullptr || list->ctx == nullptr || event == nullptr ||
        event->size < sizeof(clap::clap_event_header)) {
        return false;
    }
    auto* self = static_cast<OutputEventList*>(list->ctx);
    // A full list refuses rather than grow on the plug-in's audio thread.
    if (self->events_.size() == self->events_.capacity()) {
        return false;
    }
    // Only the header is kept for other kinds of event; their payload is dropped and the parameter
    // fields stay at their defaults.
    PushedEvent pushed;
    pushed.header = *event;
    if (event->space_id == clap::CLAP_CORE_EVENT_SPACE_ID) {
        // The stated size is checked before the cast, so a record too short for its type is stored
        // by header alone and not read past its end.
        if (event->type == clap::CLAP_EVENT_PARAM_VALUE &&
            event->size >= sizeof(clap::clap_event_param_value)) {
            const auto* value = reinterpret_cast<const clap::clap_event_param_value*>(event);
            pushed.param_id = value->param_id;
            pushed.value = value->value;
        } else if ((event->type == clap::CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                    event->type == clap::CLAP_EVENT_PARAM_GESTURE_END) &&
                   event->size >= sizeof(clap::clap_event_param_gesture)) {
            pushed.param_id =
                reinterpret_cast<const clap::clap_event_param_gesture*>(event)->param_id;
        }
    }
    self->events_.push_back(pushed);
    return true;
}

} // namespace quorvane::test_host

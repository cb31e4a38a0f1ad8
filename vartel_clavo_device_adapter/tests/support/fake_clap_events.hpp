/*
 * Both lists are C tables of captureless lambdas that find their object again through `ctx`, so a
 * test hands over get() where a host would pass its own list. Input runs from the builder
 * functions at the end through add(), which stores raw bytes, to the table's size and get entries.
 * Output comes back through try_push, which flattens accepted events into Kept entries for the
 * test to read. Neither class locks, so filling, clearing and reading must not overlap a call that
 * uses the list.
 */
#pragma once
// Host-side event lists for tests: an input list over records we build, and an output queue
// that copies what it accepts and can be told to refuse.

#include <cstdint>
#include <cstring>
#include <vector>

#include "clap_abi/events.hpp"

namespace adapter_test {

class FakeInputEvents {
public:
    FakeInputEvents() {
        list_.ctx = this;
        list_.size = [](const clap::clap_input_events* l) -> std::uint32_t {
            return static_cast<std::uint32_t>(self(l)->records_.size());
        };
        // Records come back in the order they were added, not sorted by time, and `i` must be
        // below the size.
        list_.get = [](const clap::clap_input_events* l,
                       std::uint32_t i) -> const clap::clap_event_header* {
            return reinterpret_cast<const clap::clap_event_header*>(self(l)->records_[i].data());
        };
    }
    // A copied list would still carry the `ctx` of the object it came from; deleting the copy also
    // rules out an implicit move.
    FakeInputEvents(const FakeInputEvents&) = delete;

    template <class Record>
    void add(const Record& record) {
        // Whole 64-bit words give the bytes the alignment needed to read them back as event
        // structs. The size rounds up: a 12-byte record takes (12 + 7) / 8 = 2 words.
        std::vector<std::uint64_t> storage((sizeof(Record) + 7) / 8);
        std::memcpy(storage.data(), &record, sizeof(Record));
        // Growth of the outer vector moves the inner ones without touching their heap blocks, so a
        // header pointer handed out earlier stays valid until clear().
        records_.push_back(std::move(storage));
    }
    void clear() { records_.clear(); }
    const clap::clap_input_events* get() const { return &list_; }

private:
    static const FakeInputEvents* self(const clap::clap_input_events* l) {
        return static_cast<const FakeInputEvents*>(l->ctx);
    }
    clap::clap_input_events list_{};
    std::vector<std::vector<std::uint64_t>> records_;
};

// Keeps up to `capacity` events (preallocated, so pushes from the audio thread allocate
// nothing); refuses every event once full or when `refuse` is set.
class FakeOutputEvents {
public:
    struct Kept {
        std::uint16_t type;
        std::uint32_t size;
        std::uint32_t param_id;
        double value;
        std::int32_t note_id;
        std::int16_t port_index, channel, key;
    };

    explicit FakeOutputEvents(std::size_t capacity = 1024) {
        kept_.reserve(capacity);
        // The limit is stored separately because reserve() may provide more room than asked for,
        // and tests need refusals to start at the exact count.
        capacity_ = capacity;
        queue_.ctx = this;
        queue_.try_push = [](const clap::clap_output_events* q,
                             const clap::clap_event_header* e) -> bool {
            auto* me = static_cast<FakeOutputEvents*>(q->ctx);
            if (me->refuse || me->kept_.size() >= me->capacity_) {
                ++me->refused;
                return false;
            }
            // The fields after type and size start at zero and stay so for anything but a
            // parameter value; the event's time is not kept.
            Kept k{e->type, e->size, 0, 0.0, 0, 0, 0, 0};
            if (e->type == clap::CLAP_EVENT_PARAM_VALUE) {
                const auto* v = reinterpret_cast<const clap::clap_event_param_value*>(e);
                k.param_id = v->param_id;
                k.value = v->value;
                k.note_id = v->note_id;
                k.port_index = v->port_index;
                k.channel = v->channel;
                k.key = v->key;
            } else {
                // Every other type is read as a gesture, so only events with that layout belong
                // here.
                k.param_id = reinterpret_cast<const clap::clap_event_param_gesture*>(e)->param_id;
            }
            me->kept_.push_back(k);
            return true;
        };
    }
    FakeOutputEvents(const FakeOutputEvents&) = delete;

    const clap::clap_output_events* get() const { return &queue_; }
    const std::vector<Kept>& kept() const { return kept_; }
    // Clearing keeps the reserved storage, so later pushes still allocate nothing; `refused` keeps
    // counting across it.
    void clear() { kept_.clear(); }

    bool refuse = false;
    int refused = 0;

private:
    clap::clap_output_events queue_{};
    std::vector<Kept> kept_;
    std::size_t capacity_;
};

// The arguments run type, size, time, space, while the struct is filled as size, time, space,
// type, flags, so keep the two orders apart.
inline clap::clap_event_header header(std::uint16_t type, std::uint32_t size,
                                      std::uint32_t time = 0,
                                      std::uint16_t space = clap::CLAP_CORE_EVENT_SPACE_ID) {
    return clap::clap_event_header{size, time, space, type, 0};
}

inline clap::clap_event_note note(std::uint16_t type, std::int32_t id, std::int16_t port,
                                  std::int16_t channel, std::int16_t key, double velocity = 0.5,
                                  std::uint32_t time = 0) {
    clap::clap_event_note e{};
    e.header = header(type, sizeof(e), time);
    e.note_id = id;
    e.port_index = port;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

inline clap::clap_event_midi midi(std::uint8_t d0, std::uint8_t d1, std::uint8_t d2,
                                  std::uint16_t port = 0, std::uint32_t time = 0) {
    clap::clap_event_midi e{};
    e.header = header(clap::CLAP_EVENT_MIDI, sizeof(e), time);
    e.port_index = port;
    e.data[0] = d0;
    e.data[1] = d1;
    e.data[2] = d2;
    return e;
}

inline clap::clap_event_param_value param_value(std::uint32_t id, double value,
                                                std::uint32_t time = 0) {
    clap::clap_event_param_value e{};
    e.header = header(clap::CLAP_EVENT_PARAM_VALUE, sizeof(e), time);
    e.param_id = id;
    // In CLAP, -1 is the wildcard for note, port, channel and key, so the value addresses the
    // whole parameter rather than one voice.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

} // namespace adapter_test

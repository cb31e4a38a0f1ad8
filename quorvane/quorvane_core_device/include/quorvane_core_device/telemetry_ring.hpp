#pragma once
// The clip-trace ring: the completed clip-trace buckets of one channel, passed from the audio
// thread (the single producer) to the telemetry publisher (the single consumer) without a
// lock. It keeps the newest 4096 entries; older ones are overwritten unread.
//
// Each slot carries a sequence stamp. The writer marks the slot as being written, stores the
// data and then stamps it with its position; the reader keeps an entry only when the stamp
// equals the position it expects both before and after copying the data, so a slot that was
// overwritten or was being written while it was read is skipped and the reader never waits.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "quorvane_core_device/telemetry_level.hpp"

namespace quorvane {

struct ClipTraceEntry {
    std::uint64_t bucket_index = 0;
    float original_db = telemetry_floor_db;

    friend bool operator==(const ClipTraceEntry&, const ClipTraceEntry&) = default;
};

class ClipTraceRing {
public:
    static constexpr std::uint64_t capacity = 4096;

    ClipTraceRing() noexcept = default;
    ClipTraceRing(const ClipTraceRing&) = delete;
    ClipTraceRing& operator=(const ClipTraceRing&) = delete;

    // [audio-thread] no allocation, no lock. Only one thread may write.
    void push(const ClipTraceEntry& entry) noexcept;

    // [main-thread] appends the entries written since the last drain, oldest first (at most
    // the newest `capacity`), and marks them read. Only one thread may read.
    void drain_into(std::vector<ClipTraceEntry>& out);

    // [main-thread] drops the unread entries (the read position jumps to the write position).
    void discard_unread() noexcept;

    [[nodiscard]] std::uint64_t write_position() const noexcept {
        return write_position_.load(std::memory_order_acquire);
    }
    [[nodiscard]] std::uint64_t read_position() const noexcept {
        return read_position_.load(std::memory_order_relaxed);
    }

private:
    static constexpr std::uint64_t being_written = std::numeric_limits<std::uint64_t>::max();

    struct Slot {
        std::atomic<std::uint64_t> slot_seq{being_written};
        std::atomic<std::uint64_t> bucket_index{0};
        AtomicF32 original_db{telemetry_floor_db};
    };

    std::array<Slot, capacity> slots_{};
    std::atomic<std::uint64_t> read_position_{0};
    std::atomic<std::uint64_t> write_position_{0};
};

// [main-thread] the entries written since the last drain, oldest first.
std::vector<ClipTraceEntry> drain_clip_trace_ring(ClipTraceRing& ring);

} // namespace quorvane

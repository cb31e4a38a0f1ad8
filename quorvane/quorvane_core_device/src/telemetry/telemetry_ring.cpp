#include "quorvane_core_device/telemetry_ring.hpp"

namespace quorvane {

void ClipTraceRing::push(const ClipTraceEntry& entry) noexcept {
    // Only this thread writes the write position, so a relaxed load of it is exact.
    const std::uint64_t position = write_position_.load(std::memory_order_relaxed);
    Slot& slot = slots_[position % capacity];
    slot.slot_seq.store(being_written, std::memory_order_relaxed);
    // Keeps the data stores below from becoming visible before the "being written" mark.
    std::atomic_thread_fence(std::memory_order_release);
    slot.bucket_index.store(entry.bucket_index, std::memory_order_relaxed);
    slot.original_db.store(entry.original_db);
    slot.slot_seq.store(position, std::memory_order_release);
    write_position_.store(position + 1, std::memory_order_release);
}

void ClipTraceRing::drain_into(std::vector<ClipTraceEntry>& out) {
    const std::uint64_t end = write_position_.load(std::memory_order_acquire);
    std::uint64_t start = read_position_.load(std::memory_order_relaxed);
    if (end - start > capacity) {
        start = end - capacity;
    }
    out.reserve(out.size() + static_cast<std::size_t>(end - start));
    for (std::uint64_t i = start; i < end; ++i) {
        const Slot& slot = slots_[i % capacity];
        if (slot.slot_seq.load(std::memory_order_acquire) != i) {
            continue;
        }
        ClipTraceEntry entry{slot.bucket_index.load(std::memory_order_relaxed),
                             slot.original_db.load()};
        // Keeps the data loads above from moving past the second look at the stamp.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.slot_seq.load(std::memory_order_relaxed) != i) {
            continue;
        }
        out.push_back(entry);
    }
    read_position_.store(end, std::memory_order_relaxed);
}

void ClipTraceRing::discard_unread() noexcept {
    read_position_.store(write_position_.load(std::memory_order_acquire),
                         std::memory_order_relaxed);
}

std::vector<ClipTraceEntry> drain_clip_trace_ring(ClipTraceRing& ring) {
    std::vector<ClipTraceEntry> entries;
    ring.drain_into(entries);
    return entries;
}

} // namespace quorvane

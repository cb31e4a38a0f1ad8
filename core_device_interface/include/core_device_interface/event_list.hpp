#pragma once
// A fixed-capacity list reused from block to block. All storage is allocated at creation;
// pushing, clearing and reading never allocate or free. A push onto a full list drops the
// item silently (the audio thread must never wait or grow a buffer).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "core_device_interface/contract.hpp"
#include "core_device_interface/param_change.hpp"

namespace core_device_interface {

template <class T>
class EventList {
    static_assert(std::is_trivially_copyable_v<T>, "event list items are plain records");

public:
    EventList() noexcept = default;

    // [any thread] allocates `capacity` slots and writes none; capacity 0 allocates nothing.
    static EventList with_capacity(std::uint64_t capacity) {
        EventList list;
        list.capacity_ = capacity;
        if (capacity > 0) {
            list.items_ = std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(capacity));
        }
        return list;
    }

    EventList(EventList&&) noexcept = default;
    EventList& operator=(EventList&&) noexcept = default;

    // [audio-thread] no allocation. Returns false when the list was full and the item dropped.
    bool push(const T& item) noexcept {
        if (len_ < initialized_len_) {
            items_[len_] = item;
        } else if (initialized_len_ < capacity_) {
            items_[initialized_len_] = item;
            ++initialized_len_;
        } else {
            return false;
        }
        ++len_;
        return true;
    }

    // [audio-thread] keeps the written slots, which later pushes overwrite.
    void clear() noexcept { len_ = 0; }

    // [audio-thread] the items in push order.
    [[nodiscard]] std::span<const T> as_slice() const noexcept {
        QV_ASSERT(len_ <= initialized_len_, "self.len <= self.initialized_len");
        return {items_.get(), static_cast<std::size_t>(len_)};
    }

    [[nodiscard]] std::uint64_t capacity() const noexcept { return capacity_; }
    [[nodiscard]] std::uint64_t initialized_len() const noexcept { return initialized_len_; }
    [[nodiscard]] std::uint64_t len() const noexcept { return len_; }
    [[nodiscard]] bool empty() const noexcept { return len_ == 0; }

private:
    std::uint64_t capacity_ = 0;
    std::unique_ptr<T[]> items_;
    std::uint64_t initialized_len_ = 0;
    std::uint64_t len_ = 0;
};

template <class T>
bool event_list_push(EventList<T>& list, const T& item) noexcept {
    return list.push(item);
}

inline bool push_param_change(EventList<ParamChange>& list, std::int32_t param_id,
                              double value) noexcept {
    return list.push(ParamChange{value, param_id});
}

template <class T>
std::span<const T> event_list_as_slice(const EventList<T>& list) noexcept {
    return list.as_slice();
}

} // namespace core_device_interface

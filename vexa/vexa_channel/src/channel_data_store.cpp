/*
 * Parks message bytes under a numeric id, in one mutex-guarded map for the whole process, until
 * the page fetches them. A sender draws an id, puts the data under it and passes the id on; taking
 * the data also removes it, so a stored entry is handed out once. Entries that are not taken stay
 * until their view is dropped.
 */
#include "vexa_channel/channel_data_store.hpp"

#include <atomic>
#include <unordered_map>

#include "vartel_log/log.hpp"
#include "vartel_utils/mutex.hpp"

namespace vexa {
namespace {

constexpr const char* log_target = "vexa_channel::channel_data";

using Store = vartel::Mutex<std::unordered_map<std::uint32_t, ChannelData>>;

Store& store() {
    static Store instance; // created on first use, lives as long as the process
    return instance;
}

// Starts at 1 because the transport passes data id 0 to mean that nothing was stored.
std::atomic<std::uint32_t> g_channel_data_id_counter{1};

} // namespace

std::uint32_t next_channel_data_id() noexcept {
    // Relaxed order is enough: callers need distinct numbers only, and the store's mutex orders
    // access to the data.
    return g_channel_data_id_counter.fetch_add(1, std::memory_order_relaxed);
}

void channel_data_put(std::uint32_t id, ChannelData data) {
    auto entries = store().lock();
    if (!entries) {
        VARTEL_LOG_ERROR(log_target, "channel data store lock poisoned while storing");
        return;
    }
    (*entries)->insert_or_assign(id, std::move(data));
}

std::optional<ChannelData> channel_data_take(std::uint32_t id) {
    auto entries = store().lock();
    if (!entries) {
        VARTEL_LOG_ERROR(log_target, "channel data store lock poisoned while taking");
        return std::nullopt;
    }
    auto it = (*entries)->find(id);
    if (it == (*entries)->end()) {
        return std::nullopt;
    }
    ChannelData data = std::move(it->second);
    (*entries)->erase(it);
    return data;
}

void channel_data_drop_view(std::uint64_t view_id) {
    // Locals are destroyed in reverse order, so this must stay declared before the guard for the
    // buffers to be freed with the mutex already unlocked.
    std::vector<ChannelData> dropped; // released after the lock
    auto entries = store().lock();
    if (!entries) {
        VARTEL_LOG_ERROR(log_target, "channel data store lock poisoned while dropping");
        return;
    }
    for (auto it = (*entries)->begin(); it != (*entries)->end();) {
        if (it->second.view_id == view_id) {
            dropped.push_back(std::move(it->second));
            it = (*entries)->erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t channel_data_count() {
    auto entries = store().lock();
    return entries ? (*entries)->size() : 0;
}

} // namespace vexa

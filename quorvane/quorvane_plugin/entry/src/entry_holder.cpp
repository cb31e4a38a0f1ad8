/*
 * Serves init, get_factory and deinit by taking one lock and working on the optional entry and its
 * count together, so the two cannot drift apart between threads. A build that throws is caught
 * inside the helper, before the exception can unwind through the lock guard and break the lock.
 * Every operation also catches what taking the lock may throw, because callers reach these
 * functions through a C interface that no exception may cross.
 */
#include "quorvane_plugin_entry/entry_holder.hpp"

#include <cstring>
#include <string_view>
#include <utility>

namespace quorvane {
namespace {

// Building may fail by an exception (allocation, a broken step); that is the same answer as
// a refused configuration, and leaves the lock usable.
std::optional<PluginEntry> try_create_plugin_entry(const char* plugin_path,
                                                   const EntryEnvironment& environment) noexcept {
    try {
        return create_plugin_entry(plugin_path, environment);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

bool EntryHolder::init(const char* plugin_path, const EntryEnvironment& environment) noexcept {
    try {
        auto guard = state_.lock();
        if (!guard) {
            return false;
        }
        State& state = **guard;
        if (state.entry) {
            ++state.init_count;
            return true;
        }
        // The null test must stand first, since the second half reads the first character.
        const bool has_path = plugin_path != nullptr && plugin_path[0] != '\0';
        auto entry = try_create_plugin_entry(has_path ? plugin_path : nullptr, environment);
        if (!entry) {
            return false;
        }
        state.entry.emplace(std::move(*entry));
        state.init_count = 1;
        return true;
    } catch (...) {
        return false;
    }
}

const void* EntryHolder::get_factory(const char* factory_id,
                                     const EntryEnvironment& environment) noexcept {
    if (factory_id == nullptr) {
        return nullptr;
    }
    try {
        auto guard = state_.lock();
        if (!guard) {
            return nullptr;
        }
        State& state = **guard;
        if (!state.entry) {
            auto entry = try_create_plugin_entry(nullptr, environment);
            if (!entry) {
                return nullptr;
            }
            state.entry.emplace(std::move(*entry));
            state.init_count = 1;
        }
        // The length counts the terminating NUL because the served ids are compared with theirs:
        // "clap.plugin-factory" has 19 characters and gives a view of 20 bytes.
        const std::string_view id(factory_id, std::strlen(factory_id) + 1);
        FactoryRequest request{.ids = std::span<const std::string_view>(&id, 1)};
        find_entry_factory(*state.entry, request);
        // The pointer leads into the stored entry, so it outlives the lock but not the last
        // deinit.
        return request.result;
    } catch (...) {
        return nullptr;
    }
}

void EntryHolder::deinit() noexcept {
    try {
        auto guard = state_.lock();
        if (!guard) {
            return;
        }
        State& state = **guard;
        // A deinit without an entry changes nothing, so surplus calls cannot take the count below
        // zero.
        if (!state.entry) {
            return;
        }
        // After two init calls the count is 2: the first deinit lowers it to 1 and returns, the
        // second finds 1 and drops the entry.
        if (state.init_count > 1) {
            --state.init_count;
            return;
        }
        // The count stays as it is; the next entry stored sets it to 1.
        drop_plugin_entry(std::move(*state.entry));
        // Dropping only empties the entry's parts and leaves the optional filled. Without this
        // reset the next init would count up on an emptied entry instead of building a new one.
        state.entry.reset();
    } catch (...) {
        // Only the lock itself can fail here (a system error); nothing was changed.
    }
}

EntryHolder::Status EntryHolder::status() noexcept {
    try {
        auto guard = state_.lock();
        if (!guard) {
            return Status{.poisoned = true};
        }
        return Status{.has_entry = (*guard)->entry.has_value(), .init_count = (*guard)->init_count};
    } catch (...) {
        // A lock that cannot be taken is reported like a broken one, with no entry and a count of
        // 0.
        return Status{.poisoned = true};
    }
}

void EntryHolder::poison_for_testing() noexcept {
    try {
        if (auto guard = state_.lock()) {
            guard->poison();
        }
    } catch (...) {
    }
}

EntryHolder& process_entry_holder() noexcept {
    static NeverDestroyed<EntryHolder> holder;
    return holder.value;
}

} // namespace quorvane

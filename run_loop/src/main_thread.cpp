/*
 * Keeps one process-wide record of the current loop's sender and its thread, behind a single lock.
 * A claim fills the record, sends from other threads go through the stored sender, and a reset
 * empties it for a later claim. Between a reset and the next claim, sending or asking for the main
 * thread stops the process.
 */
#include "run_loop/main_thread.hpp"

#include <optional>

#include "fatal.hpp"
#include "message_window.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::run_loop {

namespace {

// Both fields are set and cleared together under the lock, so the id means something only while a
// sender is present.
struct FacilitatorState {
    std::optional<RunLoopSender> sender; // always a direct sender of the current loop
    std::uint64_t main_thread_id = 0;
};

vartel::Mutex<FacilitatorState>& facilitator() {
    static vartel::Mutex<FacilitatorState> state;
    return state;
}

constexpr const char* k_unset =
    "MainThreadFacilitator is not initialized. Call RunLoop::init() first.";

// `f` runs with the lock held and must not come back here, since the lock is not recursive. An
// exception leaving `f` ends the process because of noexcept.
template <class F>
auto with_state(F f) noexcept {
    auto guard = facilitator().lock();
    if (!guard) {
        fatal_error("MainThreadFacilitator lock is poisoned");
    }
    return f(**guard);
}

// The lock stays held across the send, so a reset cannot slip in between the check and the append.
bool forward(Closure closure, bool waits) noexcept {
    return with_state([&](FacilitatorState& state) {
        if (!state.sender) {
            fatal_error(k_unset);
        }
        if (waits) {
            state.sender->send_marshalled(std::move(closure));
        } else {
            state.sender->send(std::move(closure));
        }
        return true;
    });
}

} // namespace

bool MainThreadFacilitator::is_main_thread() noexcept {
    return with_state([](FacilitatorState& state) {
        if (!state.sender) {
            fatal_error(k_unset);
        }
        return state.main_thread_id == current_os_thread_id();
    });
}

bool MainThreadFacilitator::send(Closure closure) noexcept {
    return forward(std::move(closure), false);
}

bool MainThreadFacilitator::send_marshalled(Closure closure) noexcept {
    return forward(std::move(closure), true);
}

void MainThreadFacilitator::reset() noexcept {
    with_state([](FacilitatorState& state) {
        state.sender.reset();
        state.main_thread_id = 0;
        return 0;
    });
}

// Only the first claim changes the record. With it empty, thread 7 gets `claimed`, thread 7 again
// `already_this_thread`, and thread 9 `other_thread`. `make_sender` runs under the facilitator
// lock, so it must not call this class.
MainThreadFacilitator::Claim MainThreadFacilitator::claim(std::uint64_t os_thread_id,
                                                          RunLoopSender (*make_sender)()) noexcept {
    return with_state([&](FacilitatorState& state) {
        if (!state.sender) {
            state.sender.emplace(make_sender());
            state.main_thread_id = os_thread_id;
            return Claim::claimed;
        }
        return state.main_thread_id == os_thread_id ? Claim::already_this_thread
                                                    : Claim::other_thread;
    });
}

} // namespace vartel::run_loop

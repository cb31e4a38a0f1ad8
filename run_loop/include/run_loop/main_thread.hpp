#pragma once
// The process-wide record of the main thread: the direct sender of the current loop and the
// OS id of the thread that created it. Facilitated senders forward every send through it, so a
// sender made on another thread reaches whichever loop is current when it sends.

#include <cstdint>

#include "run_loop/run_loop_sender.hpp"

namespace vartel::run_loop {

class MainThreadFacilitator {
public:
    // [any-thread] Fatal: "MainThreadFacilitator is not initialized. Call RunLoop::init()
    // first." when no loop exists.
    static bool is_main_thread() noexcept;

    // [any-thread] Forwards to the stored direct sender while holding the facilitator lock and
    // answers true whether or not it was delivered (an undelivered closure has been released
    // unrun). Fatal when unset, as above.
    static bool send(Closure closure) noexcept;
    // [any-thread] The same for a closure that may wait in `RunLoop::block_on`.
    static bool send_marshalled(Closure closure) noexcept;

    // Called by the loop's creation and teardown.
    static void reset() noexcept;
    enum class Claim { claimed, already_this_thread, other_thread };
    static Claim claim(std::uint64_t os_thread_id, RunLoopSender (*make_sender)()) noexcept;
};

} // namespace vartel::run_loop

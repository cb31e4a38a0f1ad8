/*
 * Counts init and shutdown calls for the process: the first init creates the loop on its calling
 * thread, and the shutdown that brings the count to zero tears it down. The loop and its thread id
 * sit behind one lock, and `current` checks both before handing the loop out. Other threads reach
 * the loop through senders, whose closures run when the loop pumps. Spawned tasks are polled from
 * such closures, while `block_on_erased` polls its future directly and pumps between wakes.
 * Teardown aborts live tasks while the thread id is still set, then clears the identity, then
 * closes the platform.
 */
#include "run_loop/run_loop.hpp"

#include <optional>
#include <thread>

#include "fatal.hpp"
#include "message_window.hpp"
#include "platform_run_loop.hpp"
#include "run_loop/main_thread.hpp"
#include "vartel_log/log.hpp"

namespace vartel::run_loop {

namespace {

constexpr const char* k_target = "brisomade_run_loop::run_loop";
// List length at which `spawn` sweeps out expired entries. If 60 of 101 have expired, 41 remain;
// if none have, the next spawn sweeps again.
constexpr std::size_t k_prune_at = 101;

// Behind the init lock: serialises init and shutdown, held across creation and teardown.
struct InitState {
    std::uint64_t count = 0;
};

// Behind the thread-identity lock. The current loop lives here too, so that `current` can
// read it without the init lock; it is written only while the init lock is also held.
struct Identity {
    std::optional<std::thread::id> thread;
    std::shared_ptr<RunLoop> current;
};

// A function-local static is built on first use, so the lock is ready even for a call made during
// static initialisation.
vartel::Mutex<InitState>& init_lock() {
    static vartel::Mutex<InitState> state;
    return state;
}

vartel::Mutex<Identity>& identity_lock() {
    static vartel::Mutex<Identity> state;
    return state;
}

// One flag for the whole process, not one per loop; the work dispatcher reads it to decide whether
// a waiting closure is held back.
std::atomic<bool> g_block_on_active{false};

// Runs `f` with the identity lock held and returns its result. `f` must not call `current` or
// `is_run_loop_thread`, which take the same lock.
template <class F>
auto with_identity(F f) noexcept {
    auto guard = identity_lock().lock();
    if (!guard) {
        fatal_error("RunLoop thread-identity lock is poisoned");
    }
    return f(**guard);
}

// Joins wakes from any thread to the wait in `block_on_erased`. The flag records that a poll is
// owed, and the posted empty closure only gets the pump to return so that the flag is looked at.
class BlockOnWaker final : public Wakeable {
public:
    explicit BlockOnWaker(RunLoopSender sender) noexcept
        : sender_(std::move(sender)) {}

    void wake() noexcept override {
        // Only the change from false to true posts, so several wakes before the next poll cost one
        // message.
        if (!woken_.exchange(true, std::memory_order_acq_rel)) {
            sender_.post_wakeup(); // ends the pump's wait
        }
    }
    // Clears the flag before the poll starts, so a wake arriving during that poll leads to another
    // one.
    bool take_woken() noexcept { return woken_.exchange(false, std::memory_order_acq_rel); }

private:
    RunLoopSender sender_;
    std::atomic<bool> woken_{true}; // the first round polls at once
};

// Runs with the init lock held by `init`. The thread id is stored before the window is made and
// removed again if that fails.
std::expected<void, RunLoopError> create_run_loop() noexcept {
    with_identity([](Identity& id) {
        id.thread = std::this_thread::get_id();
        return 0;
    });
    std::shared_ptr<PlatformRunLoop> platform;
    try {
        platform = PlatformRunLoop::create();
    } catch (...) {
        platform = nullptr;
    }
    if (!platform) {
        VARTEL_LOG_ERROR(k_target, "the run loop's message window could not be created");
        with_identity([](Identity& id) {
            id.thread.reset();
            return 0;
        });
        return std::unexpected(RunLoopError::WindowUnavailable);
    }
    std::shared_ptr<RunLoop> loop;
    try {
        loop = std::make_shared<RunLoop>(RunLoop::Passkey{}, std::move(platform));
    } catch (...) {
        fatal_error("out of memory creating the run loop");
    }
    const bool stored = with_identity([&](Identity& id) {
        if (id.current) {
            return false;
        }
        id.current = loop;
        return true;
    });
    if (!stored) {
        return std::unexpected(RunLoopError::AlreadyInitialized); // `loop` is released here
    }
    // Comes after the loop is stored, because the callback given to the claim uses `current`,
    // which is fatal without a stored loop.
    loop->set_as_main_thread();
    return {};
}

// The aborts come first, while this thread still counts as the run-loop thread: a timer handle
// dropped by an aborted future then unschedules directly instead of posting.
void tear_down_run_loop() noexcept {
    std::shared_ptr<RunLoop> loop = with_identity([](Identity& id) { return id.current; });
    if (loop) {
        loop->begin_teardown();
    }
    // The pointer is moved out so that the loop is released outside the identity lock; closures
    // released with it may need that lock.
    std::shared_ptr<RunLoop> released = with_identity([](Identity& id) {
        id.thread.reset();
        return std::exchange(id.current, nullptr);
    });
    loop.reset();
    if (released) {
        released->release_platform();
        released.reset(); // the last reference, unless someone kept one past teardown
    }
    MainThreadFacilitator::reset();
}

} // namespace

const char* run_loop_error_text(RunLoopError error) noexcept {
    switch (error) {
    case RunLoopError::AlreadyInitialized:
        return "RunLoop was already initialized";
    case RunLoopError::NotInitialized:
        return "RunLoop is not initialized. Call RunLoop::init() first";
    case RunLoopError::NotRunLoopThread:
        return "RunLoop::init() must be called from the run loop thread.";
    case RunLoopError::WindowUnavailable:
        return "RunLoop could not create its message window";
    }
    return "unknown RunLoop error";
}

bool block_on_active() noexcept {
    return g_block_on_active.load(std::memory_order_acquire);
}

// ---- TimerHandle ------------------------------------------------------------------------

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        // Assigning over a handle cancels the timer it held. The source is then emptied, so one
        // handle alone can cancel the moved timer.
        cancel();
        cancel_ = std::move(other.cancel_);
        other.cancel_ = nullptr;
    }
    return *this;
}

TimerHandle::~TimerHandle() {
    cancel();
}

void TimerHandle::cancel() noexcept {
    if (cancel_) {
        // Moved out and cleared before the call, so a repeated or re-entrant cancel finds nothing
        // to do.
        auto cancel = std::move(cancel_);
        cancel_ = nullptr;
        cancel();
    }
}

// ---- process-wide operations ------------------------------------------------------------

std::expected<void, RunLoopError> RunLoop::init() noexcept {
    // Held through creation, so an init on another thread waits and then sees the finished loop or
    // the count back at zero.
    auto guard = init_lock().lock();
    if (!guard) {
        fatal_error("RunLoop init lock is poisoned");
    }
    InitState& state = **guard;
    // Each failure path takes this back, so only a successful init needs a shutdown. With the
    // count at 1, an init on a second thread makes it 2, fails the thread check and leaves 1.
    state.count += 1;
    if (state.count == 1) {
        if (auto created = create_run_loop(); !created) {
            state.count -= 1;
            return created;
        }
    }
    if (!is_run_loop_thread()) {
        state.count -= 1;
        return std::unexpected(RunLoopError::NotRunLoopThread);
    }
    return {};
}

void RunLoop::shutdown() noexcept {
    auto guard = init_lock().lock();
    if (!guard) {
        fatal_error("RunLoop init lock is poisoned");
    }
    InitState& state = **guard;
    if (state.count == 0) {
        VARTEL_LOG_ERROR(k_target, "RunLoop::shutdown() without a matching RunLoop::init()");
        return;
    }
    // After two inits the first shutdown goes from 2 to 1 and leaves the loop running. The one
    // that reaches 0 belongs on the run-loop thread, where the platform's members may be touched.
    state.count -= 1;
    if (state.count == 0) {
        tear_down_run_loop();
    }
}

std::shared_ptr<RunLoop> RunLoop::current() noexcept {
    return with_identity([](Identity& id) {
        if (!id.thread) {
            fatal_error("RunLoop not initialized. Call RunLoop::init() first");
        }
        if (*id.thread != std::this_thread::get_id()) {
            fatal_error("RunLoop::current() can only be called from the run loop thread");
        }
        if (!id.current) {
            fatal_error("RunLoop not initialized. Call RunLoop::init() first");
        }
        // Matters between `begin_teardown` and the clearing of the identity, when the pointer is
        // still set but the loop takes no more work.
        if (id.current->is_shut_down()) {
            fatal_error("RunLoop has been shut down");
        }
        return id.current;
    });
}

// False on every thread before init and after teardown, when no id is stored.
bool RunLoop::is_run_loop_thread() noexcept {
    return with_identity(
        [](Identity& id) { return id.thread && *id.thread == std::this_thread::get_id(); });
}

RunLoopSender RunLoop::sender() noexcept {
    if (is_run_loop_thread()) {
        return current()->platform_sender();
    }
    (void)MainThreadFacilitator::is_main_thread(); // fatal when no loop exists
    return RunLoopSender::facilitated();
}

void RunLoop::set_as_main_thread() noexcept {
    const auto claim = MainThreadFacilitator::claim(
        current_os_thread_id(), [] { return RunLoop::current()->platform_sender(); });
    if (claim == MainThreadFacilitator::Claim::other_thread) {
        fatal_error("RunLoop::set_as_main_thread() was already called on another thread.");
    }
}

// ---- one loop ---------------------------------------------------------------------------

RunLoop::RunLoop(Passkey, std::shared_ptr<PlatformRunLoop> platform) noexcept
    : platform_(std::move(platform))
    , queue_(platform_->queue()) {}

RunLoop::~RunLoop() {
    shut_down_.store(true, std::memory_order_release);
    // `begin_teardown` empties the list, so a nonzero count means the loop was released without it
    // or tasks were listed elsewhere in between.
    const std::size_t live = live_task_count();
    if (live != 0) {
        VARTEL_LOG_WARN(k_target, "Warning: RunLoop dropped with {} active tasks", live);
    }
    platform_.reset();
}

void RunLoop::begin_teardown() noexcept {
    // Set before the aborts, so code run by a released future cannot spawn new tasks or obtain the
    // loop through `current`.
    shut_down_.store(true, std::memory_order_release);
    // The aborts run outside the task-list lock: releasing a future may run arbitrary code.
    std::vector<std::shared_ptr<Task>> live;
    if (auto guard = tasks_.lock()) {
        for (const auto& entry : **guard) {
            if (auto task = entry.lock()) {
                live.push_back(std::move(task));
            }
        }
    }
    for (auto& task : live) {
        try {
            task->abort();
        } catch (...) {
            VARTEL_LOG_ERROR(k_target,
                             "panic during task abort in shutdown (ignored to prevent "
                             "crash): {}",
                             "a task's release raised an exception");
        }
        // Drops this reference before the next abort, so tasks are let go one by one.
        task.reset();
    }
    if (auto guard = tasks_.lock()) {
        (*guard)->clear();
    }
}

void RunLoop::release_platform() noexcept {
    // Pending timers, held-back and queued closures are released unrun, and the window and
    // the timer thread end, now and on this thread, even when a reference to this loop is
    // kept past teardown (a timer handle, a sender's closure).
    if (platform_) {
        // Closing is separate from dropping the reference because `block_on_erased` or `pump_once`
        // may hold another; the former then sees `closed()` and stops the process.
        platform_->close();
        platform_.reset();
    }
}

RunLoopSender RunLoop::platform_sender() const noexcept {
    return RunLoopSender(RunLoopSender::Kind::direct, queue_);
}

TimerHandle RunLoop::schedule(std::chrono::nanoseconds delay, Closure closure) {
    if (!platform_) {
        return TimerHandle(); // torn down: the closure is released unrun
    }
    const std::uint64_t id = platform_->schedule(delay, std::move(closure));
    // The handle keeps the loop object alive but not its platform, so `platform_` is tested again
    // when the cancel runs. Cancelling a timer that has fired changes nothing.
    return TimerHandle([loop = shared_from_this(), id]() mutable {
        if (RunLoop::is_run_loop_thread()) {
            if (loop->platform_) {
                loop->platform_->unschedule(id);
            }
            return;
        }
        // Dropped on another thread: the timer map belongs to the run-loop thread.
        RunLoopSender sender = loop->platform_sender();
        // The sender is made beforehand because `loop` is moved into the closure here.
        sender.send([loop = std::move(loop), id] {
            if (loop->platform_) {
                loop->platform_->unschedule(id);
            }
        });
    });
}

TaskHandle RunLoop::spawn(Future<Unit> future) {
    if (is_shut_down()) {
        fatal_error("Cannot spawn task on shut down RunLoop");
    }
    auto task = std::make_shared<Task>(platform_sender(), std::move(future));
    if (auto guard = tasks_.lock()) {
        auto& list = **guard;
        // The list holds weak references, so it does not keep a finished task alive.
        list.push_back(task);
        if (list.size() >= k_prune_at) {
            std::erase_if(list, [](const std::weak_ptr<Task>& entry) { return entry.expired(); });
        }
    } else {
        VARTEL_LOG_ERROR(k_target, "task list lock is poisoned; task not listed");
    }
    // Posts the first poll as a closure, so the future is not polled inside `spawn` but at a later
    // dispatch.
    task->wake();
    return TaskHandle(std::move(task));
}

std::size_t RunLoop::live_task_count() noexcept {
    auto guard = tasks_.lock();
    if (!guard) {
        return 0;
    }
    std::size_t live = 0;
    for (const auto& entry : **guard) {
        // Counts task objects still referenced, including finished ones whose handle is kept.
        live += entry.expired() ? 0 : 1;
    }
    return live;
}

void RunLoop::pump_once() noexcept {
    // The local copy keeps the platform alive if a closure run by this pump tears the loop down.
    if (std::shared_ptr<PlatformRunLoop> platform = platform_) {
        platform->pump();
    }
}

void RunLoop::block_on_erased(PollStep poll, void* context) {
    // The exchange tests and sets in one step, so a second wait is caught on whichever thread it
    // starts.
    if (g_block_on_active.exchange(true, std::memory_order_acq_rel)) {
        fatal_error("Nested RunLoop::block_on is undefined behavior.");
    }
    // Clears the flag on every way out, then lets the closures held back during the wait
    // run at the next dispatch.
    struct Exit {
        std::shared_ptr<PlatformRunLoop> platform;
        ~Exit() {
            g_block_on_active.store(false, std::memory_order_release);
            if (platform) {
                platform->release_held_back();
            }
        }
    } exit{platform_};
    // Must come before the loop below, which uses `exit.platform` without a null check; teardown
    // sets this flag before it drops the platform.
    if (is_shut_down()) {
        fatal_error("Cannot block on shut down RunLoop");
    }
    auto waker_state = std::make_shared<BlockOnWaker>(platform_sender());
    const Waker waker(waker_state);
    for (;;) {
        // Unrelated messages end a pump step without causing a poll. A future completed by another
        // thread is thus typically polled twice: at the start and after its wake.
        if (waker_state->take_woken() && poll(context, waker)) {
            return;
        }
        if (exit.platform->closed()) {
            // Nothing can wake the future any more: every waker posts into the gone queue.
            fatal_error("RunLoop was shut down while RunLoop::block_on was waiting");
        }
        exit.platform->pump();
    }
}

} // namespace vartel::run_loop

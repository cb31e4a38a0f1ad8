/*
 * Moves envelopes from the callers' threads to the network through a bounded queue that one
 * detached thread empties. The queue, its running totals and the rate limits sit behind one lock.
 * The transport object and the thread each hold a shared reference on that state, so it outlives
 * whichever goes first. An envelope passes from enqueue through run to the sender, and the answer
 * updates the limits that decide about later envelopes. Closing refuses new envelopes first, then
 * waits, then discards what is left and stops the thread.
 */
#include "sentry_client/transport.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "sentry_client/rate_limits.hpp"
#include "vartel_log/log.hpp"
#include "vartel_utils/module_pin.hpp"
#include "vartel_utils/mutex.hpp"

namespace sentry_client {
namespace {
constexpr const char* k_log_target = "sentry_client::transport";
}

// Under the lock, enqueued minus finished equals the envelopes in items plus the one being sent.
// With 5 taken in, 2 finished and 1 out at the sender, items holds 2.
struct BackgroundTransport::Shared {
    struct Queue {
        std::deque<Envelope> items;
        bool closing = false;       // no new envelopes
        // Separate from closing, so that the thread goes on draining after new envelopes are
        // refused.
        bool stop = false;          // the thread leaves after its current request
        std::uint64_t enqueued = 0; // envelopes taken in, ever
        std::uint64_t finished = 0; // envelopes sent or dropped by the thread, ever
        RateLimits limits;
    };

    Shared(Dsn dsn_in, std::unique_ptr<HttpSender> sender_in, TransportOptions options_in)
        : dsn(std::move(dsn_in))
        , sender(std::move(sender_in))
        , options(std::move(options_in)) {}

    const Dsn dsn;
    const std::unique_ptr<HttpSender> sender;
    const TransportOptions options;
    vartel::Mutex<Queue> queue;
    // The thread and the drain waiters wait here for different conditions, so notifiers use
    // notify_all: notify_one could wake the wrong one.
    std::condition_variable changed;
    std::atomic<std::size_t> sent{0};
    std::atomic<std::size_t> dropped{0};

    HttpRequest make_request(std::string body) const {
        HttpRequest request;
        request.secure = dsn.is_secure();
        request.host = dsn.host;
        request.port = dsn.port;
        request.path = dsn.envelope_path();
        request.headers = {{"Content-Type", "application/x-sentry-envelope"},
                           {"X-Sentry-Auth", dsn.auth_header(options.client_name)},
                           {"User-Agent", options.client_name}};
        request.body = std::move(body);
        request.timeout = options.request_timeout;
        return request;
    }

    // [transport-thread] until stopped.
    void run() noexcept {
        for (;;) {
            Envelope envelope;
            {
                auto guard = queue.lock();
                if (!guard) {
                    return;
                }
                changed.wait(guard->native(),
                             [&] { return guard.value()->stop || !guard.value()->items.empty(); });
                Queue& state = **guard;
                // close empties items in the same locked step that sets stop, so this test must
                // come before front().
                if (state.stop) {
                    return;
                }
                envelope = std::move(state.items.front());
                state.items.pop_front();
                // Asked again after enqueue, because a limit may have arrived while the envelope
                // waited. If three are queued and the first answer limits their category, the
                // other two end here without a request.
                if (state.limits.is_limited(envelope.category, RateLimits::Clock::now())) {
                    // A dropped envelope counts as finished too; otherwise flush would wait for it
                    // until the deadline.
                    ++state.finished;
                    dropped.fetch_add(1, std::memory_order_relaxed);
                    changed.notify_all();
                    continue;
                }
            }
            // The network call runs without the lock: enqueue, flush and close stay prompt.
            auto response = sender->send(make_request(std::move(envelope.body)));
            auto guard = queue.lock();
            if (!guard) {
                return;
            }
            Queue& state = **guard;
            ++state.finished;
            if (response) {
                // Read for every status, since a successful answer can carry limits as well.
                state.limits.update(response->status, response->sentry_rate_limits,
                                    response->retry_after, RateLimits::Clock::now());
                if (response->status >= 200 && response->status < 300) {
                    sent.fetch_add(1, std::memory_order_relaxed);
                } else {
                    dropped.fetch_add(1, std::memory_order_relaxed);
                    VARTEL_LOG_DEBUG(k_log_target, "event {} answered with status {}",
                                     envelope.event_id, response->status);
                }
            } else {
                // The envelope has already left the queue and is not put back, so each one is
                // tried at most once.
                dropped.fetch_add(1, std::memory_order_relaxed);
                VARTEL_LOG_DEBUG(k_log_target, "event {} not sent: {}", envelope.event_id,
                                 response.error());
            }
            changed.notify_all();
        }
    }

    // Waits until every envelope taken in before the call is finished, or the deadline.
    bool wait_drained(std::chrono::milliseconds timeout) noexcept {
        auto guard = queue.lock();
        if (!guard) {
            return false;
        }
        // Envelopes finish in queue order, so comparing totals is enough. With 5 taken in and 3
        // finished the wait ends at 5, even if a sixth arrives meanwhile.
        const std::uint64_t target = guard.value()->enqueued;
        return changed.wait_for(guard->native(), timeout,
                                [&] { return guard.value()->finished >= target; });
    }
};

namespace {

// The thread's whole belongings, handed over as one allocation so that nothing of ours is
// left in the thread object when the thread ends through `exit_thread`.
struct ThreadJob {
    std::shared_ptr<BackgroundTransport::Shared> shared;
    vartel::ModulePin pin;
};

// Takes ownership of raw_job. The inner block frees the job and its reference on the shared state
// while the pin still holds the module; only then is the pin given up.
void transport_thread_main(ThreadJob* raw_job) noexcept {
    vartel::ModulePin pin;
    {
        std::unique_ptr<ThreadJob> job(raw_job);
        pin = std::move(job->pin);
        job->shared->run();
    }
    vartel::ModulePin::exit_thread(std::move(pin));
}

} // namespace

BackgroundTransport::BackgroundTransport(Dsn dsn, std::unique_ptr<HttpSender> sender,
                                         TransportOptions options)
    : shared_(std::make_shared<Shared>(std::move(dsn), std::move(sender), std::move(options))) {
    auto job = std::make_unique<ThreadJob>(ThreadJob{shared_, vartel::ModulePin::acquire()});
    // If the thread cannot start, job still owns the allocation and frees it. Once it has started,
    // the thread owns it, and release merely forgets the pointer.
    std::thread thread(transport_thread_main, job.get());
    job.release();
    thread.detach();
}

BackgroundTransport::~BackgroundTransport() {
    close(std::chrono::milliseconds(0));
}

bool BackgroundTransport::enqueue(Envelope envelope) noexcept {
    auto guard = shared_->queue.lock();
    if (!guard) {
        return false;
    }
    Shared::Queue& state = **guard;
    // The capacity counts waiting envelopes only; the one being sent has already left items.
    const bool refused = state.closing || state.items.size() >= shared_->options.queue_capacity ||
                         state.limits.is_limited(envelope.category, RateLimits::Clock::now());
    if (refused) {
        shared_->dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    try {
        state.items.push_back(std::move(envelope));
    } catch (...) {
        shared_->dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Counted only after the push succeeded, or flush would wait for an envelope that never
    // finishes.
    ++state.enqueued;
    shared_->changed.notify_all();
    return true;
}

bool BackgroundTransport::flush(std::chrono::milliseconds timeout) noexcept {
    return shared_->wait_drained(timeout);
}

bool BackgroundTransport::close(std::chrono::milliseconds timeout) noexcept {
    {
        auto guard = shared_->queue.lock();
        if (!guard) {
            return false;
        }
        if (guard.value()->closing) {
            return true;
        }
        guard.value()->closing = true;
    }
    // wait_drained takes the queue lock itself, so the block above has to release it first.
    const bool drained = shared_->wait_drained(timeout);
    auto guard = shared_->queue.lock();
    if (guard) {
        Shared::Queue& state = **guard;
        // Leftovers count as dropped and as finished, which also releases a flush waiting on
        // another thread. A request still out is not among them; run counts it when it ends.
        shared_->dropped.fetch_add(state.items.size(), std::memory_order_relaxed);
        state.finished += state.items.size();
        state.items.clear();
        state.stop = true;
        shared_->changed.notify_all();
    }
    return drained;
}

std::size_t BackgroundTransport::sent_count() const noexcept {
    return shared_->sent.load(std::memory_order_relaxed);
}

std::size_t BackgroundTransport::dropped_count() const noexcept {
    return shared_->dropped.load(std::memory_order_relaxed);
}

} // namespace sentry_client

/*
 * Drives BackgroundTransport through a scripted sender whose log the test shares. Tests fill the
 * log's responses or set hold, enqueue envelopes, and use flush or wait_for_requests to reach a
 * known point before they check the counters and recorded requests. With hold set, the sending
 * thread stays inside send, which gives the tests a full queue or a hanging request without real
 * network delays.
 */
#include "sentry_client/transport.hpp"

#include <gtest/gtest.h>

#include "fake_http_sender.hpp"

namespace sentry_client {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpLog;
using testing::FakeHttpSender;

// Generous bound for "returned promptly": far below the 5 s request time-out that a wrong
// implementation would wait for, far above any scheduling delay.
constexpr auto k_prompt = 2s;

// The body is derived from the id, so "a" gives "body-a" and a recorded request shows which
// envelope it carried.
Envelope envelope(std::string id, std::string category = "error") {
    return Envelope{id, std::move(category), "body-" + id};
}

struct TransportFixture : ::testing::Test {
    // Shared with the sender, which keeps the log alive for as long as a detached thread may still
    // use it.
    std::shared_ptr<FakeHttpLog> log = std::make_shared<FakeHttpLog>();
    Dsn dsn = *parse_dsn("http://pubkey@127.0.0.1:9000/sub/42");

    std::unique_ptr<BackgroundTransport> make(std::size_t capacity = 8) {
        TransportOptions options;
        options.queue_capacity = capacity;
        // The first test checks that this value reaches the request.
        options.request_timeout = 750ms;
        return std::make_unique<BackgroundTransport>(dsn, std::make_unique<FakeHttpSender>(log),
                                                     options);
    }
};

TEST_F(TransportFixture, PostsEachEnvelopeToTheEnvelopeEndpointWithAuth) {
    auto transport = make();
    ASSERT_TRUE(transport->enqueue(envelope("a")));
    ASSERT_TRUE(transport->enqueue(envelope("b")));
    // Once flush has returned true both answers are in, so the request list and counters are
    // final.
    ASSERT_TRUE(transport->flush(k_prompt));

    std::lock_guard lock(log->mutex);
    ASSERT_EQ(log->requests.size(), 2u);
    const HttpRequest& request = log->requests[0];
    EXPECT_FALSE(request.secure);
    EXPECT_EQ(request.host, "127.0.0.1");
    EXPECT_EQ(request.port, 9000);
    // The last segment of the DSN path, 42, is the project; what stands before it, "/sub", stays
    // in front of "/api/".
    EXPECT_EQ(request.path, "/sub/api/42/envelope/");
    EXPECT_EQ(request.body, "body-a");
    EXPECT_EQ(request.timeout, 750ms);
    using Header = std::pair<std::string, std::string>;
    EXPECT_EQ(request.headers,
              (std::vector<Header>{{"Content-Type", "application/x-sentry-envelope"},
                                   {"X-Sentry-Auth",
                                    "Sentry sentry_version=7, "
                                    "sentry_client=quorvane-sentry/0.1.0, sentry_key=pubkey"},
                                   {"User-Agent", "quorvane-sentry/0.1.0"}}));
    EXPECT_EQ(log->requests[1].body, "body-b");
    EXPECT_EQ(transport->sent_count(), 2u);
}

TEST_F(TransportFixture, RateLimitAnswerStopsThatCategoryOnly) {
    // The two headers disagree on purpose: Retry-After alone would hold back all categories, while
    // the category header names only error. The transaction envelope below gets through only if
    // the category header wins.
    log->responses.push_back(HttpResponse{429, "120", "60:error:key"});
    auto transport = make();
    ASSERT_TRUE(transport->enqueue(envelope("limited-by-this")));
    // The 429 must be processed before the next enqueue; otherwise "refused" could still be
    // accepted, as no limit would be known yet.
    ASSERT_TRUE(transport->flush(k_prompt));
    EXPECT_FALSE(transport->enqueue(envelope("refused")));
    EXPECT_TRUE(transport->enqueue(envelope("other", "transaction")));
    ASSERT_TRUE(transport->flush(k_prompt));

    std::lock_guard lock(log->mutex);
    ASSERT_EQ(log->requests.size(), 2u);
    EXPECT_EQ(log->requests[1].body, "body-other");
    EXPECT_EQ(transport->sent_count(), 1u);
    EXPECT_EQ(transport->dropped_count(), 2u); // the 429 and the refused one
}

TEST_F(TransportFixture, QueuedEnvelopesOfALimitedCategoryAreDroppedUnsent) {
    // Set before the first enqueue, so the first request is certain to be held and its 429 cannot
    // arrive early.
    log->hold = true;
    log->responses.push_back(HttpResponse{429, std::nullopt, std::nullopt});
    auto transport = make();
    ASSERT_TRUE(transport->enqueue(envelope("first")));
    ASSERT_TRUE(log->wait_for_requests(1, k_prompt));
    // Accepted because the 429 is still held back. The limit appears only after release, so the
    // thread has to check it again when it takes this envelope from the queue.
    ASSERT_TRUE(transport->enqueue(envelope("queued-behind")));
    log->release();
    ASSERT_TRUE(transport->flush(k_prompt));
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->requests.size(), 1u);
}

TEST_F(TransportFixture, FullQueueDropsInsteadOfBlocking) {
    log->hold = true;
    auto transport = make(2);
    ASSERT_TRUE(transport->enqueue(envelope("in-flight")));
    // Waits until the first envelope has left the queue for the sender. Only then are both slots
    // free, so that q1 and q2 fill them and q3 is refused.
    ASSERT_TRUE(log->wait_for_requests(1, k_prompt));
    EXPECT_TRUE(transport->enqueue(envelope("q1")));
    EXPECT_TRUE(transport->enqueue(envelope("q2")));
    EXPECT_FALSE(transport->enqueue(envelope("q3")));
    // The held request cannot finish, so this flush runs into its time-out. It must not lose
    // anything: the three accepted envelopes are all sent after the release.
    EXPECT_FALSE(transport->flush(50ms));
    log->release();
    EXPECT_TRUE(transport->flush(k_prompt));
    EXPECT_EQ(transport->sent_count(), 3u);
}

TEST_F(TransportFixture, CloseKeepsItsBoundWhileARequestHangs) {
    log->hold = true;
    auto transport = make();
    ASSERT_TRUE(transport->enqueue(envelope("hangs")));
    ASSERT_TRUE(log->wait_for_requests(1, k_prompt));
    ASSERT_TRUE(transport->enqueue(envelope("never-sent")));

    const auto start = std::chrono::steady_clock::now();
    // False, because the request is still held when the 200 ms are over.
    EXPECT_FALSE(transport->close(200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, k_prompt);
    EXPECT_FALSE(transport->enqueue(envelope("after-close")));
    EXPECT_TRUE(transport->close(200ms)); // a second close is a no-op

    // The detached thread finishes its request after the transport object is gone.
    transport.reset();
    log->release();
    // waiting is 1 until the release, since the sender raises it under the same lock that records
    // the request. Reaching 0 therefore shows that the held call really went on after the
    // transport was destroyed.
    std::unique_lock lock(log->mutex);
    EXPECT_TRUE(log->changed.wait_for(lock, k_prompt, [&] { return log->waiting == 0; }));
    EXPECT_EQ(log->requests.size(), 1u);
}

TEST_F(TransportFixture, CloseSendsWhatIsQueuedWhenTimeAllows) {
    auto transport = make();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(transport->enqueue(envelope(std::to_string(i))));
    }
    // Unlike the hanging case, nothing is held here, so close can drain the queue before its time
    // is up. All five envelopes fit the capacity of 8.
    EXPECT_TRUE(transport->close(k_prompt));
    EXPECT_EQ(transport->sent_count(), 5u);
}

TEST_F(TransportFixture, SenderFailureCountsAsDroppedAndTheThreadGoesOn) {
    class FailingSender final : public HttpSender {
    public:
        std::expected<HttpResponse, std::string> send(const HttpRequest&) noexcept override {
            return std::unexpected(std::string("connection refused"));
        }
    };
    BackgroundTransport transport(dsn, std::make_unique<FailingSender>(), TransportOptions{});
    ASSERT_TRUE(transport.enqueue(envelope("a")));
    ASSERT_TRUE(transport.enqueue(envelope("b")));
    // Succeeds only if the thread gets past the first failure and empties the queue; an envelope
    // that failed counts as done, not as pending.
    EXPECT_TRUE(transport.flush(k_prompt));
    EXPECT_EQ(transport.dropped_count(), 2u);
    EXPECT_EQ(transport.sent_count(), 0u);
}

} // namespace
} // namespace sentry_client

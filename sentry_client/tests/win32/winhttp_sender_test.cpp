// The real client over WinHTTP against a loopback server run by the test: plain http on
// 127.0.0.1, nothing leaves the machine.
#include <gtest/gtest.h>

#include "loopback_server.hpp"
#include "sentry_client/client.hpp"
#include "sentry_client/http_sender.hpp"
#include "sentry_client/transport.hpp"

namespace sentry_client {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// Far above any scheduling delay, far below the waits a wrong implementation would show.
constexpr auto k_prompt = 3s;

// The length of 2 covers the "{}" body, and Connection: close fits a server that handles one
// request per connection.
const std::string k_ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";

// The port is known only once the server is running, so the DSN has to be built from the live
// object.
Dsn loopback_dsn(const LoopbackServer& server) {
    return *parse_dsn("http://abc123@127.0.0.1:" + std::to_string(server.port()) + "/42");
}

TEST(WinHttpSenderTest, RequestLineAuthHeaderAndEnvelopeBytesAsSent) {
    LoopbackServer server;
    // One answer for each of the two requests below, queued up front. Without an answer the server
    // would stay silent and the flush would fail.
    server.push_response(k_ok);
    server.push_response(k_ok);
    const Dsn dsn = loopback_dsn(server);

    // Straight through the transport: the body must arrive byte for byte.
    Event event;
    event.event_id = Uuid::random();
    // The line break must be escaped in the JSON, since raw newlines separate the parts of an
    // envelope. The last three bytes are one UTF-8 character, so a length counted in characters
    // would cut the body short at the server.
    event.message = "line one\nline two \xe2\x9c\x93";
    const Envelope envelope = build_event_envelope(event_to_json(event, k_sdk_name, k_sdk_version),
                                                   event.event_id.to_simple(), dsn, Clock::now());
    auto transport =
        std::make_unique<BackgroundTransport>(dsn, make_platform_http_sender(), TransportOptions{});
    ASSERT_TRUE(transport->enqueue(envelope));
    ASSERT_TRUE(transport->flush(k_prompt));
    // Checked now, because the transport is moved into the client next and this pointer is empty
    // afterwards.
    EXPECT_EQ(transport->sent_count(), 1u);

    // And through the client, whose answer names the event that went out.
    Client client(ClientOptions{.dsn = dsn, .release = "quorvane@1.0.6"}, std::move(transport));
    const auto id = client.capture_message("from the client", Level::warning);
    // Stops the test here if there is no id, as it is dereferenced further down.
    ASSERT_TRUE(id);
    ASSERT_TRUE(client.flush(k_prompt));

    // A copy taken under the server's lock. Both flushes have succeeded, so both requests are
    // already in it.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string& head = requests[0].head;
    // Everything before the first line break is the request line. The DSN path is just "/42", so
    // nothing stands in front of "/api/".
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /api/42/envelope/ HTTP/1.1");
    // The line breaks on both sides make this match the complete header line, not just part of a
    // longer one.
    EXPECT_NE(head.find("\r\nX-Sentry-Auth: Sentry sentry_version=7, "
                        "sentry_client=quorvane-sentry/0.1.0, sentry_key=abc123\r\n"),
              std::string::npos)
        << head;
    EXPECT_NE(head.find("\r\nContent-Type: application/x-sentry-envelope\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nUser-Agent: quorvane-sentry/0.1.0\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(requests[0].body, envelope.body);

    const std::string& body = requests[1].body;
    // The first line of an envelope is its JSON header; the event follows further down in the
    // body.
    const Json header = Json::parse(body.substr(0, body.find('\n')));
    EXPECT_EQ(header["event_id"], id->to_simple());
    EXPECT_EQ(header["dsn"], dsn.to_string());
    // Compares text, not parsed JSON, so it also relies on the payload being written without
    // spaces.
    EXPECT_NE(body.find(R"("message":{"formatted":"from the client"})"), std::string::npos);
    client.close(200ms);
}

TEST(WinHttpSenderTest, TooManyRequestsWithRateLimitHeadersIsHonoured) {
    LoopbackServer server;
    server.push_response("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 60\r\n"
                         "X-Sentry-Rate-Limits: 60:error:key\r\nContent-Length: 0\r\n"
                         "Connection: close\r\n\r\n");
    server.push_response(k_ok);
    const Dsn dsn = loopback_dsn(server);
    BackgroundTransport transport(dsn, make_platform_http_sender(), TransportOptions{});

    ASSERT_TRUE(transport.enqueue(Envelope{"1", "error", "first"}));
    // Waits for the 429 to be processed, so that the next enqueue already meets the limit.
    ASSERT_TRUE(transport.flush(k_prompt));
    // Refused at enqueue, which is why only two requests reach the server and the second scripted
    // answer goes to the transaction envelope.
    EXPECT_FALSE(transport.enqueue(Envelope{"2", "error", "held back"}));
    ASSERT_TRUE(transport.enqueue(Envelope{"3", "transaction", "other category"}));
    ASSERT_TRUE(transport.flush(k_prompt));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "first");
    EXPECT_EQ(requests[1].body, "other category");
    transport.close(200ms);
}

TEST(WinHttpSenderTest, HeadersOfTheAnswerAreReadBack) {
    LoopbackServer server;
    server.push_response("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 17\r\n"
                         "X-Sentry-Rate-Limits: 5:error;default:organization\r\n"
                         "Content-Length: 0\r\nConnection: close\r\n\r\n");
    // The sender is called directly, without a transport or its thread, so send returns the answer
    // itself to the test.
    auto sender = make_platform_http_sender();
    HttpRequest request;
    request.secure = false;
    request.host = "127.0.0.1";
    request.port = server.port();
    request.path = "/api/1/envelope/";
    request.body = "x";
    auto response = sender->send(request);
    // The error text is evaluated only when the assertion fails, which is the only time that
    // error() may be read.
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 429);
    // The header values come back as raw text; turning "17" into a wait is not the sender's work.
    EXPECT_EQ(response->retry_after, "17");
    EXPECT_EQ(response->sentry_rate_limits, "5:error;default:organization");
}

TEST(WinHttpSenderTest, SilentServerIsStoppedByTheRequestTimeout) {
    LoopbackServer server; // no response queued: it reads the request and says nothing
    auto sender = make_platform_http_sender();
    HttpRequest request;
    request.secure = false;
    request.host = "127.0.0.1";
    request.port = server.port();
    request.path = "/api/1/envelope/";
    request.body = "x";
    // Ten times shorter than k_prompt, so the check on elapsed time can tell this time-out from a
    // longer one.
    request.timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    auto response = sender->send(request);
    EXPECT_FALSE(response.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, k_prompt);
    // The server recorded the whole request, so the time-out struck while waiting for the answer
    // and not while connecting or sending.
    EXPECT_EQ(server.requests().size(), 1u);
    // Shows that the sender also closes its connection after a time-out, since the server counts
    // only connections it sees end.
    EXPECT_TRUE(server.wait_for_abandoned(1, k_prompt));
}

TEST(WinHttpSenderTest, CloseKeepsItsBoundAgainstASilentServer) {
    LoopbackServer server;
    TransportOptions options;
    options.request_timeout = 1500ms; // longer than the close may take
    auto transport = std::make_unique<BackgroundTransport>(loopback_dsn(server),
                                                           make_platform_http_sender(), options);
    ASSERT_TRUE(transport->enqueue(Envelope{"1", "error", "never answered"}));
    // The request must be on the wire before close is called; otherwise close could find it still
    // queued and the test would not cover a hanging request.
    ASSERT_TRUE(server.wait_for_requests(1, k_prompt));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport->close(200ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1000ms); // the request itself would hold on for 1.5 s
    // Destroys the transport while its request is normally still running. The server was declared
    // first and lives on, so it can see the connection end.
    transport.reset();
    // The detached thread's request still ends by its own time-out: the client hangs up.
    EXPECT_TRUE(server.wait_for_abandoned(1, 10s));
}

} // namespace
} // namespace sentry_client

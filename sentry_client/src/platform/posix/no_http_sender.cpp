// The native build has no HTTPS stack of ours: it exists for tests, which bring their own
// sender. A client built here queues events and drops them at the sender.
#include "sentry_client/http_sender.hpp"

namespace sentry_client {
namespace {
class NoHttpSender final : public HttpSender {
public:
    std::expected<HttpResponse, std::string> send(const HttpRequest&) noexcept override {
        return std::unexpected(std::string("no HTTP sender in this build"));
    }
};
} // namespace

std::unique_ptr<HttpSender> make_platform_http_sender() {
    return std::make_unique<NoHttpSender>();
}

} // namespace sentry_client

/*
 * Stores envelopes in a record that the transport and the test own together, so the test can still
 * read it after giving the transport away or destroying it. The record's mutex guards each access
 * made here, and enqueue refuses envelopes once close has run.
 */
#pragma once
// A transport that keeps every envelope and reads its event back, so tests see exactly what
// would have left the process.

#include <memory>
#include <mutex>
#include <vector>

#include "sentry_client/transport.hpp"

namespace sentry_client::testing {

struct RecordedEnvelopes {
    std::mutex mutex;
    std::vector<Envelope> envelopes;
    bool closed = false;
    // Stays at -1 ms until close stores the time-out it was given.
    std::chrono::milliseconds close_timeout{-1};

    // The event payload (third line) of envelope `index`.
    Json event(std::size_t index) {
        // The mutex is not recursive, so callers must not hold it. A bad index makes at() throw.
        // Without a newline after the payload, third is npos and substr clamps the huge count to
        // the end of the body.
        std::lock_guard lock(mutex);
        const std::string& body = envelopes.at(index).body;
        const auto first = body.find('\n');
        const auto second = body.find('\n', first + 1);
        const auto third = body.find('\n', second + 1);
        return Json::parse(body.substr(second + 1, third - second - 1));
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return envelopes.size();
    }
};

class RecordingTransport final : public Transport {
public:
    explicit RecordingTransport(std::shared_ptr<RecordedEnvelopes> record)
        : record_(std::move(record)) {}
    bool enqueue(Envelope envelope) noexcept override {
        std::lock_guard lock(record_->mutex);
        if (record_->closed) {
            return false;
        }
        record_->envelopes.push_back(std::move(envelope));
        return true;
    }
    bool flush(std::chrono::milliseconds) noexcept override { return true; }
    bool close(std::chrono::milliseconds timeout) noexcept override {
        std::lock_guard lock(record_->mutex);
        record_->closed = true;
        record_->close_timeout = timeout;
        return true;
    }

private:
    std::shared_ptr<RecordedEnvelopes> record_;
};

} // namespace sentry_client::testing

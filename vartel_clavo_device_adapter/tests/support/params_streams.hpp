/*
 * Both fakes fill in a C stream struct whose ctx points back at the C++ object, so the captureless
 * callback can recover its state from the pointer that get() hands out. Each callback counts its
 * call first, then either gives the chosen answer without moving any bytes or moves at most one
 * chunk, which makes the caller loop over short reads and writes.
 */
#pragma once
// Host streams for state save and load: reads and writes in chunks of a chosen size, with an
// answer to give instead at a chosen call.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "clap_abi/stream.hpp"

namespace params_test {

class FakeInputStream {
public:
    explicit FakeInputStream(std::string bytes, std::uint64_t chunk = 1 << 20)
        : bytes_(std::move(bytes))
        , chunk_(chunk) {
        stream_.ctx = this;
        stream_.read = [](const clap::clap_istream* s, void* buffer,
                          std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<FakeInputStream*>(s->ctx);
            ++self->calls;
            // Only this one call fails and the read position stays put, so a caller that tries
            // again goes on from the same byte.
            if (self->fail_at_call && self->calls == *self->fail_at_call) {
                return self->failure_answer;
            }
            // With 10 bytes and a chunk of 4, large reads answer 4, 4, 2 and then 0, the end of
            // the stream.
            const std::uint64_t n =
                std::min<std::uint64_t>({size, self->chunk_, self->bytes_.size() - self->at_});
            std::memcpy(buffer, self->bytes_.data() + self->at_, n);
            self->at_ += n;
            return static_cast<std::int64_t>(n);
        };
    }
    // A copy's ctx would still point at the source object.
    FakeInputStream(const FakeInputStream&) = delete;
    const clap::clap_istream* get() const { return &stream_; }

    std::optional<int> fail_at_call; // this call (1-based) answers `failure_answer`
    std::int64_t failure_answer = -1;
    int calls = 0;

private:
    std::string bytes_;
    std::uint64_t chunk_;
    std::uint64_t at_ = 0;
    clap::clap_istream stream_{};
};

class FakeOutputStream {
public:
    explicit FakeOutputStream(std::uint64_t chunk = 1 << 20)
        : chunk_(chunk) {
        stream_.ctx = this;
        stream_.write = [](const clap::clap_ostream* s, const void* buffer,
                           std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<FakeOutputStream*>(s->ctx);
            ++self->calls;
            // The count goes up before this test, so with fail_at_call = 2 the first chunk is kept
            // in `bytes` and every later call fails.
            if (self->fail_at_call && self->calls >= *self->fail_at_call) {
                return self->failure_answer;
            }
            const std::uint64_t n = std::min(size, self->chunk_);
            self->bytes.append(static_cast<const char*>(buffer), n);
            return static_cast<std::int64_t>(n);
        };
    }
    FakeOutputStream(const FakeOutputStream&) = delete;
    const clap::clap_ostream* get() const { return &stream_; }

    std::string bytes;
    std::optional<int> fail_at_call; // from this call (1-based) on, answer `failure_answer`
    std::int64_t failure_answer = -1;
    int calls = 0;

private:
    std::uint64_t chunk_;
    clap::clap_ostream stream_{};
};

} // namespace params_test

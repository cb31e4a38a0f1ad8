// In-memory CLAP streams.
#include "test_host/memory_streams.hpp"

#include <algorithm>
#include <cstring>

namespace quorvane::test_host {

// Backs CLAP's stream tables with byte vectors, so that state can be saved and loaded without
// files. The static callbacks recover their object through ctx, so the object must not move while
// its table is in use. Both directions can cap the bytes moved per call, which obliges the plug-in
// to loop on the returned count.
MemoryOStream::MemoryOStream(std::size_t max_chunk) noexcept
    : max_chunk_(max_chunk) {
    stream_.ctx = this;
    stream_.write = &MemoryOStream::write;
}

std::int64_t MemoryOStream::write(const clap::clap_ostream* stream, const void* buffer,
                                  std::uint64_t size) noexcept {
    if (stream == nullptr || stream->ctx == nullptr || (buffer == nullptr && size > 0)) {
        return -1;
    }
    auto* self = static_cast<MemoryOStream*>(stream->ctx);
    // Counted before the failure check, so refused calls are included.
    ++self->write_calls_;
    if (self->failing_) {
        return -1;
    }
    std::uint64_t count = size;
    if (self->max_chunk_ > 0) {
        count = std::min<std::uint64_t>(count, self->max_chunk_);
    }
    try {
        const auto* first = static_cast<const std::byte*>(buffer);
        self->bytes_.insert(self->bytes_.end(), first, first + count);
    } catch (...) {
        // An allocation failure becomes the stream's error value, since no exception may leave
        // this noexcept callback.
        return -1;
    }
    return static_cast<std::int64_t>(count);
}

MemoryIStream::MemoryIStream(std::vector<std::byte> bytes, std::size_t max_chunk) noexcept
    : bytes_(std::move(bytes))
    , max_chunk_(max_chunk) {
    stream_.ctx = this;
    stream_.read = &MemoryIStream::read;
}

std::int64_t MemoryIStream::read(const clap::clap_istream* stream, void* buffer,
                                 std::uint64_t size) noexcept {
    if (stream == nullptr || stream->ctx == nullptr || (buffer == nullptr && size > 0)) {
        return -1;
    }
    auto* self = static_cast<MemoryIStream*>(stream->ctx);
    // position_ never passes the end, so the subtraction cannot wrap. Ten bytes with a cap of 4
    // are read as 4, 4, 2 and then 0, which marks the end.
    std::uint64_t count = std::min<std::uint64_t>(size, self->bytes_.size() - self->position_);
    if (self->max_chunk_ > 0) {
        count = std::min<std::uint64_t>(count, self->max_chunk_);
    }
    // A zero-size read may come with a null buffer, which must not reach memcpy.
    if (count > 0) {
        std::memcpy(buffer, self->bytes_.data() + self->position_, count);
    }
    self->position_ += count;
    return static_cast<std::int64_t>(count);
}

} // namespace quorvane::test_host

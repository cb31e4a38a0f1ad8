#pragma once
// In-memory CLAP streams for state save and load. Each can be told to move only a few bytes
// per call (hosts do this, and a plug-in must continue short reads and writes) or to fail.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "clap_abi/stream.hpp"

namespace quorvane::test_host {

// Collects what the plug-in writes.
class MemoryOStream {
public:
    // max_chunk: most bytes accepted per write call (0: no limit).
    explicit MemoryOStream(std::size_t max_chunk = 0) noexcept;
    MemoryOStream(const MemoryOStream&) = delete;
    MemoryOStream& operator=(const MemoryOStream&) = delete;

    const clap::clap_ostream* stream() const noexcept { return &stream_; }
    const std::vector<std::byte>& bytes() const noexcept { return bytes_; }
    // Every later write answers -1.
    void fail_writes() noexcept { failing_ = true; }
    std::size_t write_calls() const noexcept { return write_calls_; }

private:
    static std::int64_t write(const clap::clap_ostream* stream, const void* buffer,
                              std::uint64_t size) noexcept;

    clap::clap_ostream stream_{};
    std::vector<std::byte> bytes_;
    std::size_t max_chunk_ = 0;
    std::size_t write_calls_ = 0;
    bool failing_ = false;
};

// Hands the plug-in a fixed byte sequence.
class MemoryIStream {
public:
    explicit MemoryIStream(std::vector<std::byte> bytes, std::size_t max_chunk = 0) noexcept;
    MemoryIStream(const MemoryIStream&) = delete;
    MemoryIStream& operator=(const MemoryIStream&) = delete;

    const clap::clap_istream* stream() const noexcept { return &stream_; }
    std::size_t position() const noexcept { return position_; }

private:
    static std::int64_t read(const clap::clap_istream* stream, void* buffer,
                             std::uint64_t size) noexcept;

    clap::clap_istream stream_{};
    std::vector<std::byte> bytes_;
    std::size_t position_ = 0;
    std::size_t max_chunk_ = 0;
};

} // namespace quorvane::test_host

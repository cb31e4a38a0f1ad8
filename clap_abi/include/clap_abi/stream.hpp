#pragma once
// Byte streams the host gives to state save and load.

#include <cstdint>

#include "clap_abi/version.hpp"

namespace clap {

struct clap_istream {
    void* ctx; // reserved for the host
    // Reads up to size bytes; answers the count read, 0 at the end, negative on error.
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};
static_assert(sizeof(clap_istream) == 16 && alignof(clap_istream) == 8);
static_assert(offsetof(clap_istream, ctx) == 0);
static_assert(offsetof(clap_istream, read) == 8);

struct clap_ostream {
    void* ctx; // reserved for the host
    // Writes up to size bytes; answers the count written (possibly fewer), negative on error.
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};
static_assert(sizeof(clap_ostream) == 16 && alignof(clap_ostream) == 8);
static_assert(offsetof(clap_ostream, ctx) == 0);
static_assert(offsetof(clap_ostream, write) == 8);

} // namespace clap

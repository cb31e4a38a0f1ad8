#pragma once
// Basic ABI vocabulary: the version triple every table starts with, ids and fixed text sizes.
//
// This layer declares the CLAP 1.2.2 C ABI for our own use (no CLAP headers are available to
// the build). Every struct is plain data with the C layout; each is pinned by static_asserts
// right after its declaration, and tests/abi_tables_test.cpp checks every measured row of the
// ABI tables against these declarations.

#include <cstddef>
#include <cstdint>

namespace clap {

struct clap_version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
static_assert(sizeof(clap_version) == 12 && alignof(clap_version) == 4);
static_assert(offsetof(clap_version, major) == 0);
static_assert(offsetof(clap_version, minor) == 4);
static_assert(offsetof(clap_version, revision) == 8);

inline constexpr std::uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr std::uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr std::uint32_t CLAP_VERSION_REVISION = 2;
inline constexpr clap_version CLAP_VERSION{CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR,
                                           CLAP_VERSION_REVISION};

// A host or plug-in of major version 1 speaks this ABI; 0.x were pre-release drafts.
constexpr bool clap_version_is_compatible(clap_version version) noexcept {
    return version.major >= 1;
}

using clap_id = std::uint32_t;
inline constexpr clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;

// Fixed sizes of the name and path text fields, including the terminating NUL.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

} // namespace clap

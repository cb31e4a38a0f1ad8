#pragma once
// UTF-8 as the Unicode standard defines it: a well-formed sequence is one of the forms the
// standard's table of well-formed byte sequences allows, so overlong forms, encoded surrogates
// (U+D800..U+DFFF) and values above U+10FFFF are all malformed. Every library checks, decodes
// and repairs text through these functions, so they all agree on what is valid.
//
// No function here allocates except `append` and `make_valid`; none takes a lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vartel::utf8 {

// Decodes the code point that starts at `pos` (which must be < text.size()) and advances
// `pos` past it. For a malformed sequence (a stray continuation byte, a lead byte that starts
// nothing, an overlong form, a surrogate, a value above U+10FFFF, or a sequence cut short by
// another byte or by the end of the text) answers none and advances `pos` by one byte only.
std::optional<char32_t> decode(std::string_view text, std::size_t& pos) noexcept;

// Appends the UTF-8 form of `code_point`, which must be a Unicode scalar value (at most
// U+10FFFF and no surrogate), as `decode` answers them.
void append(std::string& out, char32_t code_point);

// Where a text first stops being UTF-8.
struct Utf8Fault {
    // The byte offset where the malformed sequence starts.
    std::size_t index;
    // The bytes of it that could still begin a well-formed sequence: the lead byte and the
    // continuation bytes that were acceptable where they stand (the "maximal subpart"; at
    // least 1, at most 3).
    std::size_t length;
    // True when the text ends inside a sequence that was well formed so far (more bytes
    // would have completed it); false when a byte breaks it.
    bool incomplete;
};

// The first malformed sequence of `text`, or none when the whole text is UTF-8.
std::optional<Utf8Fault> first_fault(std::string_view text) noexcept;

bool is_valid(std::string_view text) noexcept;

// How `make_valid` replaces a malformed sequence with U+FFFD.
enum class Replacement : std::uint8_t {
    // One U+FFFD for every byte that does not start a well-formed sequence.
    per_byte,
    // One U+FFFD for each maximal subpart (see `Utf8Fault::length`); the byte that broke a
    // sequence starts afresh. This is the practice the Unicode standard recommends.
    per_maximal_subpart,
};

// `text` with every malformed sequence replaced by U+FFFD as `replacement` says; valid text
// comes back unchanged, zero bytes included.
std::string make_valid(std::string_view text, Replacement replacement);

} // namespace vartel::utf8

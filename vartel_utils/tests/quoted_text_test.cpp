// The three quoting forms side by side: where they agree and where each escapes its own way.
#include "vartel_utils/quoted_text.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(QuotedText, EachFormEscapesControlCharactersItsOwnWay) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        const char* json;
        const char* debug;
        const char* debug_braced;
    } rows[] = {
        {"plain", R"("plain")", R"("plain")", R"("plain")"},
        {"q\"b\\/", R"("q\"b\\/")", R"("q\"b\\/")", R"("q\"b\\/")"},
        {"\n\r\t", R"("\n\r\t")", R"("\n\r\t")", R"("\n\r\t")"},
        {"\b\f", R"("\b\f")", R"("\u{8}\u{c}")", R"("\u{8}\u{c}")"},
        {"\x01\x1f", R"("\u0001\u001f")", R"("\u{1}\u{1f}")", R"("\u{1}\u{1f}")"},
        {"a\0b"s, R"("a\u0000b")", R"("a\0b")", R"("a\u{0}b")"},
        {"\x7f", "\"\x7f\"", R"("\u{7f}")", R"("\u{7f}")"},
        {"\xC3\xA9\xF0\x9F\x8E\xB5", "\"\xC3\xA9\xF0\x9F\x8E\xB5\"", "\"\xC3\xA9\xF0\x9F\x8E\xB5\"",
         "\"\xC3\xA9\xF0\x9F\x8E\xB5\""},
        {"", R"("")", R"("")", R"("")"},
    };
    // Each text goes through all three forms, so a row fails on its own form and prints the
    // expected text.
    for (const auto& row : rows) {
        EXPECT_EQ(quoted(row.text, QuoteForm::json), row.json) << row.json;
        EXPECT_EQ(quoted(row.text, QuoteForm::debug), row.debug) << row.debug;
        EXPECT_EQ(quoted(row.text, QuoteForm::debug_braced), row.debug_braced) << row.debug_braced;
    }
}

TEST(QuotedText, AppendsAfterWhatIsThere) {
    // The existing text must survive: the quotes belong to the appended part and do not wrap the
    // key.
    std::string out = "key=";
    append_quoted(out, "v", QuoteForm::json);
    EXPECT_EQ(out, "key=\"v\"");
}

} // namespace
} // namespace quorvane

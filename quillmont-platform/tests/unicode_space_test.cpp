#include "quillmont-platform/unicode_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmont {
namespace {

// Every character of the White_Space property trims at either end; its neighbours in the
// code charts, ill-formed bytes and overlong forms do not.
TEST(UnicodeSpace, TrimsTheWhiteSpaceProperty) {
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                               0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                               0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (const char32_t c : spaces) {
        std::string s;
        append_utf8(s, c);
        const std::string text = s + "a" + s + "b" + s;
        EXPECT_EQ(trim_unicode_space(text), text.substr(s.size(), text.size() - 2 * s.size()))
            << std::hex << static_cast<unsigned>(c);
    }
    for (const char32_t c : {char32_t{0x08}, char32_t{0x0E}, char32_t{0x180E}, char32_t{0x200B},
                             char32_t{0x2060}, char32_t{0xFEFF}}) {
        std::string s;
        append_utf8(s, c);
        EXPECT_EQ(trim_unicode_space(s), s) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(UnicodeSpace, IllFormedBytesAreNoSpace) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t ", ""},
        {"\xc0\xa0x", "\xc0\xa0x"},            // an overlong blank
        {"\x85 x \xa0", "\x85 x \xa0"},        // NEL and NBSP as lone Latin-1 bytes
        {"x\xe2\x80", "x\xe2\x80"},            // a cut-off sequence at the end
        {"\xe2\x80\x80\x80", "\x80"},          // U+2000, then a stray continuation byte
        {"x\xe3\xe3\x80\x80", "x\xe3"},        // a stray lead byte, then U+3000
        {"\xed\xa0\x80 x", "\xed\xa0\x80 x"},  // an encoded surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(leading_space_size("\xe3\x80\x80x"), 3u);
    EXPECT_EQ(trailing_space_size("x\xc2\x85"), 2u);
    EXPECT_EQ(trailing_space_size("x"), 0u);
}

}  // namespace
}  // namespace quillmont

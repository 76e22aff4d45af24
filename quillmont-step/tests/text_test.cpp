/*
 * Covers the string decoder and the hex-group reader beneath it, using tables of raw input and
 * expected UTF-8. Much of the input is malformed or cut short, because there the rule is to keep
 * the text as written or substitute U+FFFD rather than fail.
 */
#include "quillmont-step/text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillmont::step;

TEST(DecodeStepString, Directives) {
    // For example, \S\A gives 0x80 + 0x41 = 0xC1, and a high surrogate followed by 0041 gives
    // U+FFFD and then A, so the unit after a broken pair is not lost.
    const struct {
        std::string_view raw, decoded;
    } cases[] = {
        {"plain", "plain"},
        {"\\X\\E9 and \\x\\e9", "\u00e9 and \u00e9"},
        {"\\S\\A", "\u00c1"},
        {"\\s\\a", "\u00e1"},
        {"\\X2\\00E9\\X0\\", "\u00e9"},
        {"\\X2\\D83DDE00\\X0\\", "\U0001F600"},
        {"\\X2\\D83D\\X0\\", "\uFFFD"},
        {"\\X2\\DE00D83D\\X0\\", "\uFFFD\uFFFD"},
        {"\\X2\\D83D0041\\X0\\", "\uFFFDA"},
        {"\\X4\\0001F600\\X0\\", "\U0001F600"},
        {"\\X4\\00110000\\X0\\", "\uFFFD"},
        {"\\X4\\0000D800\\X0\\", "\uFFFD"},
        {"\\X2\\00E9", "\u00e9"},                     // terminator optional at the end
        {"\\X2\\00E900E8x", "\u00e9\u00e8x"},        // groups run on while whole
        {"\\X2\\00E900Ex", "\u00e900Ex"},             // an incomplete group ends the run
        {"\\X2\\00e9\\x0\\!", "\u00e9!"},             // lower-case hex and terminator
        {"\\X2\\\\X0\\", ""},
        {"\\X\\G1", "\\X\\G1"},
        {"\\X\\4", "\\X\\4"},
        {"\\PA\\x", "\\PA\\x"},
        {"end\\", "end\\"},
        {"a\\\\b", "a\\\\b"},                         // a doubled backslash stays doubled
        {"\\S\\\xC3\xA9", "\\S\\\xC3\xA9"},           // \S\ before a non-ASCII character stays as written
        {"\\S\\", "\\S\\"},
        {"\\X\\27", "'"},
        {"\xE2\x82\xAC\\X\\41", "\xE2\x82\xAC" "A"},  // multi-byte characters are copied whole
    };
    for (const auto& c : cases) EXPECT_EQ(decode_step_string(c.raw), c.decoded) << c.raw;
}

TEST(DecodeStepString, OutputNeverLongerThanInput) {
    // The last input comes closest to the limit: 16 bytes with three lone surrogates become three
    // replacement characters of 3 bytes, 9 in total.
    for (std::string_view raw : {"\\X2\\D83D\\X0\\", "\\X4\\00110000", "\\S\\A", "\\X\\FF", "\\X2\\DE00DE00DE00"}) {
        EXPECT_LE(decode_step_string(raw).size(), raw.size()) << raw;
    }
}

TEST(ReadHexUnits, StopsAtTerminatorOrFirstPartialGroup) {
    HexUnits units = read_hex_units("00410042\\X0\\rest", 0, 4);
    EXPECT_EQ(units.units, (std::vector<std::uint32_t>{0x41, 0x42}));
    // Eight digits plus the four-byte terminator; the trailing text is not touched.
    EXPECT_EQ(units.end, 12u);
    units = read_hex_units("0041004", 0, 4);
    EXPECT_EQ(units.units, (std::vector<std::uint32_t>{0x41}));
    // The three leftover digits are no whole group, so the position stays in front of them.
    EXPECT_EQ(units.end, 4u);
    units = read_hex_units("0001F600", 0, 8);
    EXPECT_EQ(units.units, (std::vector<std::uint32_t>{0x1F600}));
    EXPECT_EQ(units.end, 8u);
    units = read_hex_units("\\x0\\", 0, 8);
    EXPECT_TRUE(units.units.empty());
    // A terminator right at the start is still consumed, although no number was read.
    EXPECT_EQ(units.end, 4u);
}

}  // namespace

/*
 * Checks how the raw bytes of an exchange file become UTF-8 text. A byte order mark settles the
 * encoding; otherwise valid UTF-8 is used in place, and other bytes are decoded with a guessed
 * code page and a warning. The later tests take the stages one by one: the guess, the mapping of
 * labels to encodings, the conversion itself and the second decoding of text first read as
 * Latin-1. Two sample texts, one Cyrillic and one Japanese, are shared by the detection and
 * round-trip tests.
 */
#include "quillmont-step/decode.hpp"

#include <gtest/gtest.h>

#include "quillmont-step/model.hpp"
#include "quillmont-step/parser.hpp"
#include "quillmont/utf8.hpp"

namespace {

using namespace quillmont::step;
using quillmont::is_valid_utf8;
using quillmont::utf8_census;
using quillmont::Utf8Census;

// Russian product names in windows-1251, and Japanese ones in Shift_JIS.
constexpr std::string_view kCp1251 =
    "ISO-10303-21;\nHEADER;\nFILE_NAME('\xd1\xe1\xee\xf0\xea\xe0" "1','2021-01-01',('\xc8\xe2\xe0\xed\xee\xe2 "
    "\xcf\xb8\xf2\xf0'),('\xc7\xe0\xe2\xee\xe4'),'','','');\nENDSEC;\nDATA;\n#1=PRODUCT('\xd1\xe1\xee\xf0\xea\xe0"
    "1','\xd1\xe1\xee\xf0\xea\xe0" "1 \xea\xee\xf0\xef\xf3\xf1 \xf1 \xea\xf0\xfb\xf8\xea\xee\xe9','\xc4\xe5\xf2\xe0"
    "\xeb\xfc \xe4\xeb\xff \xef\xf0\xee\xe2\xe5\xf0\xea\xe8 \xea\xee\xe4\xe8\xf0\xee\xe2\xea\xe8',(#2));\nENDSEC;\n";
// The second byte of a Shift_JIS character can be an ASCII character, such as the '[' in \x81[.
// The literals are split where that character is a hex digit: in "\x83e" the escape would swallow
// the e.
constexpr std::string_view kShiftJis =
    "#1=PRODUCT('\x95\x94\x95i','\x91g\x97\xa7\x90}\x96\xca\x82\xcc\x96\xbc\x91O','\x93\xfa\x96{\x8c\xea\x82\xcc"
    "\x83" "e\x83L\x83X\x83g\x82\xc5\x82\xb7',(#2));\n#3=PRODUCT('\x83{\x83\x8b\x83g','\x83i\x83" "b\x83g','\x83\x8f"
    "\x83" "b\x83V\x83\x83\x81[',());\n";

TEST(DecodeExchangeText, ByteOrderMarks) {
    // Texts that contain zero bytes are given with their length, since a string_view built from
    // the plain literal would stop at the first zero. In the emoji case D83D DE00 joins to
    // U+1F600, while the second D83D is followed by 'A' instead of a low surrogate and becomes
    // U+FFFD, with the 'A' kept.
    const struct {
        std::string_view bytes, text;
    } cases[] = {
        {"", ""},
        {"\xFE\xFF", ""},
        {"\xFF\xFE", ""},
        {std::string_view("\xFF\xFEI\0S\0O\0", 8), "ISO"},
        {std::string_view("\xFE\xFF\0I\0S\0O", 8), "ISO"},
        {std::string_view("\xFE\xFF\0I\0", 5), "I"},                                  // odd last byte ignored
        {std::string_view("\xFE\xFF\xD8\x3D\xDE\x00\xD8\x3D\0A", 10), "\U0001F600\uFFFDA"},  // pair, lone high
        {std::string_view("\xFF\xFE\x00\xDC", 4), "\uFFFD"},                           // lone low surrogate
        {"\xEF\xBB\xBFISO", "ISO"},
    };
    for (const auto& c : cases) {
        const DecodedText d = decode_exchange_text(c.bytes);
        EXPECT_EQ(d.text(), c.text);
        // The mark states the encoding, so nothing was guessed. The warning stays unset even where
        // a surrogate was replaced.
        EXPECT_FALSE(d.warning);
    }
}

TEST(DecodeTextBytes, ValidUtf8IsBorrowedInPlace) {
    const std::string bytes = "\xEF\xBB\xBF#1=A('\xD0\xA1\xD0\xB1\xD0\xBE\xD1\x80\xD0\xBA\xD0\xB0');";
    const DecodedText d = decode_text_bytes(bytes);
    EXPECT_TRUE(d.is_borrowed());
    // The text points into the caller's buffer just past the three-byte mark, so bytes must
    // outlive the result.
    EXPECT_EQ(d.text().data(), bytes.data() + 3);
    EXPECT_EQ(d.text().size(), bytes.size() - 3);
    EXPECT_FALSE(d.warning);
    EXPECT_TRUE(decode_text_bytes("").is_borrowed());
}

TEST(DecodeTextBytes, AlmostMarksAreNotMarks) {
    // Each of these is the start of a mark cut short. None is valid UTF-8, so they take the path
    // of guessed encodings and give converted text with a warning.
    for (std::string_view bytes : {std::string_view("\xFE"), std::string_view("\xFF"), std::string_view("\xEF\xBB")}) {
        const DecodedText d = decode_exchange_text(bytes);
        EXPECT_FALSE(d.is_borrowed());
        ASSERT_TRUE(d.warning) << bytes.size();
        EXPECT_TRUE(is_valid_utf8(d.text()));
    }
}

TEST(DecodeTextBytes, StrayBytesInUtf8StayUtf8) {
    // Mostly UTF-8 (Cyrillic) with one stray Latin-1 byte: only that byte is replaced.
    const std::string bytes = "#1=A('\xD0\xA1\xD0\xB1\xD0\xBE\xD1\x80\xD0\xBA\xD0\xB0 caf\xE9');";
    // Six well-formed two-byte letters outweigh the one bad byte \xE9, so the text is not handed
    // to a legacy code page, which would garble the Cyrillic.
    const DecodedText d = decode_text_bytes(bytes);
    EXPECT_EQ(d.text(), "#1=A('\xD0\xA1\xD0\xB1\xD0\xBE\xD1\x80\xD0\xBA\xD0\xB0 caf\xEF\xBF\xBD');");
    // The warning is set although the encoding named is UTF-8, because a byte was replaced.
    EXPECT_EQ(d.warning, "the file's text is not UTF-8; names and other text were decoded as UTF-8");
}

TEST(DecodeTextBytes, LegacyCodePagesAreDetected) {
    // The sample ends after its last ENDSEC and refers to a #2 that it does not define; the parser
    // accepts both.
    auto arena = parse_step_bytes(kCp1251);
    ASSERT_TRUE(arena) << to_string(arena.error());
    EXPECT_EQ(arena->decode_warning, "the file's text is not UTF-8; names and other text were decoded as windows-1251");
    const auto product = instance_values(*arena_resolve_id(*arena, 1));
    EXPECT_EQ(value_text(*arena, product[0]), "\u0421\u0431\u043e\u0440\u043a\u0430" "1");  // Сборка1

    // This sample has data lines but no header, so it is decoded directly instead of being parsed.
    const DecodedText jp = decode_text_bytes(kShiftJis);
    EXPECT_EQ(jp.warning, "the file's text is not UTF-8; names and other text were decoded as Shift_JIS");
    EXPECT_NE(jp.text().find("\u90e8\u54c1"), std::string_view::npos);          // 部品
    EXPECT_NE(jp.text().find("\u30ef\u30c3\u30b7\u30e3\u30fc"), std::string_view::npos);  // ワッシャー
}

TEST(GuessLegacyEncoding, FeedsOnlyNonAsciiLines) {
    // ASCII lines around the Cyrillic ones change nothing.
    std::string padded(kCp1251);
    // 200 lines of plain ASCII outnumber the Cyrillic ones by far, and the guess must not drift
    // because of them.
    for (int i = 0; i < 200; ++i) padded += "#100=CARTESIAN_POINT('',(0.,0.,0.));\n";
    EXPECT_EQ(guess_legacy_encoding(padded).name(), "windows-1251");
    TextDetector detector = text_detector_new();
    text_detector_feed(detector, "\x93\xfa\x96{\x8c\xea\x82\xcc\x83" "e\x83L\x83X\x83g\x82\xc5\x82\xb7");
    text_detector_feed(detector, "\x83{\x83\x8b\x83g\x81" "A\x83i\x83" "b\x83g\x81" "A\x83\x8f\x83" "b\x83V\x83\x83\x81[");
    // Finishing takes the detector by move, so it comes after the last piece has been fed. The
    // pieces are judged together, not one by one.
    EXPECT_EQ(text_detector_finish(std::move(detector)).name(), "Shift_JIS");
}

TEST(Encoding, LabelsMapToStandardNames) {
    // ISO-8859-1 and ASCII map to windows-1252, which adds printable characters in the range 0x80
    // to 0x9F. An empty or unknown label gives windows-1252 too, so the caller gets an encoding
    // and not an error.
    const struct {
        std::string_view label, name;
    } cases[] = {
        {"WINDOWS-1251", "windows-1251"}, {"ISO-8859-1", "windows-1252"}, {"ASCII", "windows-1252"},
        {"", "windows-1252"},             {"no-such-thing", "windows-1252"}, {"SHIFT_JIS", "Shift_JIS"},
        {"EUC-KR", "EUC-KR"},             {"UHC", "EUC-KR"},               {"GB18030", "gb18030"},
        {"BIG5", "Big5"},                 {"ISO-8859-9", "windows-1254"},  {"TIS-620", "windows-874"},
        {"MAC-CYRILLIC", "x-mac-cyrillic"}, {"KOI8-R", "KOI8-R"},          {"IBM866", "IBM866"},
        {"ISO-8859-7", "ISO-8859-7"},     {"UTF-8", "UTF-8"},              {"EUC-TW", "EUC-TW"},
    };
    for (const auto& c : cases) EXPECT_EQ(Encoding::for_label(c.label).name(), c.name) << c.label;
}

TEST(Encoding, EveryNamedEncodingDecodes) {
    for (std::string_view name :
         {"UTF-8", "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
          "windows-1256", "windows-1257", "windows-1258", "windows-874", "IBM866", "ISO-8859-2", "ISO-8859-3",
          "ISO-8859-4", "ISO-8859-5", "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-10", "ISO-8859-13",
          "ISO-8859-14", "ISO-8859-15", "ISO-8859-16", "KOI8-R", "KOI8-U", "macintosh", "x-mac-cyrillic", "GBK",
          "gb18030", "Big5", "EUC-JP", "ISO-2022-JP", "Shift_JIS", "EUC-KR", "UTF-16BE", "UTF-16LE", "EUC-TW",
          "ISO-2022-CN", "ISO-2022-KR", "IBM852", "IBM855", "MAC-CENTRALEUROPE", "VISCII", "UTF-32"}) {
        const Encoding e = Encoding::for_label(name);
        // A name missing from the label table would come back as windows-1252 and be caught here.
        ASSERT_EQ(e.name(), name);
        // These bytes are malformed in several of the encodings, and five bytes are no whole
        // number of UTF-16 or UTF-32 units. Only the validity of the output is checked, not its
        // characters.
        const std::string text = decode_with_encoding(e, std::string_view("AB\x80\xE9\xFF", 5));
        EXPECT_TRUE(is_valid_utf8(text)) << name;
    }
}

// Long text of a single-byte code page goes through a table of single bytes: it must read as
// one iconv stream does, every byte value in many neighbourhoods (undefined bytes included).
TEST(DecodeWithEncoding, LongTextReadsAsOneIconvStream) {
    std::string text;
    std::uint32_t x = 12345;
    for (int i = 0; i < 3 * 4096; ++i) {
        // A fixed seed gives the same text on each run. Bits 16 to 23 are used because the low
        // bits of such a generator repeat after short periods. The first 256 bytes are instead
        // every byte value once, in order.
        x = x * 1103515245u + 12345u;
        text.push_back(static_cast<char>(i < 256 ? i : (x >> 16) & 0xFF));
    }
    for (std::string_view name :
         {"windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
          "windows-1256", "windows-1257", "windows-1258", "windows-874", "IBM866", "ISO-8859-2", "ISO-8859-3",
          "ISO-8859-4", "ISO-8859-5", "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-10", "ISO-8859-13",
          "ISO-8859-14", "ISO-8859-15", "ISO-8859-16", "KOI8-R", "KOI8-U", "macintosh", "x-mac-cyrillic",
          "IBM852", "IBM855", "MAC-CENTRALEUROPE", "VISCII"}) {
        const Encoding e = Encoding::for_label(name);
        // windows-1255 and windows-1258 contain combining marks, which a converter may join to the
        // letter before them. Comparing whole texts catches a difference that single bytes would
        // not show.
        EXPECT_EQ(decode_with_encoding(e, text), decode_detail::iconv_decode(e, text)) << name;
    }
}

TEST(DecodeWithEncoding, MalformedSequencesBecomeReplacementCharacters) {
    // In windows-1252 the byte 0x80 is the euro sign, while 0x81 is not assigned and becomes
    // U+FFFD.
    EXPECT_EQ(decode_with_encoding(Encoding::windows_1252(), "a\x80" "b\x81"), "a\u20acb\uFFFD");
    // The last \x82 begins a two-byte character that never ends, which gives a single replacement.
    EXPECT_EQ(decode_with_encoding(Encoding::for_label("Shift_JIS"), "\x82\xa0x\x82"), "\u3042x\uFFFD");
    // The escape sequences switch to the Japanese set and back to ASCII and leave nothing in the
    // output.
    EXPECT_EQ(decode_with_encoding(Encoding::for_label("ISO-2022-JP"), "\x1b$B$\"\x1b(Bz"), "\u3042z");
    // After F0 the next byte must be at least 90, so F0, 80 and 80 are replaced one by one. E2 82
    // is a correct beginning that was cut off, and counts as one.
    EXPECT_EQ(decode_with_encoding(Encoding::utf8(), "a\xF0\x80\x80z\xE2\x82"), "a\uFFFD\uFFFD\uFFFDz\uFFFD");
    EXPECT_EQ(decode_with_encoding(Encoding::utf8(), ""), "");
    // Growth beyond the first output estimate.
    const std::string many(100'000, '\x81');
    // Each undefined byte grows to the three bytes of U+FFFD, so 100,000 bytes become 300,000.
    EXPECT_EQ(decode_with_encoding(Encoding::windows_1252(), many).size(), 300'000u);
}

TEST(Latin1RoundTrip, ReDecodingMatchesDirectDecoding) {
    EXPECT_EQ(latin1_to_utf8("\x41\xE9"), "\x41\xC3\xA9");
    EXPECT_EQ(latin1_to_utf8(""), "");
    const Encoding cp1252 = Encoding::windows_1252();
    // C2 80 is U+0080, which goes back to the byte 0x80 and is then read as windows-1252, giving
    // the euro sign.
    EXPECT_EQ(redecode_latin1_text(cp1252, "\xC2\x80"), "\u20ac");
    EXPECT_EQ(redecode_latin1_text(cp1252, "plain"), "plain");
    // A code point above U+00FF cannot have come from a Latin-1 byte. The whole text is then
    // returned as it was, including the U+0080 that could have been converted.
    EXPECT_EQ(redecode_latin1_text(cp1252, "\xC2\x80\xC4\x80"), "\xC2\x80\xC4\x80");  // U+0100: unchanged
    const Encoding cp1251 = Encoding::for_label("windows-1251");
    // Latin-1 gives every byte a code point of its own, so no information is lost on the way and
    // the real encoding can still be applied later.
    EXPECT_EQ(redecode_latin1_text(cp1251, latin1_to_utf8(kCp1251)), decode_with_encoding(cp1251, kCp1251));
    const Encoding sjis = Encoding::for_label("Shift_JIS");
    EXPECT_EQ(redecode_latin1_text(sjis, latin1_to_utf8(kShiftJis)), decode_with_encoding(sjis, kShiftJis));
}

TEST(Utf8, WellFormedSequences) {
    // The long valid case strings together the ends of the allowed ranges: U+0080, U+07FF, U+0800,
    // U+D7FF, U+E000, U+10000 and U+10FFFF. In the cut-off case the bad bytes follow eight ASCII
    // ones, so a check that skips ASCII in blocks of eight must still look at the tail.
    const struct {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"ascii only, longer than eight bytes", true},
        {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},          // overlong
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"abcdefgh\xE2\x82", false},  // cut off
        {"\x80", false},
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes.size();
    // D0 A1 and D0 B1 are the two multibyte characters, and the x counts as neither kind. E9 is
    // not followed by a continuation byte and is one error; F0 90 80 is cut off and is one more,
    // not three.
    const Utf8Census census = utf8_census("\xD0\xA1\xD0\xB1x\xE9\xF0\x90\x80");
    EXPECT_EQ(census.multibyte, 2u);
    EXPECT_EQ(census.ill_formed, 2u);
}

}  // namespace

/*
 * Checks that terminal bytes become the right key and mouse events, and that the UTF-8 helpers
 * treat malformed bytes in a fixed way. decode_input leaves the bytes of an unfinished sequence in
 * the pending string and takes them up again on the next call. The table test therefore starts
 * each case with an empty string through decode_all, while the tests of split and endless input
 * carry one string from read to read.
 */
#include "quillmont-terminal/input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_events.hpp"
#include "quillmont-terminal/utf8.hpp"

namespace quillmont::viewer {
namespace {

using testing::key;
using testing::mouse;

std::vector<InputEvent> decode_all(std::string bytes, std::string* rest = nullptr) {
    std::string pending;
    auto events = decode_input(pending, bytes);
    if (rest != nullptr) *rest = pending;
    return events;
}

// A case that names no pending bytes also asserts that nothing is left over.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<InputEvent> events;
    std::string pending = {};
};

// In a mouse report the first number holds the button plus flags: 4 for shift, 32 for motion, 64
// for the wheel. So 34 is 32 + 2, a drag with button 2, while 64 and 65 give wheel events with
// button 1 and 0. A final M is a press, m a release. An escape at the end of the input waits,
// since the next byte may open a sequence; before a byte that opens none, it is a key of its own.
TEST(InputDecoding, DecodesKeysArrowsAndMouseReports) {
    const std::vector<DecodeCase> cases = {
        {"csi arrow", "\x1b[A", {key(KEY_UP)}},
        {"ss3 arrow", "\x1bOB", {key(KEY_DOWN)}},
        {"arrow with modifier", "\x1b[1;5C", {key(KEY_RIGHT)}},
        {"left", "\x1b[D", {key(KEY_LEFT)}},
        {"press", "\x1b[<0;10;5M", {mouse(InputKind::Press, 0, 0, 10, 5)}},
        {"drag", "\x1b[<32;11;5M", {mouse(InputKind::Drag, 0, 0, 11, 5)}},
        {"right drag", "\x1b[<34;11;6M", {mouse(InputKind::Drag, 2, 0, 11, 6)}},
        {"release", "\x1b[<0;11;5m", {mouse(InputKind::Release, 0, 0, 11, 5)}},
        {"wheel up", "\x1b[<64;10;5M", {mouse(InputKind::Wheel, 1, 0, 10, 5)}},
        {"wheel down", "\x1b[<65;10;5M", {mouse(InputKind::Wheel, 0, 0, 10, 5)}},
        {"shift press", "\x1b[<4;10;5M", {mouse(InputKind::Press, 0, kModifierShift, 10, 5)}},
        {"two numbers", "\x1b[<2;3M", {}},
        {"other final", "\x1b[2~", {}},
        {"sgr arrow", "\x1b[<A", {key(KEY_UP)}},
        {"escape then key", "\x1bx", {key(KEY_ESCAPE), key('x')}},
        {"escape escape", "\x1b\x1b[B", {key(KEY_ESCAPE), key(KEY_DOWN)}},
        {"escape with other c", "\x1bQ", {key(KEY_ESCAPE), key('Q')}},
        {"osc ending with bel", "\x1b]11;rgb:0000/0000/0000\x07q", {key('q')}},
        {"late kitty answer", "\x1b_Gi=31;OK\x1b\\", {}},
        {"dcs cut by escape", "\x1bPxyz\x1b[A", {key(KEY_UP)}},
        {"ctrl-c", "\x03", {key(3)}},
        {"two-byte char", "\xc3\xa9", {key(0xE9)}},
        {"four-byte char", "\xf0\x9f\x98\x80", {key(0x1F600)}},
        {"stray continuation", "\x80z", {key('z')}},
        {"lone escape stays pending", "a\x1b", {key('a')}, "\x1b"},
        {"incomplete csi stays pending", "\x1b[<0;1", {}, "\x1b[<0;1"},
        {"incomplete string stays pending", "\x1b]11;rgb", {}, "\x1b]11;rgb"},
        {"string ending in escape waits", "\x1bPab\x1b", {}, "\x1bPab\x1b"},
        {"short introducer waits", "\x1b[", {}, "\x1b["},
    };
    for (const DecodeCase& c : cases) {
        std::string rest;
        EXPECT_EQ(decode_all(c.bytes, &rest), c.events) << c.name;
        EXPECT_EQ(rest, c.pending) << c.name;
    }
}

// The input is 12 bytes, 10 of report and 2 of one character, so the cuts run from 1 to 11. Cut 1
// leaves a bare escape, which must wait instead of becoming a key; cut 11 falls inside the
// character.
TEST(InputDecoding, SequencesSplitOverReadsDecodeOnce) {
    const std::string report = "\x1b[<0;10;5M\xc3\xa9";
    for (std::size_t cut = 1; cut < report.size(); ++cut) {
        std::string pending;
        auto first = decode_input(pending, report.substr(0, cut));
        auto second = decode_input(pending, report.substr(cut));
        first.insert(first.end(), second.begin(), second.end());
        ASSERT_EQ(first.size(), 2u) << "cut at " << cut;
        EXPECT_EQ(first[0], mouse(InputKind::Press, 0, 0, 10, 5));
        EXPECT_EQ(first[1], key(0xE9));
        EXPECT_TRUE(pending.empty());
    }
}

// A terminal string that never ends must not grow the pending bytes without bound, and what
// follows its end must still decode as it would have.
TEST(InputDecoding, PendingBytesStayBoundedAndKeepTheirMeaning) {
    std::string pending;
    EXPECT_TRUE(decode_input(pending, "\x1bP").empty());
    for (int i = 0; i < 1000; ++i) {
        // Outside a string each q would be a key event, so an empty result shows that the decoder
        // still knows it is inside one.
        EXPECT_TRUE(decode_input(pending, std::string(1000, 'q')).empty());
        ASSERT_LE(pending.size(), kMaxPendingInput);
    }
    // The terminator split over two reads, then a real key.
    EXPECT_TRUE(decode_input(pending, std::string(5000, 'x') + "\x1b").empty());
    // The backslash ends the string only together with the escape from the read before. Had
    // trimming lost that escape, the k would be swallowed as string content.
    EXPECT_EQ(decode_input(pending, "\\k"), std::vector<InputEvent>{key('k')});
    EXPECT_TRUE(pending.empty());

    // A control sequence without a final byte: its parameters are dropped, its final decides.
    EXPECT_TRUE(decode_input(pending, "\x1b[<" + std::string(10000, '1')).empty());
    ASSERT_LE(pending.size(), kMaxPendingInput);
    // The M ends the sequence, but without its parameters it is no longer a mouse report, so no
    // event comes out.
    EXPECT_TRUE(decode_input(pending, ";5;5M").empty());
    EXPECT_TRUE(decode_input(pending, "\x1b[" + std::string(10000, ';')).empty());
    // An arrow is recognised by its final byte alone, so it survives the loss of its parameters.
    EXPECT_EQ(decode_input(pending, "A"), std::vector<InputEvent>{key(KEY_UP)});
    EXPECT_TRUE(pending.empty());
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidPrefix) {
    EXPECT_EQ(utf8_lossy("ok \xc3\xa9"), "ok \xc3\xa9");
    // The bytes ef bf bd are U+FFFD. The literals are split because a hex escape takes in every
    // hex digit after it, and b is one.
    EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
    // A truncated three-byte sequence is one replacement; a lone continuation byte another.
    EXPECT_EQ(utf8_lossy("\xe2\x82" "x\x80"), "\xef\xbf\xbd" "x\xef\xbf\xbd");
    // Surrogates and overlong forms are invalid byte by byte.
    EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(utf8_lossy("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
    // These bytes would be U+110000, one past the last code point; the next line's are U+10FFFF,
    // the last valid one.
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));
    EXPECT_TRUE(is_valid_utf8("\xf4\x8f\xbf\xbf"));
    // Characters are counted, not bytes: c2 b7 is one character, so the first two take three bytes
    // and the whole string is four characters in five bytes.
    EXPECT_EQ(utf8_first_characters("a\xc2\xb7" "bc", 2), "a\xc2\xb7");
    EXPECT_EQ(utf8_character_count("a\xc2\xb7" "bc"), 4u);
}

}  // namespace
}  // namespace quillmont::viewer

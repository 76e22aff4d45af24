/*
 * Takes the encoder's output apart and compares what comes back with the frame that went in.
 * split_sequences cuts the stream into control keys and data, base64_decode undoes the text coding
 * and inflate_all the compression, which leaves RGB bytes. When there are several pieces their
 * data is joined in order first, because one compressed stream runs across all of them. The base64
 * decoder shares no code with base64_encode, which has its own test against known vectors.
 */
#include "quillmont-terminal/kitty.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "fixtures.hpp"

namespace quillmont::viewer {
namespace {

// An independent RFC 4648 decoder; none on bad input.
std::optional<std::vector<std::uint8_t>> base64_decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            // Padding counts only in the last two places of the final group; anywhere else the =
            // falls through to value(), which rejects it.
            if (text[i + k] == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if ((v[k] = value(text[i + k])) < 0 || pad > 0) {
                // Reached by a character outside the alphabet, or by a data character after
                // padding, as in "Zg=A".
                return std::nullopt;
            }
        }
        // Four 6-bit values make 24 bits. For "Zg==" they are 25, 32, 0, 0, so the top byte is
        // 102, the letter f, and with pad at 2 the lower bytes are not stored.
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

// The 16 spare bytes let a slightly overlong stream come back at its true length, so the caller's
// comparison shows the surplus. A longer one does not fit and fails the Z_OK check.
std::vector<std::uint8_t> inflate_all(const std::vector<std::uint8_t>& z, std::size_t expected) {
    std::vector<std::uint8_t> out(expected + 16);
    uLongf len = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &len, z.data(), static_cast<uLong>(z.size())), Z_OK);
    out.resize(len);
    return out;
}

// One escape sequence: control is the text between the introducer and the first semicolon, data
// the text from there to the terminator.
struct Piece {
    std::string control;
    std::string data;
};

std::vector<Piece> split_sequences(const std::string& out) {
    std::vector<Piece> pieces;
    std::size_t at = 0;
    while (at < out.size()) {
        // At the top of each turn, at must stand on an introducer, so stray bytes between two
        // sequences fail here.
        EXPECT_EQ(out.compare(at, 3, "\x1b_G"), 0);
        const std::size_t semi = out.find(';', at);
        const std::size_t end = out.find("\x1b\\", at);
        if (semi == std::string::npos || end == std::string::npos || semi > end) {
            // An ASSERT macro returns without a value and cannot be used in this function, so the
            // failure is recorded and the loop left by hand.
            ADD_FAILURE() << "malformed sequence";
            break;
        }
        pieces.push_back({out.substr(at + 3, semi - at - 3), out.substr(semi + 1, end - semi - 1)});
        // Steps over the two-byte terminator to the next introducer.
        at = end + 2;
    }
    return pieces;
}

TEST(ViewerKitty, Base64MatchesTheRfcVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [in, want] : cases) {
        const std::string s(in);
        EXPECT_EQ(base64_encode(std::vector<std::uint8_t>(s.begin(), s.end())), want) << in;
    }
    // Reaches the digits for 62 and 63, which the vectors above do not. FF FE 00 splits into 63,
    // 63, 56, 0, giving "//4A"; FB splits into 62 and 48, giving "+w" and two pads.
    const std::vector<std::uint8_t> all{0xFF, 0xFE, 0x00, 0xFB};
    EXPECT_EQ(base64_encode(all), "//4A+w==");
}

// The only piece is both first and last, so it carries the full key list together with m=0.
// Comparing the whole string also fixes the order of the keys.
TEST(ViewerKitty, OnePixelIsOneSequenceWithTheKeys) {
    const RenderedFrame f = testing::one_pixel_frame();
    for (const bool placement : {false, true}) {
        const auto pieces = split_sequences(encode_kitty(f, placement));
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0].control, placement ? "a=T,f=24,s=1,v=1,o=z,q=2,i=1,p=1,C=1,m=0" : "a=T,f=24,s=1,v=1,o=z,q=2,m=0");
        const auto z = base64_decode(pieces[0].data);
        ASSERT_TRUE(z.has_value());
        EXPECT_EQ(inflate_all(*z, 3), (std::vector<std::uint8_t>{1, 2, 3}));
    }
}

TEST(ViewerKitty, LongPayloadIsChunkedAndEveryChunkAsksForNoReply) {
    // Noise that deflate cannot shrink, so the payload needs several pieces.
    RenderedFrame f;
    f.width = 97;
    f.height = 71;
    // The fixed seed gives the same frame on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 256; ++i) {
        f.palette.push_back({static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())});
    }
    for (std::uint32_t i = 0; i < f.width * f.height; ++i) f.pixels.push_back(static_cast<std::uint8_t>(rng()));
    const auto pieces = split_sequences(encode_kitty(f, true));
    // The frame has 97 * 71 = 6887 pixels, each with a random one-byte index. Even if compression
    // got down to about that many bytes, base64 would make over 9000 characters of them, more than
    // two pieces of 4096 hold.
    ASSERT_GT(pieces.size(), 2u);
    std::string payload;
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        const bool last = j + 1 == pieces.size();
        EXPECT_NE(pieces[j].control.find("q=2"), std::string::npos) << j;
        EXPECT_NE(pieces[j].control.find(last ? "m=0" : "m=1"), std::string::npos) << j;
        // Only the first piece starts the image; the later ones carry on its data.
        EXPECT_EQ(pieces[j].control.find("a=T") != std::string::npos, j == 0) << j;
        if (!last) {
            // 4096 is a multiple of 4, so no base64 group is cut between pieces.
            EXPECT_EQ(pieces[j].data.size(), 4096u);
        }
        payload += pieces[j].data;
    }
    const auto z = base64_decode(payload);
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(inflate_all(*z, f.pixels.size() * 3), framebuffer_rgb(f));
}

TEST(ViewerKitty, RenderedSquareDecodesToTheHandComputedColours) {
    ViewerScene scene;
    testing::add_front_square(scene, testing::colour_word(200, 100, 50));
    const RenderedFrame frame = render_frame(scene, testing::front_camera(), 100, 100);
    const auto pieces = split_sequences(encode_kitty(frame, false));
    ASSERT_FALSE(pieces.empty());
    EXPECT_NE(pieces[0].control.find("s=100,v=100"), std::string::npos);
    std::string payload;
    for (const Piece& p : pieces) payload += p.data;
    const auto z = base64_decode(payload);
    ASSERT_TRUE(z.has_value());
    const std::vector<std::uint8_t> rgb = inflate_all(*z, 100 * 100 * 3);
    // The loop below indexes through a raw pointer, so the size has to be right before it starts.
    ASSERT_EQ(rgb.size(), 100u * 100u * 3u);
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) {
            // The square covers columns and rows 17 to 82, both included, which is 66 pixels a
            // side. Its colour comes out at nine tenths of the one given: 200, 100, 50 become 180,
            // 90, 45.
            const bool inside = x >= 17 && x <= 82 && y >= 17 && y <= 82;
            const Rgb want = inside ? Rgb{180, 90, 45} : Rgb{30, 30, 30};
            const std::uint8_t* p = rgb.data() + (y * 100 + x) * 3;
            ASSERT_EQ((Rgb{p[0], p[1], p[2]}), want) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace quillmont::viewer

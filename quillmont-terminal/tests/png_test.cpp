/*
 * Checks encode_png twice: byte by byte on a frame of one pixel, and pixel by pixel on a rendered
 * frame after libpng has decoded it. The first test needs only zlib, which inflates the data and
 * supplies a reference CRC. The second is skipped unless both pngcheck and libpng are found.
 */
#include "quillmont-terminal/png.hpp"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "fixtures.hpp"
#include "image_decode.hpp"

namespace quillmont::viewer {
namespace {

// PNG integers are big-endian; building them from single bytes works at any alignment and on any
// host.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::vector<std::uint8_t> inflate_all(const std::uint8_t* data, std::size_t size, std::size_t expected) {
    std::vector<std::uint8_t> out(expected + 16);
    uLongf len = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &len, data, static_cast<uLong>(size)), Z_OK);
    out.resize(len);
    return out;
}

TEST(ViewerPng, OnePixelFileHasTheExactChunks) {
    const std::vector<std::uint8_t> png = encode_png(testing::one_pixel_frame());
    const std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // 8 bytes of signature, 25 of IHDR (length 4, type 4, data 13, CRC 4), and 12 each for the
    // framing of IDAT and IEND. The fixed offsets below depend on this minimum.
    ASSERT_GT(png.size(), 8u + 25 + 12 + 12);
    EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
    // After the 1 by 1 size come bit depth 8 and colour type 2, which is RGB without alpha.
    const std::uint8_t ihdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(png.data() + 8, ihdr, sizeof ihdr), 0);
    const std::size_t idat = 8 + 25;
    const std::uint32_t idat_len = be32(png.data() + idat);
    EXPECT_EQ(std::memcmp(png.data() + idat + 4, "IDAT", 4), 0);
    // The leading 0 is the row's filter byte, meaning no filter; the pixel follows.
    EXPECT_EQ(inflate_all(png.data() + idat + 8, idat_len, 4), (std::vector<std::uint8_t>{0, 1, 2, 3}));
    const std::uint8_t iend[12] = {0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // An exact sum leaves no room for further chunks.
    ASSERT_EQ(png.size(), idat + 12 + idat_len + 12);
    EXPECT_EQ(std::memcmp(png.data() + png.size() - 12, iend, 12), 0);
    // The IHDR CRC as the PNG specification defines it.
    EXPECT_EQ(be32(png.data() + 8 + 21), static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
}

TEST(ViewerPng, RenderedSquareDecodesToTheHandComputedColours) {
    if (!testing::have_program("pngcheck")) GTEST_SKIP() << "pngcheck is not installed";
    const testing::LibPng* libpng = testing::LibPng::get();
    if (libpng == nullptr) GTEST_SKIP() << "libpng16 is not installed";

    const RenderedFrame frame = testing::rendered_front_square();
    const std::vector<std::uint8_t> png = encode_png(frame);
    EXPECT_TRUE(testing::pngcheck_accepts(png));
    const auto image = libpng->decode(png);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 100u);
    ASSERT_EQ(image->height, 100u);
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) {
            const Rgb c = testing::front_square_pixel(x, y);
            const std::uint8_t* p = image->at(x, y);
            EXPECT_EQ(p[0], c.r) << x << "," << y;
            EXPECT_EQ(p[1], c.g) << x << "," << y;
            EXPECT_EQ(p[2], c.b) << x << "," << y;
            // The file has no alpha channel, so libpng fills in opaque.
            EXPECT_EQ(p[3], 255);
        }
    }
}

}  // namespace
}  // namespace quillmont::viewer

/*
 * Checks the way of viewer options from a caller's record to the settings in use, and back.
 * copy_options_in takes the fields that the record's size covers, parse_viewer_options turns a
 * record into ViewSettings and replaces unusable values, and copy_options_out writes results
 * within the size the caller states. The graphics mode can also come from an environment variable,
 * which has its own test. host_record builds the cut-off records that the copy tests need.
 */
#include "quillmont-terminal/options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "quillmont-terminal/options_record.hpp"

namespace quillmont::viewer {
namespace {

// In the record's angles and zoom NaN means not set, which is what a copy from a null record
// holds.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ViewerOptionsRecord, GraphicsModeNames) {
    struct Case {
        const char* text;
        GraphicsMode mode;
    };
    // Surrounding whitespace is dropped, Unicode spaces included, and only ASCII case is ignored.
    // A space inside the word or an unknown name gives Auto, not an error.
    const std::vector<Case> cases = {
        {" Kitty\t", GraphicsMode::Kitty}, {"SIXEL", GraphicsMode::Sixel},   {"blocks", GraphicsMode::Blocks},
        {"\u3000blocks\u2029", GraphicsMode::Blocks}, {"block", GraphicsMode::Auto}, {"", GraphicsMode::Auto},
        {"ki tty", GraphicsMode::Auto}, {"\xc5\xbf" "ixel", GraphicsMode::Auto},  // long s is not an ASCII s
    };
    for (const Case& c : cases) EXPECT_EQ(parse_graphics_mode(c.text), c.mode) << c.text;
    EXPECT_EQ(graphics_mode_name(GraphicsMode::Kitty), "kitty");
}

TEST(ViewerOptionsRecord, SettingsFromTheRecord) {
    ViewerOptions record = default_viewer_options();
    ViewSettings s = parse_viewer_options(record);
    EXPECT_FALSE(s.azimuth);
    EXPECT_FALSE(s.elevation);
    EXPECT_FALSE(s.width);
    EXPECT_EQ(s.zoom, 1.0);
    EXPECT_FALSE(s.y_up);
    EXPECT_TRUE(s.edges);
    EXPECT_EQ(s.mode, GraphicsMode::Auto);

    // Zero, negative and non-finite values count as no zoom at all and give 1.0, unlike tiny or
    // huge positive ones, which go to the nearest limit.
    for (const double zoom : {0.0, -2.0, kNaN, kInf}) {
        record.zoom = zoom;
        EXPECT_EQ(parse_viewer_options(record).zoom, 1.0) << zoom;
    }
    // Kept within the range the view can show: a zoom of 1e-300 or 1e300 would leave the
    // projection scale zero or infinite.
    record.zoom = 1e-300;
    EXPECT_EQ(parse_viewer_options(record).zoom, 1.0 / kZoomRange);
    record.zoom = 1e300;
    EXPECT_EQ(parse_viewer_options(record).zoom, kZoomRange);
    record.zoom = 250.0;
    EXPECT_EQ(parse_viewer_options(record).zoom, 250.0);

    // An infinite angle is treated as not set, while a width that is too large is cut to 8192.
    record.azimuth = kInf;
    record.elevation = -12.5;
    record.width = 100000;
    record.height = 300;
    // The expected results fit a test of the lowest bit: 2 (binary 10) leaves a flag off, 1 and 3
    // (binary 11) turn it on. The edges setting is the reverse of hide_edges.
    record.y_up = 2;
    record.hide_edges = 2;
    record.graphics = "  Blocks ";
    s = parse_viewer_options(record);
    EXPECT_FALSE(s.azimuth);
    EXPECT_EQ(s.elevation, -12.5);
    EXPECT_EQ(s.width, 8192u);
    EXPECT_EQ(s.height, 300u);
    EXPECT_FALSE(s.y_up);
    EXPECT_TRUE(s.edges);
    EXPECT_EQ(s.mode, GraphicsMode::Blocks);
    record.y_up = 1;
    record.hide_edges = 3;
    s = parse_viewer_options(record);
    EXPECT_TRUE(s.y_up);
    EXPECT_FALSE(s.edges);
}

// The variable is consulted for Auto alone; a mode given explicitly wins. The environment belongs
// to the whole process, so the variable is removed again before the last check. A value that is
// not valid UTF-8 gives Auto.
TEST(ViewerOptionsRecord, EnvironmentDecidesOnlyWhenTheOptionsDoNot) {
    ::setenv("QUILLMONT_TERMINAL_GRAPHICS", "blocks", 1);
    EXPECT_EQ(graphics_mode_from_env(GraphicsMode::Auto), GraphicsMode::Blocks);
    EXPECT_EQ(graphics_mode_from_env(GraphicsMode::Kitty), GraphicsMode::Kitty);
    ::setenv("QUILLMONT_TERMINAL_GRAPHICS", " SIXEL\n", 1);
    EXPECT_EQ(graphics_mode_from_env(GraphicsMode::Auto), GraphicsMode::Sixel);
    ::setenv("QUILLMONT_TERMINAL_GRAPHICS", "blocks\xff", 1);
    EXPECT_EQ(graphics_mode_from_env(GraphicsMode::Auto), GraphicsMode::Auto);
    ::unsetenv("QUILLMONT_TERMINAL_GRAPHICS");
    EXPECT_EQ(graphics_mode_from_env(GraphicsMode::Auto), GraphicsMode::Auto);
}

// The caller's record is laid out in a buffer exactly as long as its size says, so reading
// a byte past it shows up under the address sanitizer.
std::vector<unsigned char> host_record(const ViewerOptions& full, std::uint32_t size) {
    // At least 4 bytes, because the size field itself is written whatever the size says.
    std::vector<unsigned char> bytes(std::max<std::uint32_t>(size, 4));
    std::memcpy(bytes.data(), &full, std::min<std::size_t>(bytes.size(), sizeof full));
    // This has to follow the copy above, which puts the full record's own size into the same
    // bytes.
    std::memcpy(bytes.data(), &size, 4);
    return bytes;
}

// The sizes used here follow from the layout: size at byte 0, y_up at 4, azimuth at 8, elevation
// at 16, zoom at 24 and the 8-byte graphics pointer at 48, 56 bytes in all.
TEST(ViewerOptionsRecord, CopyInTakesWholeFieldsOnly) {
    ViewerOptions host{};
    host.y_up = 1;
    host.azimuth = 10.0;
    host.elevation = 20.0;
    host.zoom = 3.0;
    host.width = 64;
    host.height = 48;
    host.hide_edges = 1;
    std::uintptr_t torn = 0x4141414141414141u;  // a pointer no one may follow
    // Copying the bytes sets the pointer without a cast from an integer.
    std::memcpy(&host.graphics, &torn, sizeof torn);

    EXPECT_TRUE(std::isnan(copy_options_in(nullptr).azimuth));
    EXPECT_EQ(copy_options_in(nullptr).size, 56u);

    auto eight = host_record(host, 8);
    ViewerOptions copy = copy_options_in(reinterpret_cast<const ViewerOptions*>(eight.data()));
    EXPECT_EQ(copy.size, 56u);
    EXPECT_EQ(copy.y_up, 1u);
    EXPECT_TRUE(std::isnan(copy.azimuth));
    EXPECT_TRUE(std::isnan(copy.zoom));

    // A size inside a field leaves that field at its default.
    auto twelve = host_record(host, 12);
    EXPECT_TRUE(std::isnan(copy_options_in(reinterpret_cast<const ViewerOptions*>(twelve.data())).azimuth));

    // These sizes end before or inside the pointer. Taking part of it would mix its bytes with the
    // default and give an address that means nothing, so it must stay null, while hide_edges,
    // which ends by byte 48, is still taken.
    for (std::uint32_t size = 48; size < 56; ++size) {
        auto bytes = host_record(host, size);
        copy = copy_options_in(reinterpret_cast<const ViewerOptions*>(bytes.data()));
        EXPECT_EQ(copy.graphics, nullptr) << size;
        EXPECT_EQ(copy.hide_edges, 1u) << size;
        EXPECT_EQ(copy.zoom, 3.0);
    }
    host.graphics = "kitty";
    // A size beyond the known record is accepted; the copy takes the known 56 bytes and reports
    // that as its own size.
    host.size = 1000;
    copy = copy_options_in(&host);
    EXPECT_STREQ(copy.graphics, "kitty");
    EXPECT_EQ(copy.size, 56u);
}

TEST(ViewerOptionsRecord, CopyOutWritesWhatTheCallerHolds) {
    ViewerOptions result = default_viewer_options();
    result.y_up = 1;
    result.azimuth = -30.0;
    result.elevation = 45.0;
    result.zoom = 2.0;
    result.graphics = "sixel";

    ViewerOptions out{};
    // The fill makes any byte that copy_options_out leaves alone easy to recognise.
    std::memset(&out, 0xEE, sizeof out);
    // Three bytes cannot hold even the size field, so nothing may be written.
    out.size = 3;
    copy_options_out(result, &out);
    EXPECT_EQ(out.size, 3u);
    EXPECT_EQ(out.y_up, 0xEEEEEEEEu);

    // 24 is the end of elevation, so zoom is the first field that must keep its fill.
    out.size = 24;
    copy_options_out(result, &out);
    EXPECT_EQ(out.size, 24u);
    EXPECT_EQ(out.y_up, 1u);
    EXPECT_EQ(out.azimuth, -30.0);
    EXPECT_EQ(out.elevation, 45.0);
    std::uint64_t zoom_bits = 0;
    std::memcpy(&zoom_bits, &out.zoom, 8);
    EXPECT_EQ(zoom_bits, 0xEEEEEEEEEEEEEEEEu);

    out.size = 100;
    copy_options_out(result, &out);
    // The size is lowered to what was really written.
    EXPECT_EQ(out.size, 56u);
    EXPECT_EQ(out.zoom, 2.0);
    EXPECT_STREQ(out.graphics, "sixel");

    // 52 falls inside the graphics pointer. The buffer is exactly that long, so writing the whole
    // pointer would run past its end.
    auto bytes = host_record(result, 52);
    copy_options_out(result, reinterpret_cast<ViewerOptions*>(bytes.data()));
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data(), 4);
    EXPECT_EQ(size, 52u);
    // Passes if the call returns: a null target is allowed.
    copy_options_out(result, nullptr);
}

}  // namespace
}  // namespace quillmont::viewer

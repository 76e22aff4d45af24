/*
 * Tests the text-to-profile code against FreeType reading the same font bytes, and against fixed
 * expectations for options, damaged fonts and font lookup. Recorder and freetype_commands each
 * write a glyph as a list of Command values in one normal form, so two independent walks can be
 * compared by plain equality. The layout test rebuilds the pen position from FreeType's advances
 * and checks sampled bounds against it. Font data comes from the built-in fallback font, whole or
 * altered, except in the font table test, which needs installed files and skips when the bold one
 * is absent.
 */
#include <cmath>
#include <filesystem>
#include <fstream>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include FT_BBOX_H

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-anvilcrest/text/text_outline.hpp"
#include "quillmont-text/fallback_font.hpp"
#include "quillmont-text/font_face.hpp"
#include "quillmont-text/font_table.hpp"
#include "quillmont-text/text_polygons.hpp"

namespace quillmont::anvilcrest {
namespace {

using namespace quillmont::text;

// Used by the font table test alone; the other tests do not depend on installed fonts.
const char* const kLiberationDir = "/usr/share/fonts/truetype/liberation2";

// FontFace::parse takes its bytes by shared pointer, so the built-in bytes are copied into a
// vector owned that way; each call makes a new copy.
std::shared_ptr<const std::vector<std::uint8_t>> fallback_copy() {
    const auto b = fallback_font_bytes();
    return std::make_shared<const std::vector<std::uint8_t>>(b.begin(), b.end());
}

// Outline commands as segments with their end points, zero-length lines removed, each contour
// closed by a line when it does not end on its start: the form both walks are compared in.
struct Command {
    // Fixes how many numbers xy holds: 2 for M and L, 4 for Q (control point, end), 6 for C (two
    // control points, end).
    char kind;  // 'M', 'L', 'Q', 'C'
    std::vector<double> xy;
    // Exact comparison of doubles, with no tolerance: the coordinates are whole or half font
    // units, which a double holds exactly.
    friend bool operator==(const Command&, const Command&) = default;
};

// (cx, cy) is the point the pen stands on. With the pen at (100, 0), a line to (100, 0) is dropped
// and a line to (0, 50) is kept. The pen is not moved here, so callers must do that afterwards.
void push_line(std::vector<Command>& out, double x, double y, double cx, double cy) {
    if (x == cx && y == cy) return;
    out.push_back({'L', {x, y}});
}

// Tracks the contour's start and the pen, so that close() can write the closing line when the pen
// is not back on the start. Lines pass through push_line; curves are recorded even when they have
// no length.
class Recorder final : public OutlineReceiver {
public:
    std::vector<Command> out;
    void move_to(double x, double y) override {
        out.push_back({'M', {x, y}});
        sx_ = cx_ = x;
        sy_ = cy_ = y;
    }
    // The comma operator fixes the order: push_line must see the old pen before at() overwrites
    // it, or every line would look zero-length and vanish.
    void line_to(double x, double y) override { push_line(out, x, y, cx_, cy_), at(x, y); }
    void quad_to(double a, double b, double x, double y) override {
        out.push_back({'Q', {a, b, x, y}}), at(x, y);
    }
    void curve_to(double a, double b, double c, double d, double x, double y) override {
        out.push_back({'C', {a, b, c, d, x, y}});
        at(x, y);
    }
    void close() override { push_line(out, sx_, sy_, cx_, cy_), at(sx_, sy_); }

private:
    void at(double x, double y) { cx_ = x, cy_ = y; }
    double sx_ = 0, sy_ = 0, cx_ = 0, cy_ = 0;
};

// FreeType's own decomposition, on the outline doubled so that its integer midpoints are exact;
// halved back.
struct FreeTypeWalk {
    std::vector<Command> out;
    double cx = 0, cy = 0;
    // Set by the first move_to and never cleared: it stops a closing line from being written
    // before a contour has begun.
    bool open = false;
    double sx = 0, sy = 0;
};

// FreeType reports no end of contour, so a contour is closed when the next one starts or when the
// walk is over. On return the glyph is still loaded in the face's slot, with its outline doubled;
// the outline test reads the contour count from there.
std::vector<Command> freetype_commands(FT_Face face, FT_UInt glyph) {
    // Unscaled loading gives coordinates in font units, so no character size has to be set on the
    // face first.
    EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP),
              0);
    FT_Outline& outline = face->glyph->outline;
    // 0x20000 is 2.0 in FreeType's 16.16 fixed point. Between control points at 101 and 104 the
    // implied midpoint is 102.5, which an integer cannot hold; doubled, it is (202 + 208) / 2 =
    // 205, and halving gives 102.5 back.
    FT_Matrix twice{0x20000, 0, 0, 0x20000};
    FT_Outline_Transform(&outline, &twice);
    FreeTypeWalk walk;
    // Zeroed shift and delta fields make FT_Outline_Decompose pass the coordinates on unchanged.
    FT_Outline_Funcs funcs{};
    // These lambdas capture nothing, so that they convert to C function pointers; their state
    // travels through the user pointer. Returning 0 lets the walk go on.
    funcs.move_to = [](const FT_Vector* to, void* user) {
        auto& w = *static_cast<FreeTypeWalk*>(user);
        // Must run before the new start is stored, since it draws the line back to the previous
        // contour's start.
        if (w.open) push_line(w.out, w.sx, w.sy, w.cx, w.cy);
        w.out.push_back({'M', {to->x / 2.0, to->y / 2.0}});
        w.sx = w.cx = to->x / 2.0, w.sy = w.cy = to->y / 2.0, w.open = true;
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        auto& w = *static_cast<FreeTypeWalk*>(user);
        push_line(w.out, to->x / 2.0, to->y / 2.0, w.cx, w.cy);
        w.cx = to->x / 2.0, w.cy = to->y / 2.0;
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
        auto& w = *static_cast<FreeTypeWalk*>(user);
        w.out.push_back({'Q', {c->x / 2.0, c->y / 2.0, to->x / 2.0, to->y / 2.0}});
        w.cx = to->x / 2.0, w.cy = to->y / 2.0;
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* user) {
        auto& w = *static_cast<FreeTypeWalk*>(user);
        w.out.push_back(
            {'C', {a->x / 2.0, a->y / 2.0, b->x / 2.0, b->y / 2.0, to->x / 2.0, to->y / 2.0}});
        w.cx = to->x / 2.0, w.cy = to->y / 2.0;
        return 0;
    };
    EXPECT_EQ(FT_Outline_Decompose(&outline, &funcs, &walk), 0);
    // No move_to follows the last contour, so it is closed here.
    if (walk.open) push_line(walk.out, walk.sx, walk.sy, walk.cx, walk.cy);
    return walk.out;
}

// FT_New_Memory_Face does not copy the bytes: the vector passed in must outlive this object. The
// face is released before the library it belongs to.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FreeTypeFace(const std::vector<std::uint8_t>& bytes) {
        FT_Init_FreeType(&library);
        FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    }
    ~FreeTypeFace() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
};

std::string message(const KernelError& e) {
    return kernel_error_display(e);
}

TEST(TextFont, FallbackIsLiberationSans) {
    // Size, names and units pin which font is built in; the layout test's scale divides by the
    // same 2048.
    EXPECT_EQ(fallback_font_bytes().size(), 410712u);
    const auto face = FontFace::parse(fallback_copy(), 0);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->units_per_em(), 2048u);
    EXPECT_EQ(face->name(1), "Liberation Sans");
    EXPECT_EQ(face->name(2), "Regular");
    // The file holds one face, at index 0, so index 1 must be refused.
    EXPECT_FALSE(FontFace::parse(fallback_copy(), 1));
}

TEST(TextFont, OutlinesMatchFreeTypeControlPoints) {
    const auto bytes = fallback_copy();
    const auto face = FontFace::parse(bytes, 0);
    FreeTypeFace peer(*bytes);
    ASSERT_NE(peer.face, nullptr);
    // Counts coordinates with a fraction, such as 102.5. Were there none, the comparison would
    // pass without having tested implied midpoints.
    std::size_t half_units = 0;
    for (char32_t cp = 0x21; cp < 0x17F; ++cp) {
        const auto glyph = face->glyph_of(cp);
        // FreeType returns index 0 for a character without a glyph, which matches an empty result
        // turned into 0.
        ASSERT_EQ(glyph.value_or(0), FT_Get_Char_Index(peer.face, cp))
            << "U+" << std::hex << static_cast<std::uint32_t>(cp);
        if (!glyph) continue;
        Recorder ours;
        const bool drawn = face->outline(*glyph, ours);
        // Has to come before the contour check, which reads the glyph that this call loads.
        const auto theirs = freetype_commands(peer.face, *glyph);
        EXPECT_EQ(drawn, peer.face->glyph->outline.n_contours > 0)
            << "U+" << std::hex << static_cast<std::uint32_t>(cp);
        ASSERT_EQ(ours.out, theirs) << "U+" << std::hex << static_cast<std::uint32_t>(cp);
        for (const Command& c : ours.out)
            for (double v : c.xy) half_units += v != std::floor(v);
        FT_Fixed advance = 0;
        // With FT_LOAD_NO_SCALE the advance comes in whole font units, not in 16.16 fixed point.
        FT_Get_Advance(peer.face, *glyph, FT_LOAD_NO_SCALE, &advance);
        EXPECT_EQ(face->advance(*glyph), static_cast<double>(advance));
    }
    EXPECT_GT(half_units, 0u);  // implied midpoints kept their half units
}

TEST(TextLayout, HelloAdvancesBoundsAndHoles) {
    const auto bytes = fallback_copy();
    FreeTypeFace peer(*bytes);
    TextOptions options;
    const auto hello = profile_text("Hello", options);
    ASSERT_TRUE(hello);
    ASSERT_EQ(hello->size(), 5u);
    EXPECT_EQ((*hello)[4].holes.size(), 1u);  // o
    EXPECT_EQ((*hello)[1].holes.size(), 1u);  // e
    // Turns font units into profile units: about 0.00678 each, so an em of 2048 units measures
    // about 13.89.
    const double scale = 10.0 * 1.3888888888888888 / 2048.0;

    // Sum of the advances so far; after the loop it is the width of the whole word, which the
    // alignment checks use.
    double pen = 0.0;
    const std::string text = "Hello";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const FT_UInt g = FT_Get_Char_Index(peer.face, static_cast<FT_ULong>(text[i]));
        ASSERT_EQ(FT_Load_Glyph(peer.face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        FT_BBox box;
        // The exact box of the curves, not the box of their control points, which can be larger.
        FT_Outline_Get_BBox(&peer.face->glyph->outline, &box);
        double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
        // Profile i belongs to letter i only because each letter of this word is a single shape; a
        // letter with a separate dot would shift the pairing.
        const Profile& p = (*hello)[i];
        for (const Point2& q : sample_loop(p, 64)) {
            min_x = std::fmin(min_x, q.x), max_x = std::fmax(max_x, q.x);
            min_y = std::fmin(min_y, q.y), max_y = std::fmax(max_y, q.y);
        }
        // Two font units, about 0.0136.
        const double tol = 2.0 * scale;  // a sampled curve's extreme against the exact one
        EXPECT_NEAR(min_x, pen + box.xMin * scale, tol) << i;
        EXPECT_NEAR(max_x, pen + box.xMax * scale, tol) << i;
        EXPECT_NEAR(min_y, box.yMin * scale, tol) << i;
        EXPECT_NEAR(max_y, box.yMax * scale, tol) << i;
        EXPECT_GT(shoelace_area(sample_loop(p, 8)), 0.0);
        for (const Profile& h : p.holes) EXPECT_LT(shoelace_area(sample_loop(h, 8)), 0.0);
        // The font's quadratic curves must arrive as cubics, beside plain lines.
        for (const Segment& s : p.segments)
            EXPECT_TRUE(std::holds_alternative<LineSegment>(s) ||
                        std::holds_alternative<BezierSegment2>(s));
        pen += peer.face->glyph->advance.x * scale;
    }
    // Right alignment puts the total advance's end at x = 0.
    options.halign = "right";
    const auto right = profile_text("Hello", options);
    EXPECT_NEAR((*right)[0].start.x, (*hello)[0].start.x - pen, 1e-9);
    options.halign = "center";
    EXPECT_NEAR((*profile_text("Hello", options))[0].start.x, (*hello)[0].start.x - pen / 2, 1e-9);
    options.halign = "left";
    options.valign = "top";
    // Top alignment moves the baseline down by the ascender.
    EXPECT_NEAR((*profile_text("Hello", options))[0].start.y,
                (*hello)[0].start.y - peer.face->ascender * scale, 1e-9);
    options.valign = "bottom";
    // FreeType's descender is negative below the baseline, so subtracting it moves the text up.
    EXPECT_NEAR((*profile_text("Hello", options))[0].start.y,
                (*hello)[0].start.y - peer.face->descender * scale, 1e-9);
}

TEST(TextLayout, DirectionSpacingAndMissingGlyphs) {
    TextOptions options;
    const auto ab = profile_text("ab", options);
    options.direction = "rtl";
    const auto ba = profile_text("ab", options);
    ASSERT_EQ(ba->size(), 2u);
    const auto b_only = profile_text("b", TextOptions{});
    EXPECT_EQ((*ba)[0], (*b_only)[0]);  // b first, at the origin
    options.direction = "ltr";
    options.spacing = 2.0;
    const auto spaced = profile_text("ab", options);
    // Twice the advance of a before b, b's own offset unchanged.
    EXPECT_NEAR((*spaced)[1].start.x - (*b_only)[0].start.x,
                2.0 * ((*ab)[1].start.x - (*b_only)[0].start.x), 1e-9);
    EXPECT_EQ((*spaced)[0], (*ab)[0]);
    // U+E000 has no glyph: a gap of one space advance and no shape.
    const auto gap = profile_text(
        "a\xEE\x80\x80"
        "b",
        TextOptions{});
    // The literal above is split in two because a b written straight after \x80 would be read as
    // another hex digit of that escape.
    const auto space = profile_text("a b", TextOptions{});
    ASSERT_EQ(gap->size(), 2u);
    EXPECT_EQ(*gap, *space);
    // Empty text is a success with no profiles, not an error.
    EXPECT_TRUE(profile_text("", TextOptions{})->empty());
}

TEST(TextLayout, OptionChecks) {
    struct Case {
        TextOptions options;
        const char* message;
    };
    // Starts from default options and changes one thing, so each case can trip one check only.
    const auto with = [](auto change) {
        TextOptions o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {with([](TextOptions& o) { o.size = 0; }), "text: the size must be positive and finite"},
        {with([](TextOptions& o) { o.size = NAN; }), "text: the size must be positive and finite"},
        {with([](TextOptions& o) { o.spacing = -1; }),
         "text: the spacing must be positive and finite"},
        {with([](TextOptions& o) { o.halign = "Left"; }), "text: halign is left, center or right"},
        {with([](TextOptions& o) { o.valign = "middle"; }),
         "text: valign is baseline, bottom, center or top"},
        {with([](TextOptions& o) { o.direction = "RTL"; }), "text: direction is ltr or rtl"},
        {with([](TextOptions& o) { o.font_bytes = std::vector<std::uint8_t>{}; }),
         "text: the font bytes are not a font"},
        {with([](TextOptions& o) { o.font_bytes = std::vector<std::uint8_t>(64, 7); }),
         "text: the font bytes are not a font"},
    };
    for (const Case& c : cases) EXPECT_EQ(message(profile_text("x", c.options).error()), c.message);
    // A face with units per em of 0 is not a font.
    auto bytes = *fallback_copy();
    // head table: find its offset in the table directory, upem at +18.
    for (std::size_t i = 12; i + 16 <= bytes.size() && i < 12 + 16 * 19; i += 16)
        if (bytes[i] == 'h' && bytes[i + 1] == 'e' && bytes[i + 2] == 'a' && bytes[i + 3] == 'd') {
            // A directory record is 16 bytes: tag, checksum, offset, length. The offset is
            // big-endian at +8, so 00 00 01 3C reads as 316 and the field cleared below starts at
            // 334.
            const std::size_t at =
                (std::size_t{bytes[i + 8]} << 24 | std::size_t{bytes[i + 9]} << 16 |
                 std::size_t{bytes[i + 10]} << 8 | bytes[i + 11]) +
                18;
            bytes[at] = bytes[at + 1] = 0;
        }
    TextOptions zero_em;
    zero_em.font_bytes = bytes;
    EXPECT_EQ(message(profile_text("x", zero_em).error()), "text: the font bytes are not a font");
}

TEST(TextFont, DamagedFontBytesGiveAnErrorOrFewerShapes) {
    const auto whole = fallback_font_bytes();
    // Cut short at many places, and with a stretch of the glyph data overwritten: never a
    // crash; either the bytes are refused or the glyphs that still read are drawn.
    for (std::size_t keep : {12u, 100u, 400u, 4096u, 65536u, 200000u, 400000u}) {
        TextOptions options;
        // The cuts range from 12 bytes, the font header alone, to 400000 of the 410712.
        options.font_bytes = std::vector<std::uint8_t>(whole.begin(), whole.begin() + keep);
        const auto r = profile_text("Hello, world", options);
        if (!r) {
            EXPECT_EQ(message(r.error()), "text: the font bytes are not a font");
        }
    }
    std::vector<std::uint8_t> scrambled(whole.begin(), whole.end());
    // The pattern depends on the index alone, so each run meets the same damage.
    for (std::size_t i = 120000; i < 200000; ++i) scrambled[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    TextOptions options;
    options.font_bytes = scrambled;
    const auto r = profile_text("The quick brown fox", options);
    EXPECT_TRUE(r || message(r.error()) == "text: the font bytes are not a font");
    // Uses the intact fallback font: a request for 2^30 fragments must still return, with one
    // polygon per letter.
    EXPECT_TRUE(outline_text_named_font("abc", TextOptions{}, 1u << 30).size() == 3);
}

TEST(TextFont, CollectionFaceCountIsCappedBySize) {
    // The header claims 0xFFFFFFFF faces, but after its 12 bytes only one 4-byte offset fits into
    // the 16.
    std::vector<std::uint8_t> ttc{'t',  't',  'c',  'f',  0, 1, 0, 0,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(font_face_count(ttc), 1u);
    ttc.resize(12 + 4 * 1000);
    EXPECT_EQ(font_face_count(ttc), 1000u);
    // Bytes too short for a header still count as one face.
    EXPECT_EQ(font_face_count({1, 2, 3}), 1u);
}

TEST(TextFont, TablePrefersTheRegularFaceAndResolvesNames) {
    const std::string bold = std::string(kLiberationDir) + "/LiberationSans-Bold.ttf";
    const std::string regular = std::string(kLiberationDir) + "/LiberationSans-Regular.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << bold << " is absent (fonts-liberation2)";
    // Bold is listed first, so the plain family name finds the regular face by preference and not
    // by order.
    const auto table = font_table_of({bold, regular});
    EXPECT_EQ(table.at("liberation sans").path, regular);
    EXPECT_EQ(table.at("liberation sans|bold").path, bold);
    EXPECT_EQ(table.at("liberation sans|regular").path, regular);

    // A path ending in .ttf is opened by the modelling library, never by the exchange one.
    TextOptions by_path;
    by_path.font = bold;
    TextOptions fallback;
    const auto bold_text = profile_text("a", by_path);
    EXPECT_NE(*bold_text, *profile_text("a", fallback));
    // Here the path is not opened: the result must equal the fallback font's.
    const auto polygons_by_path = outline_text_named_font("a", by_path, 30);
    const auto polygons_fallback = outline_text_named_font("a", fallback, 30);
    ASSERT_EQ(polygons_by_path.size(), polygons_fallback.size());
    EXPECT_EQ(polygons_by_path[0].outer, polygons_fallback[0].outer);
}

TEST(TextPolygons, RingsAreWoundOppositeAndSampledByFragments) {
    TextOptions options;
    const auto rings = outline_text_named_font("o8", options, 64);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0].holes.size(), 1u);
    EXPECT_EQ(rings[1].holes.size(), 2u);
    for (const TextPolygon& p : rings) {
        EXPECT_GT(shoelace_area(p.outer), 0.0);
        // Rings are closed implicitly; the first point is not repeated at the end.
        EXPECT_NE(p.outer.back(), p.outer.front());
        for (const auto& h : p.holes) EXPECT_LT(shoelace_area(h), 0.0);
    }
    // Fewer fragments, fewer points: 8 pieces per curve at 64 fragments, 2 at the floor.
    const auto coarse = outline_text_named_font("o", options, 0);
    // A ring of 16 curves would have 128 points against 32, and 3 × 32 = 96 is still below 128.
    EXPECT_LT(coarse[0].outer.size() * 3, rings[0].outer.size());
    TextOptions bad = options;
    bad.size = -1;
    // Bad options give an empty list here, where profile_text returns an error.
    EXPECT_TRUE(outline_text_named_font("o", bad, 30).empty());
}

}  // namespace
}  // namespace quillmont::anvilcrest

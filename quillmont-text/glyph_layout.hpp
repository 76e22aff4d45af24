#pragma once
// Text laid out as glyph outlines: a line of UTF-8 text along +x from the origin in one font,
// each glyph's contours grouped into shapes (an outer contour with its holes). Glyphs keep their
// exact lines and cubics (TrueType quadratics are raised to cubics), each contour also sampled
// into a polyline that gives its area and its nesting.
//
// Layout: the pen starts at (0, 0) on the baseline; a font unit is size x 1.3888888888888888 /
// units-per-em (the size is a cap-height-like size in points at 72 per inch); every advance is
// multiplied by `spacing`; "rtl" lays the code points out in reverse order, still towards +x.
// A code point without a glyph draws nothing and advances by the space glyph's advance (or a
// quarter em). No kerning and no glyph substitution. Then halign moves the total advance's
// left end, middle or right end to x = 0 and valign the baseline, descender line, middle of
// ascender and descender, or ascender line to y = 0.
//
// Fonts: `font_bytes` when given (they must be a scalable SFNT face 0), else `font` as a path
// (where the caller allows paths) or "Family[:style=Style]" among the system's fonts, else the
// embedded fallback font (Liberation Sans Regular).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-text/font_face.hpp"
#include "quillmont-text/font_table.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::text {

// One record for both libraries. The keyword fields are compared exactly (case-sensitive).
struct TextOptions {
    std::string font;                 // path or family name; may be empty
    std::string halign = "left";      // "left", "center" or "right"
    std::string valign = "baseline";  // "baseline", "bottom", "center", "top"
    std::string direction = "ltr";    // "ltr" or "rtl"
    std::optional<std::vector<std::uint8_t>>
        font_bytes;        // a whole font file; then `font` is unused
    double size = 10.0;    // positive and finite
    double spacing = 1.0;  // positive and finite
};

struct OutlineSegment {
    bool cubic = false;
    Point2 c1, c2, end;  // a line uses only `end`
};

struct OutlineContour {
    std::vector<OutlineSegment> segments;
    Point2 start;
};

struct LaidContour {
    OutlineContour contour;
    std::vector<Point2> polyline;
    double area = 0.0;  // signed shoelace area of the polyline
};

struct GlyphShape {
    LaidContour outer;
    std::vector<LaidContour> holes;
};

struct Layout {
    double size = 10.0;
    double spacing = 1.0;
    bool rtl = false;
    double halign = 0.0;  // multiple of the total advance to move by: 0, -1/2, -1
    enum class V : std::uint8_t { Baseline, Bottom, Center, Top } valign = V::Baseline;
    std::uint64_t curve_samples = 8;
    // Contours whose polyline has fewer points are dropped; 0 keeps every contour of two
    // segments or more (the exact outlines need no polyline of their own).
    std::size_t min_polyline_points = 0;
};

// The options' size, spacing, direction and alignments; unknown keywords read as left,
// baseline and ltr.
Layout text_layout(const TextOptions& options);

// The face the options name: their font bytes, else the resolved font. None when those bytes
// do not parse.
std::optional<FontFace> text_face(const TextOptions& options, FontPaths paths);

// Each distinct glyph's shapes at the origin, where each copy of it stands, in layout order,
// and the alignment shift that moves them all after.
struct LaidGlyphs {
    struct Placement {
        std::size_t glyph = 0;  // into `glyphs`
        double pen = 0.0;       // x of the copy's origin
    };
    std::vector<std::vector<GlyphShape>> glyphs;
    std::vector<Placement> placements;
    Point2 shift;
    bool shifted = false;  // the shift is not zero
};

LaidGlyphs lay_out_glyphs(const std::string& text, const Layout& layout, const FontFace& face);

}  // namespace quillmont::text

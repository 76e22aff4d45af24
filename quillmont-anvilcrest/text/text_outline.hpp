#pragma once
// Text as outlines: a line of UTF-8 text laid out along +x from the origin in one font, each
// glyph's contours grouped into shapes (an outer contour with its holes). Glyphs keep their
// exact lines and cubics (TrueType quadratics are raised to cubics) for the modelling library's
// profiles; the exchange library's OpenSCAD `text` takes them as flat polygons instead.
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
// (modelling library only) or "Family[:style=Style]" among the system's fonts, else the
// embedded fallback font (Liberation Sans Regular).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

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

// One profile per glyph shape, in layout order: outer loop counter-clockwise, holes clockwise,
// Line and Bezier segments only. Errors are InvalidSegment with a "text: " message: size or
// spacing not positive and finite, an unknown halign, valign or direction, font bytes that are
// not a font, or a resolved font file that does not parse.
KernelResult<std::vector<Profile>> profile_text(const std::string& text,
                                                const TextOptions& options);

// A flat polygon: its outer ring counter-clockwise, each hole clockwise; no closing point.
struct TextPolygon {
    std::vector<Point2> outer;
    std::vector<std::vector<Point2>> holes;
};

// The exchange library's entry (OpenSCAD's `text`): the same layout as polygons. `fragments` is
// the caller's fragment count for a full circle; each curved piece of a glyph becomes q straight
// pieces, q = floor(fragments / 8) kept within 2 ... 24. Font paths are never opened here: a
// font named in an opened file could otherwise make the reader open any file on the machine, so
// only family names, the caller's font bytes and the fallback font are used. Keyword fields
// that are not one of the words fall back to left, baseline and ltr. Problems give fewer or no
// polygons, never an error.
std::vector<TextPolygon> outline_text_polygons(const std::string& text, const TextOptions& options,
                                               std::uint64_t fragments);

}  // namespace quillmont::anvilcrest

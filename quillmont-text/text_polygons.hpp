#pragma once
// The exchange library's text (OpenSCAD's `text`): the glyph layout as flat polygons.

#include <cstdint>
#include <string>
#include <vector>

#include "quillmont-text/glyph_layout.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::text {

// A flat polygon: its outer ring counter-clockwise, each hole clockwise; no closing point.
struct TextPolygon {
    std::vector<Point2> outer;
    std::vector<std::vector<Point2>> holes;
};

// `fragments` is the caller's fragment count for a full circle; each curved piece of a glyph
// becomes q straight pieces, q = floor(fragments / 8) kept within 2 ... 24. Font paths are
// never opened here: a font named in an opened file could otherwise make the reader open any
// file on the machine, so only family names, the caller's font bytes and the fallback font are
// used. Keyword fields that are not one of the words fall back to left, baseline and ltr.
// Problems give fewer or no polygons, never an error.
std::vector<TextPolygon> outline_text_named_font(const std::string& text,
                                                 const TextOptions& options,
                                                 std::uint64_t fragments);

}  // namespace quillmont::text

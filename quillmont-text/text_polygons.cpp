/*
 * Turns a line of text into polygons with holes by laying out each distinct glyph once and copying
 * its sampled contours to each placement. A copy moves by its pen offset, then by the shared
 * alignment shift, and its ring direction is settled last.
 */
#include "quillmont-text/text_polygons.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quillmont/plane_ring.hpp"

namespace quillmont::text {

namespace {

// NaN fails the comparison, so it is refused along with zero, negatives and infinity.
bool positive_finite(double x) {
    return x > 0.0 && std::isfinite(x);
}

std::vector<Point2> placed_ring(const std::vector<Point2>& ring, const LaidGlyphs& laid,
                                double pen, bool outer) {
    std::vector<Point2> out = ring;
    for (Point2& p : out) p += Point2{pen, 0.0};
    if (laid.shifted)
        for (Point2& p : out) p += laid.shift;
    const double area = shoelace_area(out);
    // A ring of zero area is reversed as an outer ring but left alone as a hole.
    if (outer ? !(area > 0.0) : area > 0.0) std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<TextPolygon> outline_text_named_font(const std::string& text,
                                                 const TextOptions& options,
                                                 std::uint64_t fragments) {
    if (!positive_finite(options.size) || !positive_finite(options.spacing)) return {};
    const std::optional<FontFace> face = text_face(options, FontPaths::Refused);
    if (!face) return {};
    Layout layout = text_layout(options);
    // Whole-number division: 100 fragments give 12 pieces, 8 give 1 raised to 2, and 400 give 50
    // lowered to 24.
    layout.curve_samples = std::clamp<std::uint64_t>(fragments / 8, 2, 24);
    layout.min_polyline_points = 3;
    const LaidGlyphs laid = lay_out_glyphs(text, layout, *face);
    std::vector<TextPolygon> out;
    for (const LaidGlyphs::Placement& at : laid.placements) {
        for (const GlyphShape& shape : laid.glyphs[at.glyph]) {
            TextPolygon polygon{placed_ring(shape.outer.polyline, laid, at.pen, true), {}};
            for (const LaidContour& hole : shape.holes)
                polygon.holes.push_back(placed_ring(hole.polyline, laid, at.pen, false));
            out.push_back(std::move(polygon));
        }
    }
    return out;
}

}  // namespace quillmont::text

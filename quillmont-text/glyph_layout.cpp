/*
 * Lays a string out as glyph shapes, each an outer contour with its holes, in output units.
 * text_layout and text_face turn the options into numbers and an open face; lay_out_glyphs then
 * moves a pen over the code points. The first time a glyph appears, glyph_shapes draws it through
 * OutlineSink, samples its contours into polylines and sorts them into outers and holes. Shapes
 * stay at the origin: placements hold an index and a pen position, and one shift for the whole
 * text carries the alignment.
 */
#include "quillmont-text/glyph_layout.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

#include "quillmont-brep/params/total_order.hpp"
#include "quillmont-platform/utf8_step.hpp"
#include "quillmont/plane_ring.hpp"

namespace quillmont::text {

namespace {

// 1 / 0.72: a size in points at 72 per inch, against the em's 100 units per 72.
constexpr double kSizeToEm = 1.3888888888888888;
// Compared with distances after scaling, so it is in output units and does not grow with the text
// size.
constexpr double kNear = 1e-12;

// Glyph commands in font units into contours in output units. Near-zero lines are dropped and
// every contour is closed exactly onto its start.
class OutlineSink final : public OutlineReceiver {
public:
    explicit OutlineSink(double scale) : scale_(scale) {}

    void move_to(double x, double y) override {
        // Finishes a contour still open, so a missing close loses nothing.
        finish_contour();
        current_.emplace();
        start_ = at(x, y);
    }
    void line_to(double x, double y) override {
        // Drawing commands with no open contour are ignored.
        if (!current_) return;
        const Point2 e = at(x, y);
        if (distance(e, current_point()) <= kNear) return;
        current_->push_back({false, {}, {}, e});
    }
    void quad_to(double x1, double y1, double x, double y) override {
        if (!current_) return;
        const Point2 q = current_point(), k = at(x1, y1), e = at(x, y);
        // Raises the quadratic to the cubic that draws the same curve: from (0, 0) with control
        // (3, 3) to (6, 0), the controls become (2, 2) and (4, 2).
        current_->push_back({true, q + (k - q) * (2.0 / 3.0), e + (k - e) * (2.0 / 3.0), e});
    }
    void curve_to(double x1, double y1, double x2, double y2, double x, double y) override {
        if (!current_) return;
        current_->push_back({true, at(x1, y1), at(x2, y2), at(x, y)});
    }
    void close() override { finish_contour(); }

    void finish_contour() {
        if (!current_) return;
        std::vector<OutlineSegment> segments = std::move(*current_);
        // A moved-from optional still holds a value, so the reset is what marks the contour as
        // closed and makes a second call do nothing.
        current_.reset();
        const Point2 q = segments.empty() ? start_ : segments.back().end;
        // A gap gets a closing line, so even a single segment leaving the start ends up as two.
        if (distance(q, start_) > kNear) {
            segments.push_back({false, {}, {}, start_});
            contours_.push_back({std::move(segments), start_});
        } else {
            // Removes the rounding left in the end point, so that it equals the start exactly. A
            // contour that is back at its start with fewer than two segments is dropped.
            if (!segments.empty()) segments.back().end = start_;
            if (segments.size() > 1) contours_.push_back({std::move(segments), start_});
        }
    }

    std::vector<OutlineContour> take() {
        finish_contour();
        return std::move(contours_);
    }

private:
    Point2 at(double x, double y) const { return {x * scale_, y * scale_}; }
    Point2 current_point() const {
        return current_ && !current_->empty() ? current_->back().end : start_;
    }

    double scale_;
    std::vector<OutlineContour> contours_;
    // Empty means no contour is open; a value with no segments means that only the move has been
    // seen.
    std::optional<std::vector<OutlineSegment>> current_;
    Point2 start_;
};

// Bernstein form. At t = 1 the first three weights are 0 and the last is 1, so the last sample of
// a segment is its end point.
Point2 cubic_point(const Point2& p0, const OutlineSegment& s, double t) {
    const double u = 1.0 - t;
    const double b0 = u * u * u, b1 = 3.0 * u * u * t, b2 = 3.0 * u * t * t, b3 = t * t * t;
    return {b0 * p0.x + b1 * s.c1.x + b2 * s.c2.x + b3 * s.end.x,
            b0 * p0.y + b1 * s.c1.y + b2 * s.c2.y + b3 * s.end.y};
}

std::vector<Point2> contour_polyline(const OutlineContour& contour, std::uint64_t n) {
    // A line adds its end and a cubic adds n samples: two lines and one cubic with n = 4 reserve 1
    // + 2 + 4 = 7 points.
    std::size_t count = 1;
    for (const OutlineSegment& s : contour.segments) count += s.cubic ? n : 1;
    std::vector<Point2> out;
    out.reserve(count);
    out.push_back(contour.start);
    Point2 current = contour.start;
    for (const OutlineSegment& s : contour.segments) {
        if (!s.cubic) {
            out.push_back(s.end);
        } else {
            for (std::uint64_t i = 1; i <= n; ++i)
                out.push_back(
                    cubic_point(current, s, static_cast<double>(i) / static_cast<double>(n)));
        }
        current = s.end;
    }
    // A closed contour comes back to its first point; the repeat is dropped and the polyline
    // closes implicitly, which leaves 6 of those 7.
    if (out.size() > 1 && distance(out.back(), out.front()) <= kNear) out.pop_back();
    return out;
}

std::vector<char32_t> code_points(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(text, i);
        // Ill-formed input becomes a replacement character, and the step's length carries the scan
        // past it.
        out.push_back(step.code_point == Utf8Step::kIllFormed ? kReplacement : step.code_point);
        i += step.length;
    }
    return out;
}

// One glyph's contours grouped into shapes: largest first, each placed as a hole of the
// innermost shape that holds its first point and not inside one of that shape's holes.
std::vector<GlyphShape> glyph_shapes(const FontFace& face, std::uint32_t glyph, double scale,
                                     const Layout& layout) {
    std::vector<GlyphShape> shapes;
    OutlineSink sink(scale);
    // A glyph without an outline, such as a space, gives no shapes but still has its advance.
    if (!face.outline(glyph, sink)) return shapes;
    std::vector<LaidContour> contours;
    for (OutlineContour& c : sink.take()) {
        if (c.segments.size() < 2 && layout.min_polyline_points == 0) continue;
        std::vector<Point2> polyline = contour_polyline(c, layout.curve_samples);
        if (polyline.size() < layout.min_polyline_points) continue;
        const double area = shoelace_area(polyline);
        contours.push_back({std::move(c), std::move(polyline), area});
    }
    std::vector<double> areas;
    // Absolute areas, so a contour's winding does not affect how it is nested.
    for (const LaidContour& c : contours) areas.push_back(std::fabs(c.area));
    std::vector<std::size_t> order(contours.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices because the contours themselves are moved out below; equal areas keep the
    // font's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return f64_total_less(areas[b], areas[a]);
    });
    for (const std::size_t i : order) {
        LaidContour& c = contours[i];
        // Copied before the contour is moved away.
        const Point2 probe = c.polyline.front();
        bool placed = false;
        // Shapes were added from large to small, so walking backwards meets the innermost first.
        // For a ring around a letter with a counter: the ring's outer edge makes shape 0, its
        // inner edge becomes a hole there, the letter lies in that hole and so makes shape 1, and
        // the counter is tried against shape 1 first and becomes its hole.
        for (std::size_t k = shapes.size(); k-- > 0 && !placed;) {
            GlyphShape& shape = shapes[k];
            if (!point_in_polygon_even_odd(shape.outer.polyline, probe)) continue;
            const bool in_hole =
                std::any_of(shape.holes.begin(), shape.holes.end(), [&](const LaidContour& h) {
                    return point_in_polygon_even_odd(h.polyline, probe);
                });
            if (in_hole) continue;
            shape.holes.push_back(std::move(c));
            placed = true;
        }
        if (!placed) shapes.push_back({std::move(c), {}});
    }
    return shapes;
}

// A pointer to bytes that outlive every face made in the call; it owns nothing.
std::shared_ptr<const std::vector<std::uint8_t>> borrowed_bytes(
    const std::vector<std::uint8_t>& bytes) {
    // The aliasing constructor gives a non-null pointer with no owner, so it passes parse's null
    // test but keeps nothing alive.
    return {std::shared_ptr<void>(), &bytes};
}

}  // namespace

// The horizontal value is a factor for the text's width: centring a width of 10 shifts it by -5,
// and right alignment by -10. Unrecognised words mean left, baseline and left-to-right.
// curve_samples and min_polyline_points are not set here and keep what Layout gives them.
Layout text_layout(const TextOptions& options) {
    Layout layout;
    layout.size = options.size;
    layout.spacing = options.spacing;
    layout.rtl = options.direction == "rtl";
    const std::string& h = options.halign;
    layout.halign = h == "center" ? -0.5 : h == "right" ? -1.0 : 0.0;
    const std::string& v = options.valign;
    layout.valign = v == "top"      ? Layout::V::Top
                    : v == "bottom" ? Layout::V::Bottom
                    : v == "center" ? Layout::V::Center
                                    : Layout::V::Baseline;
    return layout;
}

std::optional<FontFace> text_face(const TextOptions& options, FontPaths paths) {
    // The face lives only for the caller's call, so it reads the caller's bytes without a copy.
    if (options.font_bytes) return FontFace::parse(borrowed_bytes(*options.font_bytes), 0);
    ResolvedFont font = resolve_font(options.font, paths);
    return FontFace::parse(std::move(font.bytes), font.face);
}

LaidGlyphs lay_out_glyphs(const std::string& text, const Layout& layout, const FontFace& face) {
    LaidGlyphs laid;
    if (text.empty()) return laid;
    std::vector<char32_t> points = code_points(text);
    // The pen moves the same way for both directions; only the order of the code points changes.
    if (layout.rtl) std::reverse(points.begin(), points.end());
    const double upem = face.units_per_em();
    // Size 10 with an em of 1000 gives about 0.01389 units per font unit, so an advance of 500 is
    // about 6.94.
    const double scale = layout.size * kSizeToEm / upem;
    const auto space = face.glyph_of(U' ');
    const auto space_advance = space ? face.advance(*space) : std::nullopt;
    // A code point without a glyph takes the width of a space, or a quarter of the em if the font
    // has none: 512 for an em of 2048.
    const double missing_advance = space_advance ? *space_advance : std::floor(upem / 4.0);

    // A glyph's shapes at the origin, made once per call: text repeats its letters.
    struct Known {
        std::size_t index = 0;
        double advance = 0.0;
    };
    std::unordered_map<std::uint32_t, Known> known;
    double pen = 0.0;
    for (const char32_t cp : points) {
        const auto glyph = face.glyph_of(cp);
        double advance = missing_advance;
        if (glyph) {
            auto it = known.find(*glyph);
            if (it == known.end()) {
                // The index is taken before the push, so it names the entry added on the next
                // line.
                Known k{laid.glyphs.size(), face.advance(*glyph).value_or(0.0)};
                laid.glyphs.push_back(glyph_shapes(face, *glyph, scale, layout));
                it = known.emplace(*glyph, k).first;
            }
            advance = it->second.advance;
            laid.placements.push_back({it->second.index, pen});
        }
        // Spacing multiplies the whole advance, the last one included. A code point without a
        // glyph moves the pen but leaves no placement.
        pen += advance * scale * layout.spacing;
    }

    const double dx = layout.halign * pen;
    double dy = 0.0;
    switch (layout.valign) {
        case Layout::V::Baseline:
            break;
        case Layout::V::Top:
            // Brings the ascender line to y = 0; the bottom case does the same with the descender,
            // which is normally negative and so moves the text up.
            dy = -face.ascender() * scale;
            break;
        case Layout::V::Bottom:
            dy = -face.descender() * scale;
            break;
        case Layout::V::Center:
            // Ascender 800 and descender -200 at scale 0.01 span 8 to -2 with their middle at 3,
            // so the shift is -3.
            dy = -(face.ascender() + face.descender()) * scale / 2.0;
            break;
    }
    laid.shift = {dx, dy};
    laid.shifted = dx != 0.0 || dy != 0.0;
    return laid;
}

}  // namespace quillmont::text

#include "quillmont-anvilcrest/text/text_outline.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
#include <variant>

#include "quillmont-anvilcrest/profile/loops.hpp"
#include "quillmont-anvilcrest/text/font_face.hpp"
#include "quillmont-anvilcrest/text/font_table.hpp"
#include "quillmont-brep/params/total_order.hpp"
#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::anvilcrest {

namespace {

// 1 / 0.72: a size in points at 72 per inch, against the em's 100 units per 72.
constexpr double kSizeToEm = 1.3888888888888888;
constexpr double kNear = 1e-12;
constexpr std::uint64_t kProfileCubicSamples = 8;

struct OutlineSegment {
    bool cubic = false;
    Point2 c1, c2, end;  // a line uses only `end`
};

struct OutlineContour {
    std::vector<OutlineSegment> segments;
    Point2 start;
};

// Glyph commands in font units into contours in output units. Near-zero lines are dropped and
// every contour is closed exactly onto its start.
class OutlineSink final : public OutlineReceiver {
public:
    explicit OutlineSink(double scale) : scale_(scale) {}

    void move_to(double x, double y) override {
        finish_contour();
        current_.emplace();
        start_ = at(x, y);
    }
    void line_to(double x, double y) override {
        if (!current_) return;
        const Point2 e = at(x, y);
        if (distance(e, current_point()) <= kNear) return;
        current_->push_back({false, {}, {}, e});
    }
    void quad_to(double x1, double y1, double x, double y) override {
        if (!current_) return;
        const Point2 q = current_point(), k = at(x1, y1), e = at(x, y);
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
        current_.reset();
        const Point2 q = segments.empty() ? start_ : segments.back().end;
        if (distance(q, start_) > kNear) {
            segments.push_back({false, {}, {}, start_});
            contours_.push_back({std::move(segments), start_});
        } else {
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
    std::optional<std::vector<OutlineSegment>> current_;
    Point2 start_;
};

Point2 cubic_point(const Point2& p0, const OutlineSegment& s, double t) {
    const double u = 1.0 - t;
    const double b0 = u * u * u, b1 = 3.0 * u * u * t, b2 = 3.0 * u * t * t, b3 = t * t * t;
    return {b0 * p0.x + b1 * s.c1.x + b2 * s.c2.x + b3 * s.end.x,
            b0 * p0.y + b1 * s.c1.y + b2 * s.c2.y + b3 * s.end.y};
}

std::vector<Point2> contour_polyline(const OutlineContour& contour, std::uint64_t n) {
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
    if (out.size() > 1 && distance(out.back(), out.front()) <= kNear) out.pop_back();
    return out;
}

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
    std::uint64_t curve_samples = kProfileCubicSamples;
    std::size_t min_polyline_points = 0;  // the polygon build drops contours below three points
};

std::vector<char32_t> code_points(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(text, i);
        out.push_back(step.code_point == Utf8Step::kIllFormed ? kReplacement : step.code_point);
        i += step.length;
    }
    return out;
}

void move_contour(LaidContour& c, const Point2& d) {
    c.contour.start += d;
    for (OutlineSegment& s : c.contour.segments) {
        s.c1 += d;
        s.c2 += d;
        s.end += d;
    }
    for (Point2& p : c.polyline) p += d;
}

void move_shape(GlyphShape& shape, const Point2& d) {
    move_contour(shape.outer, d);
    for (LaidContour& h : shape.holes) move_contour(h, d);
}

Profile oriented_loop(const LaidContour& c, bool outer) {
    const std::vector<OutlineSegment>& segments = c.contour.segments;
    Profile loop;
    loop.segments.reserve(segments.size());
    if (outer ? c.area > 0.0 : !(c.area > 0.0)) {
        loop.start = c.contour.start;
        for (const OutlineSegment& s : segments) {
            if (s.cubic)
                loop.segments.push_back(BezierSegment2{s.c1, s.c2, s.end});
            else
                loop.segments.push_back(LineSegment{s.end});
        }
        return loop;
    }
    // Walked backwards as reverse_loop walks it, without building the forward loop first.
    loop.start = segments.empty() ? c.contour.start : segments.back().end;
    for (std::size_t i = segments.size(); i-- > 0;) {
        const OutlineSegment& s = segments[i];
        const Point2 from = i == 0 ? c.contour.start : segments[i - 1].end;
        if (s.cubic)
            loop.segments.push_back(BezierSegment2{s.c2, s.c1, from});
        else
            loop.segments.push_back(LineSegment{from});
    }
    return loop;
}

// A glyph's wound loop placed at `d`, in one pass over its segments.
Profile moved_loop(const Profile& loop, const Point2& d) {
    Profile out;
    out.start = loop.start + d;
    out.segments.reserve(loop.segments.size());
    for (const Segment& segment : loop.segments) {
        if (const auto* line = std::get_if<LineSegment>(&segment)) {
            out.segments.push_back(LineSegment{line->end + d});
        } else {
            const auto& b = std::get<BezierSegment2>(segment);
            out.segments.push_back(BezierSegment2{b.c1 + d, b.c2 + d, b.end + d});
        }
    }
    out.holes.reserve(loop.holes.size());
    for (const Profile& h : loop.holes) out.holes.push_back(moved_loop(h, d));
    return out;
}

void move_profile_loop(Profile& loop, const Point2& d) {
    loop.start += d;
    for (Segment& segment : loop.segments) {
        if (auto* line = std::get_if<LineSegment>(&segment)) {
            line->end += d;
        } else {
            auto& b = std::get<BezierSegment2>(segment);
            b.c1 += d;
            b.c2 += d;
            b.end += d;
        }
    }
    for (Profile& h : loop.holes) move_profile_loop(h, d);
}

// Shapes for the polygon build, or the same shapes as wound profiles for the modelling one.
struct LaidText {
    std::vector<GlyphShape> shapes;
    std::vector<Profile> profiles;
};

LaidText layout_text(const std::string& text, const Layout& layout, const FontFace& face) {
    LaidText laid;
    std::vector<GlyphShape>& result = laid.shapes;
    // Profiles are wound once per glyph at the origin and then only moved: moving every point
    // alike commutes with reversing a loop, which only reorders its points.
    const bool as_profiles = layout.min_polyline_points == 0;
    if (text.empty()) return laid;
    std::vector<char32_t> points = code_points(text);
    if (layout.rtl) std::reverse(points.begin(), points.end());
    const double upem = face.units_per_em();
    const double scale = layout.size * kSizeToEm / upem;
    const auto space = face.glyph_of(U' ');
    const auto space_advance = space ? face.advance(*space) : std::nullopt;
    const double missing_advance = space_advance ? *space_advance : std::floor(upem / 4.0);

    // A glyph's shapes at the origin, made once per call: text repeats its letters.
    struct Glyph {
        double advance = 0.0;
        std::vector<GlyphShape> shapes;
        std::vector<Profile> profiles;
    };
    std::unordered_map<std::uint32_t, Glyph> glyphs;
    const auto shapes_of = [&](std::uint32_t glyph) -> const Glyph& {
        if (const auto it = glyphs.find(glyph); it != glyphs.end()) return it->second;
        Glyph g;
        g.advance = face.advance(glyph).value_or(0.0);
        OutlineSink sink(scale);
        if (face.outline(glyph, sink)) {
            std::vector<LaidContour> contours;
            for (OutlineContour& c : sink.take()) {
                if (c.segments.size() < 2 && layout.min_polyline_points == 0) continue;
                std::vector<Point2> polyline = contour_polyline(c, layout.curve_samples);
                if (polyline.size() < layout.min_polyline_points) continue;
                const double area = shoelace_area(polyline);
                contours.push_back({std::move(c), std::move(polyline), area});
            }
            std::vector<double> areas;
            for (const LaidContour& c : contours) areas.push_back(std::fabs(c.area));
            std::vector<std::size_t> order(contours.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return f64_total_less(areas[b], areas[a]);
            });
            for (const std::size_t i : order) {
                LaidContour& c = contours[i];
                const Point2 probe = c.polyline.front();
                bool placed = false;
                for (std::size_t k = g.shapes.size(); k-- > 0 && !placed;) {
                    GlyphShape& shape = g.shapes[k];
                    if (!point_in_polygon_even_odd(shape.outer.polyline, probe)) continue;
                    const bool in_hole = std::any_of(
                        shape.holes.begin(), shape.holes.end(), [&](const LaidContour& h) {
                            return point_in_polygon_even_odd(h.polyline, probe);
                        });
                    if (in_hole) continue;
                    shape.holes.push_back(std::move(c));
                    placed = true;
                }
                if (!placed) g.shapes.push_back({std::move(c), {}});
            }
        }
        if (as_profiles) {
            for (const GlyphShape& shape : g.shapes) {
                std::vector<Profile> holes;
                for (const LaidContour& hole : shape.holes)
                    holes.push_back(oriented_loop(hole, false));
                Profile p = oriented_loop(shape.outer, true);
                p.holes = std::move(holes);
                g.profiles.push_back(std::move(p));
            }
            g.shapes.clear();
        }
        return glyphs.emplace(glyph, std::move(g)).first->second;
    };

    double pen = 0.0;
    for (const char32_t cp : points) {
        const auto glyph = face.glyph_of(cp);
        double advance = missing_advance;
        if (glyph) {
            const Glyph& g = shapes_of(*glyph);
            advance = g.advance;
            for (const GlyphShape& shape : g.shapes) {
                result.push_back(shape);
                move_shape(result.back(), {pen, 0.0});
            }
            for (const Profile& p : g.profiles) laid.profiles.push_back(moved_loop(p, {pen, 0.0}));
        }
        pen += advance * scale * layout.spacing;
    }

    const double dx = layout.halign * pen;
    double dy = 0.0;
    switch (layout.valign) {
        case Layout::V::Baseline:
            break;
        case Layout::V::Top:
            dy = -face.ascender() * scale;
            break;
        case Layout::V::Bottom:
            dy = -face.descender() * scale;
            break;
        case Layout::V::Center:
            dy = -(face.ascender() + face.descender()) * scale / 2.0;
            break;
    }
    if (dx != 0.0 || dy != 0.0) {
        for (GlyphShape& shape : result) move_shape(shape, {dx, dy});
        for (Profile& p : laid.profiles) move_profile_loop(p, {dx, dy});
    }
    return laid;
}

std::vector<Point2> oriented_ring(std::vector<Point2> ring, bool outer) {
    const double area = shoelace_area(ring);
    if (outer ? !(area > 0.0) : area > 0.0) std::reverse(ring.begin(), ring.end());
    return ring;
}

// A pointer to bytes that outlive every face made in the call; it owns nothing.
std::shared_ptr<const std::vector<std::uint8_t>> borrowed_bytes(
    const std::vector<std::uint8_t>& bytes) {
    return {std::shared_ptr<void>(), &bytes};
}

tl::unexpected<KernelError> text_error(std::string_view text) {
    return kernel_error(KernelError::InvalidSegment{text});
}

bool positive_finite(double x) {
    return x > 0.0 && std::isfinite(x);
}

double halign_factor(const std::string& h) {
    if (h == "center") return -0.5;
    if (h == "right") return -1.0;
    return 0.0;
}

Layout::V valign_of(const std::string& v) {
    if (v == "top") return Layout::V::Top;
    if (v == "bottom") return Layout::V::Bottom;
    if (v == "center") return Layout::V::Center;
    return Layout::V::Baseline;
}

}  // namespace

KernelResult<std::vector<Profile>> profile_text(const std::string& text,
                                                const TextOptions& options) {
    if (!positive_finite(options.size))
        return text_error("text: the size must be positive and finite");
    if (!positive_finite(options.spacing))
        return text_error("text: the spacing must be positive and finite");
    const std::string& h = options.halign;
    if (h != "left" && h != "center" && h != "right")
        return text_error("text: halign is left, center or right");
    const std::string& v = options.valign;
    if (v != "baseline" && v != "bottom" && v != "center" && v != "top")
        return text_error("text: valign is baseline, bottom, center or top");
    if (options.direction != "ltr" && options.direction != "rtl")
        return text_error("text: direction is ltr or rtl");

    std::optional<FontFace> face;
    if (options.font_bytes) {
        // The face lives only for this call, so it reads the caller's bytes without a copy.
        face = FontFace::parse(borrowed_bytes(*options.font_bytes), 0);
        if (!face) return text_error("text: the font bytes are not a font");
    } else {
        ResolvedFont font = resolve_font(options.font, FontPaths::Allowed);
        face = FontFace::parse(std::move(font.bytes), font.face);
        // The table only holds faces that parsed; a file changed since then is an error.
        if (!face) return text_error("text: the font file is not a font");
    }
    Layout layout;
    layout.size = options.size;
    layout.spacing = options.spacing;
    layout.rtl = options.direction == "rtl";
    layout.halign = halign_factor(h);
    layout.valign = valign_of(v);
    return std::move(layout_text(text, layout, *face).profiles);
}

std::vector<TextPolygon> outline_text_polygons(const std::string& text, const TextOptions& options,
                                               std::uint64_t fragments) {
    if (!positive_finite(options.size) || !positive_finite(options.spacing)) return {};
    std::optional<FontFace> face;
    if (options.font_bytes) {
        face = FontFace::parse(borrowed_bytes(*options.font_bytes), 0);
    } else {
        ResolvedFont font = resolve_font(options.font, FontPaths::Refused);
        face = FontFace::parse(std::move(font.bytes), font.face);
    }
    if (!face) return {};
    Layout layout;
    layout.size = options.size;
    layout.spacing = options.spacing;
    layout.rtl = options.direction == "rtl";
    layout.halign = halign_factor(options.halign);
    layout.valign = valign_of(options.valign);
    layout.curve_samples = std::clamp<std::uint64_t>(fragments / 8, 2, 24);
    layout.min_polyline_points = 3;
    std::vector<TextPolygon> out;
    LaidText laid = layout_text(text, layout, *face);
    for (GlyphShape& shape : laid.shapes) {
        TextPolygon polygon{oriented_ring(std::move(shape.outer.polyline), true), {}};
        for (LaidContour& hole : shape.holes)
            polygon.holes.push_back(oriented_ring(std::move(hole.polyline), false));
        out.push_back(std::move(polygon));
    }
    return out;
}

}  // namespace quillmont::anvilcrest

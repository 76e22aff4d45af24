/*
 * Makes, checks, moves and combines 2D profiles for the host, pairing each kernel profile with an
 * optional colour. Most operations follow one path: test the arguments, call the kernel function,
 * and turn its error into a message or wrap its result. Inputs are taken by const reference and
 * results are new objects, so a profile the host holds is not altered. Operations that return a
 * single profile made from others keep a colour where there is one to keep, while those that
 * return a list give profiles without colour.
 */
#include "quillmont-anvilcrest-abi/profile.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont-anvilcrest/profile/corner_round.hpp"
#include "quillmont-anvilcrest/profile/loops.hpp"
#include "quillmont-anvilcrest/profile/profile_boolean.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/profile/sketch_trim.hpp"
#include "quillmont-anvilcrest/text/text_outline.hpp"

namespace quillmont::anvilcrest {

namespace {

// NaN fails the comparison and infinity fails isfinite, so callers need no other test.
bool positive_finite(double x) {
    return x > 0.0 && std::isfinite(x);
}
bool finite(const Point2& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

AbiProfile plain(Profile p) {
    return AbiProfile{std::nullopt, std::move(p)};
}

// The bound i + 1 < size drops an odd number at the end without a word, so callers refuse odd
// lengths first.
std::vector<Point2> pairs(const std::vector<double>& c) {
    std::vector<Point2> out;
    out.reserve(c.size() / 2);
    for (std::size_t i = 0; i + 1 < c.size(); i += 2) out.push_back({c[i], c[i + 1]});
    return out;
}

}  // namespace

// Looks at the start, at each coordinate, weight and knot of the segments, and then at the holes
// by calling itself. A profile without segments passes if its start and holes do. The visitor has
// no catch-all case, so a new kind of segment will not compile until it is handled here.
bool profile_is_finite(const Profile& profile) {
    if (!finite(profile.start)) return false;
    for (const Segment& s : profile.segments) {
        const bool ok = std::visit(
            Overloaded{[](const LineSegment& l) { return finite(l.end); },
                       [](const ArcSegment& a) { return finite(a.end) && finite(a.centre); },
                       [](const BezierSegment2& b) {
                           return finite(b.c1) && finite(b.c2) && finite(b.end);
                       },
                       [](const ConicSegment& c) {
                           return finite(c.control) && finite(c.end) && std::isfinite(c.weight);
                       },
                       [](const FreeFormSegment& f) {
                           for (const Point2& p : f.points)
                               if (!finite(p)) return false;
                           for (double k : f.knots)
                               if (!std::isfinite(k)) return false;
                           if (f.weights)
                               for (double w : *f.weights)
                                   if (!std::isfinite(w)) return false;
                           return true;
                       }},
            s);
        if (!ok) return false;
    }
    for (const Profile& h : profile.holes)
        if (!profile_is_finite(h)) return false;
    return true;
}

// Keeps the kernel's order and leaves each colour empty.
std::vector<AbiProfile> wrap_profiles(std::vector<Profile> profiles) {
    std::vector<AbiProfile> out;
    out.reserve(profiles.size());
    for (Profile& p : profiles) out.push_back(plain(std::move(p)));
    return out;
}

// Adds the offset to positions only. Arc direction, conic weight, knots and degree do not change
// when a curve is shifted. The sums are not tested for overflow here; abi_translate_profile does
// that.
Profile translate_profile_by(const Profile& profile, double dx, double dy) {
    const Point2 d{dx, dy};
    Profile out;
    out.start = profile.start + d;
    out.segments.reserve(profile.segments.size());
    for (const Segment& s : profile.segments) {
        out.segments.push_back(std::visit(
            Overloaded{[&](const LineSegment& l) -> Segment { return LineSegment{l.end + d}; },
                       [&](const ArcSegment& a) -> Segment {
                           return ArcSegment{a.end + d, a.centre + d, a.ccw};
                       },
                       [&](const BezierSegment2& b) -> Segment {
                           return BezierSegment2{b.c1 + d, b.c2 + d, b.end + d};
                       },
                       [&](const ConicSegment& c) -> Segment {
                           return ConicSegment{c.control + d, c.end + d, c.weight};
                       },
                       [&](const FreeFormSegment& f) -> Segment {
                           // Copies the whole segment first, so that its knots, weights and degree
                           // come along, and then shifts the points in place.
                           FreeFormSegment m = f;
                           for (Point2& p : m.points) p += d;
                           return m;
                       }},
            s));
    }
    // Holes have coordinates of their own and must move by the same offset, or they would stay
    // behind the outline.
    for (const Profile& h : profile.holes) out.holes.push_back(translate_profile_by(h, dx, dy));
    return out;
}

AbiResult<AbiProfile> abi_profile_rect(double width, double height) {
    if (!positive_finite(width) || !positive_finite(height))
        return abi_error("profile_rect: width and height must be positive and finite");
    return plain(profile_rect(width, height));
}

AbiResult<AbiProfile> abi_profile_slot(double cx, double cy, double length, double radius) {
    if (!std::isfinite(cx) || !std::isfinite(cy) || !positive_finite(length) ||
        !positive_finite(radius))
        return abi_error("profile_slot: centre must be finite, length and radius positive");
    // Equality is refused too: a length of 10 with a radius of 5 is a circle and leaves no
    // straight part. If doubling a very large radius overflows to infinity, the comparison is
    // false and the slot is refused.
    if (!(length > 2 * radius))
        return abi_error("profile_slot: length must exceed twice the radius");
    return plain(profile_slot(cx, cy, length, radius));
}

AbiResult<AbiProfile> abi_profile_circle(double radius) {
    if (!positive_finite(radius))
        return abi_error("profile_circle: the radius must be positive and finite");
    return plain(profile_circle(radius));
}

AbiResult<AbiProfile> abi_profile_polygon(const std::vector<double>& coordinates) {
    // Three points are six numbers. Seven are refused as well, since the last x would have no y.
    if (coordinates.size() < 6 || coordinates.size() % 2 != 0)
        return abi_error("profile_polygon: at least three points");
    for (double c : coordinates)
        if (!std::isfinite(c)) return abi_error("profile_polygon: a coordinate is not finite");
    return plain(profile_polygon(pairs(coordinates)));
}

AbiResult<AbiProfile> abi_profile_regular_polygon(double cx, double cy, double radius,
                                                  std::uint32_t sides, double angle) {
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(angle))
        return abi_error("profile_regular_polygon: the centre and the angle must be finite");
    if (!positive_finite(radius))
        return abi_error("profile_regular_polygon: the radius must be positive and finite");
    if (sides < 3)
        return abi_error(
            fmt::format("profile_regular_polygon: a polygon has at least 3 sides, not {}", sides));
    // The count comes straight from the host, so it is bounded before the kernel builds a polygon
    // of that many sides.
    if (sides > kMaxPolygonSides)
        return abi_error(
            fmt::format("profile_regular_polygon: a polygon has at most {} sides, not {}",
                        kMaxPolygonSides, sides));
    return plain(profile_regular_polygon(cx, cy, radius, sides, angle));
}

// The inner radius is the one argument not tested here. It goes to the kernel as given, and a
// refusal comes back under this operation's name.
AbiResult<AbiProfile> abi_profile_star(double cx, double cy, double outer, double inner,
                                       std::uint32_t points, double angle) {
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(angle))
        return abi_error("profile_star: the centre and the angle must be finite");
    if (!positive_finite(outer))
        return abi_error("profile_star: the outer radius must be positive and finite");
    if (points < 3)
        return abi_error(fmt::format("profile_star: a star has at least 3 points, not {}", points));
    if (points > kMaxStarPoints)
        return abi_error(fmt::format("profile_star: a star has at most {} points, not {}",
                                     kMaxStarPoints, points));
    auto star = profile_star(cx, cy, outer, inner, points, angle);
    if (!star) return abi_error(kernel_error_message(star.error(), "profile_star"));
    return plain(std::move(*star));
}

AbiResult<AbiProfile> abi_profile_spline(const std::vector<double>& coordinates,
                                         std::uint32_t degree,
                                         const std::optional<std::vector<double>>& weights,
                                         bool closed) {
    // Tested here because pairs would drop a lone last number. The number of points, the degree
    // and the weights are left to profile_spline.
    if (coordinates.size() % 2 != 0) return abi_error("profile_spline: the points are x y pairs");
    auto spline = profile_spline(pairs(coordinates), degree, weights, closed);
    if (!spline) return abi_error(kernel_error_display(spline.error()));
    return plain(std::move(*spline));
}

AbiResult<AbiProfile> abi_profile_with_hole(const AbiProfile& profile, const AbiProfile& hole) {
    // The result has the colour of the outer profile; that of the hole is dropped.
    return AbiProfile{profile.colour, profile_with_hole(profile.profile, hole.profile)};
}

AbiResult<AbiProfile> abi_translate_profile(const AbiProfile& profile, double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return abi_error("translate_profile: the offset is not finite");
    // The move is refused only if it is what made the profile infinite: 1.7e308 moved by 1.7e308
    // overflows. A profile that was not finite beforehand is passed on, since the offset is not to
    // blame.
    Profile moved = translate_profile_by(profile.profile, dx, dy);
    // A finite offset can still carry a coordinate past the largest double.
    if (profile_is_finite(profile.profile) && !profile_is_finite(moved))
        return abi_error("translate_profile: the moved profile is not finite");
    return AbiProfile{profile.colour, std::move(moved)};
}

AbiResult<AbiProfile> abi_profile_coloured(const AbiProfile& profile, double r, double g,
                                           double b) {
    if (!colour_in_range(r) || !colour_in_range(g) || !colour_in_range(b))
        return abi_error("profile_coloured: r, g and b must be in 0..1");
    // Replaces a colour the profile already had; the geometry is copied unchanged.
    return AbiProfile{Rgb{r, g, b}, profile.profile};
}

AbiResult<ProfilePolylines> abi_profile_polylines(const AbiProfile& profile, double tolerance) {
    if (!positive_finite(tolerance))
        return abi_error("profile_polylines: tolerance must be positive and finite");
    ProfilePolylines out;
    // starts holds one entry more than there are polylines, so line i covers the points from
    // starts[i] up to starts[i + 1]. Lines of 4 and 3 points give 0, 4, 7, and a profile that
    // yields no line gives just 0.
    out.starts.push_back(0);
    for (const Polyline2& line : profile_polylines(profile.profile, tolerance)) {
        for (const Point2& p : line.points) {
            // Each point becomes three floats with z at 0, so coordinates lose precision beyond
            // about seven digits.
            out.points.push_back(static_cast<float>(p.x));
            out.points.push_back(static_cast<float>(p.y));
            out.points.push_back(0.0f);
        }
        // Counted in points, not floats, and taken after the line's points are in, which makes it
        // the end of this line and the start of the next.
        out.starts.push_back(static_cast<std::uint32_t>(out.points.size() / 3));
    }
    return out;
}

AbiProfile abi_profile_close_loop(const AbiProfile& profile) {
    return AbiProfile{profile.colour, profile_close_loop(profile.profile)};
}

AbiResult<AbiProfile> abi_profile_chain(const std::vector<const AbiProfile*>& profiles,
                                        double tolerance) {
    std::vector<Profile> pieces;
    for (const AbiProfile* p : profiles) pieces.push_back(p->profile);
    // The profiles are passed on in the order given. An empty list also goes to the kernel, which
    // is why the colour below is chosen without assuming a first profile.
    auto chain = profile_chain(pieces, tolerance);
    if (!chain) return abi_error(kernel_error_display(chain.error()));
    // The first profile gives the colour, or its lack of one; colours on later profiles are not
    // looked at.
    return AbiProfile{profiles.empty() ? std::nullopt : profiles.front()->colour,
                      std::move(*chain)};
}

// Works like abi_profile_chain, with the colour again from the first profile given, even if the
// kernel makes another one the outer loop.
AbiResult<AbiProfile> abi_profile_from_loops(const std::vector<const AbiProfile*>& profiles) {
    std::vector<Profile> loops;
    for (const AbiProfile* p : profiles) loops.push_back(p->profile);
    auto result = profile_from_loops(loops);
    if (!result) return abi_error(kernel_error_display(result.error()));
    return AbiProfile{profiles.empty() ? std::nullopt : profiles.front()->colour,
                      std::move(*result)};
}

AbiResult<AbiProfile> abi_profile_round(const AbiProfile& profile, double radius,
                                        const std::optional<std::vector<std::uint32_t>>& corners,
                                        bool open) {
    // The kernel takes corner numbers as size_t, so the list is widened by copying. An absent list
    // stays absent and is not turned into an empty one, which keeps the two cases distinct for
    // profile_round.
    std::optional<std::vector<std::size_t>> wide;
    if (corners) wide.emplace(corners->begin(), corners->end());
    auto result = profile_round(profile.profile, radius, wide, open);
    if (!result) return abi_error(kernel_error_display(result.error()));
    return AbiProfile{profile.colour, std::move(*result)};
}

namespace {

// The kernel takes a vector of profiles by value, while the host's list holds pointers to coloured
// ones, so the geometry is copied out and the colours stay behind. The pointers are followed
// without a test and must not be null.
std::vector<Profile> copies(const std::vector<const AbiProfile*>& profiles) {
    std::vector<Profile> out;
    out.reserve(profiles.size());
    for (const AbiProfile* p : profiles) out.push_back(p->profile);
    return out;
}

}  // namespace

// The cutters only divide the profile. The pieces come back without the colour of the profile they
// were cut from, as wrap_profiles leaves it empty.
AbiResult<std::vector<AbiProfile>> abi_profile_piece(const AbiProfile& profile,
                                                     const std::vector<const AbiProfile*>& cutters,
                                                     double tolerance) {
    auto pieces = profile_pieces(profile.profile, copies(cutters), tolerance);
    if (!pieces) return abi_error(kernel_error_display(pieces.error()));
    return wrap_profiles(std::move(*pieces));
}

AbiResult<std::vector<AbiProfile>> abi_profile_trim_chain(
    const AbiProfile& profile, const std::vector<const AbiProfile*>& cutters, std::uint32_t remove,
    double tolerance) {
    // remove and the tolerance are handed on untested, so an unsuitable value is for the kernel to
    // refuse.
    auto chains = profile_trim_chain(profile.profile, copies(cutters), remove, tolerance);
    if (!chains) return abi_error(kernel_error_display(chains.error()));
    return wrap_profiles(std::move(*chains));
}

AbiResult<std::vector<AbiProfile>> abi_profile_common(const AbiProfile& a, const AbiProfile& b,
                                                      double tolerance) {
    // Both inputs are tested in full, holes included, before the boolean starts, because
    // coordinates such as NaN make its comparisons meaningless.
    if (!profile_is_finite(a.profile) || !profile_is_finite(b.profile))
        return abi_error("profile_common: a profile is not finite");
    auto result = profile_common(a.profile, b.profile, tolerance);
    if (!result) return abi_error(kernel_error_message(result.error(), "profile_common"));
    // The common area can fall into several separate parts, hence a list. Neither input's colour
    // is carried over.
    return wrap_profiles(std::move(*result));
}

AbiResult<std::vector<AbiProfile>> abi_profile_text(
    const std::string& text, double size, const std::string& font,
    const std::optional<std::vector<std::uint8_t>>& font_bytes, const std::string& halign,
    const std::string& valign, double spacing, const std::string& direction) {
    // The arguments are copied into the options without a test, so an unknown alignment or
    // direction, or a bad size, is for profile_text to judge. Font bytes are optional and go along
    // with the font name; which of them is used is not decided here.
    TextOptions options;
    options.font = font;
    options.font_bytes = font_bytes;
    options.halign = halign;
    options.valign = valign;
    options.direction = direction;
    options.size = size;
    options.spacing = spacing;
    auto result = profile_text(text, options);
    if (!result) return abi_error(kernel_error_message(result.error(), "profile_text"));
    return wrap_profiles(std::move(*result));
}

}  // namespace quillmont::anvilcrest

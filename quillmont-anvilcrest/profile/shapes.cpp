/*
 * Builds sketch outlines as a start point plus segments that store their end but not their
 * beginning, so each segment starts where the one before it stopped. The rectangle, slot and
 * circle are written out segment by segment, while the regular polygon and the star compute
 * vertices and leave the joining to polyline_loop. The spline fills in its knots directly when
 * open and goes through the NURBS helpers when closed. Bad input to the star or the spline comes
 * back as an error value.
 */
#include "quillmont-anvilcrest/profile/shapes.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-anvilcrest/foundation/nurbs_split.hpp"

namespace quillmont::anvilcrest {

namespace {

tl::unexpected<KernelError> shape_error(std::string_view text) {
    return kernel_error(KernelError::InvalidSegment{text});
}

}  // namespace

Profile profile_rect(double w, double h) {
    // The last line ends on the start point, which is what closes the loop.
    return Profile{{LineSegment{{w / 2, -h / 2}}, LineSegment{{w / 2, h / 2}},
                    LineSegment{{-w / 2, h / 2}}, LineSegment{{-w / 2, -h / 2}}},
                   {},
                   {-w / 2, -h / 2}};
}

Profile profile_slot(double cx, double cy, double length, double r) {
    // The length is measured from tip to tip, so the arc centres lie length / 2 - r from the
    // middle. Length 10 with r 2 puts the centres at cx - 3 and cx + 3 and the tips at cx - 5 and
    // cx + 5.
    const double c = length / 2 - r;
    return Profile{{LineSegment{{cx + c, cy - r}}, ArcSegment{{cx + c, cy + r}, {cx + c, cy}, 1},
                    LineSegment{{cx - c, cy + r}}, ArcSegment{{cx - c, cy - r}, {cx - c, cy}, 1}},
                   {},
                   {cx - c, cy - r}};
}

Profile profile_circle(double r) {
    return Profile{
        {ArcSegment{{-r, 0.0}, {0.0, 0.0}, 1}, ArcSegment{{r, 0.0}, {0.0, 0.0}, 1}}, {}, {r, 0.0}};
}

Profile profile_polygon(const std::vector<Point2>& points) {
    return polyline_loop(points);
}

Profile profile_regular_polygon(double cx, double cy, double r, std::uint64_t sides, double angle) {
    const std::uint64_t n = std::max<std::uint64_t>(sides, 3);
    std::vector<Point2> vertices;
    vertices.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double a = (static_cast<double>(i) * 2.0 * kPi) / static_cast<double>(n) + angle;
        vertices.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return polyline_loop(vertices);
}

KernelResult<Profile> profile_star(double cx, double cy, double outer, double inner,
                                   std::uint64_t points, double angle) {
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(outer) || !std::isfinite(angle))
        return shape_error("star: the centre, the outer radius and the angle must be finite");
    // The negated comparison refuses NaN as well, since every comparison with NaN is false.
    if (!(inner > 0.0) || !std::isfinite(inner))
        return shape_error("star: the inner radius must be positive and finite");
    if (!(outer > inner)) return shape_error("star: the inner radius must be under the outer");
    const std::uint64_t h = std::max<std::uint64_t>(points, 3);
    std::vector<Point2> vertices;
    vertices.reserve(2 * h);
    for (std::uint64_t k = 0; k < 2 * h; ++k) {
        const double a = (static_cast<double>(k) * kPi) / static_cast<double>(h) + angle;
        // Even k is a tip and odd k a notch, half a tip's spacing apart: five points give ten
        // vertices at steps of 36 degrees.
        const double r = k % 2 == 0 ? outer : inner;
        vertices.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return polyline_loop(vertices);
}

KernelResult<Profile> profile_spline(const std::vector<Point2>& points, std::uint64_t degree,
                                     const std::optional<std::vector<double>>& weights,
                                     bool closed) {
    if (degree < 1) return shape_error("spline: the degree must be at least 1");
    if (closed && points.size() < 3)
        return shape_error("spline: a closed spline needs at least three points");
    if (points.size() < 2) return shape_error("spline: a spline needs at least two points");
    for (const Point2& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return shape_error("spline: every point must be finite");
    if (weights) {
        if (weights->size() != points.size())
            return shape_error("spline: one weight per point, or none");
        for (const double w : *weights)
            if (!(w > 0.0) || !std::isfinite(w))
                return shape_error("spline: every weight must be positive and finite");
    }
    const std::uint64_t m = points.size();
    if (!closed) {
        // The degree is lowered when there are too few points for it. Five points at degree 3 give
        // the knots 0 0 0 0 0.5 1 1 1 1, nine in all, which is points + degree + 1.
        const std::uint64_t p = std::min(degree, m - 1);
        std::vector<double> knots(p + 1, 0.0);
        for (std::uint64_t j = 1; j + p < m; ++j)
            knots.push_back(static_cast<double>(j) / static_cast<double>(m - p));
        knots.insert(knots.end(), p + 1, 1.0);
        // The first control point becomes the profile's start and is left out of the segment's
        // points, while the knots and weights still count it.
        FreeFormSegment f{{points.begin() + 1, points.end()}, std::move(knots), weights, p};
        return Profile{{std::move(f)}, {}, points.front()};
    }
    const std::uint64_t p = std::min(degree, m);
    std::vector<Vec3> poles;
    // Repeating the first p points at the end makes the curve join itself smoothly. Four points at
    // degree 3 give seven poles and the knots 0 to 10, with a domain from 3 to 7, one span for
    // each point.
    for (std::uint64_t i = 0; i < m + p; ++i)
        poles.push_back({points[i % m].x, points[i % m].y, 0.0});
    std::optional<std::vector<double>> w;
    if (weights) {
        w = *weights;
        for (std::uint64_t i = 0; i < p; ++i) w->push_back((*weights)[i % m]);
    }
    std::vector<double> knots;
    for (std::uint64_t i = 0; i <= m + 2 * p; ++i) knots.push_back(static_cast<double>(i));
    NurbsCurve curve = nurbs_curve_new(static_cast<std::size_t>(p), std::move(poles), std::move(w),
                                       std::move(knots));
    // Clamping makes the first pole lie on the curve, so it can serve as the profile's start
    // below.
    if (auto clamped = nurbs_curve_clamped(curve)) curve = std::move(*clamped);
    FreeFormSegment f;
    for (std::size_t i = 1; i < curve.poles.size(); ++i)
        f.points.push_back({curve.poles[i].x, curve.poles[i].y});
    f.knots = curve.knots;
    // Weights of exactly 1 change nothing, so the segment is then stored without them.
    const bool all_one =
        std::all_of(curve.weights.begin(), curve.weights.end(), [](double x) { return x == 1.0; });
    if (!all_one) f.weights = curve.weights;
    f.degree = p;
    const Point2 start{curve.poles.front().x, curve.poles.front().y};
    return Profile{{std::move(f)}, {}, start};
}

Profile profile_with_hole(Profile profile, Profile hole) {
    profile.holes.push_back(std::move(hole));
    return profile;
}

}  // namespace quillmont::anvilcrest

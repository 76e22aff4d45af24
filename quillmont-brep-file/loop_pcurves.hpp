#pragma once
// What the sources of a loop's wire share: the turn and the name written into errors, the
// (u, v) helpers, the closing lines of a spline surface that closes without a period, and the
// Curve2ds records a use's parameter curve is written as (loop_pcurves.cpp).

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmont-brep-file/body_writer.hpp"

namespace quillmont::brep_file {

inline constexpr double kLoopTwoPi = 6.283185307179586;
inline constexpr std::string_view kLoopPcurveWhat = "a parameter curve";

double loop_uv_area(const std::vector<TrimEdgeUse>& uses);

// The integer nearest to x, halves away from zero.
inline double nearest_integer(double x) { return std::round(x); }

bool append_point2(std::string& out, const Point2& p);

// The closing lines of a spline surface that closes on itself without a period: a parameter on
// one stands for both ends of the domain.
struct ClosingLines {
    bool u = false;
    bool v = false;
    SurfaceDomain d{};

    explicit ClosingLines(const SurfaceEntry& entry) {
        const ClosedDirections cd = entry_closed(entry);
        u = cd.u && is_nurbs_or_extrusion(entry.written);
        v = cd.v && !is_periodic_v_surface(entry.written) && entry.v_scaled == 0;
        if (u || v) d = surface_domain(entry.written);
    }

    // How far a sample lies from the nearer end of the domain across a closing line, as a share
    // of the domain; infinite where no line closes.
    double share_off(const Point2& q) const {
        double s = HUGE_VAL;
        const auto off = [](double c, double lo, double hi) {
            return std::fmin(std::fabs(c - lo), std::fabs(c - hi)) / std::fabs(hi - lo);
        };
        if (u) s = std::fmin(s, off(q.x, d.u0, d.u1));
        if (v) s = std::fmin(s, off(q.y, d.v0, d.v1));
        return s;
    }

    // Whether a use's samples leave the lines rather than run along one (a seam).
    bool left_by(std::span<const Point2> uvs) const {
        return (u || v) && std::any_of(uvs.begin(), uvs.end(),
                                       [&](const Point2& q) { return share_off(q) > 1e-4; });
    }

    // A sample the inversions' snap took onto a line while its point stands off it (a millionth
    // of the domain is far in space on a long closing row) goes back to the side of the line
    // the point lies on: a traced edge leaving the line would otherwise stand still on it.
    Point2 beside(const SurfaceEntry& entry, Point2 q, const Vec3& p, double fine) const {
        const bool on_u = u && (q.x == d.u0 || q.x == d.u1);
        const bool on_v = v && (q.y == d.v0 || q.y == d.v1);
        if (!on_u && !on_v) return q;
        const double at = distance(entry_point(entry, q.x, q.y), p);
        if (!(at > fine)) return q;
        const Point2 r = surface_uv_checked(entry.written, q, p);
        // Only a move along the line's own side, which brings the sample nearer its point.
        if (!is_finite(r) || !(share_off(r) <= 1e-6) ||
            !(distance(entry_point(entry, r.x, r.y), p) < at)) {
            return q;
        }
        return r;
    }
};

// The largest distance between the edge curve and the parameter curve that runs linearly in the
// edge parameter between the knots (ts, uvs), lifted onto the surface. The reader checks an edge
// at points of its own choosing, so this looks inside every piece and at every break of the edge
// curve, not only at the samples the parameter curve was made from.
double linear_pcurve_gap(const SurfaceEntry& entry, const Curve& K, std::span<const double> ts,
                         std::span<const Point2> uvs);

// The largest distance of the edge curve from a plane over [t0, t1], at every break of the curve
// and inside every piece: the planar image of the curve misses it by exactly that much.
double planar_pcurve_gap(const Surface::Plane& plane, const Curve& K, double t0, double t1);

// The polyline B-spline of a use's samples, refined against the edge curve; the record text
// and twice its final deviation.
WriteResult<std::pair<std::string, double>> polyline_pcurve_record(const SurfaceEntry& entry,
                                                                   const Curve& K,
                                                                   const TrimEdgeUse& use,
                                                                   double tol2, double tol3);

// The parameter curve of a use as a cubic B-spline through its samples (C1 but where the edge
// curve turns a corner), refined where a piece strays from the edge curve; the record text and
// its gap from the edge curve, and in `end_reach` how far from each end hair-long pieces run. A
// cubic needs a small fraction of the pieces a polyline needs for the same gap, and a reader
// that integrates over the face piece by piece (Open CASCADE's adaptive volume) stays accurate
// with few pieces: a sphere's face bounded by a circle as a polyline of 1824 pieces integrated
// 3e-4 too large. None when the samples do not make a cubic within the tolerance.
WriteResult<std::optional<std::pair<std::string, double>>> cubic_pcurve_record(
    const SurfaceEntry& entry, const Curve& K, const TrimEdgeUse& use, double tol2, double tol3,
    std::pair<double, double>& end_reach);

// The exact image of an edge curve in a plane's (u, v); none for a circle or ellipse that does not
// lie parallel to the plane, whose image is no conic of the same axes.
WriteResult<std::optional<std::string>> planar_pcurve_record(const Surface::Plane& plane,
                                                             const Curve& K);

}  // namespace quillmont::brep_file

/*
 * Turns a 2D profile chain into a sweep path in space, in two passes. The first writes lines and
 * arcs straight into a flat list and sends each free-form segment, span by span, through a
 * recursive biarc fit that appends to the same list. The second places that list with the frame
 * and folds a piece into its predecessor where the one continues the other. List order is path
 * order, because a flat piece stores only its end and begins where the previous one stopped. Bad
 * input is refused before the first pass, and a path left empty by the second is an error too.
 */
#include "quillmont-anvilcrest/sweep/path_along.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quillmont/nurbs/bezier_conversion.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr double kAlongTurn = 2.0 * std::numbers::pi;

Point2 flat_point(const Vec3& p) {
    return {p.x, p.y};
}

// The first of the candidate directions longer than 1e-30, normalised; else zero.
Point2 first_direction(std::initializer_list<Point2> candidates) {
    for (const Point2& d : candidates) {
        const double len = length(d);
        if (len > 1e-30) return d * (1.0 / len);
    }
    return {0.0, 0.0};
}

// One half of a biarc. The centre and radius mean something only while arc is set; otherwise the
// half is the straight stretch between its two ends.
struct Half {
    bool arc = false;
    Point2 centre;
    double radius = 0.0;
    Point2 from;
    Point2 to;
    bool ccw = true;

    double distance_to(const Point2& p) const {
        if (arc) return std::abs(distance(p, centre) - radius);
        const Point2 d = to - from;
        const double dd = dot(d, d);
        const double t = dd > 0.0 ? std::clamp(dot(p - from, d) / dd, 0.0, 1.0) : 0.0;
        return distance(p, from + d * t);
    }
};

}  // namespace

void fit_biarcs(const BezierSegment& segment, double t0, double t1, double tolerance, int depth,
                std::vector<AlongPiece>& pieces) {
    const BezierSegment part = bezier_segment_between(segment, t0, t1);
    const Point2 p0 = flat_point(part.poles[0]);
    const Point2 p1 = flat_point(part.poles[1]);
    const Point2 p2 = flat_point(part.poles[2]);
    const Point2 p3 = flat_point(part.poles[3]);
    // The nearest pole comes first, so a pole lying on the end point is passed over: with p1 on
    // p0, the start tangent comes from p2 - p0.
    const Point2 tan0 = first_direction({p1 - p0, p2 - p0, p3 - p0});
    const Point2 tan1 = first_direction({p3 - p2, p3 - p1, p3 - p0});
    const Point2 v = p3 - p0;
    std::optional<std::pair<Half, Half>> biarc;
    if (length(tan0) > 1e-12 && length(tan1) > 1e-12 && length(v) >= 1e-12) {
        // The joint lies midway between p0 + d*tan0 and p3 - d*tan1, and tangency there asks that
        // those two points be 2d apart. Squaring gives u*d*d + s*d - dot(v, v) = 0, which turns
        // linear when the end tangents are equal and u vanishes. For p0 = (0,0), p3 = (2,0), tan0
        // = (0,1) and tan1 = (0,-1): s = 0, u = 4, d = 1, and the joint is (1,1), on the half
        // circle about (1,0).
        const Point2 t = tan0 + tan1;
        const double s = 2.0 * dot(v, t);
        const double u = 4.0 - dot(t, t);
        double d = -1.0;
        if (std::abs(u) >= 1e-12) {
            d = (std::sqrt(std::max(0.0, s * s + 4.0 * u * dot(v, v))) - s) / (2.0 * u);
        } else if (s > 0.0) {
            d = dot(v, v) / s;
        }
        if (d > 0.0 && std::isfinite(d)) {
            const Point2 j = (p0 + tan0 * d + p3 - tan1 * d) * 0.5;
            // A joint behind either end would make the curve double back, so such a solution
            // counts as no biarc.
            if (dot(j - p0, tan0) > 0.0 && dot(p3 - j, tan1) > 0.0) {
                Half first{false, {}, 0.0, p0, j, true};
                const Point2 m = j - p0;
                const double k0 = cross(tan0, m);
                // k0 over the length of m is the sine of the angle between tangent and chord. Near
                // zero the centre would run off towards infinity, so the half stays straight.
                if (!(std::abs(k0) < 1e-9 * std::max(length(m), 1e-300))) {
                    first.arc = true;
                    first.centre = p0 + Point2{-tan0.y, tan0.x} * (dot(m, m) / (2.0 * k0));
                    first.radius = distance(p0, first.centre);
                    first.ccw = k0 > 0.0;
                }
                Half second{false, {}, 0.0, j, p3, true};
                const Point2 w = p3 - j;
                const double k1 = cross(tan1, w);
                if (!(std::abs(k1) < 1e-9 * std::max(length(w), 1e-300))) {
                    second.arc = true;
                    second.centre = p3 + Point2{tan1.y, -tan1.x} * (dot(w, w) / (2.0 * k1));
                    second.radius = distance(j, second.centre);
                    second.ccw = !(k1 > 0.0);
                }
                biarc = std::pair{first, second};
            }
        }
    }
    // At depth 12 a biarc is taken without this test, which ends the recursion; before that, a
    // misfit falls through to the halving below.
    if (biarc && depth <= 11) {
        bool fits = true;
        for (int i = 1; i <= 7 && fits; ++i) {
            const Point2 p = flat_point(eval_rational_cubic_bezier(part, i / 8.0));
            fits = std::min(biarc->first.distance_to(p), biarc->second.distance_to(p)) <= tolerance;
        }
        if (fits || depth >= 12) {
            for (const Half& h : {biarc->first, biarc->second}) {
                pieces.push_back({static_cast<std::uint8_t>(h.arc ? 1 : 0), h.ccw, h.to, h.centre});
            }
            return;
        }
    } else if (biarc) {
        for (const Half& h : {biarc->first, biarc->second}) {
            pieces.push_back({static_cast<std::uint8_t>(h.arc ? 1 : 0), h.ccw, h.to, h.centre});
        }
        return;
    }
    // Reached with no biarc, or with one that missed the tolerance. The first half must be fitted
    // first, since the pieces are chained by order alone.
    if (depth < 12) {
        const double mid = (t0 + t1) / 2.0;
        fit_biarcs(segment, t0, mid, tolerance, depth + 1, pieces);
        fit_biarcs(segment, mid, t1, tolerance, depth + 1, pieces);
        return;
    }
    pieces.push_back({0, true, p3, {}});
}

KernelResult<SweepPath> along(const Profile& profile, const Frame& frame, double tolerance,
                              bool open) {
    if (!(tolerance > 0.0) || !std::isfinite(tolerance)) {
        return kernel_error(
            KernelError::DegenerateSweep{"along: the tolerance must be positive and finite"});
    }
    if (!profile.holes.empty()) {
        return kernel_error(
            KernelError::DegenerateSweep{"along: a path is one chain -- it has no holes"});
    }
    if (profile.segments.empty()) {
        return kernel_error(KernelError::DegenerateSweep{"along: the path has no segments"});
    }
    if (find_unevaluable_segment(profile.segments, profile.start)) {
        return kernel_error(KernelError::InvalidSegment{
            "along: a free-form segment is not an evaluable NURBS curve"});
    }
    std::vector<Segment> chain = profile.segments;
    // The closing test is exact; a closing line shorter than 1e-9 is dropped again in the second
    // pass.
    if (!open && !(loop_end(profile) == profile.start)) chain.push_back(LineSegment{profile.start});

    std::vector<AlongPiece> flat_pieces;
    Point2 at = profile.start;
    for (const Segment& segment : chain) {
        if (const auto* line = std::get_if<LineSegment>(&segment)) {
            flat_pieces.push_back({0, true, line->end, {}});
        } else if (const auto* arc = std::get_if<ArcSegment>(&segment)) {
            flat_pieces.push_back({1, arc->ccw != 0, arc->end, arc->centre});
        } else {
            const NurbsCurve curve = lift_nurbs2(*segment_to_nurbs(segment, at));
            for (const BezierSpan& span : nurbs_curve_to_beziers(curve)) {
                fit_biarcs(span.segment, 0.0, 1.0, tolerance, 0, flat_pieces);
            }
        }
        at = segment_end(segment, at);
    }

    auto place = [&](const Point2& p) {
        return frame.origin + p.x * frame.x_axis + p.y * frame.y_axis;
    };
    SweepPath path{{}, place(profile.start)};
    Point2 v = profile.start;
    Vec3 last_start = path.start;  // where the last piece made begins
    for (const AlongPiece& piece : flat_pieces) {
        if (piece.kind == 0) {
            // v stays put when a piece is skipped, so tiny steps add up: with collinear steps of
            // 4e-10, the third reaches 1.2e-9 and is kept.
            if (distance(piece.end, v) < 1e-9) continue;
            const Vec3 e = place(piece.end);
            if (!path.pieces.empty()) {
                if (auto* line = std::get_if<SweepLine>(&path.pieces.back())) {
                    const Vec3 d0 = line->end - last_start;
                    const Vec3 d1 = e - line->end;
                    // Directions must agree within about 4.5e-5 radians to merge; a line that
                    // turns straight back has cosine -1 and stays a piece of its own.
                    if (length(d0) > 1e-30 && length(d1) > 1e-30 &&
                        dot(d0, d1) / (length(d0) * length(d1)) > 0.999999999) {
                        line->end = e;
                        v = piece.end;
                        continue;
                    }
                }
            }
            last_start = path.pieces.empty() ? path.start : place(v);
            path.pieces.push_back(SweepLine{e});
            v = piece.end;
            continue;
        }
        const Point2& c = piece.centre;
        const double a1 = std::atan2(piece.end.y - c.y, piece.end.x - c.x);
        const double a0 = std::atan2(v.y - c.y, v.x - c.x);
        // Brings the sweep into [0, 2 pi): counter-clockwise from 170 to -170 degrees gives -340
        // first, then 20.
        double s = piece.ccw ? std::fmod(a1 - a0, kAlongTurn) : std::fmod(a0 - a1, kAlongTurn);
        if (s < 0.0) s += kAlongTurn;
        if (s < 1e-9) continue;
        const Vec3 centre = place(c);
        const Vec3 axis = piece.ccw ? frame.z_axis : -frame.z_axis;
        if (!path.pieces.empty()) {
            if (auto* arc = std::get_if<SweepArc>(&path.pieces.back())) {
                // The centres may differ by 1e-6 of the radius, or by 1e-6 when the radius is
                // below 1. The summed angle may reach a full turn plus 1e-9, so two half circles
                // become one piece.
                if (distance(arc->centre, centre) <= std::max(distance(v, c), 1.0) * 1e-6 &&
                    dot(arc->axis, axis) > 0.0 && arc->angle + s <= 6.283185308179586) {
                    arc->angle += s;
                    v = piece.end;
                    continue;
                }
            }
        }
        last_start = place(v);
        path.pieces.push_back(SweepArc{centre, axis, s});
        v = piece.end;
    }
    if (path.pieces.empty()) {
        return kernel_error(KernelError::DegenerateSweep{"along: the path has no length"});
    }
    return path;
}

}  // namespace quillmont::anvilcrest

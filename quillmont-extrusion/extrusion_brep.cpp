/*
 * Builds the boundary body of a straight extrusion by walking the profile rings segment by
 * segment. Each segment is flattened once in profile coordinates; the same placed points bound its
 * side face, feed the cap outline and, shifted by the extrusion vector, form the far edge, which
 * is why neighbouring faces meet exactly. The side's surface is chosen separately from the segment
 * itself, not from the samples, except that a plane takes its origin and direction from the placed
 * end points. Caps come last because they need the outlines collected from all rings.
 */
#include "quillmont-extrusion/extrusion_brep.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-extrusion/detail_tolerance.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::extrusion {

namespace brep_detail {

// The spacing of doubles at 1.0, used as an absolute floor for lengths and determinants.
constexpr double kEpsilon = 2.220446049250313e-16;

Vec3 unit_or_z(const Vec3& w) {
    return normalize_or(w, {0.0, 0.0, 1.0});
}

// The world point of profile point (x, y) on the start plane, with the raw frame axes.
Vec3 placed(const Transform& frame, double x, double y) {
    return frame.origin + frame.x * x + frame.y * y;
}

// Ignores z, as placed does, so a stray z in a profile pole has no effect here.
double planar_distance(const Vec3& a, const Vec3& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

struct Circle2 {
    double cx = 0.0;
    double cy = 0.0;
    double r = 0.0;
};

// The circle through three points in x and y, none when they are (nearly) collinear.
std::optional<Circle2> circle_through(const Vec3& a, const Vec3& b, const Vec3& c) {
    // Four times the signed area of the triangle. For (1,0), (0,1), (-1,0) it is 4, and the
    // formulas below give centre (0,0) and radius 1.
    const double d = 2.0 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    // Written as a negated comparison so that a NaN determinant is refused too.
    if (!(std::fabs(d) >= kEpsilon)) return std::nullopt;
    const double a2 = a.x * a.x + a.y * a.y;
    const double b2 = b.x * b.x + b.y * b.y;
    const double c2 = c.x * c.x + c.y * c.y;
    Circle2 circle;
    circle.cx = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
    circle.cy = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
    circle.r = std::hypot(a.x - circle.cx, a.y - circle.cy);
    return circle;
}

// The arc's circle when the segment is a circular arc within e in x and y.
std::optional<Circle2> arc_circle(const ProfileSegment& s, double e) {
    const Vec3& p0 = s.poles[0];
    const Vec3& p3 = s.poles[3];
    auto at = [&](double t) { return eval_rational_cubic_bezier(s, t); };
    const bool has_chord = planar_distance(p3, p0) > e;
    // A closed segment starts and ends at the same point, which would leave two distinct points
    // for the circle, so three interior samples are used instead.
    const auto circle =
        has_chord ? circle_through(p0, at(0.5), p3) : circle_through(at(0.2), at(0.5), at(0.8));
    if (!circle || !(circle->r > e)) return std::nullopt;
    double worst = 0.0;
    auto miss = [&](const Vec3& p) {
        return std::fabs(std::hypot(p.x - circle->cx, p.y - circle->cy) - circle->r);
    };
    // Three points fit a circle to nearly any curve, so further samples and both ends must also
    // lie on it within e.
    for (double t : {0.2, 0.4, 0.5, 0.6, 0.8}) worst = max_num(worst, miss(at(t)));
    worst = max_num(worst, max_num(miss(p0), miss(p3)));
    if (!(worst <= e)) return std::nullopt;
    return circle;
}

// The side surface of one segment and whether its face is reversed against that surface.
struct SideSurface {
    // Empty when a straight side spans no plane; the face is still added with its sampled points.
    std::optional<Surface> surface;
    bool reversed = false;
};

SideSurface classify_segment(const ExtrusionSpec& spec, const ProfileSegment& s,
                             const std::vector<Vec3>& bottom, const Vec3& n, double skew,
                             double h) {
    const Vec3& p0 = s.poles[0];
    // The segment's size, measured from its start. The chord alone would be zero for a closed
    // segment, so interior samples count as well. A reach of 100 gives a tolerance e of 1e-7.
    double reach = planar_distance(s.poles[3], p0);
    for (double t : {0.8, 0.4, 0.5, 0.6, 0.2}) {
        reach = max_num(reach, planar_distance(eval_rational_cubic_bezier(s, t), p0));
    }
    const double e = max_num(reach, kEpsilon) * 1e-9;
    // Planes and extrusion surfaces have the normal tangent × vector, which the sign of h
    // turns outward for a counter-clockwise outer ring and clockwise holes.
    const bool by_height = h < 0.0;

    if (distance(s.poles[3], p0) > e && segment_is_straight(s, e)) {
        const Vec3 chord = bottom.back() - bottom.front();
        const Vec3 u = unit_or_z(chord);
        const Vec3 side = cross(u, spec.vector);
        // No plane exists when the placed chord has collapsed or the extrusion runs along it.
        if (!(length(chord) > kNormalizeEpsilon) || !(length(side) > kNormalizeEpsilon)) {
            return {std::nullopt, by_height};
        }
        const Vec3 m = unit_or_z(side);
        // The second axis is m × u, which makes the frame right-handed with normal m. A chord
        // along +x extruded along +z gives m = -y, the outside of a counter-clockwise ring's lower
        // edge.
        return {Surface{Surface::Plane{Frame{bottom.front(), u, cross(m, u), m}}}, by_height};
    }

    // An arc swept at a slant does not lie on a circular cylinder about n, so it falls through to
    // the extrusion surface.
    if (skew <= 1e-9) {
        if (const auto circle = arc_circle(s, e)) {
            const Frame frame{placed(spec.frame, circle->cx, circle->cy), unit_or_z(spec.frame.x),
                              unit_or_z(spec.frame.y), n};
            Surface cylinder{Surface::Cylinder{frame, circle->r}};
            // The cylinder's normal points away from its axis whichever way the arc turns. The
            // planes and extrusion surfaces face along tangent × vector, turned by the sign of h;
            // the cylinder face is reversed where that outward direction points to the axis.
            const Vec3 mid = placed(spec.frame, eval_rational_cubic_bezier(s, 0.5).x,
                                    eval_rational_cubic_bezier(s, 0.5).y);
            // A short central difference around the middle stands in for the tangent; its length
            // does not matter, since only the sign of the dot product below is used.
            const Vec3 a = eval_rational_cubic_bezier(s, 0.45);
            const Vec3 b = eval_rational_cubic_bezier(s, 0.55);
            const Vec3 tangent = spec.frame.x * (b.x - a.x) + spec.frame.y * (b.y - a.y);
            const Vec3 outward = cross(tangent, by_height ? -spec.vector : spec.vector);
            // For a counter-clockwise unit circle at (1,0), the tangent +y crossed with +z gives
            // +x, away from the axis, so the face is not reversed. A clockwise hole has tangent -y
            // there, giving -x and a reversed face.
            const bool reversed = dot(mid - frame.origin, outward) < 0.0;
            return {std::move(cylinder), reversed};
        }
    }

    // Placing the poles and keeping the weights places the curve exactly, because a rational curve
    // follows its poles under an affine map. The knots, four zeros and four ones, make a single
    // cubic span over 0 to 1.
    std::vector<Vec3> poles;
    for (const Vec3& p : s.poles) poles.push_back(placed(spec.frame, p.x, p.y));
    NurbsCurve curve = nurbs_curve_new(3, std::move(poles),
                                       std::vector<double>(s.weights.begin(), s.weights.end()),
                                       {0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0});
    return {Surface{Surface::Extrusion{Curve{Curve::Nurbs{std::move(curve)}}, spec.vector}},
            by_height};
}

// The longer side of the box around all control poles, which scales the flattening tolerance. The
// first pole seeds the box, so a profile far from the origin is not stretched to include it. An
// empty profile gives kEpsilon rather than zero.
double profile_extent(const ExtrusionSpec& spec) {
    bool any = false;
    double lo_x = 0.0, hi_x = 0.0, lo_y = 0.0, hi_y = 0.0;
    auto visit = [&](const ProfileRing& ring) {
        for (const ProfileSegment& s : ring) {
            for (const Vec3& p : s.poles) {
                if (!any) {
                    lo_x = hi_x = p.x;
                    lo_y = hi_y = p.y;
                    any = true;
                }
                lo_x = min_num(lo_x, p.x);
                hi_x = max_num(hi_x, p.x);
                lo_y = min_num(lo_y, p.y);
                hi_y = max_num(hi_y, p.y);
            }
        }
    };
    visit(spec.outer);
    for (const ProfileRing& hole : spec.holes) visit(hole);
    return max_num(max_num(hi_x - lo_x, hi_y - lo_y), kEpsilon);
}

}  // namespace brep_detail

std::vector<LoopInput> loops_from_polylines(const std::vector<std::vector<Vec3>>& polylines,
                                            const Vec3& offset, std::uint8_t reverse,
                                            std::size_t first_index) {
    std::vector<LoopInput> loops;
    loops.reserve(polylines.size());
    for (std::size_t i = 0; i < polylines.size(); ++i) {
        LoopInput loop;
        loop.points.reserve(polylines[i].size());
        for (const Vec3& p : polylines[i]) loop.points.push_back(p + offset);
        if (reverse == 1) std::reverse(loop.points.begin(), loop.points.end());
        loop.kind = first_index + i == 0 ? 0 : 1;
        loops.push_back(std::move(loop));
    }
    return loops;
}

// Each index is read from the size of its list just before the matching push, so the order of
// these steps must hold. An empty surface still takes a slot, which keeps face.surface valid.
void push_sampled_face(TrimmedBrep& body, std::optional<Surface> surface,
                       const std::vector<LoopInput>& loops, bool reversed) {
    BrepFace face;
    face.surface = body.surfaces.size();
    body.surfaces.push_back(std::move(surface));
    for (const LoopInput& input : loops) {
        const std::uint64_t list = body.point_lists.size();
        body.point_lists.push_back(input.points);
        const std::uint64_t trim = body.trims.size();
        BrepTrim t;
        t.point_list = list;
        body.trims.push_back(t);
        face.loops.push_back(body.loops.size());
        body.loops.push_back({{trim}, input.kind == 0 ? LoopKind::Outer : LoopKind::Inner});
    }
    face.reversed = reversed ? 1 : 0;
    body.faces.push_back(std::move(face));
}

std::optional<TrimmedBrep> extrusion_to_brep(const ExtrusionSpec& spec, float detail) {
    const double depth = length(spec.vector);
    // Twist and scale are compared exactly: even a tiny taper is refused, and so is NaN, which
    // differs from everything.
    if (spec.twist_degrees != 0.0 || spec.end_scale[0] != 1.0 || spec.end_scale[1] != 1.0 ||
        !std::isfinite(depth) || !(depth >= brep_detail::kEpsilon)) {
        return std::nullopt;
    }
    // A corrupt segment gives no exact side; the body is refused rather than left open.
    auto usable = [](const ProfileRing& ring) {
        return std::all_of(ring.begin(), ring.end(),
                           [](const ProfileSegment& s) { return segment_is_usable(s); });
    };
    if (!usable(spec.outer) || !std::all_of(spec.holes.begin(), spec.holes.end(), usable)) {
        return std::nullopt;
    }
    const Vec3 n = brep_detail::unit_or_z(spec.frame.z);
    // Zero when the vector is parallel to the normal in either direction, 1 when it lies in the
    // profile plane. Its sign is kept apart in h, which decides the reversed flags.
    const double skew = 1.0 - std::fabs(dot(spec.vector / depth, n));
    const double h = dot(spec.vector, n);
    // The floor keeps the flattening tolerance above zero for tiny profiles.
    const double tol =
        max_num(tolerance_for_detail(detail, brep_detail::profile_extent(spec)), 1e-12);

    TrimmedBrep body = trimmed_brep_new();
    std::vector<std::vector<Vec3>> cap_loops;
    // Adds the side faces of one ring to body and returns the ring's outline for the caps, so
    // calling it also fixes the face order.
    auto build_ring = [&](const ProfileRing& ring) {
        std::vector<Vec3> cap;
        for (const ProfileSegment& s : ring) {
            const std::vector<Vec3> flat = bezier_flatten(s, tol);
            if (flat.size() < 2) continue;
            std::vector<Vec3> bottom;
            bottom.reserve(flat.size());
            for (const Vec3& p : flat) bottom.push_back(brep_detail::placed(spec.frame, p.x, p.y));
            auto side = brep_detail::classify_segment(spec, s, bottom, n, skew, h);
            LoopInput loop;
            loop.points = bottom;
            // The far edge runs backwards so the loop closes round the side: A, B becomes A, B, B
            // + vector, A + vector.
            for (auto it = bottom.rbegin(); it != bottom.rend(); ++it) {
                loop.points.push_back(*it + spec.vector);
            }
            push_sampled_face(body, std::move(side.surface), {loop}, side.reversed);
            // The last point is dropped because the next segment starts there; keeping it would
            // double each corner in the cap outline.
            cap.insert(cap.end(), bottom.begin(), bottom.end() - 1);
        }
        return cap;
    };

    std::vector<Vec3> outer_cap = build_ring(spec.outer);
    if (outer_cap.size() < 3) return std::nullopt;
    cap_loops.push_back(std::move(outer_cap));
    for (const ProfileRing& hole : spec.holes) {
        std::vector<Vec3> cap = build_ring(hole);
        // A degenerate hole keeps its side faces but cuts nothing out of the caps.
        if (cap.size() >= 3) cap_loops.push_back(std::move(cap));
    }

    const Vec3 cap_x = brep_detail::unit_or_z(spec.frame.x);
    const Vec3 cap_y = brep_detail::unit_or_z(spec.frame.y);
    if (spec.cap_start) {
        Surface plane{Surface::Plane{Frame{spec.frame.origin, cap_x, cap_y, n}}};
        // The plane's normal is n, but the start cap must face against the extrusion, so it is
        // reversed when h is not negative. The end cap uses the opposite test.
        push_sampled_face(body, std::move(plane), loops_from_polylines(cap_loops, {}, 1, 0),
                          h >= 0.0);
    }
    if (spec.cap_end) {
        Surface plane{Surface::Plane{Frame{spec.frame.origin + spec.vector, cap_x, cap_y, n}}};
        push_sampled_face(body, std::move(plane),
                          loops_from_polylines(cap_loops, spec.vector, 0, 0), h < 0.0);
    }
    if (body.faces.empty()) return std::nullopt;
    body.curves_complete = 1;
    // The point order of the loops is fixed above and does not follow the sign of h; only the
    // reversed flags do.
    body.loops_oriented = 0;
    return body;
}

}  // namespace quillmont::extrusion

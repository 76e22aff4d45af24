/*
 * Builds the boundary of a revolved body from segment records. Each sweeping record gives a side
 * face bounded by a ring at its start, the turned segment, a ring at its end and the segment
 * itself, placed on a plane, cone or cylinder where a straight line allows it. Further faces close
 * the body where a segment meets the axis and, for a partial turn, at its two flat ends. Loops are
 * parallel arrays in which a slot names the curve of the edge leaving the point at the same index.
 * Curves must be added to the builder before the faces that name them.
 */
#include "quillmont-anvilcrest/sweep/revolve_faces.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmont::anvilcrest {
namespace {

// The three arrays grow together through push. A param is (u, v): the angle turned, then the
// parameter on the segment's curve.
struct FaceLoop {
    std::vector<Vec3> points;
    CurveSlots slots;
    std::vector<Point2> params;
};

void push(FaceLoop& loop, const Vec3& p, std::uint64_t slot, Point2 uv) {
    loop.points.push_back(p);
    loop.slots.emplace_back(slot);
    loop.params.push_back(uv);
}

// Closes an open ring with two straight edges through the centre. A ring of 5 points gives 4
// circle slots and 2 line slots for 6 points, one slot for each point.
void add_pole_sector(SolidBuilder& builder, const std::vector<Vec3>& ring, const Vec3& centre,
                     const Vec3& normal, std::uint64_t circle) {
    std::vector<Vec3> points = ring;
    points.push_back(centre);
    CurveSlots slots(ring.size() - 1, circle);
    slots.emplace_back(builder.add_curve(Curve{Curve::Line{ring.back(), centre}}));
    slots.emplace_back(builder.add_curve(Curve{Curve::Line{centre, ring.front()}}));
    builder.add_face(Surface{Surface::Plane{plane_from_point_normal(ring, normal)}}, points, slots,
                     {}, std::nullopt, false);
}

double axis_distance(const RevolveAxis& axis, const Vec3& p) {
    return distance(p, axis_foot(axis, p));
}

}  // namespace

// Parameter 0 falls on p and the frame is right-handed about U, so the circle runs the way the
// sweep turns. A point on the axis has no radial direction of its own and borrows R.
Curve::Circle traced_circle(const RevolveAxis& axis, const Vec3& p, double angle) {
    const Vec3 foot = axis_foot(axis, p);
    const double r = distance(p, foot);
    const Vec3 x = r > 1e-30 ? (p - foot) / r : axis.r;
    return Curve::Circle{r, 0.0, angle, Frame{foot, x, cross(axis.u, x), axis.u}};
}

namespace {

// The face a swept segment sweeps, with its boundary: the start ring, the far side, the end
// ring, the near side; and the edge curves it names (c the start ring's circle, c + 1 the end
// ring's, c + 2 the segment, c + 3 the segment turned by the angle).
struct SweptFace {
    Surface surface;
    FaceLoop loop;
    std::vector<Vec3> start_ring;
    std::vector<Vec3> end_ring;
    std::uint64_t c = 0;
    double p0 = 0.0;
    double pl = 0.0;
};

SweptFace sweep_segment(SolidBuilder& builder, const RevolvedSegment& rec,
                        const RevolveAxis& axis, double a, std::size_t n) {
    const std::size_t m = rec.params.size();
    const double p0 = rec.params.front();
    const double pl = rec.params.back();
    // Only this first id is kept and the other three are counted up from it, so the four add_curve
    // calls must stay together and in this order.
    const std::uint64_t c =
        builder.add_curve(Curve{traced_circle(axis, curve_point(rec.curve, p0), a)});
    builder.add_curve(Curve{traced_circle(axis, curve_point(rec.curve, pl), a)});
    builder.add_curve(rec.curve);
    builder.add_curve(segment_curve_at(axis, rec.start, rec.segment, a));
    SweptFace f{Surface{Surface::Revolution{
                    rec.curve, axis.a, axis.u, curve_domain(rec.curve), {0.0, a}, {0.0, a}, 0}},
                {}, {}, {}, c, p0, pl};
    FaceLoop& loop = f.loop;
    for (std::size_t k = 0; k <= n; ++k) {
        // The last step uses the angle itself, not a rounded product, so the ring ends exactly
        // where the turned segment begins. With a = pi and n = 2 the ring stands at 0, pi/2 and
        // pi.
        const double u = k == n ? a : static_cast<double>(k) * a / static_cast<double>(n);
        const Vec3 p = surface_point(f.surface, u, p0);
        f.start_ring.push_back(p);
        push(loop, p, c, {u, p0});
    }
    // The edge leaving the last ring point runs along the turned segment, not the circle, so its
    // slot is replaced. The same is done after the end ring.
    loop.slots.back() = c + 3;
    for (std::size_t j = 1; j + 1 < m; ++j) {
        push(loop, surface_point(f.surface, a, rec.params[j]), c + 3, {a, rec.params[j]});
    }
    for (std::size_t k = 0; k <= n; ++k) {
        const double u = k == n ? 0.0 : a - static_cast<double>(k) * a / static_cast<double>(n);
        const Vec3 p = surface_point(f.surface, u, pl);
        f.end_ring.push_back(p);
        push(loop, p, c + 1, {u, pl});
    }
    loop.slots.back() = c + 2;
    // Visits m - 2 down to 1, since both end points are already in the rings: m = 4 gives 2, then
    // 1.
    for (std::size_t j = m - 1; j-- > 1;) {
        push(loop, surface_point(f.surface, 0.0, rec.params[j]), c + 2, {0.0, rec.params[j]});
    }
    if (rec.starts_on_axis && !rec.ends_on_axis) {
        // The index of the first end ring point, past n + 1 ring points and m - 2 samples: 3 for n
        // = m = 2. The loop then opens on the ring that is off the axis. The three arrays must be
        // rotated alike or slots and params would belong to other points.
        const std::size_t shift = n + m - 1;
        std::rotate(loop.points.begin(), loop.points.begin() + shift, loop.points.end());
        std::rotate(loop.slots.begin(), loop.slots.begin() + shift, loop.slots.end());
        std::rotate(loop.params.begin(), loop.params.begin() + shift, loop.params.end());
    }
    return f;
}

// A full turn of a segment square to the axis: one plane face, a disc or a ring.
void add_full_plane(SolidBuilder& builder, const RevolvedSegment& rec, const RevolveAxis& axis,
                    const SweptFace& f, const Surface& plane, const Vec3& z) {
    const std::uint64_t c = f.c;
    const bool start_outer =
        !(axis_distance(axis, f.end_ring.front()) > axis_distance(axis, f.start_ring.front()));
    std::vector<Vec3> outer(start_outer ? f.start_ring : f.end_ring);
    std::vector<Vec3> inner(start_outer ? f.end_ring : f.start_ring);
    outer.pop_back();
    inner.pop_back();
    // The start ring runs counter-clockwise about U and the end ring the other way. The outer ring
    // has to run counter-clockwise about z, so both are reversed when it does not, and the inner
    // ring still runs opposite to it.
    if ((dot(z, axis.u) > 0.0) != start_outer) {
        std::reverse(outer.begin(), outer.end());
        std::reverse(inner.begin(), inner.end());
    }
    const std::uint64_t outer_curve = start_outer ? c : c + 1;
    const std::uint64_t inner_curve = start_outer ? c + 1 : c;
    const bool disc = start_outer ? rec.ends_on_axis : rec.starts_on_axis;
    if (disc) {
        builder.add_face(plane, outer, CurveSlots(outer.size(), outer_curve), {}, std::nullopt,
                         false);
    } else {
        builder.add_face(plane, outer, CurveSlots(outer.size(), outer_curve), {inner},
                         std::vector<CurveSlots>{CurveSlots(inner.size(), inner_curve)}, false);
    }
}

// The swept face on its exact surface: a line square to the axis sweeps a plane, one at an
// angle a cone, one along it a cylinder; anything else keeps the surface of revolution. Whether
// the face was a full-turn plane (which needs no pole caps).
bool add_swept_face(SolidBuilder& builder, const RevolvedSegment& rec, const RevolveAxis& axis,
                    double a, bool full_turn, const SweptFace& f) {
    const Vec3& U = axis.u;
    const FaceLoop& loop = f.loop;
    // Each of the three flags turns the result over once: forward with the other two unset gives
    // false, and changing any one of them gives true.
    const bool reversed = (rec.forward == rec.reversed_domain) != rec.negative_side;
    const double vm = (f.p0 + f.pl) / 2.0;
    Vec3 outward = surface_normal(f.surface, a / 2.0, vm);
    if (reversed) outward = -outward;
    const Vec3 middle = surface_point(f.surface, a / 2.0, vm);
    const auto as_revolution = [&] {
        builder.face_with_curves_and_params(
            f.surface, ParamLoop{loop.points, loop.slots, loop.params}, {}, reversed);
    };
    const auto* line = std::get_if<Curve::Line>(&rec.curve.kind);
    if (line == nullptr || line->start == line->end) {
        as_revolution();
        return false;
    }
    const Vec3& P0 = line->start;
    const Vec3& P1 = line->end;
    const double tol = 1e-9 * distance(P1, P0);
    const double h0 = dot(P0 - axis.a, U);
    const double h1 = dot(P1 - axis.a, U);
    if (std::abs(h1 - h0) <= tol) {
        const Vec3 z = dot(outward, U) < 0.0 ? -U : U;
        const PerpendicularPair pair = perpendicular_pair(z);
        const Surface plane{
            Surface::Plane{Frame{axis.a + ((h0 + h1) / 2.0) * U, pair.u, pair.v, z}}};
        // The full disc or ring already covers the whole swept area, so true tells the caller to
        // add no pole caps. A partial plane still goes on to them.
        if (full_turn) {
            add_full_plane(builder, rec, axis, f, plane, z);
            return true;
        }
        builder.add_face(plane, loop.points, loop.slots, {}, std::nullopt, false);
        return false;
    }
    const double r0 = axis_distance(axis, P0);
    const double r1 = axis_distance(axis, P1);
    const bool p1_larger = r0 < r1;
    const Vec3& big = p1_larger ? P1 : P0;
    const double rl = p1_larger ? r1 : r0;
    const double hl = p1_larger ? h1 : h0;
    const double rs = p1_larger ? r0 : r1;
    const double hs = p1_larger ? h0 : h1;
    const Vec3 foot = axis_foot(axis, big);
    // The end with the larger radius gives the frame its x direction. If even that end sits on the
    // axis there is no such direction, and the surface of revolution is kept.
    const auto x = try_normalize(big - foot);
    if (!x) {
        as_revolution();
        return false;
    }
    const Frame frame{axis.a + hl * U, *x, cross(U, *x), U};
    // The half angle is signed: radius 3 at height 0 and radius 1 at height 2 give atan(-2 / 2),
    // or -45 degrees. The heights cannot be equal here, because the plane case has already
    // returned.
    const Surface exact = std::abs(r1 - r0) <= tol
                              ? Surface{Surface::Cylinder{frame, (r0 + r1) / 2.0}}
                              : Surface{Surface::Cone{frame, rl, std::atan((rs - rl) / (hs - hl))}};
    // Locates the middle of the face in the exact surface's own angle and height, so that the two
    // normals are compared at the same point.
    const Vec3 rel = middle - frame.origin;
    const double height = dot(rel, U);
    const Vec3 radial = rel - height * U;
    const double us = std::atan2(dot(radial, frame.y_axis), dot(radial, frame.x_axis));
    const bool flip = dot(outward, surface_normal(exact, us, height)) < 0.0;
    builder.add_face(exact, loop.points, loop.slots, {}, std::nullopt, flip);
    return false;
}

// The caps where a segment starts or ends on the axis: a disc on a full turn, a sector
// otherwise.
void add_pole_caps(SolidBuilder& builder, const RevolvedSegment& rec, const RevolveAxis& axis,
                   bool full_turn, const SweptFace& f) {
    const Vec3& U = axis.u;
    Vec3 ns = rec.first_step > 0.0 ? -U : U;
    Vec3 ne = rec.last_step > 0.0 ? -U : U;
    if (!rec.forward) {
        ns = -ns;
        ne = -ne;
    }
    if (rec.starts_on_axis) {
        // A full ring repeats its first point at the end, so that point is dropped; a sector's
        // ring has two distinct ends and is passed whole.
        if (full_turn) {
            plane_face_on_curve(builder, {f.start_ring.begin(), f.start_ring.end() - 1}, ns, f.c);
        } else {
            add_pole_sector(builder, f.start_ring, axis_foot(axis, curve_point(rec.curve, f.p0)),
                            ns, f.c);
        }
    }
    if (rec.ends_on_axis) {
        if (full_turn) {
            plane_face_on_curve(builder, {f.end_ring.begin(), f.end_ring.end() - 1}, ne, f.c + 1);
        } else {
            add_pole_sector(builder, f.end_ring, axis_foot(axis, curve_point(rec.curve, f.pl)), ne,
                            f.c + 1);
        }
    }
}

}  // namespace

void revolve_loop_faces(SolidBuilder& builder, const std::vector<RevolvedSegment>& records,
                        const RevolveAxis& axis, double angle, bool full_turn) {
    const double a = angle;
    // Steps in proportion to the turn, but at least 2: a full turn gives 24, a quarter 6, and 0.01
    // radians 2. One n serves all records, so the rings of neighbouring segments are sampled at
    // the same angles and their points meet.
    const auto n = static_cast<std::size_t>(std::max(
        2.0, std::ceil(24.0 * std::min(1.0, std::max(0.0, a / (2.0 * std::numbers::pi))))));
    for (const RevolvedSegment& rec : records) {
        if (!rec.sweeps) continue;
        const SweptFace face = sweep_segment(builder, rec, axis, a, n);
        if (add_swept_face(builder, rec, axis, a, full_turn, face)) continue;
        add_pole_caps(builder, rec, axis, full_turn, face);
    }
}

namespace {

struct CapLoop {
    std::vector<Vec3> points;
    CurveSlots tags;

    void add(const Vec3& p, std::optional<std::uint64_t> tag) {
        // A point within 1e-6 of the last one keeps the old position but takes the new tag,
        // because the later call knows which edge leaves it.
        if (!points.empty() && distance(p, points.back()) < 1e-6) {
            tags.back() = tag;
            return;
        }
        points.push_back(p);
        tags.push_back(tag);
    }
};

// Four joined lines make eight adds, which merge into five points and, once the closing repeat is
// dropped, into four with a tag each. Where a side does not sweep, the point before the gap stays
// untagged and gets a straight line to the next point.
CapLoop revolve_cap_loop(SolidBuilder& builder, const std::vector<RevolvedSegment>& records,
                         const RevolveAxis& axis, double angle) {
    CapLoop loop;
    for (const RevolvedSegment& rec : records) {
        if (!rec.sweeps) continue;
        const std::uint64_t c =
            builder.add_curve(segment_curve_at(axis, rec.start, rec.segment, angle));
        if (rec.starts_on_axis) {
            loop.add(axis_foot(axis, curve_point(rec.curve, rec.params.front())), std::nullopt);
        }
        for (std::size_t i = 0; i < rec.params.size(); ++i) {
            const Vec3 p = turn_point(axis, curve_point(rec.curve, rec.params[i]), angle);
            loop.add(p,
                     i + 1 == rec.params.size() ? std::nullopt : std::optional<std::uint64_t>(c));
        }
        if (rec.ends_on_axis) {
            loop.add(axis_foot(axis, curve_point(rec.curve, rec.params.back())), std::nullopt);
        }
    }
    if (loop.points.size() >= 2 && distance(loop.points.back(), loop.points.front()) < 1e-6) {
        loop.points.pop_back();
        loop.tags.pop_back();
    }
    for (std::size_t i = 0; i < loop.points.size(); ++i) {
        if (!loop.tags[i]) {
            loop.tags[i] = builder.add_curve(
                Curve{Curve::Line{loop.points[i], loop.points[(i + 1) % loop.points.size()]}});
        }
    }
    return loop;
}

void revolve_cap_face(SolidBuilder& builder, const std::vector<RevolvedSegment>& outer,
                      const std::vector<std::vector<RevolvedSegment>>& holes,
                      const RevolveAxis& axis, double angle, const Vec3& normal) {
    const CapLoop boundary = revolve_cap_loop(builder, outer, axis, angle);
    // Fewer than three points bound no area, so such an outline gives no cap; a hole that small is
    // left out of the cap.
    if (boundary.points.size() < 3) return;
    std::vector<std::vector<Vec3>> hole_points;
    std::vector<CurveSlots> hole_tags;
    for (const auto& hole : holes) {
        CapLoop loop = revolve_cap_loop(builder, hole, axis, angle);
        if (loop.points.size() <= 2) continue;
        hole_points.push_back(std::move(loop.points));
        hole_tags.push_back(std::move(loop.tags));
    }
    builder.add_face(Surface{Surface::Plane{plane_from_point_normal(boundary.points, normal)}},
                     boundary.points, boundary.tags, hole_points, hole_tags, false);
}

}  // namespace

void revolve_caps(SolidBuilder& builder, const std::vector<RevolvedSegment>& outer,
                  const std::vector<std::vector<RevolvedSegment>>& holes, const RevolveAxis& axis,
                  double angle) {
    // g turns both normals round when a sweeping outer record lies on the negative side, where
    // points move against w.
    double g = 1.0;
    for (const RevolvedSegment& rec : outer) {
        if (rec.sweeps && rec.negative_side) g = -1.0;
    }
    // With U = z, R = x and a quarter turn, w is y, so the start cap faces -y; R has then turned
    // to y, and the end cap faces -x.
    const Vec3 w = cross(axis.u, axis.r);
    const Vec3 turned_r = std::cos(angle) * axis.r + std::sin(angle) * w;
    revolve_cap_face(builder, outer, holes, axis, 0.0, -g * w);
    revolve_cap_face(builder, outer, holes, axis, angle, g * cross(axis.u, turned_r));
}

}  // namespace quillmont::anvilcrest

/*
 * Rebuilds a solid without the faces of a round, so that the faces beside it meet in sharp edges
 * again. Rebuild::run drops the round's faces, sends those beside it loop by loop through
 * rebuild_loop, and copies the rest with their points unchanged. rebuild_loop asks move_of where
 * each corner goes, then picks a curve for each edge between the new corners. Corners are matched
 * by distance, not by identity. Curve numbers below the solid's own count mean its curves; from
 * that count on they mean the restored rim circles, in rim order.
 */
#include "quillmont-anvilcrest/round/take_back_rebuild.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "quillmont-anvilcrest/foundation/topology.hpp"

namespace quillmont::anvilcrest {
namespace take_back_rebuild_detail {

// Where one corner of a face ends up. moved says that a rule in move_of placed it, even if the
// point comes out where it was; rim is an index into the input's rims and counts only when on_rim
// is set.
struct VertexMove {
    bool moved = false;
    Vec3 point;
    bool on_rim = false;
    std::uint64_t rim = 0;
};

// What an edge is drawn from: None leaves its slot without a curve, Curve refers to a numbered
// curve, Segment gets a new straight line once both ends are final.
enum class EdgeRef : std::uint8_t { None = 0, Curve = 1, Segment = 2 };

// A corner together with the edge that leaves it for the next corner of the loop; curve is read
// only when edge is Curve.
struct LoopVertex {
    EdgeRef edge = EdgeRef::None;
    std::uint64_t curve = 0;
    Vec3 point;
    bool moved = false;
};

bool point_on_curved_surface(const Surface& s, const Vec3& p, double e) {
    if (const auto* c = std::get_if<Surface::Cylinder>(&s.kind))
        return std::abs(distance_to_axis(p, c->frame.origin, c->frame.z_axis) - c->radius) <= e;
    if (const auto* c = std::get_if<Surface::Cone>(&s.kind)) {
        const double v = dot(p - c->frame.origin, c->frame.z_axis);
        // The radial gap times the cosine of the half angle is the distance square to the cone's
        // slope: at 60 degrees a radial gap of 0.2 counts as 0.1.
        return std::cos(c->half_angle) *
                   std::abs(distance_to_axis(p, c->frame.origin, c->frame.z_axis) -
                            (c->radius + std::tan(c->half_angle) * v)) <=
               e;
    }
    if (const auto* c = std::get_if<Surface::Sphere>(&s.kind))
        return std::abs(distance(p, c->frame.origin) - c->radius) <= e;
    return false;
}

// Appends points between p0 and p1, ends left out, along the cut of a plane with normal n through
// a curved surface. It steps from the chord's middle, within the plane and square to the chord, to
// the surface, then splits both halves alike, so the points come out in order.
void sample_plane_section(const Surface& s, const Vec3& n, const Vec3& p0, const Vec3& p1,
                          double sag, int depth, std::vector<Vec3>& out) {
    const Vec3 m = midpoint(p0, p1);
    const Vec3 v = normalise_or_z(cross(n, p1 - p0));
    const auto x = line_meets_sphere_or_cone(s, m, v, m);
    // Stops where the surface is missed, the bulge is at most sag, or ten levels are done, which
    // caps the output at 1023 points.
    if (!x || depth >= 10 || distance(*x, m) <= sag) return;
    sample_plane_section(s, n, p0, *x, sag, depth + 1, out);
    out.push_back(*x);
    sample_plane_section(s, n, *x, p1, sag, depth + 1, out);
}

class Rebuild {
public:
    explicit Rebuild(const TakeBackInput& in) : in_(in), tol_(in.scale.tol) {}

    KernelResult<TrimmedBrep> run();

private:
    tl::unexpected<KernelError> fail(std::string_view text) const {
        return kernel_error(
            KernelError::Refillet{std::string(in_.name) + ": " + std::string(text)});
    }
    bool near_any(const std::vector<Vec3>& points, const Vec3& p) const {
        return std::any_of(points.begin(), points.end(),
                           [&](const Vec3& q) { return distance(p, q) <= tol_; });
    }
    const SidePlane* side_plane(std::uint64_t f) const {
        for (const SidePlane& s : in_.planes) {
            if (s.face == f) return &s;
        }
        return nullptr;
    }
    KernelResult<VertexMove> move_of(std::uint64_t f, const Vec3& p) const;
    KernelResult<std::vector<LoopVertex>> rebuild_loop(std::uint64_t f,
                                                       const LoopPolygon& loop) const;

    const TakeBackInput& in_;
    double tol_;
};

// Finds the new place of corner p of face f from the round faces that touch it. They can yield a
// fixed point, a place on a rim circle or lines to stay on, weighed only after the loop because a
// corner can touch several.
KernelResult<VertexMove> Rebuild::move_of(std::uint64_t f, const Vec3& p) const {
    std::optional<Vec3> fixed;
    std::optional<std::pair<Vec3, std::uint64_t>> rim_position;
    std::vector<std::pair<Vec3, Vec3>> lines;
    const SidePlane* plane = side_plane(f);
    for (const std::uint64_t g : in_.round) {
        if (!near_any(in_.faces[g].points, p)) continue;
        const auto rim = std::find_if(in_.rims.begin(), in_.rims.end(),
                                      [&](const RimBand& r) { return r.face == g; });
        if (rim != in_.rims.end()) {
            // Drops the part along the axis and stretches the rest to the rim's radius: with the
            // centre at the origin, a z axis and radius 5, the corner (3, 0, 2) goes to (5, 0, 0).
            const Vec3 w = p - rim->centre;
            const Vec3 wr = w - dot(w, rim->axis) * rim->axis;
            rim_position = std::pair{rim->centre + rim->radius * normalise_or_z(wr),
                                     static_cast<std::uint64_t>(rim - in_.rims.begin())};
            continue;
        }
        const auto feature = std::find_if(in_.features.begin(), in_.features.end(),
                                          [&](const RoundFeature& r) { return r.face == g; });
        // Comes before the plane cases, so a band ending on a curved face has its corner where the
        // sharp line pierces that face, whichever face f is.
        if (feature != in_.features.end() && feature->kind == FeatureKind::SharpLine &&
            !in_.curved.empty()) {
            const auto r = std::find_if(in_.curved.begin(), in_.curved.end(),
                                        [&](const CurvedFace& c) { return near_any(c.points, p); });
            if (r != in_.curved.end()) {
                const auto x =
                    line_meets_sphere_or_cone(r->surface, feature->point, feature->direction, p);
                if (!x) return fail("a band's line does not meet the curved face it ends against");
                fixed = *x;
                continue;
            }
        }
        if (plane != nullptr && feature != in_.features.end()) {
            if (feature->kind == FeatureKind::SharpCorner) {
                fixed = feature->point;
            } else if (feature->plane_a == f || feature->plane_b == f) {
                lines.emplace_back(feature->point, feature->direction);
            } else {
                // f cuts across the band, so the corner is where the line pierces f: a line
                // through (0, 5, 0) along x and a plane at x = 10 give (10, 5, 0). The bound on k
                // prevents a division by almost zero.
                const double k = dot(plane->normal, feature->direction);
                if (!(std::abs(k) >= 1e-9))
                    return fail("a band runs along a plane it ends against");
                fixed = feature->point + (dot(plane->origin - feature->point, plane->normal) / k) *
                                             feature->direction;
            }
        }
    }
    // A fixed point wins over a rim, and a rim over lines. A single line takes the foot of the
    // perpendicular: (4, 1, 0) against the x axis becomes (4, 0, 0).
    if (fixed) return VertexMove{true, *fixed, false, 0};
    if (rim_position) return VertexMove{true, rim_position->first, true, rim_position->second};
    if (lines.size() == 1) {
        const auto& [q, u] = lines[0];
        return VertexMove{true, q + dot(p - q, u) * u, false, 0};
    }
    if (lines.size() >= 2) {
        const auto x = lines_cross(lines[0], lines[1]);
        if (!x) return fail("two bands meeting at a corner do not cross");
        return VertexMove{true, *x, false, 0};
    }
    return VertexMove{false, p, false, 0};
}

KernelResult<std::vector<LoopVertex>> Rebuild::rebuild_loop(std::uint64_t f,
                                                            const LoopPolygon& loop) const {
    const std::size_t n = loop.points.size();
    std::vector<VertexMove> moves;
    moves.reserve(n);
    for (const Vec3& p : loop.points) {
        auto m = move_of(f, p);
        if (!m) return tl::unexpected(m.error());
        moves.push_back(*m);
    }
    const std::uint64_t curve_count = in_.solid.space_curves.size();
    std::vector<LoopVertex> out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const Vec3 pi = moves[i].point;
        const Vec3 pj = moves[j].point;
        LoopVertex v{EdgeRef::Segment, 0, pi, moves[i].moved};
        const auto& own = loop.curves[i];
        // An edge with both ends on one rim takes the restored circle, and one with no moved end
        // keeps what it had. Otherwise the old curve stays if both new ends still lie on it, as
        // when a line merely gets longer; failing that the edge remains a Segment.
        if (moves[i].on_rim && moves[j].on_rim && moves[i].rim == moves[j].rim) {
            v.edge = EdgeRef::Curve;
            v.curve = curve_count + moves[i].rim;
        } else if (!moves[i].moved && !moves[j].moved) {
            v.edge = own ? EdgeRef::Curve : EdgeRef::None;
            v.curve = own.value_or(0);
        } else if (own && *own < curve_count &&
                   point_on_curve(in_.solid.space_curves[*own], pi, tol_) &&
                   point_on_curve(in_.solid.space_curves[*own], pj, tol_)) {
            v.edge = EdgeRef::Curve;
            v.curve = *own;
        }
        // Two corners drawn to one spot become one. The edge between them has shrunk to nothing,
        // so the first takes over the edge leaving the second; coinciding corners that both stayed
        // in place are not joined.
        if (!out.empty() && (moves[i].moved || out.back().moved) &&
            distance(pi, out.back().point) <= tol_) {
            out.back().edge = v.edge;
            out.back().curve = v.curve;
            out.back().moved = out.back().moved || moves[i].moved;
        } else {
            out.push_back(v);
        }
        // A new edge between a moved and an unmoved corner can follow the cut of a side plane
        // through a curved face, where one straight line would leave the surface. Points are then
        // put in between, aiming for a bulge of at most 0.02 on a size of 100.
        if (v.edge == EdgeRef::Segment && moves[i].moved != moves[j].moved) {
            const SidePlane* s = nullptr;
            for (const SidePlane& sp : in_.planes) {
                if (std::abs(dot(pi - sp.origin, sp.normal)) <= tol_ &&
                    std::abs(dot(pj - sp.origin, sp.normal)) <= tol_) {
                    s = &sp;
                    break;
                }
            }
            const CurvedFace* c = nullptr;
            for (const CurvedFace& cf : in_.curved) {
                if (point_on_curved_surface(cf.surface, pi, 10 * tol_) &&
                    point_on_curved_surface(cf.surface, pj, 10 * tol_)) {
                    c = &cf;
                    break;
                }
            }
            if (s != nullptr && c != nullptr) {
                std::vector<Vec3> pts;
                sample_plane_section(c->surface, s->normal, pi, pj, 2e-4 * in_.scale.size, 0, pts);
                for (const Vec3& x : pts) out.push_back({EdgeRef::Segment, 0, x, false});
            }
        }
    }
    // Joins the same way across the loop's end: the last corner goes and the first keeps its own
    // edge.
    while (out.size() > 1 && (out.back().moved || out.front().moved) &&
           distance(out.back().point, out.front().point) <= tol_)
        out.pop_back();
    if (out.size() < 3) return fail("a face beside the round closes up to nothing");
    return out;
}

KernelResult<TrimmedBrep> Rebuild::run() {
    const std::uint64_t curve_count = in_.solid.space_curves.size();
    std::vector<Curve> restored;
    for (const RimBand& r : in_.rims) {
        const Vec3 a = r.axis;
        // The starting direction must not be close to the axis, or the projection below would
        // nearly vanish. A z axis gives x = (1, 0, 0) and y = (0, 1, 0).
        const Vec3 h = std::abs(a.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 x = normalise_or_z(h - dot(h, a) * a);
        restored.push_back(
            Curve{Curve::Circle{r.radius, 0.0, 2.0 * std::numbers::pi,
                                Frame{r.centre, x, normalise_or_z(cross(a, x)), a}}});
    }
    auto contains = [](const std::vector<std::uint64_t>& list, std::uint64_t f) {
        return std::find(list.begin(), list.end(), f) != list.end();
    };
    // The faces beside the round meet again at the model's scale, not at a fixed 1e-6.
    SolidBuilder builder(tol_);
    // Remembers which builder index a source curve got, so faces that share a curve refer to one
    // copy.
    std::map<std::uint64_t, std::uint64_t> copied;
    auto curve_index = [&](std::uint64_t source) {
        if (const auto it = copied.find(source); it != copied.end()) return it->second;
        const Curve& c =
            source < curve_count ? in_.solid.space_curves[source] : restored[source - curve_count];
        const std::uint64_t k = builder.add_curve(c);
        copied.emplace(source, k);
        return k;
    };
    for (std::uint64_t f = 0; f < in_.faces.size(); ++f) {
        if (contains(in_.round, f)) continue;
        const FacePolygons& fp = in_.faces[f];
        std::vector<std::vector<Vec3>> loops;
        std::vector<CurveSlots> keys;
        if (contains(in_.beside, f)) {
            for (const LoopPolygon& loop : fp.loops) {
                auto vertices = rebuild_loop(f, loop);
                if (!vertices) return tl::unexpected(vertices.error());
                auto& pts = loops.emplace_back();
                auto& ks = keys.emplace_back();
                for (std::size_t i = 0; i < vertices->size(); ++i) {
                    const LoopVertex& v = (*vertices)[i];
                    pts.push_back(v.point);
                    if (v.edge == EdgeRef::None) {
                        ks.push_back(std::nullopt);
                    } else if (v.edge == EdgeRef::Curve) {
                        ks.push_back(curve_index(v.curve));
                    } else {
                        // The line is made only now, because the next corner is final only after
                        // rebuild_loop has joined corners.
                        const Vec3& next = (*vertices)[(i + 1) % vertices->size()].point;
                        ks.push_back(builder.add_curve(Curve{Curve::Line{v.point, next}}));
                    }
                }
            }
        } else {
            for (const LoopPolygon& loop : fp.loops) {
                loops.push_back(loop.points);
                auto& ks = keys.emplace_back();
                for (const auto& c : loop.curves) {
                    ks.push_back(c && *c < curve_count
                                     ? std::optional<std::uint64_t>(curve_index(*c))
                                     : std::nullopt);
                }
            }
        }
        if (loops.empty()) return fail("a face beside the round closes up to nothing");
        std::vector<std::vector<Vec3>> holes(loops.begin() + 1, loops.end());
        std::vector<CurveSlots> hole_keys(keys.begin() + 1, keys.end());
        builder.add_face(fp.surface, loops[0], keys[0], holes, hole_keys, fp.reversed != 0);
    }
    return std::move(builder).finish();
}

}  // namespace take_back_rebuild_detail

// Puts p + t u into the surface's equation and solves the quadratic in t, returning the root
// nearest q. u must have unit length, since q's place along the line is its dot product with u.
// For a sphere of radius 5 at the origin, p = (0, 3, 0), u along x and q = (6, 3, 0), t is -4 or 4
// and the result (4, 3, 0).
std::optional<Vec3> line_meets_sphere_or_cone(const Surface& s, const Vec3& p, const Vec3& u,
                                              const Vec3& q) {
    double a = 0.0, b = 0.0, c = 0.0;
    Vec3 o, z;
    const Surface::Cone* cone = nullptr;
    if (const auto* sp = std::get_if<Surface::Sphere>(&s.kind)) {
        const Vec3 w = p - sp->frame.origin;
        a = dot(u, u);
        b = 2.0 * dot(u, w);
        c = dot(w, w) - sp->radius * sp->radius;
    } else if (const auto* cy = std::get_if<Surface::Cylinder>(&s.kind)) {
        o = cy->frame.origin;
        z = cy->frame.z_axis;
        const Vec3 w0 = (p - o) - dot(p - o, z) * z;
        const Vec3 uu = u - dot(u, z) * z;
        a = dot(uu, uu);
        b = 2.0 * dot(uu, w0);
        c = dot(w0, w0) - cy->radius * cy->radius;
    } else if ((cone = std::get_if<Surface::Cone>(&s.kind)) != nullptr) {
        o = cone->frame.origin;
        z = cone->frame.z_axis;
        const double t = std::tan(cone->half_angle);
        const Vec3 w0 = (p - o) - dot(p - o, z) * z;
        const Vec3 uu = u - dot(u, z) * z;
        // h0 is the cone's radius level with p and h1 its change per step along u; the distance
        // from the axis must equal h0 + t h1, squared on both sides.
        const double h0 = cone->radius + t * dot(p - o, z);
        const double h1 = t * dot(u, z);
        a = dot(uu, uu) - h1 * h1;
        b = 2.0 * (dot(uu, w0) - h0 * h1);
        c = dot(w0, w0) - h0 * h0;
    } else {
        return std::nullopt;
    }
    const double disc = b * b - 4.0 * a * c;
    // A vanishing a means a line along the cylinder's axis or parallel to a side of the cone; a
    // negative disc means a miss.
    if (!(std::abs(a) >= 1e-12) || !(disc >= 0.0)) return std::nullopt;
    const double s1 = (-b - std::sqrt(disc)) / (2.0 * a);
    const double s2 = (-b + std::sqrt(disc)) / (2.0 * a);
    const double sq = dot(q - p, u);
    const double root = std::abs(s2 - sq) < std::abs(s1 - sq) ? s2 : s1;
    const Vec3 x = p + root * u;
    // The squared equation also holds on the mirrored half beyond the apex, where the radius turns
    // negative; a hit there is refused.
    if (cone != nullptr && cone->radius + std::tan(cone->half_angle) * dot(x - o, z) < 0.0)
        return std::nullopt;
    return x;
}

// Tests the whole line, circle or ellipse, not the stretch an edge used, so an edge can grow along
// its old curve. Other kinds give false, and a changed edge then becomes a new segment.
bool point_on_curve(const Curve& curve, const Vec3& p, double e) {
    if (const auto* l = std::get_if<Curve::Line>(&curve.kind))
        return distance_to_axis(p, l->start, normalise_or_z(l->end - l->start)) <= e;
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind)) {
        const Vec3 w = p - c->frame.origin;
        const double h = dot(w, c->frame.z_axis);
        return std::abs(h) <= e && std::abs(length(w - h * c->frame.z_axis) - c->radius) <= e;
    }
    if (const auto* c = std::get_if<Curve::Ellipse>(&curve.kind)) {
        const Vec3 w = p - c->frame.origin;
        if (!(std::abs(dot(w, c->frame.z_axis)) <= e)) return false;
        const double x = dot(w, c->frame.x_axis) / c->a;
        const double y = dot(w, c->frame.y_axis) / c->b;
        // Scales the relative miss by the shorter half axis: with half axes 4 and 2, the point (5,
        // 0) gives 0.25 times 2, so 0.5.
        return std::min(c->a, c->b) * std::abs(std::sqrt(x * x + y * y) - 1.0) <= e;
    }
    return false;
}

KernelResult<TrimmedBrep> take_back_round(const TakeBackInput& input) {
    take_back_rebuild_detail::Rebuild rebuild(input);
    return rebuild.run();
}

}  // namespace quillmont::anvilcrest

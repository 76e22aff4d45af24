/*
 * Finds the points where an edge between two faces of one operand pierces a face of the other, and
 * gives each a ball radius and a step length. find_triple_points samples the edges of both
 * operands, drops faces whose boxes are out of reach, and starts Newton's method at every segment
 * that changes side. ball_at then decides whether a converged point is kept, and overlapping balls
 * are shrunk once all points are known. The solvers rest on surface_local_plane, which replaces a
 * surface near a point by a signed distance and a normal. solve_triple_point and
 * curve_side_of_point work on the curves that leave such a point.
 */
#include "quillmont-anvilcrest/boolean/triple_points.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

// The scalar triple product. For unit normals its size runs from 0, when they lie in one plane, to
// 1, when they are mutually perpendicular.
double det3(const Vec3& a, const Vec3& b, const Vec3& c) {
    return dot(a, cross(b, c));
}

// Solves the rows n0, n1, n2 against the right side r by Cramer's rule.
std::optional<Vec3> cramer(const Vec3& n0, const Vec3& n1, const Vec3& n2, const Vec3& r) {
    // A determinant this small means the planes share no well-defined point, and dividing by it
    // would throw the Newton step far away. The negated test also refuses NaN.
    const double det = det3(n0, n1, n2);
    if (!(std::abs(det) >= 1e-12)) return std::nullopt;
    // Columns of the system matrix are the x, y, z components of the rows.
    const Vec3 cx{n0.x, n1.x, n2.x};
    const Vec3 cy{n0.y, n1.y, n2.y};
    const Vec3 cz{n0.z, n1.z, n2.z};
    return Vec3{det3(r, cy, cz) / det, det3(cx, r, cz) / det, det3(cx, cy, r) / det};
}

// These are the kinds for which curvature_radius gives a finite value; ball_at needs at least one
// of them among its three surfaces.
bool curved(const Surface& s) {
    return std::holds_alternative<Surface::Cylinder>(s.kind) ||
           std::holds_alternative<Surface::Cone>(s.kind) ||
           std::holds_alternative<Surface::Sphere>(s.kind) ||
           std::holds_alternative<Surface::Torus>(s.kind);
}

// The radius that limits how long a chord may be near x. A torus answers with its tube radius, and
// surfaces without a case here with infinity, which drops out when the smallest is taken.
double curvature_radius(const Surface& s, const Vec3& x) {
    if (const auto* c = std::get_if<Surface::Cylinder>(&s.kind)) return c->radius;
    if (const auto* c = std::get_if<Surface::Sphere>(&s.kind)) return c->radius;
    if (const auto* c = std::get_if<Surface::Torus>(&s.kind)) return c->minor_radius;
    if (const auto* c = std::get_if<Surface::Cone>(&s.kind)) {
        const Vec3 a = x - c->frame.origin;
        const Vec3 radial = a - c->frame.z_axis * dot(a, c->frame.z_axis);
        // The radius across the cone's slope, larger than the distance from the axis: 3 from the
        // axis at a half angle of 60 degrees gives 6.
        return length(radial) / std::cos(c->half_angle);
    }
    return std::numeric_limits<double>::infinity();
}

// The distinct faces that use an edge, in order of first appearance, and one sampling of the edge
// in space.
struct EdgeEntry {
    std::vector<std::uint32_t> faces;
    std::vector<Vec3> polyline;
};

// Gathers the edges by walking faces, loops and trims. The ordered map makes callers visit edges
// by ascending key, so the order of the points found is repeatable.
std::map<std::uint64_t, EdgeEntry> edge_table(const TrimmedBrep& solid) {
    std::map<std::uint64_t, EdgeEntry> edges;
    for (std::uint32_t f = 0; f < solid.faces.size(); ++f) {
        const BrepFace& face = solid.faces[f];
        for (const std::uint64_t l : face.loops) {
            if (l >= solid.loops.size())
                throw InternalFault("find_triple_points: loop out of range");
            for (const std::uint64_t t : solid.loops[l].trims) {
                if (t >= solid.trims.size())
                    throw InternalFault("find_triple_points: trim out of range");
                const BrepTrim& trim = solid.trims[t];
                if (!trim.edge) continue;
                EdgeEntry& e = edges[*trim.edge];
                // A seam runs twice through the same face but is recorded once. It ends with one
                // face and is passed over by find_triple_points.
                if (std::find(e.faces.begin(), e.faces.end(), f) == e.faces.end())
                    e.faces.push_back(f);
                // The first trim that yields points supplies the polyline; later trims of the edge
                // only add their face.
                if (!e.polyline.empty()) continue;
                // Stored points take precedence. Otherwise the parameter curve is sampled and each
                // uv pair is lifted onto the face's surface.
                if (trim.point_list) {
                    if (*trim.point_list < solid.point_lists.size())
                        e.polyline = solid.point_lists[*trim.point_list];
                } else if (trim.pcurve && *trim.pcurve < solid.pcurves.size() &&
                           solid.pcurves[*trim.pcurve] && face.surface &&
                           *face.surface < solid.surfaces.size() && solid.surfaces[*face.surface]) {
                    const Surface& s = *solid.surfaces[*face.surface];
                    for (const Vec3& uv :
                         curve_polyline(*solid.pcurves[*trim.pcurve], trim.t0, trim.t1))
                        e.polyline.push_back(surface_point(s, uv.x, uv.y));
                }
            }
        }
    }
    return edges;
}

bool in_box(const Vec3& p, const Vec3& lo, const Vec3& hi, double t) {
    return p.x >= lo.x - t && p.x <= hi.x + t && p.y >= lo.y - t && p.y <= hi.y + t &&
           p.z >= lo.z - t && p.z <= hi.z + t;
}

}  // namespace

// Gives the signed distance from p to the surface, positive outside for the round kinds, and the
// unit normal there. Nothing comes back where the normal is undefined (on an axis, at a sphere's
// centre, on a torus's tube circle) or for a kind not handled here.
std::optional<LocalPlane> surface_local_plane(const Surface& surface, const Vec3& p) {
    const auto radial = [&](const Frame& f, double& a, Vec3& v) {
        const Vec3 rel = p - f.origin;
        a = dot(rel, f.z_axis);
        v = rel - f.z_axis * a;
        return length(v);
    };
    double a = 0.0;
    Vec3 v;
    if (const auto* s = std::get_if<Surface::Plane>(&surface.kind))
        return LocalPlane{dot(p - s->frame.origin, s->frame.z_axis), s->frame.z_axis};
    if (const auto* s = std::get_if<Surface::Cylinder>(&surface.kind)) {
        const double r = radial(s->frame, a, v);
        if (r <= 1e-30) return std::nullopt;
        return LocalPlane{r - s->radius, v / r};
    }
    if (const auto* s = std::get_if<Surface::Cone>(&surface.kind)) {
        const double r = radial(s->frame, a, v);
        if (r <= 1e-30) return std::nullopt;
        const double ca = std::cos(s->half_angle);
        const double sa = std::sin(s->half_angle);
        // The radial gap to the wall at this height, times the cosine, is the perpendicular
        // distance. With a half angle of 45 degrees, radius 1 and a point at height 2 and 4 from
        // the axis, the wall is at 3, the gap 1 and the distance about 0.707.
        return LocalPlane{(r - (a * std::tan(s->half_angle) + s->radius)) * ca,
                          (v / r) * ca - s->frame.z_axis * sa};
    }
    if (const auto* s = std::get_if<Surface::Sphere>(&surface.kind)) {
        const Vec3 rel = p - s->frame.origin;
        const double r = length(rel);
        if (r <= 1e-30) return std::nullopt;
        return LocalPlane{r - s->radius, rel / r};
    }
    if (const auto* s = std::get_if<Surface::Torus>(&surface.kind)) {
        const double r = radial(s->frame, a, v);
        if (r <= 1e-30) return std::nullopt;
        // In the half plane through p and the axis, the tube is a circle and (q, a) the offset
        // from its centre. For radii 10 and 2, a point 13 from the axis at height 4 gives q = 3, k
        // = 5 and distance 3.
        const double q = r - s->major_radius;
        const double kk = a * a + q * q;
        if (kk == 0.0) return std::nullopt;
        const double k = std::sqrt(kk);
        return LocalPlane{k - s->minor_radius, (s->frame.z_axis * a + (v / r) * q) / k};
    }
    return std::nullopt;
}

// Newton's method for a point on both surfaces at distance s from centre, the sphere around centre
// acting as the third surface. The curve shared by a and b usually leaves centre both ways, so d
// selects the wanted branch.
std::optional<Vec3> solve_triple_point(const Surface& a, const Surface& b, const Vec3& centre,
                                       const Vec3& d, double s, const Vec3& start, double tol) {
    Vec3 x = start;
    for (int it = 0; it < 50; ++it) {
        const auto pa = surface_local_plane(a, x);
        const auto pb = surface_local_plane(b, x);
        if (!pa || !pb) return std::nullopt;
        const Vec3 e = x - centre;
        const double l = length(e);
        if (l <= 1e-30) return std::nullopt;
        // The sphere's row has the outward direction as its normal and l - s as its signed
        // distance, the same form as the two surface rows.
        const auto step =
            cramer(pa->normal, pb->normal, e / l, {pa->distance, pb->distance, l - s});
        if (!step) return std::nullopt;
        x = x - *step;
        if (length(*step) <= 1e-9 * tol) break;
    }
    // The planes in the loop belong to the point before the last step, so the residuals are
    // measured anew. This also catches a run that used all 50 rounds without settling.
    const auto pa = surface_local_plane(a, x);
    const auto pb = surface_local_plane(b, x);
    const double l = distance(x, centre);
    if (!pa || !pb || !(l > 1e-30)) return std::nullopt;
    const double lim = 1e-6 * tol;
    if (!(std::abs(l - s) <= lim && std::abs(pa->distance) <= lim && std::abs(pb->distance) <= lim))
        return std::nullopt;
    // Newton may land on the branch behind centre; such a point meets all three conditions but
    // lies on the wrong side.
    if (!(dot(x - centre, d) > 0.0)) return std::nullopt;
    return x;
}

namespace {

// The point on three surfaces reached by Newton's method from x0, with the surfaces' local
// planes there; none where a plane or step fails or the point is not within a millionth of t
// of all three.
struct ThreeSurfacePoint {
    Vec3 point;
    std::array<LocalPlane, 3> planes;
};

std::optional<ThreeSurfacePoint> three_surface_point(const std::array<const Surface*, 3>& s,
                                                     const Vec3& x0, double t) {
    Vec3 x = x0;
    for (int it = 0; it < 50; ++it) {
        const auto p1 = surface_local_plane(*s[0], x);
        const auto p2 = surface_local_plane(*s[1], x);
        const auto p3 = surface_local_plane(*s[2], x);
        if (!p1 || !p2 || !p3) return std::nullopt;
        // Each row asks the step to cover that surface's signed distance along its normal, hence
        // the subtraction below. For three planes one step is exact apart from rounding.
        const auto step =
            cramer(p1->normal, p2->normal, p3->normal, {p1->distance, p2->distance, p3->distance});
        if (!step) return std::nullopt;
        x = x - *step;
        if (length(*step) <= 1e-9 * t) break;
    }
    const auto p1 = surface_local_plane(*s[0], x);
    const auto p2 = surface_local_plane(*s[1], x);
    const auto p3 = surface_local_plane(*s[2], x);
    // The step limit ends the iteration, but this residual limit decides success. For t = 0.01
    // they are 1e-11 and 1e-8.
    const double lim = 1e-6 * t;
    if (!p1 || !p2 || !p3 || !(std::abs(p1->distance) <= lim) || !(std::abs(p2->distance) <= lim) ||
        !(std::abs(p3->distance) <= lim))
        return std::nullopt;
    return ThreeSurfacePoint{x, {*p1, *p2, *p3}};
}

// A triple point worth a ball: found near where the edge crossed the face (within 40 t), in the
// face's box, not found before, on a curved surface, near the face's mesh, and where the
// surfaces meet steeply enough that the ball is wider than 2 t. Its radius and step follow the
// meeting's steepness and the surfaces' curvature.
std::optional<TriplePoint> ball_at(const ThreeSurfacePoint& hit, const Vec3& x0,
                                   const std::array<const Surface*, 3>& s,
                                   const std::array<FaceRef, 3>& faces, const FaceBoxEntry& ge,
                                   const std::vector<TriplePoint>& found, double t) {
    const Vec3& x = hit.point;
    // Newton can slide to another meeting of the same surfaces; a point far from the crossing that
    // started it does not belong to that crossing.
    if (!(distance(x, x0) <= 40.0 * t) || !in_box(x, ge.box_min, ge.box_max, t))
        return std::nullopt;
    // Neighbouring segments can converge to the same point. Face triples are compared in order,
    // which works because they are built with the edge's faces first.
    const bool duplicate = std::any_of(found.begin(), found.end(), [&](const TriplePoint& tp) {
        return tp.faces == faces && distance(tp.point, x) <= t;
    });
    if (duplicate) return std::nullopt;
    const auto& [p1, p2, p3] = hit.planes;
    // Shallow meetings get wide balls. Perpendicular normals give 1 and a radius held at 2 t,
    // which the next test refuses; 0.1 gives 10 t, and 0.01 is capped at 40 t. The determinant
    // thus has to be below about a half.
    const double det = std::fmax(std::abs(det3(p1.normal, p2.normal, p3.normal)), 1e-12);
    const double radius0 = std::fmin(40.0 * t, std::fmax(2.0 * t, t / det));
    if (radius0 <= 1.000000001 * 2.0 * t || !(curved(*s[0]) || curved(*s[1]) || curved(*s[2])))
        return std::nullopt;
    // The surface continues past the face's trimmed border, and the box is only a rough bound, so
    // the point must also lie near an actual triangle. This walk over the mesh comes after the
    // cheaper tests.
    const bool near_mesh =
        std::any_of(ge.triangles.begin(), ge.triangles.end(), [&](const Triangle& tr) {
            return point_triangle_distance(x, tr[0], tr[1], tr[2]).distance <= 2.0 * t;
        });
    if (!near_mesh) return std::nullopt;
    const double rho = std::fmin(curvature_radius(*s[0], x),
                                 std::fmin(curvature_radius(*s[1], x), curvature_radius(*s[2], x)));
    // A chord of length sqrt(8 rho t) strays about t from a circle of radius rho. With rho = 5 and
    // t = 0.01 the step is about 0.63.
    const double step = std::isfinite(rho) ? std::fmax(2.0 * t, std::sqrt(8.0 * rho * t)) : 2.0 * t;
    // The ball is at least one step wide unless the cap of 150 t cuts it down.
    return TriplePoint{x, faces, std::fmin(std::fmax(radius0, step), 150.0 * t), step};
}

// The polyline must not be empty, since its first point starts the box.
std::pair<Vec3, Vec3> polyline_box(const std::vector<Vec3>& polyline) {
    Vec3 lo = polyline.front();
    Vec3 hi = lo;
    for (const Vec3& p : polyline) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    return {lo, hi};
}

// The triple points where an edge between faces f1 and f2 of operand w crosses face g of the
// other operand: at each segment whose ends lie on opposite sides of g's surface.
void edge_face_triple_points(const std::vector<Vec3>& polyline, std::uint8_t w, std::uint32_t f1,
                             std::uint32_t f2, std::uint32_t g, const Surface& s1,
                             const Surface& s2, const FaceBoxEntry& ge, double t,
                             std::vector<TriplePoint>& found) {
    const std::uint8_t o = 1 - w;
    const Surface& s3 = ge.surface;
    const std::array<const Surface*, 3> surfaces{&s1, &s2, &s3};
    for (std::size_t k = 0; k + 1 < polyline.size(); ++k) {
        const Vec3& a = polyline[k];
        const Vec3& b = polyline[k + 1];
        const auto da = surface_local_plane(s3, a);
        const auto db = surface_local_plane(s3, b);
        if (!da || !db) continue;
        // Zero counts as the positive side, so a segment from negative to 0 does cross. A polyline
        // passing through the surface exactly at a vertex is therefore reported by one of its two
        // segments, not both.
        const bool crosses = (da->distance < 0.0) != (db->distance < 0.0);
        // Only touching at one end (0 and positive) is no crossing.
        if (!crosses) continue;
        // Linear interpolation to distance zero: ends at -1 and 3 start Newton a quarter of the
        // way along. The signs differ here, so the divisor is not zero.
        const Vec3 x0 = a + (b - a) * (da->distance / (da->distance - db->distance));
        const auto hit = three_surface_point(surfaces, x0, t);
        if (!hit) continue;
        const std::array<FaceRef, 3> faces{FaceRef{w, f1}, FaceRef{w, f2}, FaceRef{o, g}};
        if (auto ball = ball_at(*hit, x0, surfaces, faces, ge, found, t)) found.push_back(*ball);
    }
}

// Balls closer than their radii shrink to half the gap.
void shrink_overlapping_balls(std::vector<TriplePoint>& found) {
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (std::size_t j = i + 1; j < found.size(); ++j) {
            const double gap = distance(found[i].point, found[j].point);
            if (found[i].radius + found[j].radius > gap) {
                // Radii 3 and 4 with a gap of 5 both become 2.5, while a radius already below half
                // the gap stays. Radii only ever fall, so a pair separated earlier stays
                // separated.
                found[i].radius = std::fmin(found[i].radius, gap / 2.0);
                found[j].radius = std::fmin(found[j].radius, gap / 2.0);
            }
        }
    }
}

}  // namespace

// Each operand takes one turn supplying the edges while the other supplies the faces.
std::vector<TriplePoint> find_triple_points(const TrimmedBrep& first, const TrimmedBrep& second,
                                            const std::array<FaceBoxMap, 2>& maps, double t) {
    std::vector<TriplePoint> found;
    for (std::uint8_t w = 0; w < 2; ++w) {
        const std::uint8_t o = 1 - w;
        const TrimmedBrep& solid = w == 0 ? first : second;
        const FaceBoxMap& own = maps[w];
        const FaceBoxMap& others = maps[o];
        std::vector<std::uint32_t> other_faces;
        for (const auto& [f, e] : others) other_faces.push_back(f);
        // A sorted face list keeps the order of the results independent of how the map iterates.
        std::sort(other_faces.begin(), other_faces.end());
        for (const auto& [key, edge] : edge_table(solid)) {
            // Only an edge between exactly two distinct faces gives two surfaces to intersect with
            // the third; border edges, seams and edges with three or more faces are left out.
            if (edge.faces.size() != 2 || edge.polyline.size() < 2) continue;
            const std::uint32_t f1 = edge.faces[0];
            const std::uint32_t f2 = edge.faces[1];
            const auto e1 = own.find(f1);
            const auto e2 = own.find(f2);
            if (e1 == own.end() || e2 == own.end()) continue;
            const auto [lo, hi] = polyline_box(edge.polyline);
            for (const std::uint32_t g : other_faces) {
                const FaceBoxEntry& ge = others.at(g);
                // Box against box with a margin of t, a cheap rejection before any surface is
                // evaluated.
                if (!(lo.x <= ge.box_max.x + t && hi.x >= ge.box_min.x - t &&
                      lo.y <= ge.box_max.y + t && hi.y >= ge.box_min.y - t &&
                      lo.z <= ge.box_max.z + t && hi.z >= ge.box_min.z - t))
                    continue;
                edge_face_triple_points(edge.polyline, w, f1, f2, g, e1->second.surface,
                                        e2->second.surface, ge, t, found);
            }
        }
    }
    // Shrinking waits for both turns, because balls found from different operands can overlap too.
    shrink_overlapping_balls(found);
    return found;
}

// Tells which of the three curves through a triple point q belongs to, and on which side of the
// point. q is taken to lie on surface p; the nearer of the two others completes the pair, and a
// tie goes to others[0].
std::optional<CurveSide> curve_side_of_point(const std::array<const Surface*, 3>& surfaces, int p,
                                             std::array<int, 2> others,
                                             const std::array<Vec3, 3>& tangents, const Vec3& point,
                                             const Vec3& q) {
    const auto dist = [&](int k) {
        const auto lp = surface_local_plane(*surfaces[static_cast<std::size_t>(k)], q);
        return lp ? std::abs(lp->distance) : std::numeric_limits<double>::infinity();
    };
    const int g = dist(others[1]) < dist(others[0]) ? others[1] : others[0];
    const int lo = std::min(p, g);
    const int hi = std::max(p, g);
    int curve = 0;
    // Pairs map to curves as (0, 1) to 0, (0, 2) to 1 and (1, 2) to 2, and tangents must follow
    // that order. With p = 2 and q nearest to surface 1, the curve is 2.
    if (lo == 0 && hi == 1) {
        curve = 0;
    } else if (lo == 0 && hi == 2) {
        curve = 1;
    } else if (lo == 1 && hi == 2) {
        curve = 2;
    } else {
        throw InternalFault("curve_side_of_point: not a pair of triple positions");
    }
    const double o = dot(q - point, tangents[static_cast<std::size_t>(curve)]);
    // A point level with the triple point along the tangent lies on neither side, so there is no
    // answer.
    if (o == 0.0 || std::isnan(o)) return std::nullopt;
    return CurveSide{curve, o > 0.0 ? 1.0 : -1.0};
}

// Gives operand and face pairs in stored order, for example [(0, 3), (0, 7), (1, 2)].
std::string face_triple_text(const std::array<FaceRef, 3>& faces) {
    return fmt::format("[({}, {}), ({}, {}), ({}, {})]", faces[0].operand, faces[0].face,
                       faces[1].operand, faces[1].face, faces[2].operand, faces[2].face);
}

}  // namespace quillmont::anvilcrest::boolean

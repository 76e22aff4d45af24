/*
 * Reduces faces to comparable shapes and to polygons, and decides from these which faces belong
 * together. Shapes are normalised while being read, so that one geometric surface described by
 * different frames still compares equal. Flushness is judged on the shapes and contact on the
 * polygon sides, and the group search combines both by spreading from a start face. Outlines and
 * faces are matched by index, so an outline list is valid for just the body it was read from.
 */
#include "quillmont-anvilcrest/offset/face_shapes.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::flush {
namespace {

// Parallel directions within about 4.5e-5 radians.
constexpr double kParallel = 0.999999999;

// The axis must have unit length, since the projection along it is subtracted without dividing by
// its length.
double line_distance(const Vec3& p, const Vec3& origin, const Vec3& axis) {
    const Vec3 d = p - origin;
    return length(d - axis * dot(d, axis));
}

}  // namespace

bool polygon_contains_even_odd(const std::vector<Point2>& polygon, const Point2& p) {
    bool inside = false;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = polygon[i];
        const Point2& b = polygon[(i + 1) % n];
        // The first test also guards the division, because it fails for a side with equal y at
        // both ends. For the square from (0,0) to (2,2) and p = (1,1), the side at x = 2 flips the
        // flag and the side at x = 0 does not, so p is inside.
        if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y)) {
            inside = !inside;
        }
    }
    return inside;
}

// The codes follow the order of the variant's alternatives, with the empty one mapped to 255.
// Reordering or inserting a shape shifts them and breaks callers that test for 1 to 4.
std::uint8_t face_geom_code(const FaceGeom& geom) {
    return geom.kind.index() == 0 ? 255 : static_cast<std::uint8_t>(geom.kind.index() - 1);
}

FaceGeom surface_face_geom(const Surface& surface, bool reversed) {
    return std::visit(
        Overloaded{
            [&](const Surface::Plane& p) {
                // Flipping the normal negates the offset as well: the plane z = 5 reads as +z with
                // 5, or as -z with -5 when reversed. Two faces on one plane that look opposite
                // ways therefore do not match.
                const Vec3 n = reversed ? -p.frame.z_axis : p.frame.z_axis;
                return FaceGeom{FaceGeom::Plane{n, dot(n, p.frame.origin)}};
            },
            [&](const Surface::Cylinder& c) {
                return FaceGeom{
                    FaceGeom::Cylinder{reversed, c.frame.origin, c.frame.z_axis, c.radius}};
            },
            [&](const Surface::Cone& c) {
                const double t = std::tan(c.half_angle);
                // A cone with almost no opening has its apex too far away to be usable, so it
                // counts as having no shape.
                if (!std::isfinite(t) || std::abs(t) < 1e-12) return FaceGeom{};
                // The radius belongs to the frame's origin, and the apex lies radius / t back
                // along the axis. Radius 2 at 45 degrees puts it 2 below the origin. At -45
                // degrees it lies 2 above, and the axis is turned to point down, where the cone
                // widens.
                const Vec3 apex = c.frame.origin - c.frame.z_axis * (c.radius / t);
                const Vec3 axis = t < 0.0 ? -c.frame.z_axis : c.frame.z_axis;
                return FaceGeom{FaceGeom::Cone{reversed, apex, axis, std::abs(t)}};
            },
            [&](const Surface::Sphere& s) {
                return FaceGeom{FaceGeom::Sphere{reversed, s.frame.origin, s.radius}};
            },
            [&](const Surface::Torus& t) {
                return FaceGeom{FaceGeom::Torus{reversed, t.frame.origin, t.frame.z_axis,
                                                t.major_radius, t.minor_radius}};
            },
            [](const auto&) { return FaceGeom{}; },
        },
        surface.kind);
}

// A bad index is a caller's error and throws, whereas a face without a surface is ordinary input
// and gives the empty shape.
FaceGeom face_geom(const TrimmedBrep& body, std::uint64_t face) {
    if (face >= body.faces.size()) {
        throw InternalFault("face_geom: the face index lies beyond the body's faces");
    }
    const BrepFace& f = body.faces[face];
    const Surface* surface = brep_face_surface(body, f);
    if (surface == nullptr) return FaceGeom{};
    return surface_face_geom(*surface, f.reversed != 0);
}

// One unreadable face gives up the whole list: leaving it out would shift the later outlines away
// from their face indices.
std::optional<std::vector<FaceOutline>> face_outlines(const TrimmedBrep& body) {
    std::vector<FaceOutline> outlines;
    outlines.reserve(body.faces.size());
    for (const BrepFace& f : body.faces) {
        const Surface* surface = brep_face_surface(body, f);
        if (surface == nullptr || f.loops.empty()) return std::nullopt;
        FaceOutline outline{{}, *surface, f.reversed};
        outline.loops.reserve(f.loops.size());
        for (const std::uint64_t l : f.loops) {
            std::optional<LoopPolygon> polygon = loop_polygon(body, l);
            if (!polygon) return std::nullopt;
            OutlineLoop loop;
            loop.points = std::move(polygon->points);
            loop.edges.reserve(polygon->curves.size());
            for (const auto& c : polygon->curves) {
                // A side without a space curve is recorded as missing, so that edges stays as long
                // as points.
                loop.edges.push_back(c ? EdgeCurve{EdgeCurve::Existing{*c}}
                                       : EdgeCurve{EdgeCurve::Missing{}});
            }
            outline.loops.push_back(std::move(loop));
        }
        outlines.push_back(std::move(outline));
    }
    return outlines;
}

bool same_face_geometry(const FaceGeom& a, const FaceGeom& b, double tol) {
    if (a.kind.index() != b.kind.index()) return false;
    if (const auto* pa = std::get_if<FaceGeom::Plane>(&a.kind)) {
        const auto& pb = std::get<FaceGeom::Plane>(b.kind);
        // The signed dot product demands normals facing the same way, unlike the axis tests of
        // cylinder and torus below.
        return dot(pa->normal, pb.normal) > kParallel && std::abs(pa->offset - pb.offset) <= tol;
    }
    if (const auto* ca = std::get_if<FaceGeom::Cylinder>(&a.kind)) {
        const auto& cb = std::get<FaceGeom::Cylinder>(b.kind);
        // A cylinder is the same whichever way its axis points and wherever on the axis its point
        // was chosen. So the dot product is taken without sign, and the other axis point is
        // measured against the line rather than against the point.
        return ca->reversed == cb.reversed && std::abs(ca->radius - cb.radius) <= tol &&
               std::abs(dot(ca->axis, cb.axis)) > kParallel &&
               line_distance(cb.axis_point, ca->axis_point, ca->axis) <= tol;
    }
    if (const auto* ka = std::get_if<FaceGeom::Cone>(&a.kind)) {
        const auto& kb = std::get<FaceGeom::Cone>(b.kind);
        // The sign of the axis counts here: two cones with one apex and opposite axes are the two
        // separate halves of a double cone.
        return ka->reversed == kb.reversed && distance(ka->apex, kb.apex) <= tol &&
               dot(ka->axis, kb.axis) > kParallel &&
               std::abs(ka->slope - kb.slope) <= 1e-9 * std::max(ka->slope, 1.0);
    }
    if (const auto* sa = std::get_if<FaceGeom::Sphere>(&a.kind)) {
        const auto& sb = std::get<FaceGeom::Sphere>(b.kind);
        return sa->reversed == sb.reversed && distance(sa->centre, sb.centre) <= tol &&
               std::abs(sa->radius - sb.radius) <= tol;
    }
    if (const auto* ta = std::get_if<FaceGeom::Torus>(&a.kind)) {
        const auto& tb = std::get<FaceGeom::Torus>(b.kind);
        return ta->reversed == tb.reversed && distance(ta->centre, tb.centre) <= tol &&
               std::abs(dot(ta->axis, tb.axis)) > kParallel &&
               std::abs(ta->major_radius - tb.major_radius) <= tol &&
               std::abs(ta->minor_radius - tb.minor_radius) <= tol;
    }
    // Reached when both shapes are empty, so faces of unknown shape do not count as flush.
    return false;
}

// Tests each side of one face against each side of the other by projecting onto the first side's
// direction. Curved edges take part through their polygon sides.
bool faces_touch(const std::vector<OutlineLoop>& a, const std::vector<OutlineLoop>& b, double tol) {
    for (const OutlineLoop& la : a) {
        const std::size_t na = la.points.size();
        for (std::size_t k = 0; k < na; ++k) {
            const Vec3& p = la.points[k];
            const Vec3& q = la.points[(k + 1) % na];
            const double L = distance(p, q);
            // Sides no longer than the tolerance have no dependable direction; the negated form
            // also skips NaN lengths.
            if (!(L > tol)) continue;
            const Vec3 e = (q - p) / L;
            for (const OutlineLoop& lb : b) {
                const std::size_t nb = lb.points.size();
                for (std::size_t m = 0; m < nb; ++m) {
                    const Vec3& r = lb.points[m];
                    const Vec3& s = lb.points[(m + 1) % nb];
                    const double tr = dot(r - p, e);
                    if (!(length((r - p) - e * tr) <= tol)) continue;
                    const double ts = dot(s - p, e);
                    if (!(length((s - p) - e * ts) <= tol)) continue;
                    // Faces that agree in orientation walk a shared edge in opposite directions,
                    // so sides running the same way are not contact.
                    if (!(dot(s - r, e) < 0.0)) continue;
                    // For a side from 0 to 10 and another running back from 12 to 4, the overlap
                    // is min(12, 10) - max(4, 0) = 6. Faces that meet at a corner get 0 and do not
                    // touch.
                    const double overlap =
                        std::min(std::max(tr, ts), L) - std::max(std::min(tr, ts), 0.0);
                    if (overlap > tol) return true;
                }
            }
        }
    }
    return false;
}

std::vector<std::uint64_t> curved_face_group(const TrimmedBrep& body,
                                             const std::vector<FaceOutline>& outlines,
                                             std::uint64_t start, const FaceGeom& start_geom,
                                             double shape_tol, double touch_tol) {
    const std::size_t n = body.faces.size();
    if (outlines.size() != n || start >= n) {
        throw InternalFault("curved_face_group: the outlines do not match the body's faces");
    }
    std::vector<std::uint64_t> group{start};
    if (face_geom_code(start_geom) == 255) return group;
    std::vector<char> in_group(n, 0);
    in_group[start] = 1;
    std::vector<FaceGeom> geoms(n);
    for (std::size_t i = 0; i < n; ++i) geoms[i] = face_geom(body, i);
    // The group doubles as the work queue: faces appended inside the loop are visited later, and
    // in_group lets each enter once.
    for (std::size_t at = 0; at < group.size(); ++at) {
        const std::uint64_t g = group[at];
        for (std::size_t i = 0; i < n; ++i) {
            if (in_group[i] != 0 || face_geom_code(geoms[i]) == 255) continue;
            // Comparing with the start face rather than with face g keeps small deviations from
            // adding up along a chain of faces.
            if (!same_face_geometry(start_geom, geoms[i], shape_tol)) continue;
            if (!faces_touch(outlines[g].loops, outlines[i].loops, touch_tol)) continue;
            in_group[i] = 1;
            group.push_back(i);
        }
    }
    return group;
}

}  // namespace quillmont::anvilcrest::flush

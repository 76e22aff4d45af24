/*
 * Builds triangle meshes of basic solids and prepares polyhedra and clipped boxes for the polygon
 * booleans. Facets wind counter-clockwise seen from outside as long as the placement is
 * right-handed and the sizes are positive. The round solids first pass their segment count through
 * one check, whose error they hand on, and take the angles around their axis from one function, so
 * that neighbouring facets compute identical corners. The half-space clip runs the whole route:
 * two box meshes become polygon sets, are intersected and turn back into a mesh.
 */
#include "quillmont-csg/primitives.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "quillmont-csg/bsp.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::csg {

namespace primitives_detail {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfTurn = 3.141592653589793;

// Counts of 0 to 3 all give 3, the fewest sides that enclose an area, so callers may divide by the
// result. The limit is checked before any facet is made, because a sphere or torus grows with the
// square of the count.
tl::expected<std::uint64_t, CsgError> segment_count(std::uint64_t segments) {
    if (segments > kMaxSegments) {
        return tl::unexpected(CsgError{
            fmt::format("segment count {} is above the limit of {}", segments, kMaxSegments)});
    }
    return segments < 4 ? 3 : segments;
}

// Step k of n around a full turn; the step after the last wraps to exactly 0.
double turn_step(std::uint64_t k, std::uint64_t n) {
    // Without the modulo the last step would be kTwoPi, whose computed sine is not exactly 0, and
    // the closing facets would miss the first ones by a rounding error.
    return static_cast<double>(k % n) * kTwoPi / static_cast<double>(n);
}

// The axes are used as given: a scaled axis scales the solid, and a left-handed frame turns its
// facets inside out.
Vec3 place(const CsgPlacement& p, double u, double v, double w) {
    return p.origin + u * p.x + v * p.y + w * p.z;
}

// Cuts the quad along the diagonal p to r. The corners must run round the face in order, and both
// triangles keep that direction.
void push_quad(Mesh& mesh, const Vec3& p, const Vec3& q, const Vec3& r, const Vec3& s) {
    mesh_push_facet(mesh, p, q, r);
    mesh_push_facet(mesh, p, r, s);
}

}  // namespace primitives_detail

CsgPlacement csg_placement_from_axis(const Vec3& location, const Vec3& axis) {
    const auto unit = [](const Vec3& a) {
        const double len = length(a);
        // A zero or NaN length fails this comparison and yields +Z instead of a division by it.
        return len > 1e-30 ? a / len : Vec3{0, 0, 1};
    };
    const Vec3 z = unit(axis);
    const Vec3 n = unit(z);
    Vec3 h;
    // Picks a world axis that is not the one n leans on most, so the cross product below is at
    // least about 0.7 long for a unit n. For n = (0, 0, 1) the helper is (1, 0, 0), which gives x
    // = (0, 1, 0) and y = (-1, 0, 0): right-handed, but turned a quarter from the world axes.
    if (std::fabs(n.x) >= std::fabs(n.y) && std::fabs(n.x) >= std::fabs(n.z)) {
        h = {0, 1, 0};
    } else if (std::fabs(n.y) < std::fabs(n.z)) {
        h = {1, 0, 0};
    } else {
        h = {0, 0, 1};
    }
    const Vec3 nh = cross(n, h);
    const double len = length(nh);
    const Vec3 x = len > 1e-30 ? nh / len : Vec3{0, 0, 1};
    return {location, x, cross(n, x), z};
}

Mesh csg_box(const CsgPlacement& pl, double dx, double dy, double dz) {
    // Zero terms stay products, so an infinite size makes NaN instead of vanishing.
    const auto c = [&](int i, int j, int k) {
        return primitives_detail::place(pl, i * dx, j * dy, k * dz);
    };
    Mesh mesh;
    primitives_detail::push_quad(mesh, c(0, 0, 0), c(0, 1, 0), c(1, 1, 0), c(1, 0, 0));
    primitives_detail::push_quad(mesh, c(0, 0, 1), c(1, 0, 1), c(1, 1, 1), c(0, 1, 1));
    primitives_detail::push_quad(mesh, c(0, 0, 0), c(1, 0, 0), c(1, 0, 1), c(0, 0, 1));
    primitives_detail::push_quad(mesh, c(0, 1, 0), c(0, 1, 1), c(1, 1, 1), c(1, 1, 0));
    primitives_detail::push_quad(mesh, c(0, 0, 0), c(0, 0, 1), c(0, 1, 1), c(0, 1, 0));
    primitives_detail::push_quad(mesh, c(1, 0, 0), c(1, 1, 0), c(1, 1, 1), c(1, 0, 1));
    return mesh;
}

tl::expected<Mesh, CsgError> csg_sphere(const Vec3& centre, double radius, std::uint64_t segments) {
    const auto count = primitives_detail::segment_count(segments);
    if (!count) return tl::unexpected(count.error());
    const std::uint64_t n = *count;
    // Bands from pole to pole, half as many as the segments around: 8 segments give 4 bands. The
    // floor of 2 matters for 3 segments, where a single band would run from pole to pole and
    // enclose nothing.
    const std::uint64_t m = std::max<std::uint64_t>(n / 2, 2);
    const auto at = [&](double phi, double theta) {
        return centre + Vec3{radius * std::sin(phi) * std::cos(theta),
                             radius * std::sin(phi) * std::sin(theta), radius * std::cos(phi)};
    };
    Mesh mesh;
    for (std::uint64_t a = 0; a < m; ++a) {
        const double phi0 =
            static_cast<double>(a) * primitives_detail::kHalfTurn / static_cast<double>(m);
        // The same expression as phi0 of the next band, so both bands get bit-identical points on
        // their common circle.
        const double phi1 =
            static_cast<double>(a + 1) * primitives_detail::kHalfTurn / static_cast<double>(m);
        for (std::uint64_t i = 0; i < n; ++i) {
            const double t0 = primitives_detail::turn_step(i, n);
            const double t1 = primitives_detail::turn_step(i + 1, n);
            mesh_push_facet(mesh, at(phi0, t0), at(phi1, t0), at(phi1, t1));
            // In the first band phi0 is 0, so this triangle has two equal corners and no area; in
            // the last band the triangle above shrinks to a sliver in the same way.
            // mesh_to_polygons leaves out such triangles.
            mesh_push_facet(mesh, at(phi0, t0), at(phi1, t1), at(phi0, t1));
        }
    }
    return mesh;
}

tl::expected<Mesh, CsgError> csg_frustum(const CsgPlacement& pl, double height, double r0,
                                         double r1, std::uint64_t segments) {
    const auto count = primitives_detail::segment_count(segments);
    if (!count) return tl::unexpected(count.error());
    const std::uint64_t n = *count;
    const Vec3 b0 = pl.origin;
    const Vec3 b1 = pl.origin + height * pl.z;
    const auto bottom = [&](double t) {
        return pl.origin + r0 * std::cos(t) * pl.x + r0 * std::sin(t) * pl.y;
    };
    const auto top = [&](double t) {
        return b1 + r1 * std::cos(t) * pl.x + r1 * std::sin(t) * pl.y;
    };
    Mesh mesh;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double t0 = primitives_detail::turn_step(i, n);
        const double t1 = primitives_detail::turn_step(i + 1, n);
        // The bottom cap takes t1 before t0, the reverse of the top cap, so that it faces away
        // from the solid.
        mesh_push_facet(mesh, b0, bottom(t1), bottom(t0));
        mesh_push_facet(mesh, b1, top(t0), top(t1));
        mesh_push_facet(mesh, bottom(t0), bottom(t1), top(t1));
        // With r1 = 0 both top points fall on b1, so this triangle and the top cap lose their area
        // and the first side triangle alone closes the cone.
        mesh_push_facet(mesh, bottom(t0), top(t1), top(t0));
    }
    return mesh;
}

tl::expected<Mesh, CsgError> csg_cylinder(const CsgPlacement& pl, double height, double radius,
                                          std::uint64_t segments) {
    return csg_frustum(pl, height, radius, radius, segments);
}

tl::expected<Mesh, CsgError> csg_cone(const CsgPlacement& pl, double height, double radius,
                                      double semi_angle, std::uint64_t segments) {
    // With radius 5 and a semi-angle of 45 degrees, height 4 leaves a top radius of 1. Height 10
    // would give -5, which becomes 0: the height is kept and the point sits at the full 10.
    const double top = radius - std::tan(semi_angle) * height;
    return csg_frustum(pl, height, radius, top > 0.0 ? top : 0.0, segments);
}

tl::expected<Mesh, CsgError> csg_torus(const CsgPlacement& pl, double major_radius,
                                       double minor_radius, std::uint64_t segments) {
    const auto count = primitives_detail::segment_count(segments);
    if (!count) return tl::unexpected(count.error());
    const std::uint64_t n = *count;
    const auto at = [&](double alpha, double beta) {
        // Distance of the tube point from the axis. It turns negative for some beta when the minor
        // radius exceeds the major one, and the surface then passes through itself.
        const double ring = major_radius + minor_radius * std::cos(beta);
        return pl.origin + ring * (std::cos(alpha) * pl.x + std::sin(alpha) * pl.y) +
               minor_radius * std::sin(beta) * pl.z;
    };
    Mesh mesh;
    for (std::uint64_t a = 0; a < n; ++a) {
        const double a0 = primitives_detail::turn_step(a, n);
        const double a1 = primitives_detail::turn_step(a + 1, n);
        for (std::uint64_t i = 0; i < n; ++i) {
            const double b0 = primitives_detail::turn_step(i, n);
            const double b1 = primitives_detail::turn_step(i + 1, n);
            mesh_push_facet(mesh, at(a0, b0), at(a1, b0), at(a1, b1));
            mesh_push_facet(mesh, at(a0, b0), at(a1, b1), at(a0, b1));
        }
    }
    return mesh;
}

tl::expected<Mesh, CsgError> csg_wedge(const CsgPlacement& pl, double x, double y, double z,
                                       double ltx) {
    // Written as negated comparisons so that NaN is refused as well; a size of 0 passes and gives
    // a flat wedge.
    if (!(x >= 0.0) || !(y >= 0.0) || !(z >= 0.0)) {
        return tl::unexpected(CsgError{
            fmt::format("wedge sizes must be numbers not below 0 (x {}, y {}, z {})", x, y, z)});
    }
    // The top length is brought into 0 to x: for x = 10, -2 becomes 0 and the top face shrinks to
    // an edge, while 15 becomes 10 and the wedge is a box. NaN is kept on purpose through both
    // steps, so it shows up in the points rather than passing for 0.
    double t = ltx > 0.0 ? ltx : (std::isnan(ltx) ? ltx : 0.0);
    if (t > x) t = x;
    const auto p = [&](double i, double j, double k) {
        return primitives_detail::place(pl, i, j, k);
    };
    Mesh mesh;
    primitives_detail::push_quad(mesh, p(0, 0, 0), p(0, y, 0), p(x, y, 0), p(x, 0, 0));
    primitives_detail::push_quad(mesh, p(0, 0, z), p(t, 0, z), p(t, y, z), p(0, y, z));
    primitives_detail::push_quad(mesh, p(0, 0, 0), p(x, 0, 0), p(t, 0, z), p(0, 0, z));
    primitives_detail::push_quad(mesh, p(0, y, 0), p(0, y, z), p(t, y, z), p(x, y, 0));
    primitives_detail::push_quad(mesh, p(0, 0, 0), p(0, 0, z), p(0, y, z), p(0, y, 0));
    primitives_detail::push_quad(mesh, p(x, 0, 0), p(x, y, 0), p(t, y, z), p(t, 0, z));
    return mesh;
}

Mesh polyhedron_mesh(std::span<const Vec3> points,
                     std::span<const std::vector<std::uint64_t>> faces, bool keep_winding) {
    Mesh mesh;
    for (const std::vector<std::uint64_t>& face : faces) {
        // Fans the face from its first corner: {0, 1, 2, 3} gives (0, 1, 2) and (0, 2, 3), or (0,
        // 2, 1) and (0, 3, 2) when the winding is turned. Starting at 2 makes faces with fewer
        // than three indices yield nothing.
        for (std::size_t i = 2; i < face.size(); ++i) {
            const std::uint64_t a = face[0];
            const std::uint64_t b = keep_winding ? face[i - 1] : face[i];
            const std::uint64_t c = keep_winding ? face[i] : face[i - 1];
            // Drops just the triangle with the bad index; the rest of the face's fan stays.
            if (a >= points.size() || b >= points.size() || c >= points.size()) continue;
            mesh_push_facet(mesh, points[a], points[b], points[c]);
        }
    }
    return mesh;
}

// Keeps a face as one polygon where it is flat and convex, which gives the boolean fewer polygons
// than a fan would. Other faces are fanned into triangles. Whole faces come first in the result
// and fanned ones after them, so its order does not follow the order of the faces.
PolygonSet polyhedron_polygons(std::span<const Vec3> points,
                               std::span<const std::vector<std::uint64_t>> faces,
                               bool keep_winding) {
    PolygonSet set;
    std::vector<std::vector<std::uint64_t>> fanned;
    for (const std::vector<std::uint64_t>& face : faces) {
        const bool in_range = std::all_of(face.begin(), face.end(),
                                          [&](std::uint64_t i) { return i < points.size(); });
        if (face.size() > 3 && in_range) {
            std::vector<Vec3> ring;
            ring.reserve(face.size());
            for (const std::uint64_t i : face) ring.push_back(points[i]);
            if (!keep_winding) std::reverse(ring.begin(), ring.end());
            const std::optional<CsgPolygon> whole = polygon_from_points(ring);
            // The plane passes through the first point with an averaged normal, so the other
            // corners of a warped face can lie off it; each must be within the band.
            const auto flat = [&](const CsgPolygon& p) {
                return std::all_of(ring.begin(), ring.end(), [&](const Vec3& q) {
                    return std::fabs(dot(p.plane.normal, q) - p.plane.offset) <= kPlaneBand;
                });
            };
            if (whole && flat(*whole) && convex_ring(whole->points, whole->plane.normal)) {
                set.push_back(std::move(*whole));
                continue;
            }
        }
        // Stored with its original winding, since polyhedron_mesh applies keep_winding itself and
        // a face reversed here would be turned twice.
        fanned.push_back(face);
    }
    PolygonSet rest = mesh_to_polygons(polyhedron_mesh(points, fanned, keep_winding));
    set.insert(set.end(), std::make_move_iterator(rest.begin()),
               std::make_move_iterator(rest.end()));
    return set;
}

Mesh transform_mesh(const Mesh& mesh, const Transform& t) {
    // The core transform maps normals by the inverse transpose, which keeps flat normals
    // perpendicular under non-uniform scale and outward under a mirror.
    Mesh out = mesh;
    // Changes its argument in place, hence the copy.
    mesh_transform(out, t);
    return out;
}

Mesh half_space_box(const CsgPlacement& plane, bool upper, double s) {
    // Turning y and z together keeps the frame right-handed, so the box still faces outward. In
    // both cases its far z face lies on the plane: with s = 4 the box spans heights 0 to 8 when
    // upper is set and -8 to 0 otherwise.
    const double g = upper ? -1.0 : 1.0;
    const CsgPlacement box{plane.origin - s * plane.x - s * g * plane.y - 2.0 * s * g * plane.z,
                           plane.x, g * plane.y, g * plane.z};
    return csg_box(box, 2.0 * s, 2.0 * s, 2.0 * s);
}

Mesh csg_clip_half_space(const CsgPlacement& plane, bool upper, const Vec3& corner,
                         const Vec3& lengths) {
    // The half space is a finite box reaching s to each side of the plane's origin and 2s deep, so
    // that origin has to lie near the clipped box. From a point inside it no corner is farther
    // than about 1.74 times the longest side, well within the factor of 4 for unit axes.
    const double s = 4.0 * max_num(max_num(lengths.x, lengths.y), lengths.z);
    PolygonSet h = mesh_to_polygons(half_space_box(plane, upper, s));
    PolygonSet d = mesh_to_polygons(csg_box(CsgPlacement{corner, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                            lengths.x, lengths.y, lengths.z));
    return csg_rings(csg_boolean(std::move(h), std::move(d), CsgOp::Intersection));
}

}  // namespace quillmont::csg

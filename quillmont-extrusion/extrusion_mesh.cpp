/*
 * Meshes an extrusion as one wall per smooth run of each profile ring, plus optional caps, all
 * appended to a single mesh. A wall is a surface over u, counted in segments, and v from 0 at the
 * start to 1 at the far end. Its stations feed extrusion_wall_ring, which outlines that rectangle
 * in parameters, and mesh_extrusion_side, which adds inner points and triangulates within the
 * outline. mesh_extrusion picks the side that normals face by comparing the vector with the
 * frame's normal, and cleans up the joined mesh at the end.
 */
#include "quillmont-extrusion/extrusion_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-brep/fill/constrained_filler.hpp"
#include "quillmont-brep/fill/filler_grids.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont-extrusion/extrusion_caps.hpp"
#include "quillmont-extrusion/profile_sampling.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::extrusion {

namespace wall_detail {

// Whether b can leave the ring between a and d: it lies on the straight line from a to d
// (within 1e-7 of the longer span) and does not turn back.
template <class P, class Cross>
bool lies_on_straight_part(const P& a, const P& b, const P& d, Cross cross_length) {
    const double ad = length(d - a);
    const double ab = length(b - a);
    // The cross product's length over |d - a| is b's distance from the line. If a and d coincide
    // there is no line, and the distance from a to b stands in.
    const double off = ad > 1e-30 ? cross_length(b - a, d - a) / ad : ab;
    // The dot product turns negative when b overshoots: for a at 0, d at 10 and b at 12 it is 12
    // times -2.
    return off <= 1e-7 * std::max(ad, ab) && dot(b - a, d - b) >= 0.0;
}

// Even-odd rule with a ray toward increasing u; the first edge runs from the last point.
bool inside_ring(std::span<const Point2> ring, double u, double v) {
    bool inside = false;
    for (std::size_t j = 0; j < ring.size(); ++j) {
        const Point2& a = ring[j == 0 ? ring.size() - 1 : j - 1];
        const Point2& b = ring[j];
        // Requiring exactly one end above v counts a vertex once where the ring passes through the
        // ray's level, and skips level edges, so the division below never sees b.y equal to a.y.
        if ((a.y > v) != (b.y > v)) {
            const double cross_u = a.x + (v - a.y) * (b.x - a.x) / (b.y - a.y);
            if (cross_u > u) inside = !inside;
        }
    }
    return inside;
}

double box_extent(std::span<const Vec3> points) {
    if (points.empty()) return 0.0;
    Vec3 lo = points.front(), hi = points.front();
    for (const Vec3& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

}  // namespace wall_detail

std::vector<Point2> extrusion_wall_ring(const ExtrusionSideSurface& surface, std::span<const double> us,
                                        std::span<const double> vs) {
    const double n = surface.segment_count();
    std::vector<Point2> ring;
    if (us.empty() || vs.empty()) return ring;
    const std::size_t k = us.size(), l = vs.size();
    // Walks the rectangle counterclockwise, each side leaving out its last corner because the next
    // side starts there. Three u stations and two v stations give 2 + 1 + 2 + 1 = 6 points. The
    // stations must run from 0 to n and from 0 to 1 for the corners to meet.
    for (std::size_t i = 0; i + 1 < k; ++i) ring.push_back({us[i], 0.0});
    for (std::size_t j = 0; j + 1 < l; ++j) ring.push_back({n, vs[j]});
    for (std::size_t i = k - 1; i >= 1; --i) ring.push_back({us[i], 1.0});
    for (std::size_t j = l - 1; j >= 1; --j) ring.push_back({0.0, vs[j]});
    if (ring.size() <= 3) return ring;

    std::vector<Vec3> placed;
    placed.reserve(ring.size());
    for (const Point2& e : ring) placed.push_back(surface.point(e.x, e.y));
    const double tol = 1e-6 * wall_detail::box_extent(placed);
    const auto cross3 = [](const Vec3& p, const Vec3& q) { return length(cross(p, q)); };
    const auto cross2 = [](const Point2& p, const Point2& q) { return std::abs(cross(p, q)); };

    std::vector<std::size_t> kept{0};
    for (std::size_t c = 1; c < ring.size(); ++c) {
        const std::size_t a = kept.back();
        const std::size_t d = c + 1 == ring.size() ? 0 : c + 1;
        // Where points fall on one spot, as along v = 1 when the end scale is 0, positions give no
        // direction to compare. The test then uses the parameters, which still tell the corners of
        // the rectangle from the points between them.
        const bool apart = length(placed[c] - placed[a]) > tol && length(placed[d] - placed[c]) > tol;
        const bool straight =
            apart ? wall_detail::lies_on_straight_part(placed[a], placed[c], placed[d], cross3)
                  : wall_detail::lies_on_straight_part(ring[a], ring[c], ring[d], cross2);
        if (!straight) kept.push_back(c);
    }
    if (kept.size() < 3) return ring;
    std::vector<Point2> pruned;
    pruned.reserve(kept.size());
    for (const std::size_t i : kept) pruned.push_back(ring[i]);
    return pruned;
}

Mesh mesh_extrusion_side(const ExtrusionSideSurface& surface, std::span<const Point2> ring,
                         std::span<const double> u_stations, std::span<const double> v_stations) {
    Mesh mesh;
    if (ring.size() < 3) return mesh;
    std::vector<Point2> params(ring.begin(), ring.end());
    // Ring vertices take the first indices, in ring order, which the loop passed to
    // constrained_filler counts on; params and positions have to grow together from here.
    for (const Point2& p : ring) mesh.positions.push_back(surface.point(p.x, p.y));
    FillerBox box{ring.front().x, ring.front().y, ring.front().x, ring.front().y};
    for (const Point2& p : ring) {
        box.umin = std::min(box.umin, p.x);
        box.umax = std::max(box.umax, p.x);
        box.vmin = std::min(box.vmin, p.y);
        box.vmax = std::max(box.vmax, p.y);
    }
    const double n = surface.segment_count();
    const std::vector<double> us = fill_stations(
        interior_stations(periodic_stations(u_stations, 0.0, n, surface.periodic == 1, box.umin, box.umax),
                          box.umin, box.umax),
        box.umin, box.umax);
    const std::vector<double> vs =
        fill_stations(interior_stations(v_stations, box.vmin, box.vmax), box.vmin, box.vmax);

    const std::vector<std::vector<Point2>> rings{params};
    const BoundarySegmentGrid grid = build_boundary_segment_grid(surface, rings, box, us, vs);
    for (const double u : us) {
        for (const double v : vs) {
            if (!wall_detail::inside_ring(ring, u, v) || boundary_proximity_test(grid, u, v)) continue;
            params.push_back({u, v});
            mesh.positions.push_back(surface.point(u, v));
        }
    }
    std::vector<std::vector<std::uint64_t>> loops(1);
    for (std::uint64_t i = 0; i < ring.size(); ++i) loops[0].push_back(i);
    const std::vector<IndexTriangle> triangles =
        constrained_filler(surface, params, mesh.positions, loops, box, us, vs);
    mesh.normals.reserve(params.size());
    for (const Point2& p : params) mesh.normals.push_back(surface.normal(p.x, p.y));
    mesh.indices.reserve(3 * triangles.size());
    for (const IndexTriangle& t : triangles) {
        for (const std::uint64_t i : t) mesh.indices.push_back(static_cast<std::uint32_t>(i));
    }
    return mesh;
}

Mesh mesh_extrusion(const ExtrusionSpec& spec, float detail) {
    Mesh result;
    if (spec.outer.empty() || dot(spec.vector, spec.vector) == 0.0) return result;
    const OrientedProfile prof = orient_profile(spec);
    const double step = side_row_step(spec, prof.outer, prof.holes, detail);
    const double z_len = length(spec.frame.z);
    Vec3 cap_normal = z_len > 1e-30 ? spec.frame.z / z_len : Vec3{0.0, 0.0, 1.0};
    const double s = dot(spec.vector, cap_normal);
    // Makes cap_normal point along the extrusion, while s keeps its sign for the walls. With
    // frame.z (0, 0, 2) and vector (0, 0, -5), s is -5 and the normal becomes (0, 0, -1), which
    // faces the end cap away from the body.
    if (s < 0.0) cap_normal = -cap_normal;

    std::vector<std::vector<Point2>> loops;
    for (SampledLoop& loop : sample_profile_loops(spec, detail)) loops.push_back(std::move(loop.points));

    std::vector<const ProfileRing*> rings{&prof.outer};
    for (const ProfileRing& hole : prof.holes) rings.push_back(&hole);
    for (const ProfileRing* ring : rings) {
        if (ring->empty()) continue;
        // Each run gets vertices of its own, so the normals on either side of a corner are
        // computed separately.
        for (const ProfileRun& run : split_profile_at_corners(*ring)) {
            if (run.segments.empty()) continue;
            const ExtrusionSideSurface surface(run, spec);
            // The box starts inside out, so the first control point sets both bounds.
            double lo_x = std::numeric_limits<double>::infinity(), hi_x = -lo_x, lo_y = lo_x, hi_y = -lo_x;
            for (const ProfileSegment& seg : run.segments) {
                for (const Vec3& p : seg.poles) {
                    lo_x = std::min(lo_x, p.x);
                    hi_x = std::max(hi_x, p.x);
                    lo_y = std::min(lo_y, p.y);
                    hi_y = std::max(hi_y, p.y);
                }
            }
            const double extent = std::max(1e-9, std::max(hi_x - lo_x, hi_y - lo_y));
            const std::vector<double> us = profile_run_stations(surface, extent, detail);
            const std::vector<double> vs = side_v_stations(surface, extent, step, detail);
            const std::vector<Point2> boundary = extrusion_wall_ring(surface, us, vs);
            Mesh wall = mesh_extrusion_side(surface, boundary, us, vs);
            // Has to come before mesh_orient_by_normals, which works from these normals.
            if (s < 0.0) {
                for (Vec3& normal : wall.normals) normal = -normal;
            }
            // Taken before the wall is appended, because the wall's indices count from 0: with 100
            // vertices already stored, wall index 2 becomes 102.
            const auto base = static_cast<std::uint32_t>(result.positions.size());
            result.positions.insert(result.positions.end(), wall.positions.begin(), wall.positions.end());
            result.normals.insert(result.normals.end(), wall.normals.begin(), wall.normals.end());
            for (const std::uint32_t i : wall.indices) result.indices.push_back(base + i);
        }
    }
    if (!loops.empty()) {
        if (spec.cap_start != 0) push_extrusion_cap(result, spec, loops, 0.0, spec.frame.x, spec.frame.y, -cap_normal);
        if (spec.cap_end != 0) push_extrusion_cap(result, spec, loops, 1.0, spec.frame.x, spec.frame.y, cap_normal);
    }
    mesh_orient_by_normals(result);
    // Welding can leave triangles with coinciding corners, so degenerate ones are dropped after
    // it. The tolerance follows the mesh size: 1e-4 for a largest side of 10.
    mesh_weld_attributes(result, 1e-5 * wall_detail::box_extent(result.positions));
    mesh_drop_degenerate(result);
    return result;
}

}  // namespace quillmont::extrusion

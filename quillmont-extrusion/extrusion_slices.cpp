/*
 * Turns an extrusion into a facetted mesh by flattening its rings once and placing copies of them
 * at slices + 1 stations. The rings are first wound to a fixed sense, because the facing of walls
 * and caps follows from that winding together with one flip flag. Both size limits are checked
 * before vertex storage is reserved. Walls are pushed first, then the caps, which reuse the same
 * flattened points. A degenerate profile or vector returns an empty mesh as a success, while an
 * exceeded limit returns an error.
 */
#include "quillmont-extrusion/extrusion_slices.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "quillmont-extrusion/extrusion_caps.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::extrusion {

namespace slices_detail {

// One chord tolerance for all rings: a thousandth of the range of the outer ring's x and y
// coordinates pooled together.
double outer_flattening_tolerance(const ProfileRing& outer) {
    if (outer.empty()) return 1e-9;
    double lo = outer[0].poles[0].x;
    double hi = lo;
    for (const ProfileSegment& s : outer) {
        for (const Vec3& p : s.poles) {
            lo = min_num(lo, min_num(p.x, p.y));
            hi = max_num(hi, max_num(p.x, p.y));
        }
    }
    // Pooling makes the position count as well as the size: poles with x in 100..101 and y in 0..1
    // span 101 and give 0.101.
    return max_num(1e-9, 0.001 * max_num(0.0, hi - lo));
}

// Positive for a counter-clockwise ring, 0 for an empty one. The modulo adds the closing pair: the
// unit square sums to 2 and yields 1.
double signed_area(const std::vector<Point2>& ring) {
    double sum = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        sum += cross(ring[i], ring[(i + 1) % ring.size()]);
    }
    return 0.5 * sum;
}

}  // namespace slices_detail

tl::expected<Mesh, ExtrusionError> mesh_extrusion_slices(const ExtrusionSpec& spec) {
    if (spec.slices > kMaxExtrusionSlices) {
        return tl::unexpected(ExtrusionError{fmt::format(
            "extrusion slice count {} exceeds the limit of {}", spec.slices, kMaxExtrusionSlices)});
    }
    Mesh mesh;
    const double tolerance = slices_detail::outer_flattening_tolerance(spec.outer);
    std::vector<Point2> outer = flatten_profile_ring(spec.outer, tolerance).points;
    if (outer.size() <= 2 || dot(spec.vector, spec.vector) == 0.0) return mesh;
    std::vector<std::vector<Point2>> holes;
    holes.reserve(spec.holes.size());
    for (const ProfileRing& hole : spec.holes) {
        holes.push_back(flatten_profile_ring(hole, tolerance).points);
    }
    const std::size_t slices = std::max<std::size_t>(1, spec.slices);

    // Outer ring counter-clockwise, holes clockwise.
    if (slices_detail::signed_area(outer) < 0.0) std::reverse(outer.begin(), outer.end());
    for (std::vector<Point2>& hole : holes) {
        if (hole.size() >= 2 && slices_detail::signed_area(hole) > 0.0) {
            std::reverse(hole.begin(), hole.end());
        }
    }

    const double z_len = length(spec.frame.z);
    Vec3 n = z_len > 1e-30 ? spec.frame.z / z_len : Vec3{0.0, 0.0, 1.0};
    // The wall winding below faces outward while the vector runs along n. When it runs against n,
    // triangles swap two corners, and n is negated so that it points to the vector's side for the
    // caps.
    const bool flip = dot(spec.vector, n) < 0.0;
    if (flip) n = -n;
    const bool outer_open = ring_is_open(spec.outer);

    // Six vertices per wall edge and slice, plus both caps: refused before anything is built
    // when the u32 indices could not address them.
    std::size_t points = outer.size();
    for (const std::vector<Point2>& hole : holes) points += hole.size();
    // Counted in double so that the product cannot wrap: 4 points in 10 slices give 240 + 8 = 248.
    // An open outer ring pushes fewer wall vertices, so this is an upper bound.
    const double vertices = 6.0 * static_cast<double>(slices) * static_cast<double>(points) +
                            2.0 * static_cast<double>(points);
    if (vertices > static_cast<double>(kMeshMaxVertices)) {
        return tl::unexpected(ExtrusionError{fmt::format(
            "an extrusion of {} profile points in {} slices needs more than {} vertices", points,
            slices, kMeshMaxVertices)});
    }
    mesh.positions.reserve(static_cast<std::size_t>(vertices));
    mesh.normals.reserve(static_cast<std::size_t>(vertices));

    const auto walls = [&](const std::vector<Point2>& loop, bool is_outer) {
        const std::size_t c = loop.size();
        if (c < 2) return;
        std::vector<std::vector<Vec3>> rings;
        rings.reserve(slices + 1);
        // Stations run from 0 to slices inclusive, so slice p lies between rings[p] and rings[p +
        // 1].
        for (std::size_t m = 0; m <= slices; ++m) ring_at_station(loop, m, slices, spec, rings);
        // An open outer ring has no closing edge.
        const std::size_t edges = is_outer && outer_open ? c - 1 : c;
        for (std::size_t p = 0; p < slices; ++p) {
            const std::vector<Vec3>& lo = rings[p];
            const std::vector<Vec3>& hi = rings[p + 1];
            for (std::size_t i = 0; i < edges; ++i) {
                const std::size_t j = (i + 1) % c;
                // Both branches cut the quad along the diagonal lo[j] to hi[i]; only the winding
                // differs. For an edge along +x swept along +z, the unflipped order gives the
                // normal (0, -1, 0), which is outward on a counter-clockwise ring.
                if (flip) {
                    push_flat_triangle(mesh, lo[i], hi[i], lo[j]);
                    push_flat_triangle(mesh, lo[j], hi[i], hi[j]);
                } else {
                    push_flat_triangle(mesh, lo[i], lo[j], hi[i]);
                    push_flat_triangle(mesh, lo[j], hi[j], hi[i]);
                }
            }
        }
    };
    walls(outer, true);
    for (const std::vector<Point2>& hole : holes) walls(hole, false);

    // One triangulation serves both caps. cap_points must repeat the order in which the loops were
    // passed here, outer first and then the holes.
    const std::vector<CapTriangle> tris = triangulate_cap_loops(outer, holes);
    std::vector<Point2> cap_points;
    cap_points.reserve(points);
    cap_points.insert(cap_points.end(), outer.begin(), outer.end());
    for (const std::vector<Point2>& hole : holes) {
        cap_points.insert(cap_points.end(), hole.begin(), hole.end());
    }
    if (spec.cap_start != 0) push_sliced_cap(mesh, cap_points, tris, spec, 0.0, false, flip, n);
    if (spec.cap_end != 0) push_sliced_cap(mesh, cap_points, tris, spec, 1.0, true, flip, n);
    return mesh;
}

}  // namespace quillmont::extrusion

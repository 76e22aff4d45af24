/*
 * Turns planar polygons with holes into one triangle mesh. Each ring is cleaned of near-duplicate
 * points, a plane is fitted to the outer ring, all rings are projected into that plane for
 * triangulation, and the 3D points are appended with one shared normal per polygon. The point
 * list, the flat rings and the triangle indices must keep the same order, outer ring first and
 * then the kept holes. Flip, weld and normal recomputation run once, after the last polygon.
 */
#include "quillmont-brep/fill/polygon_mesh.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-brep/fill/polygon_triangulation.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont {

namespace {

// Compared with squared distances, so points within 1e-6 of each other count as one.
constexpr double kDedupeDistanceSquared = 1e-12;

Point2 polygon_plane_point(const Vec3& p, const Vec3& origin, const Vec3& u, const Vec3& v) {
    const Vec3 d = p - origin;
    return {dot(d, u), dot(d, v)};
}

// Normals come last, so that they are computed from the flipped winding and the welded vertices.
void polygon_finish(Mesh& mesh, const PolygonMeshOptions& options) {
    if (options.flip) mesh_flip(mesh);
    if (options.weld.mode == 1) mesh_weld_attributes(mesh, options.weld.tolerance);
    if (options.weld.mode == 2) mesh_weld(mesh, options.weld.tolerance);
    if (options.recompute_normals) mesh_compute_normals(mesh);
}

// Each point is measured against the last one kept, not its input neighbour, so tiny steps add up:
// at 0, 0.6e-6 and 1.2e-6 the middle point goes and the third stays.
void dedupe_ring_into(std::span<const Vec3> points, std::vector<Vec3>& out) {
    out.clear();
    for (const Vec3& p : points) {
        if (out.empty() || distance_squared(p, out.back()) > kDedupeDistanceSquared) {
            out.push_back(p);
        }
    }
    // A ring that repeats its start point at the end is opened here; the first point always stays.
    while (out.size() > 1 &&
           !(distance_squared(out.back(), out.front()) > kDedupeDistanceSquared)) {
        out.pop_back();
    }
}

}  // namespace

std::vector<Vec3> dedupe_ring(std::span<const Vec3> points) {
    std::vector<Vec3> out;
    out.reserve(points.size());
    dedupe_ring_into(points, out);
    return out;
}

// For a unit n, u, v and n form a right-handed frame. Crossing with an axis other than n's largest
// component keeps the product well away from zero: n = (0,0,1) takes (1,0,0), giving u = (0,1,0)
// and v = (-1,0,0).
std::pair<Vec3, Vec3> polygon_plane_axes(const Vec3& n) {
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    Vec3 aux{1, 0, 0};
    if (ax >= ay && ax >= az) {
        aux = {0, 1, 0};
    } else if (ay >= az) {
        aux = {0, 0, 1};
    }
    const Vec3 u = normalize_or(cross(n, aux), {0, 0, 0});
    return {u, cross(n, u)};
}

namespace {

// The working lists of one polygon, kept from one polygon to the next of a mesh so that a mesh
// of many small polygons does not allocate them anew for each.
struct PolygonScratch {
    std::vector<Vec3> hole;
    std::vector<Vec3> space;
    std::vector<Point2> outer2;
    std::vector<std::vector<Point2>> holes2;
};

void append_polygon_with(Mesh& mesh, const PlanarPolygon& polygon, std::uint8_t uv_mode,
                         PolygonScratch& scratch) {
    // The cleaned outer ring is the start of the vertex list; the kept holes follow it.
    std::vector<Vec3>& space = scratch.space;
    dedupe_ring_into(polygon.outer, space);
    if (space.size() < 3) return;
    const std::size_t outer_size = space.size();

    // Newell's sum over the uncleaned ring: its length is twice the enclosed area, 2 for a unit
    // square, and it points to the side from which the ring runs counter-clockwise.
    Vec3 sum{};
    const std::size_t m = polygon.outer.size();
    for (std::size_t i = 0; i < m; ++i) {
        const Vec3& a = polygon.outer[i];
        const Vec3& b = polygon.outer[(i + 1) % m];
        sum.x += (a.y - b.y) * (a.z + b.z);
        sum.y += (a.z - b.z) * (a.x + b.x);
        sum.z += (a.x - b.x) * (a.y + b.y);
    }
    const double len = length(sum);
    // Written negated so that a NaN length is turned away too.
    if (!(len > 1e-30)) return;
    Vec3 n = sum / len;
    // The given normal only picks the side; the direction still comes from the ring. One too short
    // to have a direction is ignored.
    if (polygon.normal) {
        const double carried = length(*polygon.normal);
        if (carried > 1e-30 && dot(n, *polygon.normal / carried) < 0) n = -n;
    }
    const auto [u, v] = polygon_plane_axes(n);
    const Vec3 origin = space.front();

    std::vector<Point2>& outer2 = scratch.outer2;
    outer2.clear();
    for (std::size_t i = 0; i < outer_size; ++i)
        outer2.push_back(polygon_plane_point(space[i], origin, u, v));
    std::vector<std::vector<Point2>>& holes2 = scratch.holes2;
    holes2.clear();
    for (const std::vector<Vec3>& h : polygon.holes) {
        std::vector<Vec3>& hole = scratch.hole;
        dedupe_ring_into(h, hole);
        // Skipped before either list grows, so space and holes2 stay in step.
        if (hole.size() < 3) continue;
        std::vector<Point2> flat;
        flat.reserve(hole.size());
        for (const Vec3& p : hole) flat.push_back(polygon_plane_point(p, origin, u, v));
        holes2.push_back(std::move(flat));
        space.insert(space.end(), hole.begin(), hole.end());
    }
    const std::vector<IndexTriangle> tris = triangulate_polygon(outer2, holes2);
    // Up to here the mesh is untouched, so a polygon that gives no triangles leaves no stray
    // vertices.
    if (tris.empty()) return;

    double u0 = outer2[0].x, u1 = u0, v0 = outer2[0].y, v1 = v0;
    const auto widen = [&](const Point2& q) {
        u0 = std::min(u0, q.x);
        u1 = std::max(u1, q.x);
        v0 = std::min(v0, q.y);
        v1 = std::max(v1, q.y);
    };
    for (const Point2& q : outer2) widen(q);
    for (const auto& h : holes2) {
        for (const Point2& q : h) widen(q);
    }
    // A flat extent becomes 1 to keep the division in push finite.
    double su = u1 - u0, sv = v1 - v0;
    if (std::fabs(su) < 1e-12) su = 1.0;
    if (std::fabs(sv) < 1e-12) sv = 1.0;

    mesh_check_vertex_room(mesh.positions.size(), space.size());
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    std::size_t i = 0;
    // Mode 1 scales the plane box to 0..1: with x from -2 to 6, x = 0 maps to 0.25. Mode 3 writes
    // zeros, and other modes keep plane coordinates measured from the first ring point.
    const auto push = [&](Point2 t) {
        if (uv_mode == 1) t = {(t.x - u0) / su, (t.y - v0) / sv};
        if (uv_mode == 3) t = {0, 0};
        mesh_push_vertex(mesh, space[i], n, t.x, t.y);
        ++i;
    };
    for (const Point2& q : outer2) push(q);
    for (const auto& h : holes2) {
        for (const Point2& q : h) push(q);
    }
    for (const IndexTriangle& t : tris) {
        mesh_push_triangle(mesh, base + static_cast<std::uint32_t>(t[0]),
                           base + static_cast<std::uint32_t>(t[1]),
                           base + static_cast<std::uint32_t>(t[2]));
    }
}

}  // namespace

// Appends only: flipping, welding and recomputing normals are left to the caller.
void append_polygon(Mesh& mesh, const PlanarPolygon& polygon, std::uint8_t uv_mode) {
    PolygonScratch scratch;
    append_polygon_with(mesh, polygon, uv_mode, scratch);
}

Mesh mesh_polygons(std::span<const PlanarPolygon> polygons, const PolygonMeshOptions& options) {
    Mesh mesh;
    // Room for every ring point and the triangles a fan of them makes, taken at once: growing
    // by doubling would hold up to twice the final mesh, and copy it, at the end of each step.
    std::size_t points = 0, triangles = 0;
    // Each hole adds two triangles beyond its points: a square with a triangular hole has 7 points
    // and 7 + 2 - 2 = 7 triangles.
    for (const PlanarPolygon& p : polygons) {
        std::size_t n = p.outer.size(), bridges = 0;
        for (const auto& h : p.holes) {
            n += h.size();
            bridges += 2;
        }
        points += n;
        if (n >= 3) triangles += n + bridges - 2;
    }
    if (points <= kMeshMaxVertices) {
        mesh.positions.reserve(points);
        mesh.normals.reserve(points);
        mesh.uvs.reserve(points);
        mesh.indices.reserve(3 * triangles);
    }
    PolygonScratch scratch;
    for (const PlanarPolygon& p : polygons) append_polygon_with(mesh, p, options.uv_mode, scratch);
    polygon_finish(mesh, options);
    return mesh;
}

Mesh mesh_polygon_set(const PlanarPolygon& polygon, const PolygonMeshOptions& options) {
    return mesh_polygons(std::span(&polygon, 1), options);
}

}  // namespace quillmont

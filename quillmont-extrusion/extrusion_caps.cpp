/*
 * Appends flat pieces to a growing mesh, each with vertices of its own so that its normals are not
 * shared with neighbouring walls. The cap functions follow one order: take the current vertex
 * count as base, append the points, then add triangles whose indices are shifted by that base. One
 * cap function triangulates its loops itself, the other takes a ready list and checks it.
 */
#include "quillmont-extrusion/extrusion_caps.hpp"

#include <cmath>
#include <string>

#include "quillmont-brep/fill/polygon_triangulation.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::extrusion {

namespace caps_detail {

// Must be called before the new points are appended, since the count it returns is the index of
// the first of them. The room check comes ahead of the narrowing to 32 bits.
std::uint32_t vertex_base(const Mesh& mesh, std::size_t added) {
    mesh_check_vertex_room(mesh.positions.size(), added);
    return static_cast<std::uint32_t>(mesh.positions.size());
}

// A triangle index that reaches past the cap's own points would address another part of the
// mesh; triangles from the triangulation never do, a caller's list might.
void check_cap_index(std::uint64_t index, std::size_t count) {
    if (index >= count) {
        throw InternalFault("cap triangle index " + std::to_string(index) + " is not below " +
                            std::to_string(count) + " cap points");
    }
}

}  // namespace caps_detail

std::vector<CapTriangle> triangulate_cap_loops(std::span<const Point2> outer,
                                               std::span<const std::vector<Point2>> holes) {
    std::vector<CapTriangle> result;
    // The triangulation numbers only holes of 3 points or more; map its numbers onto the full
    // list.
    std::vector<std::uint64_t> full_index(outer.size());
    for (std::size_t i = 0; i < full_index.size(); ++i) full_index[i] = i;
    std::size_t count = outer.size();
    for (const std::vector<Point2>& hole : holes) {
        if (hole.size() >= 3) {
            for (std::size_t i = 0; i < hole.size(); ++i) full_index.push_back(count + i);
        }
        // Advances for short holes too, because their points still occupy places in the caller's
        // list.
        count += hole.size();
    }
    for (const IndexTriangle& t : triangulate_polygon(outer, holes)) {
        // A triangle that names a point beyond the table is dropped rather than looked up.
        if (t[0] >= full_index.size() || t[1] >= full_index.size() || t[2] >= full_index.size()) {
            continue;
        }
        result.push_back({full_index[t[0]], full_index[t[1]], full_index[t[2]]});
    }
    return result;
}

void push_extrusion_cap(Mesh& mesh, const ExtrusionSpec& spec,
                        std::span<const std::vector<Point2>> loops, double t, const Vec3& u,
                        const Vec3& v, const Vec3& normal) {
    if (loops.empty()) return;
    std::size_t count = 0;
    for (const std::vector<Point2>& loop : loops) count += loop.size();
    const std::uint32_t b = caps_detail::vertex_base(mesh, count);
    const Vec3 base = spec.frame.origin + spec.vector * t;
    mesh.positions.reserve(mesh.positions.size() + count);
    mesh.normals.reserve(mesh.normals.size() + count);
    for (const std::vector<Point2>& loop : loops) {
        for (const Point2& p : loop) {
            mesh.positions.push_back(base + u * p.x + v * p.y);
            mesh.normals.push_back(normal);
        }
    }
    // The returned indices count the points of all loops in order, short holes included, which is
    // the order the vertices were just appended in.
    for (const CapTriangle& tri : triangulate_cap_loops(loops[0], loops.subspan(1))) {
        mesh_push_triangle(mesh, b + static_cast<std::uint32_t>(tri[0]),
                           b + static_cast<std::uint32_t>(tri[1]),
                           b + static_cast<std::uint32_t>(tri[2]));
    }
}

void push_sliced_cap(Mesh& mesh, std::span<const Point2> points,
                     std::span<const CapTriangle> triangles, const ExtrusionSpec& spec, double t,
                     bool top, bool reference, const Vec3& n) {
    const std::uint32_t b = caps_detail::vertex_base(mesh, points.size());
    const Vec3 normal = top ? n : -n;
    mesh.positions.reserve(mesh.positions.size() + points.size());
    mesh.normals.reserve(mesh.normals.size() + points.size());
    for (const Point2& p : points) {
        mesh.positions.push_back(profile_point_at(spec, p.x, p.y, t));
        mesh.normals.push_back(normal);
    }
    // Swapping the last two corners flips the facing. With base 10, triangle 0, 1, 2 becomes 10,
    // 12, 11 when top and reference agree, and 10, 11, 12 otherwise.
    const bool reverse = top == reference;
    for (const CapTriangle& tri : triangles) {
        // Checked at full 64-bit width, before the casts below could cut a large index down to a
        // valid-looking one.
        for (std::uint64_t i : tri) caps_detail::check_cap_index(i, points.size());
        const std::uint32_t i = b + static_cast<std::uint32_t>(tri[0]);
        const std::uint32_t j = b + static_cast<std::uint32_t>(tri[1]);
        const std::uint32_t k = b + static_cast<std::uint32_t>(tri[2]);
        if (reverse) {
            mesh_push_triangle(mesh, i, k, j);
        } else {
            mesh_push_triangle(mesh, i, j, k);
        }
    }
}

void push_flat_triangle(Mesh& mesh, const Vec3& a, const Vec3& b, const Vec3& c) {
    const std::uint32_t m = caps_detail::vertex_base(mesh, 3);
    const Vec3 cr = cross(b - a, c - a);
    const double len = length(cr);
    // Corners that coincide or lie in a line have no normal; the fixed one avoids dividing by
    // zero, and a NaN length takes it as well.
    const Vec3 normal = len > 1e-30 ? cr / len : Vec3{0.0, 0.0, 1.0};
    mesh.positions.insert(mesh.positions.end(), {a, b, c});
    mesh.normals.insert(mesh.normals.end(), {normal, normal, normal});
    mesh_push_triangle(mesh, m, m + 1, m + 2);
}

}  // namespace quillmont::extrusion

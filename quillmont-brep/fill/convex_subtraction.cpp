/*
 * Subtracts convex solids from a convex target by cutting triangles with planes, one plane at a
 * time. clip_mesh first turns the target and the cutters into outward face planes and gives up if
 * one of them is not convex. It then peels off the parts of the target's triangles outside each
 * cutter, feeding the result of one cutter to the next, and last adds the parts of the cutters
 * that lie inside the target, flipped. The planes are shifted slightly for both steps, so faces
 * that coincide do not depend on rounding.
 */
#include "quillmont-brep/fill/convex_subtraction.hpp"

#include <array>
#include <cmath>

#include "quillmont-brep/fill/plane_clip.hpp"

namespace quillmont {

namespace {

struct ConvexBox {
    Vec3 lo;
    Vec3 hi;
    // Stays true for a mesh without positions; lo and hi carry no meaning then.
    bool empty = true;
};

ConvexBox convex_box(const Mesh& mesh) {
    ConvexBox b;
    for (const Vec3& p : mesh.positions) {
        if (b.empty) {
            b.lo = b.hi = p;
            b.empty = false;
            continue;
        }
        // fmin and fmax pass over a NaN operand, so a NaN coordinate after the first position does
        // not spoil the box.
        b.lo = {std::fmin(b.lo.x, p.x), std::fmin(b.lo.y, p.y), std::fmin(b.lo.z, p.z)};
        b.hi = {std::fmax(b.hi.x, p.x), std::fmax(b.hi.y, p.y), std::fmax(b.hi.z, p.z)};
    }
    return b;
}

// factor × max(L, 1) for the mesh's largest box side L; the factor itself without positions.
double convex_margin(const Mesh& mesh, double factor) {
    const ConvexBox b = convex_box(mesh);
    if (b.empty) return factor;
    const Vec3 s = b.hi - b.lo;
    return factor * std::fmax(std::fmax(std::fmax(s.x, s.y), s.z), 1.0);
}

// One triangle with three fresh vertices; normals and uvs copied when the mesh has one per
// position, zero otherwise.
void convex_copy_triangle(Mesh& out, const Mesh& mesh, std::size_t t) {
    const bool has_normals = mesh.normals.size() == mesh.positions.size();
    const bool has_uvs = mesh.uvs.size() == mesh.positions.size();
    const std::array<Vec3, 3> corners = mesh_triangle(mesh, t);
    // The room is checked before the size is narrowed to 32 bits for base.
    mesh_check_vertex_room(out.positions.size(), 3);
    const auto base = static_cast<std::uint32_t>(out.positions.size());
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t i = mesh.indices[3 * t + static_cast<std::size_t>(k)];
        const Vec3 nrm = has_normals ? mesh.normals[i] : Vec3{0, 0, 0};
        const Point2 uv = has_uvs ? mesh.uvs[i] : Point2{0, 0};
        mesh_push_vertex(out, corners[static_cast<std::size_t>(k)], nrm, uv.x, uv.y);
    }
    mesh_push_triangle(out, base, base + 1, base + 2);
}

}  // namespace

std::optional<std::vector<ConvexPlane>> convex_mesh_planes(const Mesh& mesh) {
    if (mesh.indices.size() < 3) return std::nullopt;
    // The tolerance grows with the mesh but has a floor: 1e-5 for a largest side of 10, 1e-6 for a
    // side of 1 or less.
    const double e = convex_margin(mesh, 1e-6);
    std::vector<ConvexPlane> planes;
    const std::size_t triangles = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto [a, b, c] = mesh_triangle(mesh, t);
        const Vec3 big = cross(b - a, c - a);
        const double len = length(big);
        // A triangle without area has no usable normal; written as a negation, the test skips a
        // NaN length too.
        if (!(len > 1e-30)) continue;
        const Vec3 n = big / len;
        bool duplicate = false;
        for (const ConvexPlane& p : planes) {
            // 0.9995 is the cosine of about 1.8 degrees. Triangles of one flat face thus give a
            // single plane, that of the first one met: a cube's 12 triangles give 6 planes.
            if (dot(n, p.normal) > 0.9995 && std::fabs(dot(a - p.point, p.normal)) < e) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate) planes.push_back({a, n});
    }
    for (const Vec3& q : mesh.positions) {
        for (const ConvexPlane& p : planes) {
            if (dot(q - p.point, p.normal) > e) return std::nullopt;
        }
    }
    return planes;
}

std::optional<std::vector<ConvexPlane>> cutter_planes(const Mesh& cutter) {
    auto planes = convex_mesh_planes(cutter);
    if (!planes) return std::nullopt;
    const double g = convex_margin(cutter, 1e-6);
    for (ConvexPlane& p : *planes) p.point = p.point + p.normal * g;
    return planes;
}

std::optional<Mesh> clip_mesh(const Mesh& target, std::span<const Mesh> cutters) {
    if (cutters.empty()) return target;
    auto target_planes = convex_mesh_planes(target);
    if (!target_planes) return std::nullopt;
    std::vector<std::vector<ConvexPlane>> planes;
    for (const Mesh& c : cutters) {
        auto p = cutter_planes(c);
        if (!p) return std::nullopt;
        planes.push_back(std::move(*p));
    }

    Mesh work = target;
    for (std::size_t k = 0; k < cutters.size(); ++k) {
        if (work.indices.size() < 3) break;
        const ConvexBox box = convex_box(cutters[k]);
        const double m = convex_margin(work, 1e-9);
        Mesh near_mesh, far_mesh;
        const std::size_t triangles = work.indices.size() / 3;
        for (std::size_t t = 0; t < triangles; ++t) {
            const auto [a, b, c] = mesh_triangle(work, t);
            const Vec3 lo{std::fmin(std::fmin(a.x, b.x), c.x), std::fmin(std::fmin(a.y, b.y), c.y),
                          std::fmin(std::fmin(a.z, b.z), c.z)};
            const Vec3 hi{std::fmax(std::fmax(a.x, b.x), c.x), std::fmax(std::fmax(a.y, b.y), c.y),
                          std::fmax(std::fmax(a.z, b.z), c.z)};
            // The box test spares distant triangles the clipping; they go over whole. The margin m
            // keeps triangles that just touch the box on the near side.
            const bool overlaps = !box.empty && lo.x <= box.hi.x + m && hi.x >= box.lo.x - m &&
                                  lo.y <= box.hi.y + m && hi.y >= box.lo.y - m &&
                                  lo.z <= box.hi.z + m && hi.z >= box.lo.z - m;
            convex_copy_triangle(overlaps ? near_mesh : far_mesh, work, t);
        }
        Mesh kept;
        const std::size_t near_count = near_mesh.indices.size() / 3;
        for (std::size_t t = 0; t < near_count; ++t) {
            Mesh piece;
            convex_copy_triangle(piece, near_mesh, t);
            for (const ConvexPlane& p : planes[k]) {
                // What lies in front of this plane is outside the cutter for certain and is kept.
                // The rest goes on to the next plane, so the kept parts do not overlap, and what
                // is still left after the last plane is inside the cutter and is dropped.
                const Mesh outside = clip_mesh_core(piece, p.point, -p.normal, false);
                if (outside.indices.size() >= 3) mesh_append(kept, outside);
                piece = clip_mesh_core(piece, p.point, p.normal, false);
                if (piece.indices.size() < 3) break;
            }
        }
        mesh_append(kept, far_mesh);
        work = std::move(kept);
    }

    const double s = convex_margin(target, 1e-6);
    // Moving the target's planes inward makes a cutter face that is flush with the target's
    // surface fall outside, so it leaves no wall there. For a target of side 2 the shift is 2e-6.
    for (ConvexPlane& p : *target_planes) p.point = p.point - p.normal * s;
    for (const Mesh& cutter : cutters) {
        Mesh piece = cutter;
        for (const ConvexPlane& p : *target_planes) {
            piece = clip_mesh_core(piece, p.point, p.normal, false);
            if (piece.indices.size() < 3) break;
        }
        if (piece.indices.size() >= 3) {
            // The cutter's triangles face out of the cutter, but as walls of a hole they must face
            // into it.
            mesh_flip(piece);
            mesh_append(work, piece);
        }
    }
    return work;
}

}  // namespace quillmont

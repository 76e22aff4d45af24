#include "quillmont-terminal/scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quillmont-terminal/fault.hpp"
#include "quillmont-terminal/numeric.hpp"

namespace quillmont::viewer {
namespace {

Vec3d transform_point(const double* m, double x, double y, double z) {
    if (m == nullptr) return {x, y, z};
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

// Normals follow the inverse transpose of the upper 3x3, so they stay perpendicular to the
// surface under non-uniform scale. The cofactor matrix is det * inverse transpose; its sign
// is corrected for mirroring transforms, and renormalisation removes the scale.
struct NormalMatrix {
    double c[9];  // row-major: c[row * 3 + column]
};

NormalMatrix normal_matrix(const double* m) {
    // a[r][c] of the upper 3x3 from the column-major input.
    const double a00 = m[0], a01 = m[4], a02 = m[8];
    const double a10 = m[1], a11 = m[5], a12 = m[9];
    const double a20 = m[2], a21 = m[6], a22 = m[10];
    NormalMatrix n{{a11 * a22 - a12 * a21, a12 * a20 - a10 * a22, a10 * a21 - a11 * a20,
                    a02 * a21 - a01 * a22, a00 * a22 - a02 * a20, a01 * a20 - a00 * a21,
                    a01 * a12 - a02 * a11, a02 * a10 - a00 * a12, a00 * a11 - a01 * a10}};
    const double det = a00 * n.c[0] + a01 * n.c[1] + a02 * n.c[2];
    if (det < 0.0) {
        for (double& v : n.c) v = -v;
    }
    return n;
}

Vec3f unit_or_default(Vec3f n) {
    const double x = n.x, y = n.y, z = n.z;
    const double len2 = x * x + y * y + z * z;
    // A NaN or infinite normal would poison shading; it gets the default like a zero one.
    if (!(len2 > 0.0) || !std::isfinite(len2)) return {0.0f, 0.0f, -1.0f};
    const double len = std::sqrt(len2);
    return {static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len)};
}

void take_into_bounds(ViewerScene& scene, Vec3f p) {
    // A NaN component compares false and leaves its bound as it was.
    if (p.x < scene.bounds_min.x) scene.bounds_min.x = p.x;
    if (p.y < scene.bounds_min.y) scene.bounds_min.y = p.y;
    if (p.z < scene.bounds_min.z) scene.bounds_min.z = p.z;
    if (p.x > scene.bounds_max.x) scene.bounds_max.x = p.x;
    if (p.y > scene.bounds_max.y) scene.bounds_max.y = p.y;
    if (p.z > scene.bounds_max.z) scene.bounds_max.z = p.z;
}

bool finite_in_float(double x) { return std::fabs(x) <= static_cast<double>(std::numeric_limits<float>::max()); }

// A point that is not finite, or whose offset from the origin is not, is stored as NaN: it
// stays out of the bounds, and the triangles and segments that use it are not drawn. The
// origin is the first point that is finite as a float, so one bad point cannot push every
// later offset out of range.
Vec3f store_point(ViewerScene& scene, const double* m, const float* xyz) {
    const Vec3d p = transform_point(m, xyz[0], xyz[1], xyz[2]);
    if (!scene.origin && finite_in_float(p.x) && finite_in_float(p.y) && finite_in_float(p.z)) scene.origin = p;
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    if (!scene.origin) return {kNan, kNan, kNan};
    const Vec3d& o = *scene.origin;
    const Vec3f offset{narrow_to_float(p.x - o.x), narrow_to_float(p.y - o.y), narrow_to_float(p.z - o.z)};
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y) || !std::isfinite(offset.z)) return {kNan, kNan, kNan};
    take_into_bounds(scene, offset);
    return offset;
}

std::uint32_t colour_key(Rgb c) {
    return std::uint32_t{c.r} | (std::uint32_t{c.g} << 8) | (std::uint32_t{c.b} << 16);
}

// Reserves room for extra more entries with geometric growth: an exact reserve per add
// would make many small adds quadratic.
template <class T>
void reserve_more(std::vector<T>& v, std::size_t extra) {
    const std::size_t need = v.size() + extra;
    if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
}

void discard_proxy(ViewerScene& scene) {
    scene.proxy.built = false;
    scene.proxy.scene.reset();
}

}  // namespace

SceneResult scene_add_mesh(ViewerScene& scene, std::span<const float> positions, std::span<const float> normals,
                           std::span<const std::uint32_t> indices, const double* transform, std::uint32_t colour) {
    if (positions.size() < 3 || indices.size() < 3) return {};
    const std::size_t vertex_count = positions.size() / 3;

    // Refuse before changing anything: indices are 32 and colour indices 16 bits wide.
    if (scene.positions.size() + std::uint64_t{vertex_count} > kMaxScenePoints) {
        return tl::unexpected(fmt::format(
            "add_mesh: the scene would hold {} vertices, more than the {} a scene can index",
            scene.positions.size() + std::uint64_t{vertex_count}, kMaxScenePoints));
    }
    const Rgb rgb = colour_word_has_colour(colour) ? colour_word_rgb(colour) : kDefaultMeshColour;
    const auto known = scene.colour_index.find(colour_key(rgb));
    if (known == scene.colour_index.end() && scene.colours.size() >= kMaxSceneColours) {
        return tl::unexpected(fmt::format("add_mesh: the scene already holds {} distinct mesh colours, the most it can index",
                                          kMaxSceneColours));
    }

    discard_proxy(scene);
    const std::size_t base = scene.positions.size();
    const auto mesh_number = static_cast<std::uint32_t>(scene.mesh_colour.size());

    reserve_more(scene.positions, vertex_count);
    for (std::size_t v = 0; v < vertex_count; ++v) scene.positions.push_back(store_point(scene, transform, &positions[3 * v]));

    const std::size_t first_triangle = scene.triangles.size();
    const std::size_t triangle_count = indices.size() / 3;
    for (std::size_t t = 0; t < triangle_count; ++t) {
        const std::uint32_t a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
        if (a >= vertex_count || b >= vertex_count || c >= vertex_count) continue;
        const auto off = static_cast<std::uint32_t>(base);
        scene.triangles.push_back({a + off, b + off, c + off});
        scene.tri_mesh.push_back(mesh_number);
    }

    reserve_more(scene.normals, vertex_count);
    if (normals.size() >= 3 * vertex_count) {
        const bool has_matrix = transform != nullptr;
        const NormalMatrix nm = has_matrix ? normal_matrix(transform) : NormalMatrix{};
        for (std::size_t v = 0; v < vertex_count; ++v) {
            const double x = normals[3 * v], y = normals[3 * v + 1], z = normals[3 * v + 2];
            Vec3f n{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
            if (has_matrix) {
                const double* c = nm.c;
                n = {static_cast<float>(c[0] * x + c[1] * y + c[2] * z), static_cast<float>(c[3] * x + c[4] * y + c[5] * z),
                     static_cast<float>(c[6] * x + c[7] * y + c[8] * z)};
            }
            scene.normals.push_back(unit_or_default(n));
        }
    } else {
        scene.normals.resize(base + vertex_count, Vec3f{});
        for (std::size_t t = first_triangle; t < scene.triangles.size(); ++t) {
            const auto& tri = scene.triangles[t];
            const Vec3f A = scene.positions[tri[0]], B = scene.positions[tri[1]], C = scene.positions[tri[2]];
            const Vec3f n = cross({B.x - A.x, B.y - A.y, B.z - A.z}, {C.x - A.x, C.y - A.y, C.z - A.z});
            // A triangle with a point left out (NaN) must not spoil its neighbours' normals.
            if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) continue;
            for (const std::uint32_t i : tri) {
                Vec3f& acc = scene.normals[i];
                acc = {acc.x + n.x, acc.y + n.y, acc.z + n.z};
            }
        }
        for (std::size_t v = base; v < base + vertex_count; ++v) scene.normals[v] = unit_or_default(scene.normals[v]);
    }

    std::uint16_t index = 0;
    if (known != scene.colour_index.end()) {
        index = known->second;
    } else {
        index = static_cast<std::uint16_t>(scene.colours.size());
        scene.colours.push_back(rgb);
        scene.colour_index.emplace(colour_key(rgb), index);
    }
    scene.mesh_colour.push_back(index);
    return {};
}

SceneResult scene_add_polylines(ViewerScene& scene, std::span<const float> points, std::span<const std::uint32_t> counts,
                                const double* transform, std::uint32_t colour) {
    discard_proxy(scene);
    if (counts.empty()) return {};

    std::uint64_t consumed = 0;
    std::uint64_t stored = 0;
    for (const std::uint32_t n : counts) {
        consumed += n;
        if (n >= 2) stored += n;
    }
    if (consumed > points.size() / 3) {
        viewer_fault(fmt::format("add_polylines: the counts add up to {} points, only {} given", consumed, points.size() / 3));
    }
    if (scene.polyline_points.size() + stored > kMaxScenePoints) {
        return tl::unexpected(fmt::format(
            "add_polylines: the scene would hold {} polyline points, more than the {} a scene can index",
            scene.polyline_points.size() + stored, kMaxScenePoints));
    }

    reserve_more(scene.polyline_points, static_cast<std::size_t>(stored));
    std::size_t cursor = 0;
    for (const std::uint32_t n : counts) {
        if (n >= 2) {
            const auto first = static_cast<std::uint32_t>(scene.polyline_points.size());
            for (std::uint32_t i = 0; i < n; ++i)
                scene.polyline_points.push_back(store_point(scene, transform, &points[3 * (cursor + i)]));
            scene.polylines.push_back({first, n, colour});
        }
        cursor += n;
    }
    return {};
}

}  // namespace quillmont::viewer

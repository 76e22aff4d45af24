/*
 * Simplifies a scene by merging nearby vertices and keeping the triangles that still have three
 * distinct corners. build_proxy_scene first gives each vertex a mesh, then a cluster, then
 * rewrites the triangles in cluster numbers and averages each cluster into one vertex. Cluster
 * numbers therefore double as vertex indices of the proxy. scene_proxy stores the result, or its
 * absence, in the scene under a lock.
 */
#include "quillmont-terminal/proxy.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "quillmont-terminal/fault.hpp"
#include "quillmont-terminal/numeric.hpp"

namespace quillmont::viewer {
namespace {

constexpr std::uint32_t kUnused = 0xFFFFFFFFu;

struct ClusterKey {
    std::uint32_t mesh;
    // Each coordinate must fit in 16 bits or it would spill into its neighbour; the normal bucket
    // runs from 0 to 26.
    std::uint64_t cell;  // x | y<<16 | z<<32 | normal bucket<<48
    friend bool operator==(const ClusterKey&, const ClusterKey&) = default;
};

struct ClusterKeyHash {
    std::size_t operator()(const ClusterKey& k) const noexcept {
        std::uint64_t h = k.cell * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{k.mesh} + 0x632BE59BD9B4E019ull);
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

struct Cluster {
    Vec3f position_sum;
    Vec3f normal_sum;
    float count = 0.0f;
};

std::uint64_t cell_coordinate(float position, float minimum, float inv) {
    // The clamp puts everything from cell 65535 onwards into that last cell, keeping the value
    // within its 16 bits of the key.
    return std::min<std::uint64_t>(saturate_cast<std::uint32_t>((position - minimum) * inv), 65535);
}

// 0, 1 or 2 for below -0.38, between (NaN included) and above 0.38.
std::uint64_t normal_band(float n) {
    if (n > 0.38f) return 2;
    if (n < -0.38f) return 0;
    return 1;
}

}  // namespace

std::unique_ptr<ViewerScene> build_proxy_scene(const ViewerScene& scene, float cell) {
    const std::size_t vertex_count = scene.positions.size();
    const std::size_t triangle_count = std::min(scene.triangles.size(), scene.tri_mesh.size());
    std::vector<std::uint32_t> vertex_mesh(vertex_count, kUnused);
    for (std::size_t t = 0; t < triangle_count; ++t) {
        for (const std::uint32_t v : scene.triangles[t]) {
            if (v >= vertex_count) viewer_fault("proxy: vertex index out of range");
            // A vertex shared between meshes takes the mesh of the last triangle that uses it.
            // Vertices no triangle uses keep kUnused and get no cluster.
            vertex_mesh[v] = scene.tri_mesh[t];
        }
    }

    // The lower limit keeps the division finite for a zero, negative or NaN cell size.
    const float inv = 1.0f / std::fmax(cell, 1e-12f);
    std::unordered_map<ClusterKey, std::uint32_t, ClusterKeyHash> numbers;
    numbers.reserve(std::min<std::size_t>(vertex_count, std::size_t{1} << 20));
    std::vector<Cluster> clusters;
    std::vector<std::uint32_t> vertex_cluster(vertex_count, kUnused);
    for (std::size_t v = 0; v < vertex_count; ++v) {
        if (vertex_mesh[v] == kUnused) continue;
        const Vec3f p = scene.positions[v];
        // A point the scene left out (NaN) joins no cluster, and its triangles are dropped.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        const Vec3f n = v < scene.normals.size() ? scene.normals[v] : Vec3f{};
        // The three bands form a base-3 number, so a normal of (0, 0, -1) gives 1*9 + 1*3 + 0 =
        // 12. This keeps the two sides of a thin wall in separate clusters even when they share a
        // cell.
        const std::uint64_t bucket = normal_band(n.x) * 9 + normal_band(n.y) * 3 + normal_band(n.z);
        const std::uint64_t key = cell_coordinate(p.x, scene.bounds_min.x, inv) |
                                  (cell_coordinate(p.y, scene.bounds_min.y, inv) << 16) |
                                  (cell_coordinate(p.z, scene.bounds_min.z, inv) << 32) | (bucket << 48);
        // The number offered is the index the next cluster will get. It is stored only for a new
        // key, and the push_back that follows keeps map and vector in step.
        const auto [it, added] = numbers.try_emplace(ClusterKey{vertex_mesh[v], key}, static_cast<std::uint32_t>(clusters.size()));
        if (added) clusters.push_back({});
        Cluster& c = clusters[it->second];
        c.position_sum = {c.position_sum.x + p.x, c.position_sum.y + p.y, c.position_sum.z + p.z};
        c.normal_sum = {c.normal_sum.x + n.x, c.normal_sum.y + n.y, c.normal_sum.z + n.z};
        c.count += 1.0f;
        vertex_cluster[v] = it->second;
    }
    numbers = {};

    auto proxy = std::make_unique<ViewerScene>();
    for (std::size_t t = 0; t < triangle_count; ++t) {
        const auto& tri = scene.triangles[t];
        const std::uint32_t ka = vertex_cluster[tri[0]], kb = vertex_cluster[tri[1]], kc = vertex_cluster[tri[2]];
        // Two corners in one cluster leave no area, so the triangle is dropped.
        if (ka == kb || kb == kc || ka == kc || ka == kUnused || kb == kUnused || kc == kUnused) continue;
        proxy->triangles.push_back({ka, kb, kc});
        proxy->tri_mesh.push_back(scene.tri_mesh[t]);
    }
    // Exactly half is still accepted: of 100 triangles, 50 give a proxy and 51 give null.
    if (2 * proxy->triangles.size() > scene.triangles.size()) return nullptr;

    proxy->origin = scene.origin;
    proxy->positions.reserve(clusters.size());
    proxy->normals.reserve(clusters.size());
    for (const Cluster& c : clusters) {
        // A cluster is created together with its first vertex, so count is at least 1.
        proxy->positions.push_back({c.position_sum.x / c.count, c.position_sum.y / c.count, c.position_sum.z / c.count});
        const Vec3f s = c.normal_sum;
        const float len2 = dot(s, s);
        // Opposing normals can cancel to zero and bad ones can sum to NaN; both get a fixed unit
        // normal instead of a division by that length.
        if (len2 > 0.0f && std::isfinite(len2)) {
            const float len = std::sqrt(len2);
            proxy->normals.push_back({s.x / len, s.y / len, s.z / len});
        } else {
            proxy->normals.push_back({0.0f, 0.0f, -1.0f});
        }
    }
    proxy->mesh_colour = scene.mesh_colour;
    proxy->colours = scene.colours;
    proxy->polyline_points = scene.polyline_points;
    proxy->polylines = scene.polylines;
    proxy->bounds_min = scene.bounds_min;
    proxy->bounds_max = scene.bounds_max;
    return proxy;
}

const ViewerScene* scene_proxy(const ViewerScene& scene, float cell) {
    std::lock_guard lock(scene.proxy.lock);
    if (!scene.proxy.built) {
        scene.proxy.scene = build_proxy_scene(scene, cell);
        // Set even when the result is null, so a useless proxy is not rebuilt on each call. While
        // built stays set, the cell argument has no effect. The scene owns the returned pointer.
        scene.proxy.built = true;
    }
    return scene.proxy.scene.get();
}

}  // namespace quillmont::viewer

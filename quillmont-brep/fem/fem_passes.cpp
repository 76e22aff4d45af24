/*
 * Takes a triangle mesh through the weld, placement, side and quality steps that make up an FEM
 * mesh. The weld maps raw positions to unique entries, drops triangles that collapse, and numbers
 * as nodes just the entries still in use. Later steps work on those node indices, so the weld
 * comes first, and the placement comes before the side and quality steps, which read corner order
 * and final coordinates. The plain-mesh entry at the end runs the whole sequence with a single
 * face. Broken index rules throw InternalFault, while bad input comes back as an FemMeshError.
 */
#include "quillmont-brep/fem/fem_passes.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace fem_passes_detail {

// Adding +0.0 turns -0.0 into +0.0 and leaves every other value (NaN payloads included) alone.
PointBits weld_key(const Vec3& p) { return point_bits(Vec3{p.x + 0.0, p.y + 0.0, p.z + 0.0}); }

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The angle at one corner in degrees, from the dot product of the two sides leaving it.
// Perpendicular sides have dot product 0, and acos(0) scaled to degrees is 90.
double corner_angle(const Vec3& at, const Vec3& p, const Vec3& q) {
    const Vec3 a = p - at;
    const Vec3 b = q - at;
    const double aa = dot(a, a);
    const double bb = dot(b, b);
    // A side of zero length has no direction; returning 0 avoids a division by zero and makes the
    // triangle count as the worst possible.
    if (aa == 0.0 || bb == 0.0) return 0.0;
    // Rounding can push the cosine of nearly parallel sides just past 1 or -1, where acos would
    // give NaN, hence the clamp.
    return std::acos(clamp_num(dot(a, b) / (std::sqrt(aa) * std::sqrt(bb)), -1.0, 1.0)) *
           57.29577951308232;
}

}  // namespace fem_passes_detail

// Works through two numberings: positions to welded entries, then entries to nodes. The second is
// needed because dropping triangles can leave entries that nothing uses.
FemWeld fem_weld_compact(const Mesh& mesh, std::span<const std::uint32_t> face_ids) {
    using namespace fem_passes_detail;
    const std::size_t n = mesh.positions.size();
    std::unordered_map<PointBits, std::uint32_t, FaceKeyHash> entry_of;
    entry_of.reserve(n);
    std::vector<std::uint32_t> welded(n);
    std::vector<std::uint32_t> first_position;  // per welded entry
    for (std::size_t i = 0; i < n; ++i) {
        // The first position with a given key creates the entry and later ones reuse it. Positions
        // A, B, A give welded 0, 1, 0 and first_position 0, 1.
        const auto [it, fresh] = entry_of.try_emplace(
            weld_key(mesh.positions[i]), static_cast<std::uint32_t>(first_position.size()));
        if (fresh) first_position.push_back(static_cast<std::uint32_t>(i));
        welded[i] = it->second;
    }

    FemWeld out;
    const std::size_t triangle_count = mesh.indices.size() / 3;
    if (face_ids.size() < triangle_count)
        throw InternalFault("FEM weld: fewer face ids than triangles");
    std::vector<std::array<std::uint32_t, 3>> kept;
    kept.reserve(triangle_count);
    out.triangle_faces.reserve(triangle_count);
    for (std::size_t t = 0; t < triangle_count; ++t) {
        std::array<std::uint32_t, 3> c{};
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t index = mesh.indices[3 * t + k];
            if (index >= n) throw InternalFault("FEM weld: a corner index beyond the positions");
            c[k] = welded[index];
        }
        // Compares entries, not raw indices, so a triangle with three different indices is still
        // dropped when two of its corners share a point.
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
        kept.push_back(c);
        out.triangle_faces.push_back(face_ids[t]);
    }

    // Entries that a kept triangle uses become nodes, numbered in entry order.
    std::vector<std::uint32_t> node_of(first_position.size(), kFemNoNode);
    // The 0 is only a mark for "in use"; the next loop replaces it with the real number. If kept
    // triangles use entries 0, 2 and 3 of four, node_of ends as 0, kFemNoNode, 1, 2.
    for (const auto& c : kept) {
        for (const std::uint32_t e : c) node_of[e] = 0;
    }
    for (std::size_t e = 0; e < node_of.size(); ++e) {
        if (node_of[e] == kFemNoNode) continue;
        node_of[e] = static_cast<std::uint32_t>(out.nodes.size());
        // The coordinates come from the first raw position, not from the key, so a negative zero
        // there is kept.
        out.nodes.push_back(mesh.positions[first_position[e]]);
    }
    out.triangles.reserve(kept.size());
    out.node_faces.assign(out.nodes.size(), kFemNoNode);
    for (std::size_t t = 0; t < kept.size(); ++t) {
        std::array<std::uint32_t, 3> c{};
        for (int k = 0; k < 3; ++k) {
            c[k] = node_of[kept[t][k]];
            // Triangles are visited in order and a face is written only once, so a node on a
            // border between faces keeps the face of its earliest triangle.
            if (out.node_faces[c[k]] == kFemNoNode) out.node_faces[c[k]] = out.triangle_faces[t];
        }
        out.triangles.push_back(c);
    }
    for (const std::uint32_t f : out.node_faces) {
        if (f == kFemNoNode)
            throw InternalFault("a node survived the compaction with no triangle to name its face");
    }
    // Chains both numberings, with one result per raw position, used or not. The topology step
    // relies on this size matching the raw positions.
    out.position_nodes.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.position_nodes[i] = node_of[welded[i]];
    return out;
}

tl::expected<double, FemMeshError> check_fem_placement(const Transform& placement) {
    using namespace fem_passes_detail;
    const double det = transform_determinant(placement);
    // The determinant is tested on its own too, because finite axes with very large entries can
    // still overflow it. A zero determinant would flatten the mesh.
    if (finite(placement.x) && finite(placement.y) && finite(placement.z) &&
        finite(placement.origin) && std::isfinite(det) && det != 0.0)
        return det;
    return tl::unexpected(FemMeshError{FemMeshError::Input{
        "placement must be finite and invertible, got " + to_string(placement)}});
}

void fem_place(std::vector<Vec3>& nodes, std::vector<std::array<std::uint32_t, 3>>& triangles,
               std::vector<std::optional<Vec3>>& vertex_points, const Transform& placement,
               double determinant) {
    for (Vec3& p : nodes) p = transform_point(placement, p);
    for (std::optional<Vec3>& p : vertex_points) {
        if (p) *p = transform_point(placement, *p);
    }
    // A mirroring placement would turn the triangles inside out. Swapping two corners turns 0, 1,
    // 2 into 0, 2, 1 and restores the facing.
    if (determinant < 0.0) {
        for (auto& t : triangles) std::swap(t[1], t[2]);
    }
}

// Lists 1, 4, 7 for a and 4, 7 for b give 4. An empty list for a returns before b is looked at, so
// b's range goes unchecked in that case.
std::optional<std::uint32_t> shared_node_edge(
    std::span<const std::vector<std::uint32_t>> node_edges, std::uint32_t a, std::uint32_t b) {
    if (a >= node_edges.size()) throw InternalFault("shared_node_edge: node beyond the lists");
    const auto& first = node_edges[a];
    if (first.empty()) return std::nullopt;
    if (b >= node_edges.size()) throw InternalFault("shared_node_edge: node beyond the lists");
    const auto& second = node_edges[b];
    for (const std::uint32_t e : first) {
        if (std::find(second.begin(), second.end(), e) != second.end()) return e;
    }
    return std::nullopt;
}

FemOpenFolded fem_open_folded_edges(std::span<const std::array<std::uint32_t, 3>> triangles,
                                    std::span<const std::vector<std::uint32_t>> node_edges) {
    // Packs a directed side into one number with the start node in the high half, so 1 to 2 and 2
    // to 1 have different keys.
    const auto key = [](std::uint32_t u, std::uint32_t v) {
        return (static_cast<std::uint64_t>(u) << 32) | v;
    };
    std::unordered_map<std::uint64_t, std::uint32_t, FaceKeyHash> uses;
    uses.reserve(3 * triangles.size());
    // The hash map has no dependable order, so sides are also listed as they first appear, and the
    // output follows that list.
    std::vector<std::uint64_t> order;
    order.reserve(3 * triangles.size());
    for (const auto& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t side = key(t[k], t[(k + 1) % 3]);
            const auto [it, fresh] = uses.try_emplace(side, 0u);
            if (fresh) order.push_back(side);
            ++it->second;
        }
    }
    FemOpenFolded out;
    for (const std::uint64_t side : order) {
        const auto u = static_cast<std::uint32_t>(side >> 32);
        const auto v = static_cast<std::uint32_t>(side & 0xFFFFFFFFu);
        // Triangles 0, 1, 2 and 2, 1, 3 use 1 to 2 and 2 to 1, which close each other. The other
        // four sides, such as 0 to 1, have no reverse and are open.
        const bool open = !uses.contains(key(v, u));
        // Two triangles running the same side in the same direction disagree in facing or overlap,
        // so the side is folded even if its reverse exists.
        const bool folded = uses.at(side) >= 2;
        if (!open && !folded) continue;
        FemDirectedEdge e{u, v, std::nullopt};
        if (!node_edges.empty()) e.edge = shared_node_edge(node_edges, u, v);
        if (open) out.open_edges.push_back(e);
        if (folded) out.folded_edges.push_back(e);
    }
    return out;
}

// With no triangles the smallest angle stays infinite and the longest side 0.
FemQuality fem_mesh_quality(std::span<const Vec3> nodes,
                            std::span<const std::array<std::uint32_t, 3>> triangles) {
    using fem_passes_detail::corner_angle;
    FemQuality q;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (const std::uint32_t c : triangles[t]) {
            if (c >= nodes.size()) throw InternalFault("FEM quality: a corner beyond the nodes");
        }
        const Vec3& a = nodes[triangles[t][0]];
        const Vec3& b = nodes[triangles[t][1]];
        const Vec3& c = nodes[triangles[t][2]];
        const double smallest = min_num(
            min_num(corner_angle(a, b, c), corner_angle(b, a, c)), corner_angle(c, a, b));
        // The strict comparison keeps the earliest triangle when several share the smallest angle.
        if (smallest < q.min_angle) {
            q.min_angle = smallest;
            q.min_angle_triangle = static_cast<std::uint32_t>(t);
        }
        q.max_edge_length = max_num(q.max_edge_length, length(b - a));
        q.max_edge_length = max_num(q.max_edge_length, length(c - b));
        q.max_edge_length = max_num(q.max_edge_length, length(c - a));
    }
    return q;
}

tl::expected<FemMesh, FemMeshError> fem_mesh_node(const Mesh& mesh, const Transform& placement) {
    const auto det = check_fem_placement(placement);
    if (!det) return tl::unexpected(det.error());
    if (mesh.indices.size() < 3) return tl::unexpected(FemMeshError{FemMeshError::Empty{}});
    // One id of 0 per whole triangle puts everything on a single face; an incomplete last triple
    // gets none and is ignored by the weld too.
    const std::vector<std::uint32_t> faces(mesh.indices.size() / 3, 0u);
    FemWeld weld = fem_weld_compact(mesh, faces);
    if (weld.triangles.empty()) return tl::unexpected(FemMeshError{FemMeshError::Empty{}});

    FemMesh out;
    out.nodes = std::move(weld.nodes);
    out.triangles = std::move(weld.triangles);
    out.triangle_faces = std::move(weld.triangle_faces);
    out.node_tags.assign(out.nodes.size(), NodeTag{2, 0});
    // The list of vertex points is still empty here, so just the nodes move and, for a mirroring
    // placement, the corners swap.
    fem_place(out.nodes, out.triangles, out.vertex_points, placement, *det);
    // Runs unconditionally, as there is no body whose closedness could be asked first. The empty
    // edge lists leave every recorded side without an FEM edge.
    FemOpenFolded sides = fem_open_folded_edges(out.triangles, {});
    out.open_edges = std::move(sides.open_edges);
    out.folded_edges = std::move(sides.folded_edges);
    const FemQuality q = fem_mesh_quality(out.nodes, out.triangles);
    out.min_angle = q.min_angle;
    out.max_edge_length = q.max_edge_length;
    out.min_angle_triangle = q.min_angle_triangle;
    out.face_count = 1;
    // Here the two lists alone decide: each directed side must be used once and have its reverse.
    out.watertight = out.open_edges.empty() && out.folded_edges.empty();
    out.from_mesh = 1;
    return out;
}

}  // namespace quillmont

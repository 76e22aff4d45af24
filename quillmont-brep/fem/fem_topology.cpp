#include "quillmont-brep/fem/fem_topology.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

#include "quillmont-brep/manifold.hpp"
#include "quillmont-brep/params/total_order.hpp"
#include "quillmont/box_diagonal.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace fem_topology_detail {

std::uint32_t to_u32(std::uint64_t v, const char* what) {
    if (v > 0xFFFFFFFFull) throw InternalFault(std::string("FEM topology: ") + what + " beyond u32");
    return static_cast<std::uint32_t>(v);
}

PointBits cell_key(std::int64_t x, std::int64_t y, std::int64_t z) {
    return {static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y),
            static_cast<std::uint64_t>(z)};
}

// c + d for d in {-1, 0, 1}, none where it would leave the range (a saturated cell already
// holds everything beyond it).
std::optional<std::int64_t> step_cell(std::int64_t c, int d) {
    if (d < 0 && c == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    if (d > 0 && c == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return c + d;
}

double squared_distance(const Vec3& a, const Vec3& b) {
    const Vec3 d = a - b;
    return dot(d, d);
}

struct MeshSide {
    std::uint64_t key;  // smaller node in the high half
    std::uint32_t count;
    std::uint32_t face;  // of the first triangle that uses it
    bool mixed;          // some triangle using it has another face
};

// The chains of one edge from its segments, as the record keeps them.
void chain_edge(FemEdge& edge, std::vector<std::pair<std::uint32_t, std::uint32_t>>& segments,
                std::span<const NodeTag> tags) {
    if (segments.empty()) return;
    std::vector<std::uint32_t> nodes;
    nodes.reserve(2 * segments.size());
    for (const auto& [a, b] : segments) {
        nodes.push_back(a);
        nodes.push_back(b);
    }
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    const auto local = [&](std::uint32_t n) {
        return static_cast<std::size_t>(std::lower_bound(nodes.begin(), nodes.end(), n) -
                                        nodes.begin());
    };
    // Neighbour pairs by local index, sorted and without repeats: a compact adjacency list.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
    links.reserve(2 * segments.size());
    for (const auto& [a, b] : segments) {
        const auto la = static_cast<std::uint32_t>(local(a));
        const auto lb = static_cast<std::uint32_t>(local(b));
        links.emplace_back(la, lb);
        links.emplace_back(lb, la);
    }
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    std::vector<std::uint32_t> first(nodes.size() + 1, 0);
    for (const auto& l : links) ++first[l.first + 1];
    for (std::size_t i = 0; i < nodes.size(); ++i) first[i + 1] += first[i];
    const auto degree = [&](std::size_t i) { return first[i + 1] - first[i]; };

    std::vector<std::uint8_t> visited(nodes.size(), 0);
    // Visits only ever grow, so each kind of start is the next unvisited one past a cursor.
    std::size_t end_cursor = 0, vertex_cursor = 0, any_cursor = 0;
    const auto next_start = [&]() -> std::optional<std::size_t> {
        for (; end_cursor < nodes.size(); ++end_cursor) {
            if (!visited[end_cursor] && degree(end_cursor) == 1) return end_cursor;
        }
        for (; vertex_cursor < nodes.size(); ++vertex_cursor) {
            if (!visited[vertex_cursor] && tags[nodes[vertex_cursor]].kind == 0)
                return vertex_cursor;
        }
        for (; any_cursor < nodes.size(); ++any_cursor) {
            if (!visited[any_cursor]) return any_cursor;
        }
        return std::nullopt;
    };
    while (const auto start = next_start()) {
        edge.chain_starts.push_back(static_cast<std::uint32_t>(edge.chain_nodes.size()));
        std::size_t at = *start;
        for (;;) {
            visited[at] = 1;
            edge.chain_nodes.push_back(nodes[at]);
            std::optional<std::size_t> next;
            for (std::uint32_t k = first[at]; k < first[at + 1]; ++k) {
                if (!visited[links[k].second]) {
                    next = links[k].second;
                    break;
                }
            }
            if (!next) break;
            at = *next;
        }
    }
    bool all_two = true;
    for (std::size_t i = 0; i < nodes.size(); ++i) all_two = all_two && degree(i) == 2;
    edge.closed = edge.chain_starts.size() == 1 && edge.chain_nodes.size() > 2 && all_two;
}

}  // namespace fem_topology_detail

FemVertexLookup::FemVertexLookup(std::span<const std::optional<Vec3>> vertices, double tolerance)
    : vertices_(vertices), tolerance_(tolerance) {
    // Four tolerances a cell: two points within the tolerance land in neighbouring cells even
    // after the divisions round.
    cell_ = 4.0 * tolerance;
    if (!(cell_ > 0.0) || !std::isfinite(cell_)) cell_ = std::numeric_limits<double>::max();
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        if (!vertices[v]) continue;
        const Cell c = cell_of(*vertices[v]);
        cells_[fem_topology_detail::cell_key(c.x, c.y, c.z)].push_back(
            static_cast<std::uint32_t>(v));
    }
}

FemVertexLookup::Cell FemVertexLookup::cell_of(const Vec3& p) const {
    return {saturate_cast<std::int64_t>(std::floor(p.x / cell_)),
            saturate_cast<std::int64_t>(std::floor(p.y / cell_)),
            saturate_cast<std::int64_t>(std::floor(p.z / cell_))};
}

std::optional<std::uint32_t> FemVertexLookup::nearest_within(const Vec3& p) const {
    using namespace fem_topology_detail;
    const double limit = tolerance_ * tolerance_;
    const Cell c = cell_of(p);
    std::optional<std::uint32_t> best;
    double best_d = 0.0;
    for (int dx = -1; dx <= 1; ++dx) {
        const auto x = step_cell(c.x, dx);
        if (!x) continue;
        for (int dy = -1; dy <= 1; ++dy) {
            const auto y = step_cell(c.y, dy);
            if (!y) continue;
            for (int dz = -1; dz <= 1; ++dz) {
                const auto z = step_cell(c.z, dz);
                if (!z) continue;
                const auto it = cells_.find(cell_key(*x, *y, *z));
                if (it == cells_.end()) continue;
                for (const std::uint32_t v : it->second) {
                    const double d = squared_distance(p, *vertices_[v]);
                    if (!(d <= limit)) continue;
                    if (!best || d < best_d || (d == best_d && v < *best)) {
                        best = v;
                        best_d = d;
                    }
                }
            }
        }
    }
    return best;
}

namespace fem_topology_detail {
namespace {

using EdgeOfKey = std::unordered_map<std::uint64_t, std::uint32_t, FaceKeyHash>;

// The edge of a body key: its faces in use order (a seam when one face uses it twice) and the
// vertices at the ends of its first use.
FemEdge census_edge(const ManifoldCensus& census, std::uint64_t key) {
    const std::vector<std::uint64_t>& uses = census.edge_uses.at(key);
    if (uses.empty()) throw InternalFault("FEM topology: an edge with no trim");
    FemEdge e;
    e.key = key;
    std::vector<std::uint64_t> faces;
    faces.reserve(uses.size());
    for (const std::uint64_t u : uses) faces.push_back(census.uses.at(u).face);
    std::vector<std::uint64_t> sorted = faces;
    std::sort(sorted.begin(), sorted.end());
    e.seam = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    e.first_face = to_u32(faces[0], "a face");
    if (faces.size() >= 2) e.second_face = to_u32(faces[1], "a face");
    const std::uint32_t start = census.slot_vertices.at(2 * uses[0]);
    const std::uint32_t end = census.slot_vertices.at(2 * uses[0] + 1);
    e.start_vertex = start;
    if (end != start) e.end_vertex = end;
    return e;
}

// Edges: the body's own keys, ascending; the number of each key's edge.
EdgeOfKey body_edges(const ManifoldCensus& census, FemTopology& out) {
    std::vector<std::uint64_t> keys;
    for (const auto& [key, uses] : census.edge_uses) {
        if (key < census.first_free_edge_id) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    EdgeOfKey edge_of;
    edge_of.reserve(keys.size());
    out.edges.reserve(keys.size());
    for (const std::uint64_t key : keys) {
        FemEdge e = census_edge(census, key);
        edge_of.emplace(key, static_cast<std::uint32_t>(out.edges.size()));
        out.edges.push_back(std::move(e));
    }
    return edge_of;
}

// Edges per node, from the keys recorded under each raw position.
void edges_per_node(std::span<const Vec3> raw_positions, const PointEdgeKeys& point_keys,
                    const FemWeld& weld, const EdgeOfKey& edge_of, FemTopology& out) {
    if (weld.position_nodes.size() != raw_positions.size())
        throw InternalFault("FEM topology: the weld does not match the raw positions");
    out.node_edges.assign(weld.nodes.size(), {});
    for (std::size_t i = 0; i < raw_positions.size(); ++i) {
        const std::uint32_t n = weld.position_nodes[i];
        if (n == kFemNoNode) continue;
        for (const std::uint64_t key : point_keys.at(point_bits(raw_positions[i]))) {
            const auto e = edge_of.find(key);
            if (e != edge_of.end()) out.node_edges.at(n).push_back(e->second);
        }
    }
    for (auto& list : out.node_edges) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
}

// The placed vertices in cells of r, a billionth of the nodes' box, for the nodes that stand
// on a vertex.
struct VertexSnap {
    const std::vector<std::optional<Vec3>>& vertex_points;
    double r = 0.0;
    double cell = 1.0;
    std::unordered_map<PointBits, std::vector<std::uint32_t>, FaceKeyHash> grid{};

    VertexSnap(const std::vector<std::optional<Vec3>>& points, const std::vector<Vec3>& nodes)
        : vertex_points(points) {
        bool any_x = false;
        for (const Vec3& p : nodes) any_x = any_x || !std::isnan(p.x);
        r = any_x ? 1e-9 * detail::box_diagonal(nodes) : 0.0;
        cell = r > 0.0 ? r : 1.0;
        for (std::size_t v = 0; v < vertex_points.size(); ++v) {
            if (!vertex_points[v]) continue;
            const auto c = cell_of(*vertex_points[v]);
            grid[cell_key(c[0], c[1], c[2])].push_back(static_cast<std::uint32_t>(v));
        }
    }
    std::array<std::int64_t, 3> cell_of(const Vec3& p) const {
        return std::array<std::int64_t, 3>{saturate_cast<std::int64_t>(std::floor(p.x / cell)),
                                           saturate_cast<std::int64_t>(std::floor(p.y / cell)),
                                           saturate_cast<std::int64_t>(std::floor(p.z / cell))};
    }
    // The nearest vertex within r of p, the first found on a tie.
    std::optional<std::uint32_t> nearest(const Vec3& p) const {
        const auto c = cell_of(p);
        std::optional<std::uint32_t> won;
        double won_d = 0.0;
        for (int dx = -1; dx <= 1; ++dx) {
            const auto x = step_cell(c[0], dx);
            if (!x) continue;
            for (int dy = -1; dy <= 1; ++dy) {
                const auto y = step_cell(c[1], dy);
                if (!y) continue;
                for (int dz = -1; dz <= 1; ++dz) {
                    const auto z = step_cell(c[2], dz);
                    if (!z) continue;
                    const auto it = grid.find(cell_key(*x, *y, *z));
                    if (it == grid.end()) continue;
                    for (const std::uint32_t v : it->second) {
                        const auto& at = vertex_points[v];
                        if (!at) throw InternalFault("in the grid, so placed");
                        const double d = length(p - *at);
                        if (d <= r && (!won || d < won_d)) {
                            won = v;
                            won_d = d;
                        }
                    }
                }
            }
        }
        return won;
    }
};

// Each node's tag: the vertex it stands on, else its one edge, else its face; a node on two or
// more edges takes the nearest vertex within the tolerance. A vertex's node is the first that
// stands on it, the snapped ones before those that came to it late.
void tag_nodes(const FemWeld& weld, double tolerance, FemTopology& out) {
    const std::size_t node_count = weld.nodes.size();
    const VertexSnap snap(out.vertex_points, weld.nodes);
    // The nearest vertex within the tolerance, for nodes on two or more edges that no vertex
    // snapped to; only the vertices a few tolerances around the node are looked at.
    const FemVertexLookup nearby(out.vertex_points, tolerance);

    out.vertex_nodes.assign(out.vertex_points.size(), kFemNoNode);
    out.node_tags.resize(node_count);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> late_claims;  // (vertex, node)
    for (std::size_t n = 0; n < node_count; ++n) {
        const Vec3& p = weld.nodes[n];
        const std::optional<std::uint32_t> won = snap.nearest(p);
        const auto node = static_cast<std::uint32_t>(n);
        if (won) {
            out.node_tags[n] = {0, *won};
            if (out.vertex_nodes[*won] == kFemNoNode) out.vertex_nodes[*won] = node;
            continue;
        }
        const auto& list = out.node_edges[n];
        if (list.empty()) {
            out.node_tags[n] = {2, weld.node_faces.at(n)};
        } else if (list.size() == 1) {
            out.node_tags[n] = {1, list[0]};
        } else if (const auto v = nearby.nearest_within(p)) {
            out.node_tags[n] = {0, *v};
            late_claims.emplace_back(*v, node);
        } else {
            out.node_tags[n] = {1, list[0]};
        }
    }
    for (const auto& [v, n] : late_claims) {
        if (out.vertex_nodes[v] == kFemNoNode) out.vertex_nodes[v] = n;
    }
}

// A vertex still without a node takes the nearest node within the tolerance. Two census
// vertices at one point (the ends of a collapsed trim, open ends that the census does not
// merge) meet one node, which the snap gives to the first only; a vertex a little off the mesh
// (ends that the meshing merged) has no node within r. A node that stands on no vertex yet is
// tagged as standing on this one.
void give_vertices_nearest_nodes(const FemWeld& weld, double tolerance, FemTopology& out) {
    std::vector<std::optional<Vec3>> node_points(weld.nodes.begin(), weld.nodes.end());
    const FemVertexLookup near_nodes(node_points, tolerance);
    for (std::size_t v = 0; v < out.vertex_points.size(); ++v) {
        if (out.vertex_nodes[v] != kFemNoNode || !out.vertex_points[v]) continue;
        const auto n = near_nodes.nearest_within(*out.vertex_points[v]);
        if (!n) continue;
        out.vertex_nodes[v] = *n;
        if (out.node_tags[*n].kind != 0) out.node_tags[*n] = {0, static_cast<std::uint32_t>(v)};
    }
}

// Triangle sides by their node pair, each with its use count and whether its triangles span
// two faces.
std::vector<MeshSide> triangle_sides(const FemWeld& weld) {
    std::vector<MeshSide> sides;
    {
        std::unordered_map<std::uint64_t, std::uint32_t, FaceKeyHash> side_of;
        side_of.reserve(3 * weld.triangles.size());
        sides.reserve(3 * weld.triangles.size() / 2 + 1);
        for (std::size_t t = 0; t < weld.triangles.size(); ++t) {
            const auto& tri = weld.triangles[t];
            const std::uint32_t face = weld.triangle_faces.at(t);
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t a = tri[k], b = tri[(k + 1) % 3];
                const std::uint64_t key = (static_cast<std::uint64_t>(std::min(a, b)) << 32) |
                                          std::max(a, b);
                const auto [it, fresh] =
                    side_of.try_emplace(key, static_cast<std::uint32_t>(sides.size()));
                if (fresh) {
                    sides.push_back({key, 1, face, false});
                } else {
                    MeshSide& s = sides[it->second];
                    ++s.count;
                    s.mixed = s.mixed || s.face != face;
                }
            }
        }
    }
    std::sort(sides.begin(), sides.end(),
              [](const MeshSide& a, const MeshSide& b) { return a.key < b.key; });
    return sides;
}

// Sides onto edges: borders between faces, open or folded sides, and any side on a seam; each
// edge's sides chained into its node runs.
void chain_sides_onto_edges(const std::vector<MeshSide>& sides, FemTopology& out) {
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> segments(out.edges.size());
    const auto candidates = [&](std::uint32_t node) -> const std::vector<std::uint32_t>* {
        return out.node_tags.at(node).kind <= 1 ? &out.node_edges.at(node) : nullptr;
    };
    for (const MeshSide& s : sides) {
        const auto a = static_cast<std::uint32_t>(s.key >> 32);
        const auto b = static_cast<std::uint32_t>(s.key & 0xFFFFFFFFu);
        const auto* ca = candidates(a);
        const auto* cb = candidates(b);
        if (!ca || !cb) continue;
        const bool border = s.mixed || s.count != 2;
        for (const std::uint32_t e : *ca) {
            if (!std::binary_search(cb->begin(), cb->end(), e)) continue;
            if (border || out.edges.at(e).seam) segments[e].emplace_back(a, b);
        }
    }
    for (std::size_t e = 0; e < out.edges.size(); ++e)
        chain_edge(out.edges[e], segments[e], out.node_tags);
}

}  // namespace
}  // namespace fem_topology_detail

FemTopology fem_body_topology(const TrimmedBrep& body, std::span<const Vec3> raw_positions,
                              const PointEdgeKeys& point_keys, const FemWeld& weld,
                              double tolerance) {
    using namespace fem_topology_detail;
    const ManifoldCensus census = manifold_census(body);
    FemTopology out;
    out.closed_manifold = census.faces >= 1 && census.open_edges == 0 &&
                          census.multi_face_edges == 0 && census.pinch_vertices == 0;
    const EdgeOfKey edge_of = body_edges(census, out);
    edges_per_node(raw_positions, point_keys, weld, edge_of, out);
    out.vertex_points.reserve(census.vertex_points.size());
    for (const VertexPoint& v : census.vertex_points) {
        out.vertex_points.push_back(v.found ? std::optional<Vec3>(v.position) : std::nullopt);
    }
    tag_nodes(weld, tolerance, out);
    give_vertices_nearest_nodes(weld, tolerance, out);
    chain_sides_onto_edges(triangle_sides(weld), out);
    return out;
}

}  // namespace quillmont

#include "quillmont-lod/simplifier.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "quillmont/fault.hpp"

namespace quillmont::lod {

namespace {

// Border planes weigh this much more per unit of face area than face planes: a border vertex
// leaving the line of its edge costs far more than a vertex leaving the surface, while a
// collapse along a straight border costs nothing from them.
constexpr double kBorderWeight = 1000.0;

void quadric_add_plane(VertexQuadric& q, const Vec3& n, double d, double w) {
    q.aa += w * n.x * n.x;
    q.ab += w * n.x * n.y;
    q.ac += w * n.x * n.z;
    q.ad += w * n.x * d;
    q.bb += w * n.y * n.y;
    q.bc += w * n.y * n.z;
    q.bd += w * n.y * d;
    q.cc += w * n.z * n.z;
    q.cd += w * n.z * d;
    q.dd += w * d * d;
    q.weight += w;
}

void quadric_add(VertexQuadric& q, const VertexQuadric& o) {
    q.aa += o.aa;
    q.ab += o.ab;
    q.ac += o.ac;
    q.ad += o.ad;
    q.bb += o.bb;
    q.bc += o.bc;
    q.bd += o.bd;
    q.cc += o.cc;
    q.cd += o.cd;
    q.dd += o.dd;
    q.weight += o.weight;
}

// Rounding can make the sum of squares dip below zero; a NaN means the quadric says nothing.
double quadric_cost(const VertexQuadric& q, const Vec3& p) {
    const double c = q.aa * p.x * p.x + 2.0 * q.ab * p.x * p.y + 2.0 * q.ac * p.x * p.z +
                     2.0 * q.ad * p.x + q.bb * p.y * p.y + 2.0 * q.bc * p.y * p.z +
                     2.0 * q.bd * p.y + q.cc * p.z * p.z + 2.0 * q.cd * p.z + q.dd;
    return c > 0.0 ? c : 0.0;
}

// Heap order: cheapest first, then by the removed and the kept vertex, so that ties come out
// the same on every run. Costs are never NaN (quadric_cost), so < is the total order here. A
// function object rather than a function pointer, so the heap operations inline it.
struct ComesOutAfter {
    bool operator()(const CollapseCandidate& x, const CollapseCandidate& y) const {
        if (x.cost != y.cost) return x.cost > y.cost;
        if (x.removed != y.removed) return x.removed > y.removed;
        return x.kept > y.kept;
    }
};
constexpr ComesOutAfter comes_out_after{};

void push_candidate_unordered(MeshSimplifier& s, std::uint32_t a, std::uint32_t b);

std::uint32_t find_root(MeshSimplifier& s, std::uint32_t v) {
    std::uint32_t root = v;
    while (s.parent[root] != root) root = s.parent[root];
    while (s.parent[v] != root) v = std::exchange(s.parent[v], root);
    return root;
}

std::uint32_t find_root_readonly(const MeshSimplifier& s, std::uint32_t v) {
    while (s.parent[v] != v) v = s.parent[v];
    return v;
}

bool holds(const std::array<std::uint32_t, 3>& t, std::uint32_t v) {
    return t[0] == v || t[1] == v || t[2] == v;
}

void prune_dead(MeshSimplifier& s, std::vector<std::uint32_t>& list) {
    s.work += list.size();
    std::erase_if(list, [&](std::uint32_t t) { return s.alive[t] == 0; });
}

void drop_stale_candidates(MeshSimplifier& s) {
    std::erase_if(s.heap, [&](const CollapseCandidate& c) { return candidate_is_stale(s, c); });
    std::make_heap(s.heap.begin(), s.heap.end(), comes_out_after);
    s.stale_pops = 0;
}

// The edges of the usable triangles, each marked by whether it is a border (used by exactly
// one triangle) and whether it is the first use of its unordered pair in source order. A sort
// of (pair, use) rather than a hash table: the work stays n log n however many triangles a
// crafted mesh puts on one edge, and nothing depends on a table's order.
struct EdgeUses {
    std::vector<std::uint8_t> border;  // per triangle edge slot 3t + k
    std::vector<std::uint8_t> first;
};

EdgeUses classify_edges(const MeshSimplifier& s) {
    const std::size_t slots = s.triangles.size() * 3;
    std::vector<std::pair<std::uint64_t, std::size_t>> uses;
    uses.reserve(slots);
    for (std::size_t t = 0; t < s.triangles.size(); ++t) {
        const auto& tri = s.triangles[t];
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = tri[k];
            const std::uint32_t b = tri[(k + 1) % 3];
            const std::uint64_t key =
                (std::uint64_t{std::min(a, b)} << 32) | std::uint64_t{std::max(a, b)};
            uses.emplace_back(key, 3 * t + k);
        }
    }
    std::sort(uses.begin(), uses.end());
    EdgeUses e{std::vector<std::uint8_t>(slots, 0), std::vector<std::uint8_t>(slots, 0)};
    for (std::size_t i = 0; i < uses.size();) {
        std::size_t j = i + 1;
        while (j < uses.size() && uses[j].first == uses[i].first) ++j;
        e.first[uses[i].second] = 1;
        if (j - i == 1) e.border[uses[i].second] = 1;
        i = j;
    }
    return e;
}

}  // namespace

Vec3 triangle_cross(std::span<const Vec3> positions, const std::array<std::uint32_t, 3>& triangle) {
    const Vec3& p0 = positions[triangle[0]];
    return cross(positions[triangle[1]] - p0, positions[triangle[2]] - p0);
}

MeshSimplifier new_mesh_simplifier(const Mesh& mesh, std::span<const std::uint8_t> locked) {
    const std::size_t v_count = mesh.positions.size();
    if (v_count > kMeshMaxVertices) {
        throw InternalFault("simplifier: " + std::to_string(v_count) + " vertices do not fit u32 ids");
    }
    MeshSimplifier s;
    s.positions = mesh.positions;
    s.quadrics.assign(v_count, VertexQuadric{});
    s.parent.resize(v_count);
    for (std::size_t i = 0; i < v_count; ++i) s.parent[i] = static_cast<std::uint32_t>(i);
    s.version.assign(v_count, 0);
    s.locked.assign(v_count, 0);
    s.adjacency.resize(v_count);

    // A triangle whose cross product is not finite (a NaN or infinite corner, or coordinates so
    // large that the product overflows) is left out like a zero-area one: its plane would turn
    // the quadrics of its corners, and through them their neighbours', into NaN, whose cost
    // reads as 0 and would let those vertices collapse anywhere at no reported error.
    const std::size_t whole = mesh.indices.size() / 3;
    if (whole > std::numeric_limits<std::uint32_t>::max()) {
        throw InternalFault("simplifier: " + std::to_string(whole) + " triangles do not fit u32 ids");
    }
    s.triangles.reserve(whole);
    for (std::size_t t = 0; t < whole; ++t) {
        const std::array<std::uint32_t, 3> tri{mesh.indices[3 * t], mesh.indices[3 * t + 1],
                                               mesh.indices[3 * t + 2]};
        if (tri[0] >= v_count || tri[1] >= v_count || tri[2] >= v_count) continue;
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) continue;
        const double n2 = length_squared(triangle_cross(s.positions, tri));
        if (!(n2 > 0.0) || !std::isfinite(n2)) continue;
        s.triangles.push_back(tri);
    }
    // Each list sized once from the vertex's degree.
    {
        std::vector<std::uint32_t> degree(v_count, 0);
        for (const auto& tri : s.triangles) {
            for (const std::uint32_t c : tri) ++degree[c];
        }
        for (std::size_t v = 0; v < v_count; ++v) s.adjacency[v].reserve(degree[v]);
    }
    for (std::size_t t = 0; t < s.triangles.size(); ++t) {
        for (const std::uint32_t c : s.triangles[t]) s.adjacency[c].push_back(static_cast<std::uint32_t>(t));
    }
    s.alive.assign(s.triangles.size(), 1);
    s.live_triangles = s.triangles.size();
    s.work_budget = kWorkFloor + kWorkPerTriangle * s.triangles.size();

    const std::size_t flags = std::min(v_count, locked.size());
    for (std::size_t i = 0; i < flags; ++i) s.locked[i] = locked[i];

    for (const auto& tri : s.triangles) {
        const Vec3 n = triangle_cross(s.positions, tri);
        const double len = length(n);
        const Vec3 u = n / len;
        const double area = 0.5 * len;
        const double d = -dot(u, s.positions[tri[0]]);
        for (const std::uint32_t c : tri) quadric_add_plane(s.quadrics[c], u, d, area);
    }

    const EdgeUses edges = classify_edges(s);
    for (std::size_t t = 0; t < s.triangles.size(); ++t) {
        const auto& tri = s.triangles[t];
        const Vec3 n = triangle_cross(s.positions, tri);
        const double len = length(n);
        const Vec3 u = n / len;
        const double area = 0.5 * len;
        for (int k = 0; k < 3; ++k) {
            if (edges.border[3 * t + k] == 0) continue;
            const std::uint32_t a = tri[k];
            const std::uint32_t b = tri[(k + 1) % 3];
            // The plane through the border edge at right angles to the face.
            const Vec3 side = cross(s.positions[b] - s.positions[a], u);
            const double side_len = length(side);
            if (!(side_len > 0.0)) continue;
            const Vec3 m = side / side_len;
            const double d = -dot(m, s.positions[a]);
            quadric_add_plane(s.quadrics[a], m, d, kBorderWeight * area);
            quadric_add_plane(s.quadrics[b], m, d, kBorderWeight * area);
        }
    }

    // The seed candidates are ordered once, in linear time, instead of one push at a time; the
    // heap's order decides which comes out first, so the result is the same either way.
    s.heap.reserve(s.triangles.size() * 3 / 2 + 1);
    for (std::size_t t = 0; t < s.triangles.size(); ++t) {
        const auto& tri = s.triangles[t];
        for (int k = 0; k < 3; ++k) {
            if (edges.first[3 * t + k] != 0) push_candidate_unordered(s, tri[k], tri[(k + 1) % 3]);
        }
    }
    std::make_heap(s.heap.begin(), s.heap.end(), comes_out_after);
    return s;
}

void push_collapse_candidate(MeshSimplifier& s, std::uint32_t a, std::uint32_t b) {
    const std::size_t before = s.heap.size();
    push_candidate_unordered(s, a, b);
    if (s.heap.size() != before) std::push_heap(s.heap.begin(), s.heap.end(), comes_out_after);
}

namespace {

// Appends the candidate for the edge between the roots of a and b, if any, without restoring
// the heap order.
void push_candidate_unordered(MeshSimplifier& s, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t ra = find_root(s, a);
    const std::uint32_t rb = find_root(s, b);
    if (ra == rb) return;
    const bool lock_a = s.locked[ra] != 0;
    const bool lock_b = s.locked[rb] != 0;
    if (lock_a && lock_b) return;
    VertexQuadric q = s.quadrics[ra];
    quadric_add(q, s.quadrics[rb]);
    CollapseCandidate c;
    if (lock_a) {
        c.kept = ra;
        c.removed = rb;
        c.cost = quadric_cost(q, s.positions[ra]);
    } else if (lock_b) {
        c.kept = rb;
        c.removed = ra;
        c.cost = quadric_cost(q, s.positions[rb]);
    } else {
        const double ca = quadric_cost(q, s.positions[ra]);
        const double cb = quadric_cost(q, s.positions[rb]);
        // Equal costs keep b.
        if (ca < cb) {
            c.kept = ra;
            c.removed = rb;
            c.cost = ca;
        } else {
            c.kept = rb;
            c.removed = ra;
            c.cost = cb;
        }
    }
    c.normalized_cost = q.weight > 0.0 ? c.cost / q.weight : 0.0;
    c.removed_version = s.version[c.removed];
    c.kept_version = s.version[c.kept];
    s.heap.push_back(c);
}

}  // namespace

bool candidate_is_stale(const MeshSimplifier& s, const CollapseCandidate& c) {
    return s.version[c.removed] != c.removed_version || s.version[c.kept] != c.kept_version ||
           s.parent[c.removed] != c.removed || s.parent[c.kept] != c.kept;
}

void simplify_to_target(MeshSimplifier& s, std::size_t target) {
    std::vector<std::uint32_t> collected;
    std::vector<std::uint32_t> neighbours;
    const std::size_t heap_limit = 1024 + kHeapPerTriangle * s.triangles.size();
    while (s.live_triangles > target && !s.heap.empty() && s.work <= s.work_budget) {
        std::pop_heap(s.heap.begin(), s.heap.end(), comes_out_after);
        const CollapseCandidate c = s.heap.back();
        s.heap.pop_back();
        if (candidate_is_stale(s, c)) {
            ++s.stale_pops;
            if (s.stale_pops * 32 >= s.heap.size()) drop_stale_candidates(s);
            continue;
        }
        const std::uint32_t removed = c.removed;
        const std::uint32_t kept = c.kept;
        std::vector<std::uint32_t>& around = s.adjacency[removed];
        prune_dead(s, around);

        // Refuse a collapse that would turn a surviving triangle by a right angle or more, or
        // flatten it (a NaN product refuses too).
        bool refused = false;
        for (const std::uint32_t t : around) {
            const auto& tri = s.triangles[t];
            if (holds(tri, kept)) continue;
            std::array<std::uint32_t, 3> moved = tri;
            for (std::uint32_t& corner : moved) {
                if (corner == removed) corner = kept;
            }
            if (!(dot(triangle_cross(s.positions, tri), triangle_cross(s.positions, moved)) > 0.0)) {
                refused = true;
                break;
            }
        }
        if (refused) continue;

        s.max_error = max_num(s.max_error, c.normalized_cost);
        collected.clear();
        for (const std::uint32_t t : around) {
            auto& tri = s.triangles[t];
            if (holds(tri, kept)) {
                s.alive[t] = 0;
                --s.live_triangles;
                continue;
            }
            for (std::uint32_t& corner : tri) {
                if (corner == removed) corner = kept;
            }
            collected.push_back(t);
        }
        around.clear();

        quadric_add(s.quadrics[kept], s.quadrics[removed]);
        s.parent[removed] = kept;
        ++s.version[removed];
        ++s.version[kept];

        std::vector<std::uint32_t>& mine = s.adjacency[kept];
        mine.insert(mine.end(), collected.begin(), collected.end());
        prune_dead(s, mine);

        neighbours.clear();
        s.work += mine.size();
        for (const std::uint32_t t : mine) {
            for (const std::uint32_t corner : s.triangles[t]) {
                if (corner != kept) neighbours.push_back(corner);
            }
        }
        std::sort(neighbours.begin(), neighbours.end());
        neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
        s.work += neighbours.size();
        for (const std::uint32_t n : neighbours) push_collapse_candidate(s, kept, n);
        if (s.heap.size() > heap_limit) drop_stale_candidates(s);
    }
}

std::vector<std::uint32_t> extract_simplified_mesh(const MeshSimplifier& s) {
    std::vector<std::uint32_t> out;
    out.reserve(s.live_triangles * 3);
    for (std::size_t t = 0; t < s.triangles.size(); ++t) {
        if (s.alive[t] == 0) continue;
        const std::uint32_t a = find_root_readonly(s, s.triangles[t][0]);
        const std::uint32_t b = find_root_readonly(s, s.triangles[t][1]);
        const std::uint32_t c = find_root_readonly(s, s.triangles[t][2]);
        if (a == b || b == c || a == c) continue;
        out.insert(out.end(), {a, b, c});
    }
    return out;
}

LodLevel simplify_with_error(const Mesh& mesh, std::size_t target,
                             std::span<const std::uint8_t> locked) {
    MeshSimplifier s = new_mesh_simplifier(mesh, locked);
    simplify_to_target(s, target);
    return LodLevel{extract_simplified_mesh(s), std::sqrt(s.max_error)};
}

std::vector<LodLevel> build_lod_levels(const Mesh& mesh, std::size_t count) {
    MeshSimplifier s = new_mesh_simplifier(mesh, {});
    std::vector<LodLevel> levels;
    levels.reserve(std::min<std::size_t>(count, 16));
    std::size_t budget = s.live_triangles;
    for (std::size_t i = 0; i < count; ++i) {
        budget /= 4;
        simplify_to_target(s, std::max<std::size_t>(budget, 1));
        levels.push_back(LodLevel{extract_simplified_mesh(s), std::sqrt(s.max_error)});
    }
    return levels;
}

}  // namespace quillmont::lod

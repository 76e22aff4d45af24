/*
 * Finds the line segments worth drawing on a triangle mesh. Both entry points check the indices,
 * weld the vertices on a grid and give each undirected edge between welded vertices a dense id,
 * which indexes the per-edge data they gather while walking the triangles. The first keeps use
 * counts and the first two triangles of an edge, marks curved triangles from them, cuts those with
 * planes and then picks feature edges. The second folds the same decision into one running state
 * per edge. Both sort the chosen edge keys before turning them back into positions.
 */
#include "quillmont/mesh_edges.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "quillmont/fault.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace {

constexpr std::uint32_t kNone = detail::IdTable::kNone;

// Facets meeting at a dot product in [kCurvedLow, kCurvedHigh) are the facets of a curved
// surface: between about 0.08 and 40 degrees.
constexpr double kCurvedLow = 0.766;
constexpr double kCurvedHigh = 0.999999;

struct Box {
    Vec3 lo;
    Vec3 hi;
};

// With no positions the box stays inverted, from plus to minus infinity, so callers return early
// on an empty mesh.
Box position_box(const Mesh& mesh) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Box b{{inf, inf, inf}, {-inf, -inf, -inf}};
    for (const Vec3& p : mesh.positions) {
        b.lo = {min_num(b.lo.x, p.x), min_num(b.lo.y, p.y), min_num(b.lo.z, p.z)};
        b.hi = {max_num(b.hi.x, p.x), max_num(b.hi.y, p.y), max_num(b.hi.z, p.z)};
    }
    return b;
}

// Has to run before anything reads a position through an index. A trailing incomplete triple is
// not checked, because the triangle loops never reach it: of 8 indices, the first 6 are tested.
void check_indices(const Mesh& mesh) {
    const std::size_t whole = mesh.indices.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; ++i) {
        if (mesh.indices[i] >= mesh.positions.size()) {
            throw InternalFault("mesh index " + std::to_string(mesh.indices[i]) +
                                " is not below the " + std::to_string(mesh.positions.size()) +
                                " positions");
        }
    }
}

// The vertices welded on the grid: the first vertex of each cell stands for the cell.
struct GridWeld {
    std::vector<std::uint32_t> number;  // per vertex
    std::vector<Vec3> position;         // per welded number
};

GridWeld weld_on_grid(const Mesh& mesh, const Box& box) {
    const double e = max_num(max_num(box.hi.x - box.lo.x, box.hi.y - box.lo.y),
                             box.hi.z - box.lo.z);
    // An extent of 20 gives cells of 2e-5. The lower bound keeps the reciprocal below finite when
    // all the points coincide and the extent is 0.
    const double cell_size = max_num(1e-6 * e, 1e-9);
    const double s = 1.0 / cell_size;
    // Rounds to the nearest cell, and neighbouring cells are not searched: coordinates at 0.4 and
    // 0.6 of a cell get keys 0 and 1 and stay apart, however close they are.
    auto key = [s](double x) { return saturate_cast<std::int64_t>(std::round(x * s)); };

    GridWeld w;
    w.number.resize(mesh.positions.size());
    std::vector<std::array<std::int64_t, 3>> cells;
    detail::IdTable table(mesh.positions.size());
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        const Vec3& p = mesh.positions[v];
        const std::array<std::int64_t, 3> c{key(p.x), key(p.y), key(p.z)};
        const std::uint64_t h = detail::hash_words(c);
        std::uint32_t id = table.find(h, [&](std::uint32_t i) { return cells[i] == c; });
        if (id == kNone) {
            // The id is the index the cell is about to take, so the insert comes before the push.
            // The cells and the welded positions grow together and share that index.
            table.insert(h, cells.size());
            id = static_cast<std::uint32_t>(cells.size());
            cells.push_back(c);
            w.position.push_back(p);
        }
        w.number[v] = id;
    }
    return w;
}

struct FaceNormal {
    Vec3 n;
    bool valid = false;
};

FaceNormal face_normal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    const Vec3 g = cross(p1 - p0, p2 - p0);
    const double len = length(g);
    // Written as a negated comparison so that a NaN length, like a triangle with almost no area,
    // also yields an invalid normal instead of a division.
    if (!(len > kNormalizeEpsilon)) return {};
    return {g / len, true};
}

// Both directions of an edge share one key: (5, 2) and (2, 5) both put 2 in the high half and 5 in
// the low half. Sorting keys therefore orders edges by their smaller vertex number, then by the
// larger.
std::uint64_t edge_key(std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
}

// Edge keys to dense edge ids, in order of first use.
class EdgeIds {
public:
    explicit EdgeIds(std::size_t expected) : table_(expected) { keys_.reserve(expected); }

    // (id, whether the edge is new)
    std::pair<std::uint32_t, bool> id(std::uint64_t key) {
        const std::uint64_t h = detail::hash_word(key);
        const std::uint32_t found =
            table_.find(h, [&](std::uint32_t e) { return keys_[e] == key; });
        if (found != kNone) return {found, false};
        // Ids count up from 0 without gaps, which lets callers keep per-edge vectors that grow by
        // one entry whenever an edge is reported as new.
        table_.insert(h, keys_.size());
        keys_.push_back(key);
        return {static_cast<std::uint32_t>(keys_.size() - 1), true};
    }

    std::uint64_t key(std::uint32_t e) const { return keys_[e]; }
    std::size_t size() const { return keys_.size(); }

private:
    detail::IdTable table_;
    std::vector<std::uint64_t> keys_;
};

// Unpacks what edge_key packed. The end points are those of the first vertex in each cell, so
// segments that share a welded vertex meet exactly.
std::pair<Vec3, Vec3> welded_segment(const GridWeld& w, std::uint64_t key) {
    return {w.position[key >> 32], w.position[key & 0xFFFFFFFFu]};
}

}  // namespace

std::vector<std::vector<Vec3>> mesh_edges(const Mesh& mesh) {
    std::vector<std::vector<Vec3>> out;
    if (mesh.indices.size() < 3 || mesh.positions.empty()) return out;
    check_indices(mesh);
    const Box box = position_box(mesh);
    const GridWeld w = weld_on_grid(mesh, box);
    const std::size_t tris = mesh.indices.size() / 3;

    // Normals come from the original positions, not the welded ones, so welding does not tilt
    // small facets.
    std::vector<FaceNormal> normals(tris);
    for (std::size_t t = 0; t < tris; ++t) {
        normals[t] = face_normal(mesh.positions[mesh.indices[3 * t]],
                                 mesh.positions[mesh.indices[3 * t + 1]],
                                 mesh.positions[mesh.indices[3 * t + 2]]);
    }

    // Per edge: the number of uses and the first two using triangles; per use its edge.
    EdgeIds ids(tris * 3 / 2 + 1);
    std::vector<std::uint32_t> uses;
    std::vector<std::array<std::uint32_t, 2>> first_two;
    std::vector<std::uint32_t> use_edge(tris * 3, kNone);
    for (std::size_t t = 0; t < tris; ++t) {
        for (int q = 0; q < 3; ++q) {
            const std::uint32_t a = w.number[mesh.indices[3 * t + q]];
            const std::uint32_t b = w.number[mesh.indices[3 * t + (q + 1) % 3]];
            // Two corners in one cell form no edge; the use keeps kNone and is skipped when the
            // flat uses are gathered.
            if (a == b) continue;
            const auto [e, fresh] = ids.id(edge_key(a, b));
            // A new edge's id equals the current size of both vectors, so these pushes must happen
            // before they are indexed with it.
            if (fresh) {
                uses.push_back(0);
                first_two.push_back({kNone, kNone});
            }
            // Later triangles are only counted. The count stops at its maximum rather than
            // wrapping, so a heavily shared edge can never appear to have exactly two uses.
            if (uses[e] < 2) first_two[e][uses[e]] = static_cast<std::uint32_t>(t);
            if (uses[e] < std::numeric_limits<std::uint32_t>::max()) ++uses[e];
            use_edge[3 * t + q] = e;
        }
    }

    std::vector<std::uint8_t> curved(tris, 0);
    for (std::size_t e = 0; e < ids.size(); ++e) {
        if (uses[e] != 2) continue;
        const auto [ta, tb] = first_two[e];
        if (!normals[ta].valid || !normals[tb].valid) continue;
        const double d = dot(normals[ta].n, normals[tb].n);
        // One such edge marks both triangles whole. A dot product of 0.9 does so; 1.0 (coplanar)
        // and 0.5 (a crease) do not.
        if (d >= kCurvedLow && d < kCurvedHigh) curved[ta] = curved[tb] = 1;
    }

    // Sections through the box centre, one axis after the other.
    const Vec3 c = (box.lo + box.hi) * 0.5;
    for (int axis = 0; axis < 3; ++axis) {
        auto coord = [axis](const Vec3& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
        const double cc = coord(c);
        for (std::size_t t = 0; t < tris; ++t) {
            if (!curved[t]) continue;
            const Vec3* p[3] = {&mesh.positions[mesh.indices[3 * t]],
                                &mesh.positions[mesh.indices[3 * t + 1]],
                                &mesh.positions[mesh.indices[3 * t + 2]]};
            double s[3];
            for (int i = 0; i < 3; ++i) s[i] = coord(*p[i]) - cc;
            Vec3 hits[2];
            int found = 0;
            for (int i = 0; i < 3; ++i) {
                const int j = (i + 1) % 3;
                // A corner exactly on the plane counts as the non-positive side, so a cut triangle
                // has two crossing edges, never one or three. Distances 1, 0, -2 cross on the
                // first and last edge, with hits at the second corner and two thirds of the way
                // from the third to the first. Opposite sides also keep the divisor from being
                // zero.
                if ((s[i] > 0.0) != (s[j] > 0.0) && found < 2) {
                    hits[found++] = *p[i] + (*p[j] - *p[i]) * (s[i] / (s[i] - s[j]));
                }
            }
            if (found == 2) out.push_back({hits[0], hits[1]});
        }
    }

    // Feature edges: a border or non-manifold edge, or a sharp crease, that has at least one
    // triangle outside the curved parts (those already show through their sections).
    std::vector<std::uint8_t> has_flat_use(ids.size(), 0);
    // Uses are stored three per triangle, so u / 3 is the triangle that owns the use.
    for (std::size_t u = 0; u < use_edge.size(); ++u) {
        if (use_edge[u] != kNone && !curved[u / 3]) has_flat_use[use_edge[u]] = 1;
    }
    std::vector<std::uint64_t> selected;
    for (std::size_t e = 0; e < ids.size(); ++e) {
        bool feature = uses[e] != 2;
        if (!feature) {
            const auto [ta, tb] = first_two[e];
            // With two uses, a triangle without a valid normal gives no angle to judge, so the
            // edge is not a feature.
            feature = normals[ta].valid && normals[tb].valid &&
                      dot(normals[ta].n, normals[tb].n) < kCurvedLow;
        }
        if (feature && has_flat_use[e]) selected.push_back(ids.key(static_cast<std::uint32_t>(e)));
    }
    // Ids follow the order of the triangles; sorting by key makes the order depend on vertex
    // numbers instead. The section segments already in the output stay in front.
    std::sort(selected.begin(), selected.end());
    for (const std::uint64_t key : selected) {
        const auto [a, b] = welded_segment(w, key);
        out.push_back({a, b});
    }
    return out;
}

std::vector<std::pair<Vec3, Vec3>> mesh_crease_edges(const Mesh& mesh, double threshold) {
    std::vector<std::pair<Vec3, Vec3>> out;
    if (mesh.indices.size() < 3 || mesh.positions.empty()) return out;
    check_indices(mesh);
    const GridWeld w = weld_on_grid(mesh, position_box(mesh));
    const std::size_t tris = mesh.indices.size() / 3;

    // Holds the normal of the first valid triangle on the edge; later ones are compared with that
    // one, not with each other.
    struct EdgeState {
        Vec3 normal;
        std::uint32_t count = 0;
        bool crease = false;
    };
    EdgeIds ids(tris * 3 / 2 + 1);
    std::vector<EdgeState> edges;
    for (std::size_t t = 0; t < tris; ++t) {
        const std::uint32_t corner[3] = {mesh.indices[3 * t], mesh.indices[3 * t + 1],
                                         mesh.indices[3 * t + 2]};
        const FaceNormal fn = face_normal(mesh.positions[corner[0]], mesh.positions[corner[1]],
                                          mesh.positions[corner[2]]);
        if (!fn.valid) continue;
        for (int q = 0; q < 3; ++q) {
            const std::uint32_t a = w.number[corner[q]];
            const std::uint32_t b = w.number[corner[(q + 1) % 3]];
            if (a == b) continue;
            const auto [e, fresh] = ids.id(edge_key(a, b));
            if (fresh) {
                edges.push_back({fn.n, 1, false});
                continue;
            }
            EdgeState& s = edges[e];
            // Tests the count before this use is added: the second triangle is judged by its
            // angle, while a third makes the edge a crease whatever its angle. Once set, the flag
            // stays. With a threshold of 0.766, a dot product of 0.5 is a crease and 0.9 is not.
            s.crease = s.count >= 2 || s.crease || threshold > dot(s.normal, fn.n);
            if (s.count < std::numeric_limits<std::uint32_t>::max()) ++s.count;
        }
    }
    std::vector<std::uint64_t> selected;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        // A count of 1 means no second valid triangle arrived, which makes the edge a border.
        if (edges[e].count == 1 || edges[e].crease) {
            selected.push_back(ids.key(static_cast<std::uint32_t>(e)));
        }
    }
    std::sort(selected.begin(), selected.end());
    out.reserve(selected.size());
    for (const std::uint64_t key : selected) out.push_back(welded_segment(w, key));
    return out;
}

}  // namespace quillmont

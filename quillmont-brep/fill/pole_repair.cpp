#include "quillmont-brep/fill/pole_repair.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "quillmont/fault.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace pole_repair_detail {

constexpr double kCos20 = 0.9396926207859084;

using PositionBits = std::array<std::uint64_t, 3>;

// Any fixed mixing will do: the hashes only pass on the triangles and edges to look at, and
// a hash that many share only makes the sort or the walk longer.
constexpr std::uint64_t kPairHashSeed = 0x9e3779b97f4a7c15;

std::uint64_t position_hash(const PositionBits& p) {
    return detail::mix64(p[0] ^ std::rotl(p[1], 21) ^ std::rotl(p[2], 42));
}

Vec3 unit_or(const Vec3& sum, const Vec3& fallback) {
    const double l = length(sum);
    return l > 1e-30 ? sum * (1.0 / l) : fallback;
}

// Appends a vertex at v's position with the given normal; the uv and colour follow when their
// lists were full when the pass began.
std::uint32_t attribute_copy(Mesh& mesh, std::uint32_t v, const Vec3& normal, bool with_uv,
                             bool with_colour) {
    mesh_check_vertex_room(mesh.positions.size(), 1);
    const auto index = static_cast<std::uint32_t>(mesh.positions.size());
    mesh.positions.push_back(mesh.positions[v]);
    mesh.normals.push_back(normal);
    if (with_uv) mesh.uvs.push_back(mesh.uvs[v]);
    if (with_colour) mesh.colors.push_back(mesh.colors[v]);
    return index;
}

// n within 44 degrees of c, whose squared length is cc: their angle stays below 90 degrees
// with a margin that no rounding of the dot products can cross. False for an n too short for
// its products to stay normal numbers, or not finite.
bool in_cone(const Vec3& n, const Vec3& c, double cc) {
    constexpr double kCos44Squared = 0.5174497483512506;
    const double nn = dot(n, n);
    const double d = dot(n, c);
    return nn > 1e-200 && std::isfinite(nn) && d > 0.0 && d * d >= kCos44Squared * nn * cc;
}

// The normals of v's neighbours over the triangles `users` (their other corners, in order) all
// in the cone round the first of them; false also when the first is too short or not finite.
// The caller then judges the normals pair by pair.
bool neighbours_within_cone(const Mesh& mesh, std::span<const std::uint32_t> users,
                            std::uint32_t v) {
    bool first = true;
    Vec3 c{};
    double cc = 0.0;
    for (const std::uint32_t t : users) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t i = mesh.indices[3 * t + k];
            if (i == v) continue;
            const Vec3& n = mesh.normals[i];
            if (first) {
                c = n;
                cc = dot(c, c);
                if (!(cc > 1e-200) || !std::isfinite(cc)) return false;
                first = false;
            }
            if (!in_cone(n, c, cc)) return false;
        }
    }
    return true;
}

[[noreturn, gnu::cold, gnu::noinline]] void index_fault(const char* what) {
    throw InternalFault(std::string(what) + ": a triangle index lies beyond the positions");
}

void check_index(std::uint32_t i, std::size_t n, const char* what) {
    if (i >= n) [[unlikely]] index_fault(what);
}

}  // namespace pole_repair_detail

std::uint64_t split_pole_normals(Mesh& mesh, const Mesh& reference) {
    using namespace pole_repair_detail;
    const std::size_t n = mesh.positions.size();
    if (n == 0 || mesh.normals.size() != n || mesh.indices.size() != reference.indices.size() ||
        reference.normals.size() != reference.positions.size())
        return 0;
    const std::size_t nt = mesh.indices.size() / 3;
    // Corners per vertex, in triangle order and corner order (a flat list by counting sort).
    std::vector<std::uint32_t> start(n + 1, 0);
    for (std::size_t c = 0; c < 3 * nt; ++c) {
        check_index(mesh.indices[c], n, "split_pole_normals");
        check_index(reference.indices[c], reference.normals.size(), "split_pole_normals");
        ++start[mesh.indices[c] + 1];
    }
    for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    std::vector<std::uint32_t> corners(3 * nt);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t c = 0; c < 3 * nt; ++c)
            corners[fill[mesh.indices[c]]++] = static_cast<std::uint32_t>(c);
    }
    const bool with_uv = mesh.uvs.size() == n, with_colour = mesh.colors.size() == n;
    std::uint64_t split = 0;
    std::vector<Vec3> reps, sums;
    std::vector<std::uint32_t> group;
    for (std::uint32_t v = 0; v < n; ++v) {
        const std::uint32_t b = start[v], e = start[v + 1];
        if (e - b < 2) continue;
        // Mostly every corner's normal lies near the first one's, which leaves one group.
        const Vec3& r0 = reference.normals[reference.indices[corners[b]]];
        std::uint32_t near = b + 1;
        while (near < e && dot(r0, reference.normals[reference.indices[corners[near]]]) >= kCos20)
            ++near;
        if (near == e) continue;
        reps.clear();
        sums.clear();
        group.assign(e - b, 0);
        for (std::uint32_t k = b; k < e; ++k) {
            const Vec3& r = reference.normals[reference.indices[corners[k]]];
            std::size_t g = 0;
            while (g < reps.size() && !(dot(reps[g], r) >= kCos20)) ++g;
            if (g == reps.size()) {
                reps.push_back(r);
                sums.push_back({0, 0, 0});
            }
            sums[g] = sums[g] + r;
            group[k - b] = static_cast<std::uint32_t>(g);
        }
        if (reps.size() < 2) continue;
        mesh.normals[v] = unit_or(sums[0], mesh.normals[v]);
        std::vector<std::uint32_t> copy(reps.size(), v);
        for (std::size_t g = 1; g < reps.size(); ++g)
            copy[g] = attribute_copy(mesh, v, unit_or(sums[g], mesh.normals[v]), with_uv, with_colour);
        for (std::uint32_t k = b; k < e; ++k) mesh.indices[corners[k]] = copy[group[k - b]];
        ++split;
    }
    return split;
}

void drop_degenerate_pole_triangles(Mesh& mesh, std::uint64_t first_copy) {
    using namespace pole_repair_detail;
    const std::size_t nt = mesh.indices.size() / 3;
    std::vector<std::uint32_t> kept;
    kept.reserve(3 * nt);
    const auto same_spot = [&](std::uint32_t a, std::uint32_t b) {
        if (a < first_copy && b < first_copy) return false;
        const Vec3& p = mesh.positions[a];
        const Vec3& q = mesh.positions[b];
        return p.x == q.x && p.y == q.y && p.z == q.z;
    };
    for (std::size_t t = 0; t < nt; ++t) {
        const std::uint32_t a = mesh.indices[3 * t], b = mesh.indices[3 * t + 1],
                            c = mesh.indices[3 * t + 2];
        if (a == b || b == c || a == c) continue;
        for (const std::uint32_t i : {a, b, c}) check_index(i, mesh.positions.size(), "drop_degenerate_pole_triangles");
        if (same_spot(a, b) || same_spot(b, c) || same_spot(a, c)) continue;
        kept.insert(kept.end(), {a, b, c});
    }
    mesh.indices = std::move(kept);
}

std::uint64_t pole_vertex_adjacency_pass(Mesh& mesh) {
    using namespace pole_repair_detail;
    const std::size_t n = mesh.positions.size();
    if (n == 0 || mesh.normals.size() != n || mesh.indices.size() % 3 != 0) return 0;
    // Triangles per vertex, one entry per use.
    std::vector<std::uint32_t> start(n + 1, 0);
    for (const std::uint32_t i : mesh.indices) {
        check_index(i, n, "pole_vertex_adjacency_pass");
        ++start[i + 1];
    }
    for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    std::vector<std::uint32_t> users(mesh.indices.size());
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t c = 0; c < mesh.indices.size(); ++c)
            users[fill[mesh.indices[c]]++] = static_cast<std::uint32_t>(c / 3);
    }
    const bool with_uv = mesh.uvs.size() == n, with_colour = mesh.colors.size() == n;
    std::uint64_t poles = 0;
    std::vector<Vec3> around;
    for (std::uint32_t v = 0; v < n; ++v) {
        const std::uint32_t b = start[v], e = start[v + 1];
        if (e - b < 3) continue;
        if (neighbours_within_cone(mesh, std::span(users).subspan(b, e - b), v)) continue;
        around.clear();
        for (std::uint32_t k = b; k < e; ++k) {
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t i = mesh.indices[3 * users[k] + c];
                if (i != v) around.push_back(mesh.normals[i]);
            }
        }
        double h = 1.0;
        for (std::size_t i = 0; i < around.size(); ++i) {
            for (std::size_t j = i + 1; j < around.size(); ++j) {
                const double d = dot(around[i], around[j]);
                if (d < h) h = d;  // a NaN product never compares below
            }
        }
        if (h > 0.0) continue;
        for (std::uint32_t k = b; k < e; ++k) {
            const std::size_t t = users[k];
            Vec3 sum{0, 0, 0};
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t i = mesh.indices[3 * t + c];
                if (i != v) sum = sum + mesh.normals[i];
            }
            const Vec3 normal = unit_or(sum, mesh.normals[v]);
            if (k == b) {
                mesh.normals[v] = normal;
                continue;
            }
            const std::uint32_t copy = attribute_copy(mesh, v, normal, with_uv, with_colour);
            for (int c = 0; c < 3; ++c) {
                if (mesh.indices[3 * t + c] == v) mesh.indices[3 * t + c] = copy;
            }
        }
        ++poles;
    }
    return poles;
}

namespace pole_repair_detail {
namespace {

// The body's triangles by the bits of their corners' positions, so that copies of one point
// meet, with no table over the vertices: the working sets of the pass are bit tables and lists
// of the few triangles and edges in question.
struct CornerBits {
    const Mesh& mesh;
    // The face of triangle t: the first whose running count passes t.
    std::vector<std::uint64_t> face_ends;

    CornerBits(const Mesh& mesh_, const std::vector<std::uint32_t>& face_triangles)
        : mesh(mesh_), face_ends(face_triangles.size()) {
        std::uint64_t sum = 0;
        for (std::size_t f = 0; f < face_triangles.size(); ++f)
            face_ends[f] = sum += face_triangles[f];
    }
    PositionBits bits(std::uint32_t v) const {
        const Vec3& p = mesh.positions[v];
        return PositionBits{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                            std::bit_cast<std::uint64_t>(p.z)};
    }
    std::array<PositionBits, 3> corners(std::size_t t) const {
        const std::uint32_t* ix = &mesh.indices[3 * t];
        return std::array<PositionBits, 3>{bits(ix[0]), bits(ix[1]), bits(ix[2])};
    }
    std::array<PositionBits, 3> sorted_corners(std::uint32_t t) const {
        std::array<PositionBits, 3> key = corners(t);
        if (key[1] < key[0]) std::swap(key[0], key[1]);
        if (key[2] < key[1]) std::swap(key[1], key[2]);
        if (key[1] < key[0]) std::swap(key[0], key[1]);
        return key;
    }
    // The sum does not depend on the order of the corners.
    std::uint64_t corner_sum(std::uint32_t t) const {
        const std::uint32_t* ix = &mesh.indices[3 * t];
        return position_hash(bits(ix[0])) + position_hash(bits(ix[1])) + position_hash(bits(ix[2]));
    }
    std::ptrdiff_t face_of(std::uint32_t t) const {
        return std::upper_bound(face_ends.begin(), face_ends.end(), std::uint64_t{t}) -
               face_ends.begin();
    }
};

// Slot h of a table of seen-once and seen-again bits: the count of triangles in slots seen
// again grows by two at the second sighting and by one at each after it.
void mark_sighting(std::vector<std::uint64_t>& seen, std::vector<std::uint64_t>& again,
                   std::size_t h, std::size_t& shared) {
    const std::uint64_t bit = std::uint64_t{1} << (h % 64);
    if (seen[h / 64] & bit) {
        shared += (again[h / 64] & bit) ? 1 : 2;
        again[h / 64] |= bit;
    }
    seen[h / 64] |= bit;
}

bool seen_again(const std::vector<std::uint64_t>& again, std::size_t h) {
    return (again[h / 64] >> (h % 64) & 1) != 0;
}

// Two bit tables over a hash of the corners (seen once, seen again) pass on only the triangles
// whose hash another triangle shares, a few of them: every triangle of a group over one set of
// corners is among those.
std::vector<std::uint32_t> triangles_sharing_a_hash(const CornerBits& tri, std::size_t nt) {
    std::uint64_t seed = kPairHashSeed;
    std::vector<std::uint32_t> maybe;
    {
        // About four bits per triangle in each table.
        const std::size_t slots = std::max<std::size_t>(64, 4 * std::bit_ceil(nt));
        const auto slot = [&](std::uint32_t t) {
            return static_cast<std::size_t>(detail::mix64(tri.corner_sum(t) ^ seed) & (slots - 1));
        };
        std::vector<std::uint64_t> seen(slots / 64, 0), again(slots / 64, 0);
        std::size_t shared = 0;
        for (std::uint32_t t = 0; t < nt; ++t) mark_sighting(seen, again, slot(t), shared);
        std::vector<std::uint64_t>().swap(seen);
        maybe.reserve(shared);
        for (std::uint32_t t = 0; t < nt; ++t) {
            if (seen_again(again, slot(t))) maybe.push_back(t);
        }
    }
    // Rounds over the triangles passed on, each with tables of its own and mixing of its own,
    // while they thin out: the groups stay, the triangles that only met by chance go.
    for (int round = 0; round < 8 && maybe.size() > 1; ++round) {
        seed = detail::mix64(seed);
        const std::size_t slots = std::max<std::size_t>(64, 8 * std::bit_ceil(maybe.size()));
        const auto slot = [&](std::uint32_t t) {
            return static_cast<std::size_t>(detail::mix64(tri.corner_sum(t) ^ seed) & (slots - 1));
        };
        std::vector<std::uint64_t> seen(slots / 64, 0), again(slots / 64, 0);
        std::size_t shared = 0;
        for (const std::uint32_t t : maybe) mark_sighting(seen, again, slot(t), shared);
        const bool thinned = 4 * shared < 3 * maybe.size();
        std::size_t kept = 0;
        for (const std::uint32_t t : maybe) {
            if (seen_again(again, slot(t))) maybe[kept++] = t;
        }
        maybe.resize(kept);
        if (!thinned) break;
    }
    return maybe;
}

struct FoldCandidate {
    std::array<PositionBits, 3> key;
    std::uint32_t first, second;
};

// Pairs of triangles of one face over the same corners facing apart, from the triangles passed
// on, sorted by their corners.
std::vector<FoldCandidate> fold_candidates(const CornerBits& tri,
                                           std::vector<std::uint32_t> maybe) {
    std::vector<FoldCandidate> candidates;
    std::sort(maybe.begin(), maybe.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto ka = tri.sorted_corners(a), kb = tri.sorted_corners(b);
        return ka != kb ? ka < kb : a < b;
    });
    for (std::size_t g = 0; g < maybe.size();) {
        const std::array<PositionBits, 3> key = tri.sorted_corners(maybe[g]);
        std::size_t end = g + 1;
        while (end < maybe.size() && tri.sorted_corners(maybe[end]) == key) ++end;
        const std::size_t size = end - g;
        const std::uint32_t first = maybe[g], second = size > 1 ? maybe[g + 1] : 0;
        g = end;
        if (size != 2 || key[0] == key[1] || key[1] == key[2]) continue;
        // A pair from two faces is two faces lying on each other (solids that touch, a fin),
        // not a fold at a pole: each face keeps its triangles.
        if (tri.face_of(first) != tri.face_of(second)) continue;
        const std::array<PositionBits, 3> a = tri.corners(first), b = tri.corners(second);
        int at = 0;
        while (b[at] != a[0]) ++at;
        if (b[(at + 1) % 3] != a[2]) continue;
        candidates.push_back({key, first, second});
    }
    return candidates;
}

using CornerEdge = std::pair<PositionBits, PositionBits>;

CornerEdge corner_edge(const PositionBits& a, const PositionBits& b) {
    return a < b ? CornerEdge{a, b} : CornerEdge{b, a};
}

// The parity of the uses of each edge the candidates ask about, counted in one walk over the
// triangles against the sorted list of those few edges. An edge is looked up only when both its
// ends pass a bit table of the edges' ends.
struct EdgeUseParity {
    std::vector<CornerEdge> asked;
    std::vector<std::uint8_t> odd;

    EdgeUseParity(const CornerBits& tri, std::size_t nt,
                  const std::vector<FoldCandidate>& candidates) {
        asked.reserve(3 * candidates.size());
        for (const FoldCandidate& c : candidates) {
            asked.push_back(corner_edge(c.key[0], c.key[1]));
            asked.push_back(corner_edge(c.key[1], c.key[2]));
            asked.push_back(corner_edge(c.key[0], c.key[2]));
        }
        std::sort(asked.begin(), asked.end());
        asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
        const std::size_t end_slots = std::max<std::size_t>(64, 16 * std::bit_ceil(asked.size()));
        std::vector<std::uint64_t> ends(end_slots / 64, 0);
        const auto end_slot = [&](const PositionBits& p) {
            return static_cast<std::size_t>(position_hash(p) & (end_slots - 1));
        };
        for (const CornerEdge& e : asked) {
            for (const PositionBits* p : {&e.first, &e.second}) {
                const std::size_t h = end_slot(*p);
                ends[h / 64] |= std::uint64_t{1} << (h % 64);
            }
        }
        odd.assign(asked.size(), 0);
        for (std::uint32_t t = 0; t < nt; ++t) {
            const std::array<PositionBits, 3> m = tri.corners(t);
            bool end[3];
            for (int k = 0; k < 3; ++k) {
                const std::size_t h = end_slot(m[k]);
                end[k] = (ends[h / 64] >> (h % 64) & 1) != 0;
            }
            for (int k = 0; k < 3; ++k) {
                if (!end[k] || !end[(k + 1) % 3]) continue;
                const CornerEdge e = corner_edge(m[k], m[(k + 1) % 3]);
                const auto it = std::lower_bound(asked.begin(), asked.end(), e);
                if (it != asked.end() && *it == e)
                    odd[static_cast<std::size_t>(it - asked.begin())] ^= 1;
            }
        }
    }

    bool even(const PositionBits& x, const PositionBits& y) const {
        const CornerEdge e = corner_edge(x, y);
        return odd[static_cast<std::size_t>(std::lower_bound(asked.begin(), asked.end(), e) -
                                            asked.begin())] == 0;
    }
};

// The triangles dropped, the others moved down in place, so that the pass takes no second list
// of the body's triangles; each face's count follows.
void drop_triangles(Mesh& mesh, std::vector<std::uint32_t>& face_triangles,
                    std::vector<std::uint32_t>& dropped, std::size_t nt) {
    std::sort(dropped.begin(), dropped.end());
    std::size_t t = 0, kept = 0, next = 0;
    for (std::uint32_t& count : face_triangles) {
        std::uint32_t copied = 0;
        for (std::uint32_t k = 0; k < count; ++k, ++t) {
            if (next < dropped.size() && dropped[next] == t) {
                ++next;
                continue;
            }
            if (kept != t)
                std::copy_n(mesh.indices.begin() + 3 * t, 3, mesh.indices.begin() + 3 * kept);
            ++kept;
            ++copied;
        }
        count = copied;
    }
    mesh.indices.resize(3 * kept);
    // Room for a few dropped pairs is left; a copy to size would hold both lists at once.
    if (4 * kept < 3 * nt) mesh.indices.shrink_to_fit();
}

}  // namespace
}  // namespace pole_repair_detail

void pole_mesh_pass(Mesh& mesh, std::vector<std::uint32_t>& face_triangles) {
    using namespace pole_repair_detail;
    const std::size_t n = mesh.positions.size();
    const std::size_t nt = mesh.indices.size() / 3;
    std::uint64_t counted = 0;
    for (const std::uint32_t c : face_triangles) counted += c;
    if (counted != nt)
        throw InternalFault(
            "pole_mesh_pass: the per-face triangle counts do not add up to the mesh");
    if (nt < 2) return;
    mesh_check_vertex_room(n, 0);
    for (std::size_t c = 0; c < 3 * nt; ++c) check_index(mesh.indices[c], n, "pole_mesh_pass");
    std::vector<std::uint32_t> dropped;
    {
        const CornerBits tri(mesh, face_triangles);
        const std::vector<FoldCandidate> candidates =
            fold_candidates(tri, triangles_sharing_a_hash(tri, nt));
        if (candidates.empty()) return;
        // A pair whose three edges each have an even count of uses is a fold: it goes.
        const EdgeUseParity parity(tri, nt, candidates);
        for (const FoldCandidate& c : candidates) {
            const auto& key = c.key;
            if (!parity.even(key[0], key[1]) || !parity.even(key[1], key[2]) ||
                !parity.even(key[0], key[2]))
                continue;
            dropped.push_back(c.first);
            dropped.push_back(c.second);
        }
    }
    if (dropped.empty()) return;
    drop_triangles(mesh, face_triangles, dropped, nt);
}

}  // namespace quillmont

#include "quillmont-brep/fill/pole_repair.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont/fault.hpp"

namespace quillmont {

namespace pole_repair_detail {

constexpr double kCos20 = 0.9396926207859084;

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

void pole_mesh_pass(Mesh& mesh, std::vector<std::uint32_t>& face_triangles) {
    using namespace pole_repair_detail;
    const std::size_t n = mesh.positions.size();
    const std::size_t nt = mesh.indices.size() / 3;
    std::uint64_t counted = 0;
    for (const std::uint32_t c : face_triangles) counted += c;
    if (counted != nt)
        throw InternalFault("pole_mesh_pass: the per-face triangle counts do not add up to the mesh");
    if (nt < 2) return;
    // Canonical vertex: the first index at the same bit pattern. The working sets below are
    // sorted lists rather than hash tables, a fraction of their memory.
    const std::vector<std::uint32_t> canon = mesh_first_same_position(mesh.positions);
    for (std::size_t c = 0; c < 3 * nt; ++c) check_index(mesh.indices[c], n, "pole_mesh_pass");
    // The canonical corners of triangle t.
    const auto corners = [&](std::size_t t) {
        const std::uint32_t* ix = &mesh.indices[3 * t];
        return std::array<std::uint32_t, 3>{canon[ix[0]], canon[ix[1]], canon[ix[2]]};
    };
    const auto edge = [](std::uint32_t a, std::uint32_t b) {
        return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
    };
    // The triangles by their sorted corners; pairs over the same corners facing apart are the
    // candidates. The triangles are bucketed by their lowest corner (a counting sort) and each
    // bucket's few sorted by the other two, so that only triangle numbers are held.
    const auto sorted_corners = [&](std::uint32_t t) {
        std::array<std::uint32_t, 3> key = corners(t);
        if (key[0] > key[1]) std::swap(key[0], key[1]);
        if (key[1] > key[2]) std::swap(key[1], key[2]);
        if (key[0] > key[1]) std::swap(key[0], key[1]);
        return key;
    };
    struct Candidate {
        std::array<std::uint32_t, 3> key;
        std::uint32_t first, second;
    };
    std::vector<Candidate> candidates;
    {
        std::vector<std::uint32_t> first_of(n + 1, 0);
        const auto lowest = [&](std::uint32_t t) {
            const std::array<std::uint32_t, 3> c = corners(t);
            return std::min({c[0], c[1], c[2]});
        };
        for (std::uint32_t t = 0; t < nt; ++t) ++first_of[lowest(t) + 1];
        for (std::size_t v = 0; v < n; ++v) first_of[v + 1] += first_of[v];
        // Placing a triangle moves its bucket's start on by one: each start ends as the next
        // bucket's, so bucket v then runs from first_of[v - 1] (0 for the first) to first_of[v].
        std::vector<std::uint32_t> groups(nt);
        for (std::uint32_t t = 0; t < nt; ++t) groups[first_of[lowest(t)]++] = t;
        for (std::size_t v = 0; v < n; ++v) {
            const auto lo = groups.begin() + (v == 0 ? 0 : first_of[v - 1]);
            const auto hi = groups.begin() + first_of[v];
            std::sort(lo, hi, [&](std::uint32_t a, std::uint32_t b) {
                const auto ka = sorted_corners(a), kb = sorted_corners(b);
                return ka != kb ? ka < kb : a < b;
            });
        }
        for (std::size_t g = 0; g < groups.size();) {
            const std::array<std::uint32_t, 3> key = sorted_corners(groups[g]);
            std::size_t end = g + 1;
            while (end < groups.size() && sorted_corners(groups[end]) == key) ++end;
            const std::size_t size = end - g;
            const std::uint32_t first = groups[g], second = size > 1 ? groups[g + 1] : 0;
            g = end;
            if (size != 2 || key[0] == key[1] || key[1] == key[2]) continue;
            const std::array<std::uint32_t, 3> a = corners(first), b = corners(second);
            int at = 0;
            while (b[at] != a[0]) ++at;
            if (b[(at + 1) % 3] != a[2]) continue;
            candidates.push_back({key, first, second});
        }
    }
    if (candidates.empty()) return;
    // The parity of the uses of each edge the candidates ask about, counted in one walk over
    // the triangles against the sorted list of those few edges.
    std::vector<std::uint64_t> asked;
    asked.reserve(3 * candidates.size());
    for (const Candidate& c : candidates) {
        asked.push_back(edge(c.key[0], c.key[1]));
        asked.push_back(edge(c.key[1], c.key[2]));
        asked.push_back(edge(c.key[0], c.key[2]));
    }
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    std::vector<std::uint8_t> odd(asked.size(), 0);
    for (std::uint32_t t = 0; t < nt; ++t) {
        const std::array<std::uint32_t, 3> m = corners(t);
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t e = edge(m[k], m[(k + 1) % 3]);
            const auto it = std::lower_bound(asked.begin(), asked.end(), e);
            if (it != asked.end() && *it == e) odd[static_cast<std::size_t>(it - asked.begin())] ^= 1;
        }
    }
    const auto even = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint64_t e = edge(x, y);
        return odd[static_cast<std::size_t>(std::lower_bound(asked.begin(), asked.end(), e) -
                                            asked.begin())] == 0;
    };
    std::vector<std::uint8_t> marked(nt, 0);
    bool any = false;
    for (const Candidate& c : candidates) {
        const auto& key = c.key;
        if (!even(key[0], key[1]) || !even(key[1], key[2]) || !even(key[0], key[2])) continue;
        marked[c.first] = marked[c.second] = 1;
        any = true;
    }
    if (!any) return;
    std::vector<std::uint32_t> kept;
    kept.reserve(3 * nt);
    std::size_t t = 0;
    for (std::uint32_t& count : face_triangles) {
        std::uint32_t copied = 0;
        for (std::uint32_t k = 0; k < count; ++k, ++t) {
            if (marked[t]) continue;
            kept.insert(kept.end(), mesh.indices.begin() + 3 * t, mesh.indices.begin() + 3 * t + 3);
            ++copied;
        }
        count = copied;
    }
    mesh.indices = std::move(kept);
}

}  // namespace quillmont

#include "quillmont-brep/brep_orientation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_map>
#include <unordered_set>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace orientation_detail {

using EdgeBits = std::array<std::uint64_t, 6>;
struct BitsHash {
    std::uint64_t seed = detail::hash_seed();
    std::size_t operator()(const EdgeBits& e) const {
        std::uint64_t h = seed;
        for (const std::uint64_t b : e) h = detail::mix64(h ^ b);
        return h;
    }
    std::size_t operator()(std::uint64_t k) const { return detail::mix64(seed ^ k); }
};

EdgeBits edge_bits(const Vec3& a, const Vec3& b) {
    return {std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y),
            std::bit_cast<std::uint64_t>(a.z), std::bit_cast<std::uint64_t>(b.x),
            std::bit_cast<std::uint64_t>(b.y), std::bit_cast<std::uint64_t>(b.z)};
}

EdgeBits reversed(const EdgeBits& e) { return {e[3], e[4], e[5], e[0], e[1], e[2]}; }

using EdgeTable = std::unordered_map<EdgeBits, std::vector<std::uint64_t>, BitsHash>;
using KeySet = std::unordered_set<std::uint64_t, BitsHash>;

bool is_face_boundary_edge(const EdgeTable& table, std::uint64_t face, const EdgeBits& e) {
    if (table.empty()) return true;
    const auto it = table.find(reversed(e));
    if (it == table.end()) return true;
    return std::find(it->second.begin(), it->second.end(), face) == it->second.end();
}

bool faces_share_edge_key(const std::vector<KeySet>& sets, std::uint64_t a, std::uint64_t b) {
    const KeySet& x = sets[a].size() <= sets[b].size() ? sets[a] : sets[b];
    const KeySet& y = sets[a].size() <= sets[b].size() ? sets[b] : sets[a];
    for (const std::uint64_t k : x) {
        if (y.contains(k)) return true;
    }
    return false;
}

std::pair<std::uint64_t, std::uint8_t> root_with_parity(std::vector<std::uint64_t>& parent,
                                                        std::vector<std::uint8_t>& parity,
                                                        std::uint64_t f) {
    if (parent[f] == f) return {f, 0};
    const auto [root, p] = root_with_parity(parent, parity, parent[f]);
    parity[f] = static_cast<std::uint8_t>((p ^ parity[f]) & 1);
    parent[f] = root;
    return {root, parity[f]};
}

}  // namespace orientation_detail

void orient_closed_brep_faces(const TrimmedBrep& body, Mesh& mesh,
                              std::span<const std::uint32_t> counts,
                              std::span<const std::uint64_t> faces) {
    using namespace orientation_detail;
    const std::size_t nf = counts.size();
    if (nf < 2 || !brep_is_closed_body(body)) return;
    std::vector<std::uint64_t> start(nf + 1, 0);
    for (std::size_t k = 0; k < nf; ++k) start[k + 1] = start[k] + counts[k];
    if (start[nf] * 3 != mesh.indices.size()) return;
    const auto& pos = mesh.positions;
    EdgeTable table;
    for (std::size_t k = 0; k < nf; ++k) {
        for (std::uint64_t t = start[k]; t < start[k + 1]; ++t) {
            for (int e = 0; e < 3; ++e) {
                const Vec3& a = pos.at(mesh.indices[3 * t + e]);
                const Vec3& b = pos.at(mesh.indices[3 * t + (e + 1) % 3]);
                const EdgeBits bits = edge_bits(a, b);
                if (edge_bits(a, a) == bits) continue;
                table[bits].push_back(k);
            }
        }
    }
    std::vector<KeySet> keys(nf);
    for (std::size_t k = 0; k < std::min(nf, faces.size()); ++k) {
        const BrepFace* face = brep_face(body, faces[k]);
        if (!face) continue;
        for (const std::uint64_t li : face->loops) {
            const BrepLoop* loop = brep_loop(body, li);
            if (!loop) continue;
            for (const std::uint64_t ti : loop->trims) {
                const BrepTrim* trim = brep_trim(body, ti);
                if (trim && trim->edge) keys[k].insert(*trim->edge);
            }
        }
    }
    struct Counter {
        std::uint64_t opposite = 0, same = 0;
    };
    std::unordered_map<std::uint64_t, Counter, BitsHash> pairs;  // r * nf + s
    for (const auto& [e, list] : table) {
        const auto rev = table.find(reversed(e));
        for (const std::uint64_t r : list) {
            if (!is_face_boundary_edge(table, r, e)) continue;
            if (rev != table.end()) {
                for (const std::uint64_t s : rev->second) {
                    if (s <= r || !faces_share_edge_key(keys, r, s)) continue;
                    if (std::find(list.begin(), list.end(), s) != list.end()) continue;
                    ++pairs[r * nf + s].opposite;
                }
            }
            for (const std::uint64_t s : list) {
                if (s > r && faces_share_edge_key(keys, r, s)) ++pairs[r * nf + s].same;
            }
        }
    }
    struct Constraint {
        std::int64_t weight;
        std::uint64_t r, s;
        std::uint8_t parity;
    };
    std::vector<Constraint> constraints;
    for (const auto& [rs, c] : pairs) {
        const std::uint64_t hi = std::max(c.opposite, c.same), lo = std::min(c.opposite, c.same);
        if (hi < 3 || 10 * lo > hi) continue;
        constraints.push_back({static_cast<std::int64_t>(hi - lo), rs / nf, rs % nf,
                               static_cast<std::uint8_t>(c.same > c.opposite ? 1 : 0)});
    }
    std::sort(constraints.begin(), constraints.end(), [](const Constraint& a, const Constraint& b) {
        if (a.weight != b.weight) return a.weight > b.weight;
        if (a.r != b.r) return a.r < b.r;
        return a.s < b.s;
    });
    std::vector<std::uint64_t> parent(nf), size(nf, 1);
    std::vector<std::uint8_t> parity(nf, 0);
    for (std::size_t k = 0; k < nf; ++k) parent[k] = k;
    for (const Constraint& c : constraints) {
        const auto [ra, pa] = root_with_parity(parent, parity, c.r);
        const auto [rb, pb] = root_with_parity(parent, parity, c.s);
        if (ra == rb) continue;
        const bool b_root = size[rb] > size[ra];
        const std::uint64_t keep = b_root ? rb : ra, attach = b_root ? ra : rb;
        parent[attach] = keep;
        parity[attach] = static_cast<std::uint8_t>(pa ^ pb ^ c.parity);
        size[keep] += size[attach];
    }
    std::vector<std::array<std::uint64_t, 2>> votes(nf, {0, 0});
    std::vector<std::pair<std::uint64_t, std::uint8_t>> rp(nf);
    for (std::size_t k = 0; k < nf; ++k) {
        rp[k] = root_with_parity(parent, parity, k);
        votes[rp[k].first][rp[k].second] += counts[k];
    }
    std::vector<std::uint8_t> flip(nf);
    for (std::size_t k = 0; k < nf; ++k) {
        const auto& v = votes[rp[k].first];
        flip[k] = static_cast<std::uint8_t>(rp[k].second ^ (v[1] > v[0] ? 1 : 0));
    }
    struct Adjacent {
        std::uint64_t face, opposite, same;
    };
    std::vector<std::vector<Adjacent>> adjacency(nf);
    for (const auto& [rs, c] : pairs) {
        adjacency[rs / nf].push_back({rs % nf, c.opposite, c.same});
        adjacency[rs % nf].push_back({rs / nf, c.opposite, c.same});
    }
    for (std::size_t pass = 0; pass < nf; ++pass) {
        bool changed = false;
        for (std::size_t x = 0; x < nf; ++x) {
            if (!flip[x]) continue;
            std::uint64_t good = 0, bad = 0;
            for (const Adjacent& a : adjacency[x]) {
                good += flip[a.face] ? a.opposite : a.same;
                bad += flip[a.face] ? a.same : a.opposite;
            }
            if (adjacency[x].empty() || good < 3 || good < 3 * bad) {
                flip[x] = 0;
                changed = true;
            }
        }
        if (!changed) break;
    }
    const bool normals = mesh.normals.size() == mesh.positions.size();
    for (std::size_t x = 0; x < nf; ++x) {
        if (!flip[x]) continue;
        std::unordered_set<std::uint32_t> used;
        for (std::uint64_t t = start[x]; t < start[x + 1]; ++t) {
            std::swap(mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]);
            for (int e = 0; e < 3; ++e) used.insert(mesh.indices[3 * t + e]);
        }
        if (normals) {
            for (const std::uint32_t v : used) mesh.normals[v] = -mesh.normals[v];
        }
    }
}

}  // namespace quillmont

#include "quillmont-brep/brep_orientation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "quillmont-brep/body_queries.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace orientation_detail {

struct BitsHash {
    std::uint64_t seed = detail::hash_seed();
    std::size_t operator()(std::uint64_t k) const { return detail::mix64(seed ^ k); }
};

// Calls f with the edge key of every trim of the body's face that has one.
template <class F>
void for_each_edge_key(const TrimmedBrep& body, std::uint64_t face_index, F&& f) {
    const BrepFace* face = brep_face(body, face_index);
    if (!face) return;
    for (const std::uint64_t li : face->loops) {
        const BrepLoop* loop = brep_loop(body, li);
        if (!loop) continue;
        for (const std::uint64_t ti : loop->trims) {
            const BrepTrim* trim = brep_trim(body, ti);
            if (trim && trim->edge) f(*trim->edge);
        }
    }
}

// A directed mesh edge between vertices numbered by their position's bits. The edges that a
// face also runs back along lie inside it and meet no other face, so that only the others, a
// face's rim, are kept for the whole body: the inner edges outnumber them by far.
struct RimEdge {
    std::uint32_t from = 0, to = 0, face = 0;
    bool operator<(const RimEdge& o) const {
        if (from != o.from) return from < o.from;
        if (to != o.to) return to < o.to;
        return face < o.face;
    }
};

// The body's rim edges, sorted, with their from << 32 | to keys alongside for the searches.
struct Rim {
    std::vector<RimEdge> edges;
    std::vector<std::uint64_t> keys;

    void sort() {
        std::sort(edges.begin(), edges.end());
        keys.resize(edges.size());
        for (std::size_t k = 0; k < edges.size(); ++k)
            keys[k] = std::uint64_t{edges[k].from} << 32 | edges[k].to;
    }

    // The edges from `from` to `to` (empty when none).
    std::span<const RimEdge> run(std::uint32_t from, std::uint32_t to) const {
        const auto [lo, hi] =
            std::equal_range(keys.begin(), keys.end(), std::uint64_t{from} << 32 | to);
        return {edges.data() + (lo - keys.begin()), static_cast<std::size_t>(hi - lo)};
    }
};

// Every face's edge keys, sorted and each once, one face after another.
struct FaceKeys {
    std::vector<std::uint64_t> keys;
    std::vector<std::size_t> start{0};

    std::span<const std::uint64_t> of(std::uint64_t f) const {
        return {keys.data() + start[f], start[f + 1] - start[f]};
    }
};

bool faces_share_edge_key(const FaceKeys& sets, std::uint64_t a, std::uint64_t b) {
    std::span<const std::uint64_t> x = sets.of(a), y = sets.of(b);
    if (x.size() > y.size()) std::swap(x, y);
    for (const std::uint64_t k : x) {
        if (std::binary_search(y.begin(), y.end(), k)) return true;
    }
    return false;
}

// Sorts keys of the form a << 32 | b with a and b below 2^bits (bits <= 16) by three counting
// passes of 11 bits over a << bits | b; scratch is the passes' other buffer. The keys are whole
// values, so the order is std::sort's.
void sort_packed_pairs(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& scratch,
                       unsigned bits) {
    constexpr unsigned kDigit = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigit;
    const std::uint64_t low = (std::uint64_t{1} << bits) - 1;
    for (std::uint64_t& k : keys) k = (k >> 32) << bits | (k & low);
    scratch.resize(keys.size());
    std::array<std::size_t, kBuckets> count;
    for (unsigned shift = 0; shift < 2 * bits; shift += kDigit) {
        count.fill(0);
        for (const std::uint64_t k : keys) ++count[(k >> shift) & (kBuckets - 1)];
        std::size_t at = 0;
        for (std::size_t& c : count) {
            const std::size_t n = c;
            c = at;
            at += n;
        }
        for (const std::uint64_t k : keys) scratch[count[(k >> shift) & (kBuckets - 1)]++] = k;
        keys.swap(scratch);
    }
    for (std::uint64_t& k : keys) k = (k >> bits) << 32 | (k & low);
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

namespace {

// Each face's directed edges as from << 32 | to over the vertices numbered by their positions'
// bits, sorted on demand, so that whether the face runs back along one is a search.
struct FaceEdgeSorter {
    const Mesh& mesh;
    const std::vector<std::uint32_t>& id;
    const std::vector<std::uint64_t>& start;
    unsigned id_bits = 1;
    std::vector<std::uint64_t> face_edges{};
    std::vector<std::uint64_t> scratch{};

    // Vertex ids below 2^16 let the large faces' edges sort by counting passes.
    void sort_edges(std::vector<std::uint64_t>& edges) {
        if (id_bits <= 16 && edges.size() >= 1024) {
            sort_packed_pairs(edges, scratch, id_bits);
        } else {
            std::sort(edges.begin(), edges.end());
        }
    }
    void sort_face_edges(std::size_t k) {
        face_edges.clear();
        for (std::uint64_t t = start[k]; t < start[k + 1]; ++t) {
            for (int e = 0; e < 3; ++e) {
                const std::uint64_t a = id[mesh.indices[3 * t + e]];
                const std::uint64_t b = id[mesh.indices[3 * t + (e + 1) % 3]];
                if (a != b) face_edges.push_back(a << 32 | b);
            }
        }
        sort_edges(face_edges);
    }
    bool runs_back(std::uint64_t edge) const {
        return std::binary_search(face_edges.begin(), face_edges.end(), edge << 32 | edge >> 32);
    }
};

// Every face's rim: its edges that it does not also run back along.
Rim collect_rim(FaceEdgeSorter& sorter, std::size_t nf) {
    // Room for every directed edge: only the pages the rim fills are touched, where growing
    // would hold the old and the new lists at once and leave up to half the last one spare.
    Rim rim;
    rim.edges.reserve(sorter.mesh.indices.size());
    // A face runs back along e when e is among its edges reversed: both lists sorted, one walk
    // answers for every edge.
    std::vector<std::uint64_t> reversed;
    for (std::size_t k = 0; k < nf; ++k) {
        sorter.sort_face_edges(k);
        reversed.clear();
        for (const std::uint64_t e : sorter.face_edges) reversed.push_back(e << 32 | e >> 32);
        sorter.sort_edges(reversed);
        std::size_t j = 0;
        for (const std::uint64_t e : sorter.face_edges) {
            while (j < reversed.size() && reversed[j] < e) ++j;
            if (j == reversed.size() || reversed[j] != e)
                rim.edges.push_back({static_cast<std::uint32_t>(e >> 32),
                                     static_cast<std::uint32_t>(e), static_cast<std::uint32_t>(k)});
        }
    }
    std::vector<std::uint64_t>().swap(reversed);
    rim.sort();
    return rim;
}

FaceKeys face_edge_keys(const TrimmedBrep& body, std::span<const std::uint64_t> faces,
                        std::size_t nf) {
    FaceKeys keys;
    keys.start.reserve(nf + 1);
    for (std::size_t k = 0; k < nf; ++k) {
        const std::size_t from = keys.keys.size();
        if (k < faces.size())
            for_each_edge_key(body, faces[k], [&](std::uint64_t key) { keys.keys.push_back(key); });
        const auto first = keys.keys.begin() + static_cast<std::ptrdiff_t>(from);
        std::sort(first, keys.keys.end());
        keys.keys.erase(std::unique(first, keys.keys.end()), keys.keys.end());
        keys.start.push_back(keys.keys.size());
    }
    return keys;
}

// Whether two faces share an edge key; runs of rim edges along one boundary ask about the same
// two faces in turn.
struct SharedKeyQuery {
    const FaceKeys& keys;
    std::uint64_t asked_r;
    std::uint64_t asked_s;
    bool answer = false;

    bool operator()(std::uint64_t r, std::uint64_t s) {
        if (r != asked_r || s != asked_s) {
            asked_r = r;
            asked_s = s;
            answer = faces_share_edge_key(keys, r, s);
        }
        return answer;
    }
};

struct MeetCounter {
    std::uint64_t opposite = 0, same = 0;
};

// Counts of edges where the rim of face r meets face s (r < s) running against it or along.
using FacePairs = std::unordered_map<std::uint64_t, MeetCounter, BitsHash>;  // r * nf + s

void count_rim_meetings(const Rim& rim, SharedKeyQuery& share, std::size_t nf, FacePairs& pairs) {
    for (std::size_t g = 0; g < rim.edges.size();) {
        const std::span<const RimEdge> list = rim.run(rim.edges[g].from, rim.edges[g].to);
        const std::span<const RimEdge> rev = rim.run(rim.edges[g].to, rim.edges[g].from);
        for (const RimEdge& er : list) {
            const std::uint64_t r = er.face;
            for (const RimEdge& es : rev) {
                const std::uint64_t s = es.face;
                if (s > r && share(r, s)) ++pairs[r * nf + s].opposite;
            }
            for (const RimEdge& es : list) {
                const std::uint64_t s = es.face;
                if (s > r && share(r, s)) ++pairs[r * nf + s].same;
            }
        }
        g += list.size();
    }
}

// A rim also runs along a later face's inner edges. Only an edge between two rim vertices can,
// and only one that some earlier face's rim runs along needs its face's edges sorted.
void count_inner_meetings(const Rim& rim, FaceEdgeSorter& sorter, SharedKeyQuery& share,
                          std::size_t nf, FacePairs& pairs) {
    const Mesh& mesh = sorter.mesh;
    std::vector<bool> on_rim(mesh.positions.size(), false);
    for (const RimEdge& e : rim.edges) on_rim[e.from] = on_rim[e.to] = true;
    for (std::size_t s = 0; s < nf; ++s) {
        bool sorted = false;
        for (std::uint64_t t = sorter.start[s]; t < sorter.start[s + 1]; ++t) {
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t a = sorter.id[mesh.indices[3 * t + e]];
                const std::uint32_t b = sorter.id[mesh.indices[3 * t + (e + 1) % 3]];
                if (a == b || !on_rim[a] || !on_rim[b]) continue;
                const std::span<const RimEdge> run = rim.run(a, b);
                if (std::none_of(run.begin(), run.end(),
                                 [&](const RimEdge& er) { return er.face < s; }))
                    continue;
                if (!sorted) sorter.sort_face_edges(s);
                sorted = true;
                if (!sorter.runs_back(std::uint64_t{a} << 32 | b)) continue;
                for (const RimEdge& er : run) {
                    const std::uint64_t r = er.face;
                    if (r < s && share(r, s)) ++pairs[r * nf + s].same;
                }
            }
        }
    }
}

// Which faces turn: the face pairs that agree clearly on their meeting, heaviest first, join
// the faces into sets of known relative turn; each set takes the turn its triangles vote for.
std::vector<std::uint8_t> voted_flips(const FacePairs& pairs, std::span<const std::uint32_t> counts,
                                      std::size_t nf) {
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
    return flip;
}

// A face keeps its turn only while its neighbours, as they end up, clearly back it.
void keep_backed_flips(const FacePairs& pairs, std::size_t nf, std::vector<std::uint8_t>& flip) {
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
}

void flip_faces(Mesh& mesh, const std::vector<std::uint64_t>& start,
                const std::vector<std::uint8_t>& flip) {
    const bool normals = mesh.normals.size() == mesh.positions.size();
    for (std::size_t x = 0; x < flip.size(); ++x) {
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

}  // namespace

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
    for (const std::uint32_t i : mesh.indices) (void)pos.at(i);
    if (nf > std::numeric_limits<std::uint32_t>::max() ||
        pos.size() > std::numeric_limits<std::uint32_t>::max())
        return;
    // Vertices numbered by the bits of their positions, so that copies of one point meet.
    const std::vector<std::uint32_t> id = mesh_first_same_position(pos);
    FaceEdgeSorter sorter{mesh, id, start};
    sorter.id_bits =
        std::max(1u, static_cast<unsigned>(std::bit_width(pos.empty() ? 0 : pos.size() - 1)));
    Rim rim = collect_rim(sorter, nf);
    const FaceKeys keys = face_edge_keys(body, faces, nf);
    SharedKeyQuery share{keys, nf, nf};
    FacePairs pairs;
    count_rim_meetings(rim, share, nf, pairs);
    count_inner_meetings(rim, sorter, share, nf, pairs);
    std::vector<std::uint64_t>().swap(sorter.face_edges);
    std::vector<std::uint64_t>().swap(sorter.scratch);
    rim = Rim{};
    std::vector<std::uint8_t> flip = voted_flips(pairs, counts, nf);
    keep_backed_flips(pairs, nf, flip);
    flip_faces(mesh, start, flip);
}

double mesh_winding_number(const Mesh& mesh,
                           std::span<const std::pair<std::uint64_t, std::uint64_t>> runs,
                           const Vec3& p) {
    double sum = 0.0;
    for (const auto& [first, end] : runs) {
        for (std::uint64_t t = first; t < end; ++t) {
            const Vec3 a = mesh.positions[mesh.indices[3 * t]] - p;
            const Vec3 b = mesh.positions[mesh.indices[3 * t + 1]] - p;
            const Vec3 c = mesh.positions[mesh.indices[3 * t + 2]] - p;
            const double la = length(a), lb = length(b), lc = length(c);
            const double den = la * lb * lc + dot(a, b) * lc + dot(b, c) * la + dot(c, a) * lb;
            sum += 2.0 * std::atan2(dot(a, cross(b, c)), den);
        }
    }
    return sum / (4.0 * kPi);
}

namespace orientation_detail {

std::uint64_t shell_root(std::vector<std::uint64_t>& parent, std::uint64_t f) {
    while (parent[f] != f) {
        parent[f] = parent[parent[f]];
        f = parent[f];
    }
    return f;
}

constexpr double kShellInf = std::numeric_limits<double>::infinity();

struct Shell {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // triangle ranges
    Vec3 lo{kShellInf, kShellInf, kShellInf}, hi{-kShellInf, -kShellInf, -kShellInf};
    double volume = 0.0;
    Vec3 probe{0.0, 0.0, 0.0};  // centre of the shell's largest triangle
    std::uint64_t triangles = 0;
};

bool box_inside(const Shell& inner, const Shell& outer) {
    return outer.lo.x <= inner.lo.x && outer.lo.y <= inner.lo.y && outer.lo.z <= inner.lo.z &&
           inner.hi.x <= outer.hi.x && inner.hi.y <= outer.hi.y && inner.hi.z <= outer.hi.z;
}

double winding_around(const Mesh& mesh, const Shell& shell, const Vec3& p) {
    return mesh_winding_number(mesh, shell.runs, p);
}

}  // namespace orientation_detail

void orient_closed_brep_shells(const TrimmedBrep& body, Mesh& mesh,
                               std::span<const std::uint32_t> counts,
                               std::span<const std::uint64_t> faces) {
    using namespace orientation_detail;
    if (mesh.indices.size() < 3 || !brep_is_closed_body(body)) return;
    const auto whole_body = [&mesh] {
        if (!(mesh_volume(mesh) < 0.0)) return;
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
            std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
        for (Vec3& n : mesh.normals) n = -n;
    };
    const std::size_t nf = counts.size();
    std::uint64_t total = 0;
    for (const std::uint32_t c : counts) total += c;
    bool indexed = total * 3 == mesh.indices.size() && faces.size() >= nf;
    for (const std::uint32_t i : mesh.indices) indexed = indexed && i < mesh.positions.size();
    if (!indexed) return whole_body();
    // Meshed faces tied by an edge key belong to one shell.
    std::vector<std::uint64_t> parent(nf);
    for (std::size_t k = 0; k < nf; ++k) parent[k] = k;
    std::unordered_map<std::uint64_t, std::uint64_t, BitsHash> first_face;
    for (std::size_t k = 0; k < nf; ++k) {
        for_each_edge_key(body, faces[k], [&](std::uint64_t key) {
            const auto [it, fresh] = first_face.try_emplace(key, k);
            if (!fresh) parent[shell_root(parent, k)] = shell_root(parent, it->second);
        });
    }
    std::vector<Shell> shells;
    std::unordered_map<std::uint64_t, std::size_t, BitsHash> shell_of_root;
    std::uint64_t start = 0;
    for (std::size_t k = 0; k < nf; ++k) {
        const std::uint64_t end = start + counts[k];
        if (end > start) {
            const auto [it, fresh] =
                shell_of_root.try_emplace(shell_root(parent, k), shells.size());
            if (fresh) shells.emplace_back();
            shells[it->second].runs.push_back({start, end});
            shells[it->second].triangles += counts[k];
        }
        start = end;
    }
    std::vector<std::uint8_t> turned(
        mesh.normals.size() == mesh.positions.size() ? mesh.positions.size() : 0, 0);
    const auto flip = [&mesh, &turned](const Shell& shell) {
        for (const auto& [first, end] : shell.runs) {
            for (std::uint64_t t = first; t < end; ++t) {
                std::swap(mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]);
                for (int e = 0; e < 3 && !turned.empty(); ++e) {
                    const std::uint32_t v = mesh.indices[3 * t + e];
                    if (!turned[v]) mesh.normals[v] = -mesh.normals[v];
                    turned[v] = 1;
                }
            }
        }
    };
    if (shells.size() < 2) return whole_body();
    for (Shell& shell : shells) {
        for (const auto& [first, end] : shell.runs) {
            for (std::uint64_t k = 3 * first; k < 3 * end; ++k) {
                const Vec3& p = mesh.positions[mesh.indices[k]];
                shell.lo = {min_num(shell.lo.x, p.x), min_num(shell.lo.y, p.y),
                            min_num(shell.lo.z, p.z)};
                shell.hi = {max_num(shell.hi.x, p.x), max_num(shell.hi.y, p.y),
                            max_num(shell.hi.z, p.z)};
            }
        }
        const Vec3 c = (shell.lo + shell.hi) * 0.5;
        double largest = -1.0;
        for (const auto& [first, end] : shell.runs) {
            for (std::uint64_t t = first; t < end; ++t) {
                const Vec3 a = mesh.positions[mesh.indices[3 * t]] - c;
                const Vec3 b = mesh.positions[mesh.indices[3 * t + 1]] - c;
                const Vec3 d = mesh.positions[mesh.indices[3 * t + 2]] - c;
                shell.volume += dot(a, cross(b, d)) / 6.0;
                const double area = length(cross(b - a, d - a));
                if (area > largest) {
                    largest = area;
                    shell.probe = c + (a + b + d) / 3.0;
                }
            }
        }
    }
    // The nesting tests cost a pass over the enclosing shell each; past this budget, or among
    // very many shells, a shell counts as standing alone.
    std::uint64_t budget = shells.size() <= 4096 ? 50'000'000 : 0;
    for (std::size_t s = 0; s < shells.size(); ++s) {
        if (std::isnan(shells[s].volume)) continue;
        std::size_t depth = 0;
        for (std::size_t o = 0; o < shells.size() && budget > 0; ++o) {
            if (o == s || !box_inside(shells[s], shells[o])) continue;
            if (shells[o].triangles > budget) continue;
            budget -= shells[o].triangles;
            if (std::fabs(winding_around(mesh, shells[o], shells[s].probe)) > 0.5) ++depth;
        }
        const bool want_positive = depth % 2 == 0;
        if ((shells[s].volume < 0.0 && want_positive) || (shells[s].volume > 0.0 && !want_positive))
            flip(shells[s]);
    }
}

}  // namespace quillmont

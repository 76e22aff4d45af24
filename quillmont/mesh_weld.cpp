#include "quillmont/mesh_weld.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "quillmont/fault.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace {

using Cell = std::array<std::int64_t, 3>;
using AttributeKey = std::array<std::int64_t, 9>;

std::int64_t round_to_i64(double x) {
    return saturate_cast<std::int64_t>(std::round(x));
}

// Neighbouring cells of a saturated cell saturate too (the cell then repeats, harmlessly).
std::int64_t add_saturating(std::int64_t a, int d) {
    if (d > 0 && a == std::numeric_limits<std::int64_t>::max()) return a;
    if (d < 0 && a == std::numeric_limits<std::int64_t>::min()) return a;
    return a + d;
}

AttributeKey attribute_key(const Mesh& mesh, std::size_t v, bool normals_ok, bool uvs_ok,
                           bool colors_ok) {
    const Vec3 n = normals_ok ? mesh.normals[v] : Vec3{0.0, 0.0, 0.0};
    const Point2 uv = uvs_ok ? mesh.uvs[v] : Point2{0.0, 0.0};
    const Rgba c = colors_ok ? mesh.colors[v] : kWhite;
    // Colours are scaled and rounded in f32, as they are stored.
    auto rc = [](float x) { return saturate_cast<std::int64_t>(std::round(x * 1000.0f)); };
    return {round_to_i64(n.x * 1000.0),
            round_to_i64(n.y * 1000.0),
            round_to_i64(n.z * 1000.0),
            round_to_i64(uv.x * 1000.0),
            round_to_i64(uv.y * 1000.0),
            rc(c.r),
            rc(c.g),
            rc(c.b),
            rc(c.a)};
}

std::uint64_t key_hash(const std::array<std::int64_t, 3>& cell, std::uint64_t attribute_hash) {
    return detail::mix64(detail::hash_words(cell) ^ attribute_hash);
}

// Survivors are found through blocks of 4 × 4 × 4 cells with one attribute key, each a list
// of its survivors: the exact key is one block lookup, and the 26 cells around a vertex lie
// in one to eight blocks (neighbouring vertices mostly in the same), instead of 27 lookups
// scattered over a table.
// A block keeps the vertex that created it rather than its attribute key, which is read
// back from that vertex when two keys' hashes agree.
struct WeldBlock {
    std::array<std::int64_t, 3> at;
    std::uint64_t attribute_hash;
    std::uint32_t creator;  // vertex index
    std::uint32_t head;     // most recent survivor of the block
};

using BlockKey = std::array<std::int64_t, 3>;

BlockKey block_of(const Cell& c) {
    // An arithmetic shift rounds towards minus infinity: floor division by 4.
    return {c[0] >> 2, c[1] >> 2, c[2] >> 2};
}

std::uint64_t block_hash(const BlockKey& b, std::uint64_t wh) {
    return key_hash(b, wh ^ 0x5bd1e9955bd1e995ull);
}

// Survivors, numbered in order of creation; the key of a survivor is the cell it was
// created in with the attribute key of the vertex that created it. Within one cell at most
// one survivor has a given attribute key (a second vertex would have found it by key), so
// a block holds at most 64 survivors and the work per vertex does not grow with the number
// of vertices that coincide.
class Welder {
public:
    Welder(const Mesh& mesh, double t, bool compare_attributes)
        : mesh_(mesh),
          k_(mesh.positions.size()),
          t_(t),
          compare_(compare_attributes),
          normals_ok_(mesh.normals.size() == k_),
          uvs_ok_(mesh.uvs.size() == k_),
          colors_ok_(mesh.colors.size() == k_),
          block_table_(k_ / 8),
          filter_shift_(64 - std::bit_width(std::bit_ceil(k_) * 8 - 1)),
          filter_((std::size_t{1} << (64 - filter_shift_)) / 64 + 1, 0) {
        // The survivor lists (and the blocks, one per survivor where the tolerance is below
        // the spacing) are sized once for every vertex surviving: grown by doubling, each would
        // pass through copies of up to twice its size, and leave them free behind it.
        cells_.reserve(k_);
        out_.uv_tag = mesh.uv_tag;
        out_.positions.reserve(k_);
        if (normals_ok_) out_.normals.reserve(k_);
        if (uvs_ok_) out_.uvs.reserve(k_);
        if (colors_ok_) out_.colors.reserve(k_);
        blocks_.reserve(k_);
        next_in_block_.reserve(k_);
    }

    // Each vertex's survivor: the one of its cell and attribute key, else the nearest within t
    // around, else itself as a new survivor. A vertex that is not finite survives alone.
    std::vector<std::uint32_t> weld_vertices(const Vec3& o) {
        const double inv_t = 1.0 / t_;
        std::vector<std::uint32_t> survivor_of(k_);
        const AttributeKey zeros{};
        for (std::size_t v = 0; v < k_; ++v) {
            const Vec3& p = mesh_.positions[v];
            if (!is_finite(p)) {
                survivor_of[v] = add_survivor(v, Cell{});
                next_in_block_.push_back(detail::IdTable::kNone);
                continue;
            }
            const Cell c{round_to_i64((p.x - o.x) * inv_t), round_to_i64((p.y - o.y) * inv_t),
                         round_to_i64((p.z - o.z) * inv_t)};
            const AttributeKey w =
                compare_ ? attribute_key(mesh_, v, normals_ok_, uvs_ok_, colors_ok_) : zeros;
            const std::uint64_t wh = compare_ ? detail::hash_words(w) : 0;
            const BlockKey home = block_of(c);
            const std::uint32_t home_block = find_block(home, w, wh);
            std::uint32_t s = survivor_in_cell(home_block, c);
            if (s == detail::IdTable::kNone) s = nearest_around(p, c, home, home_block, w, wh);
            if (s == detail::IdTable::kNone) s = add_block_survivor(v, c, home, home_block, wh);
            survivor_of[v] = s;
        }
        return survivor_of;
    }

    // The triangles on the survivors, without those two of whose corners share a cell.
    void weld_triangles(const std::vector<std::uint32_t>& survivor_of) {
        out_.indices.reserve(mesh_.indices.size() / 3 * 3);
        for (std::size_t tri = 0, count = mesh_.indices.size() / 3; tri < count; ++tri) {
            std::uint32_t sv[3];
            for (int q = 0; q < 3; ++q) {
                const std::uint32_t i = mesh_.indices[3 * tri + q];
                if (i >= k_) {
                    throw InternalFault("mesh index " + std::to_string(i) + " is not below the " +
                                        std::to_string(k_) + " positions");
                }
                sv[q] = survivor_of[i];
            }
            // Corners that weld into one cell collapse the triangle, even when attributes keep
            // them apart as different survivors. A vertex that is not finite welds with
            // nothing: it has no distance to anything, and its cell (zero) would meet real ones.
            const auto same_cell = [&](std::uint32_t a, std::uint32_t b) {
                return a == b || (is_finite(out_.positions[a]) && is_finite(out_.positions[b]) &&
                                  cells_[a] == cells_[b]);
            };
            if (!same_cell(sv[0], sv[1]) && !same_cell(sv[1], sv[2]) && !same_cell(sv[0], sv[2])) {
                out_.indices.insert(out_.indices.end(), {sv[0], sv[1], sv[2]});
            }
        }
    }

    Mesh take() { return std::move(out_); }

private:
    // Most blocks looked up around a vertex hold no survivor. A bit per block under a cheap
    // unseeded mix of its key answers most of those misses before the seeded hash: a bit
    // another block shares costs only the table lookup that would have been made anyway.
    std::size_t filter_bit(const BlockKey& b, std::uint64_t wh) const {
        const std::uint64_t x = static_cast<std::uint64_t>(b[0]) * 0x9e3779b97f4a7c15ull ^
                                static_cast<std::uint64_t>(b[1]) * 0xc2b2ae3d27d4eb4full ^
                                static_cast<std::uint64_t>(b[2]) * 0x165667b19e3779f9ull ^ wh;
        return static_cast<std::size_t>((x * 0xff51afd7ed558ccdull) >> filter_shift_);
    }
    bool filter_has(const BlockKey& b, std::uint64_t wh) const {
        const std::size_t i = filter_bit(b, wh);
        return (filter_[i / 64] >> (i % 64) & 1) != 0;
    }

    std::uint32_t find_block(const BlockKey& b, const AttributeKey& w, std::uint64_t wh) const {
        if (!filter_has(b, wh)) return detail::IdTable::kNone;
        return block_table_.find(block_hash(b, wh), [&](std::uint32_t id) {
            const WeldBlock& blk = blocks_[id];
            return blk.at == b && blk.attribute_hash == wh &&
                   (!compare_ ||
                    attribute_key(mesh_, blk.creator, normals_ok_, uvs_ok_, colors_ok_) == w);
        });
    }

    std::uint32_t add_survivor(std::size_t v, const Cell& c) {
        if (cells_.size() >= detail::IdTable::kNone) {
            throw InternalFault("weld: more survivors than u32 indices address");
        }
        const auto s = static_cast<std::uint32_t>(cells_.size());
        cells_.push_back(c);
        out_.positions.push_back(mesh_.positions[v]);
        if (normals_ok_) out_.normals.push_back(mesh_.normals[v]);
        if (uvs_ok_) out_.uvs.push_back(mesh_.uvs[v]);
        if (colors_ok_) out_.colors.push_back(mesh_.colors[v]);
        return s;
    }

    // The exact key: the survivor of this cell and attribute key, found in its block.
    std::uint32_t survivor_in_cell(std::uint32_t home_block, const Cell& c) const {
        if (home_block == detail::IdTable::kNone) return detail::IdTable::kNone;
        for (std::uint32_t id = blocks_[home_block].head; id != detail::IdTable::kNone;
             id = next_in_block_[id]) {
            if (cells_[id] == c) return id;
        }
        return detail::IdTable::kNone;
    }

    // The nearest survivor within t in the 26 cells around, the first in the order of the
    // offsets (x outermost, z innermost, each from −1 to +1) on equal distances.
    std::uint32_t nearest_around(const Vec3& p, const Cell& c, const BlockKey& home,
                                 std::uint32_t home_block, const AttributeKey& w,
                                 std::uint64_t wh) const {
        std::uint32_t s = detail::IdTable::kNone;
        double best_d = 0.0;
        int best_order = 0;
        const Cell lo{add_saturating(c[0], -1), add_saturating(c[1], -1), add_saturating(c[2], -1)};
        const Cell hi{add_saturating(c[0], 1), add_saturating(c[1], 1), add_saturating(c[2], 1)};
        const BlockKey blo = block_of(lo);
        const BlockKey bhi = block_of(hi);
        for (std::int64_t bx = blo[0];; ++bx) {
            for (std::int64_t by = blo[1];; ++by) {
                for (std::int64_t bz = blo[2];; ++bz) {
                    const BlockKey at{bx, by, bz};
                    const std::uint32_t b = at == home ? home_block : find_block(at, w, wh);
                    for (std::uint32_t cand = b == detail::IdTable::kNone ? detail::IdTable::kNone
                                                                          : blocks_[b].head;
                         cand != detail::IdTable::kNone; cand = next_in_block_[cand]) {
                        const Cell& sc = cells_[cand];
                        if (sc[0] < lo[0] || sc[0] > hi[0] || sc[1] < lo[1] || sc[1] > hi[1] ||
                            sc[2] < lo[2] || sc[2] > hi[2]) {
                            continue;
                        }
                        const int order = static_cast<int>(sc[0] - lo[0]) * 9 +
                                          static_cast<int>(sc[1] - lo[1]) * 3 +
                                          static_cast<int>(sc[2] - lo[2]);
                        const double d = distance(p, out_.positions[cand]);
                        if (t_ >= d && (s == detail::IdTable::kNone || d < best_d ||
                                        (d == best_d && order < best_order))) {
                            s = cand;
                            best_d = d;
                            best_order = order;
                        }
                    }
                    if (bz == bhi[2]) break;
                }
                if (by == bhi[1]) break;
            }
            if (bx == bhi[0]) break;
        }
        return s;
    }

    // Vertex v survives, at the head of its home block (made when it has none yet).
    std::uint32_t add_block_survivor(std::size_t v, const Cell& c, const BlockKey& home,
                                     std::uint32_t home_block, std::uint64_t wh) {
        const std::uint32_t s = add_survivor(v, c);
        std::uint32_t b = home_block;
        if (b == detail::IdTable::kNone) {
            block_table_.insert(block_hash(home, wh), blocks_.size());
            const std::size_t i = filter_bit(home, wh);
            filter_[i / 64] |= std::uint64_t{1} << (i % 64);
            b = static_cast<std::uint32_t>(blocks_.size());
            blocks_.push_back({home, wh, static_cast<std::uint32_t>(v), detail::IdTable::kNone});
        }
        next_in_block_.push_back(blocks_[b].head);
        blocks_[b].head = s;
        return s;
    }

    const Mesh& mesh_;
    std::size_t k_;
    double t_;
    bool compare_;
    bool normals_ok_;
    bool uvs_ok_;
    bool colors_ok_;
    std::vector<Cell> cells_;
    Mesh out_;
    std::vector<WeldBlock> blocks_;
    std::vector<std::uint32_t> next_in_block_;
    detail::IdTable block_table_;
    int filter_shift_;
    std::vector<std::uint64_t> filter_;
};

// The welded mesh of a mesh with positions.
Mesh welded(const Mesh& mesh, double tolerance, bool compare_attributes) {
    mesh_check_vertex_room(mesh.positions.size(), 0);
    const double t = tolerance > 1e-12 ? tolerance : 1e-12;
    // Cells are measured from the first finite position: a NaN or infinite origin would send
    // every vertex into one cell.
    Vec3 o{};
    for (const Vec3& q : mesh.positions) {
        if (is_finite(q)) {
            o = q;
            break;
        }
    }
    Welder welder(mesh, t, compare_attributes);
    const std::vector<std::uint32_t> survivor_of = welder.weld_vertices(o);
    welder.weld_triangles(survivor_of);
    return welder.take();
}

}  // namespace

void mesh_weld(Mesh& mesh, double tolerance) {
    mesh_weld_with(mesh, tolerance, false);
}

void mesh_weld_attributes(Mesh& mesh, double tolerance) {
    mesh_weld_with(mesh, tolerance, true);
}

void mesh_weld_with(Mesh& mesh, double tolerance, bool compare_attributes) {
    if (mesh.positions.empty()) return;
    mesh = welded(mesh, tolerance, compare_attributes);
}

Mesh mesh_welded(const Mesh& mesh, double tolerance) {
    if (mesh.positions.empty()) return mesh;
    return welded(mesh, tolerance, false);
}

}  // namespace quillmont

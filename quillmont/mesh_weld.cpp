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

std::int64_t round_to_i64(double x) { return saturate_cast<std::int64_t>(std::round(x)); }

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
    return {round_to_i64(n.x * 1000.0), round_to_i64(n.y * 1000.0), round_to_i64(n.z * 1000.0),
            round_to_i64(uv.x * 1000.0), round_to_i64(uv.y * 1000.0), rc(c.r), rc(c.g),
            rc(c.b), rc(c.a)};
}

std::uint64_t key_hash(const std::array<std::int64_t, 3>& cell, std::uint64_t attribute_hash) {
    return detail::mix64(detail::hash_words(cell) ^ attribute_hash);
}

// The welded mesh of a mesh with positions.
Mesh welded(const Mesh& mesh, double tolerance, bool compare_attributes) {
    const std::size_t k = mesh.positions.size();
    mesh_check_vertex_room(k, 0);
    const double t = tolerance > 1e-12 ? tolerance : 1e-12;
    const double inv_t = 1.0 / t;
    // Cells are measured from the first finite position: a NaN or infinite origin would send
    // every vertex into one cell.
    Vec3 o{};
    for (const Vec3& q : mesh.positions) {
        if (is_finite(q)) {
            o = q;
            break;
        }
    }
    // Survivors, numbered in order of creation; the key of a survivor is the cell it was
    // created in with the attribute key of the vertex that created it. Within one cell at most
    // one survivor has a given attribute key (a second vertex would have found it by key), so
    // a block holds at most 64 survivors and the work per vertex does not grow with the number
    // of vertices that coincide.
    const bool normals_ok = mesh.normals.size() == k;
    const bool uvs_ok = mesh.uvs.size() == k;
    const bool colors_ok = mesh.colors.size() == k;

    // The survivor lists (and the blocks, one per survivor where the tolerance is below the
    // spacing) are sized once for every vertex surviving: grown by doubling, each would pass
    // through copies of up to twice its size, and leave them free behind it.
    std::vector<Cell> cells;
    cells.reserve(k);
    Mesh out;
    out.uv_tag = mesh.uv_tag;
    out.positions.reserve(k);
    if (normals_ok) out.normals.reserve(k);
    if (uvs_ok) out.uvs.reserve(k);
    if (colors_ok) out.colors.reserve(k);
    // Survivors are found through blocks of 4 × 4 × 4 cells with one attribute key, each a list
    // of its survivors: the exact key is one block lookup, and the 26 cells around a vertex lie
    // in one to eight blocks (neighbouring vertices mostly in the same), instead of 27 lookups
    // scattered over a table.
    // A block keeps the vertex that created it rather than its attribute key, which is read
    // back from that vertex when two keys' hashes agree.
    struct Block {
        std::array<std::int64_t, 3> at;
        std::uint64_t attribute_hash;
        std::uint32_t creator;  // vertex index
        std::uint32_t head;     // most recent survivor of the block
    };
    std::vector<Block> blocks;
    blocks.reserve(k);
    std::vector<std::uint32_t> next_in_block;
    next_in_block.reserve(k);
    detail::IdTable block_table(k / 8);
    // Most blocks looked up around a vertex hold no survivor. A bit per block under a cheap
    // unseeded mix of its key answers most of those misses before the seeded hash: a bit
    // another block shares costs only the table lookup that would have been made anyway.
    const int filter_shift = 64 - std::bit_width(std::bit_ceil(k) * 8 - 1);
    std::vector<std::uint64_t> filter((std::size_t{1} << (64 - filter_shift)) / 64 + 1, 0);
    const auto filter_bit = [filter_shift](const std::array<std::int64_t, 3>& b,
                                           std::uint64_t wh) {
        const std::uint64_t x = static_cast<std::uint64_t>(b[0]) * 0x9e3779b97f4a7c15ull ^
                                static_cast<std::uint64_t>(b[1]) * 0xc2b2ae3d27d4eb4full ^
                                static_cast<std::uint64_t>(b[2]) * 0x165667b19e3779f9ull ^ wh;
        return static_cast<std::size_t>((x * 0xff51afd7ed558ccdull) >> filter_shift);
    };
    const auto filter_has = [&](const std::array<std::int64_t, 3>& b, std::uint64_t wh) {
        const std::size_t i = filter_bit(b, wh);
        return (filter[i / 64] >> (i % 64) & 1) != 0;
    };
    std::vector<std::uint32_t> survivor_of(k);

    const AttributeKey zeros{};
    auto block_of = [](const Cell& c) {
        // An arithmetic shift rounds towards minus infinity: floor division by 4.
        return std::array<std::int64_t, 3>{c[0] >> 2, c[1] >> 2, c[2] >> 2};
    };
    auto block_hash = [](const std::array<std::int64_t, 3>& b, std::uint64_t wh) {
        return key_hash(b, wh ^ 0x5bd1e9955bd1e995ull);
    };
    auto find_block = [&](const std::array<std::int64_t, 3>& b, const AttributeKey& w,
                          std::uint64_t wh) {
        if (!filter_has(b, wh)) return detail::IdTable::kNone;
        return block_table.find(block_hash(b, wh), [&](std::uint32_t id) {
            const Block& blk = blocks[id];
            return blk.at == b && blk.attribute_hash == wh &&
                   (!compare_attributes ||
                    attribute_key(mesh, blk.creator, normals_ok, uvs_ok, colors_ok) == w);
        });
    };

    const auto add_survivor = [&](std::size_t v, const Cell& c) {
        if (cells.size() >= detail::IdTable::kNone) {
            throw InternalFault("weld: more survivors than u32 indices address");
        }
        const auto s = static_cast<std::uint32_t>(cells.size());
        cells.push_back(c);
        out.positions.push_back(mesh.positions[v]);
        if (normals_ok) out.normals.push_back(mesh.normals[v]);
        if (uvs_ok) out.uvs.push_back(mesh.uvs[v]);
        if (colors_ok) out.colors.push_back(mesh.colors[v]);
        return s;
    };

    for (std::size_t v = 0; v < k; ++v) {
        const Vec3& p = mesh.positions[v];
        if (!is_finite(p)) {
            survivor_of[v] = add_survivor(v, Cell{});
            next_in_block.push_back(detail::IdTable::kNone);
            continue;
        }
        const Cell c{round_to_i64((p.x - o.x) * inv_t), round_to_i64((p.y - o.y) * inv_t),
                     round_to_i64((p.z - o.z) * inv_t)};
        const AttributeKey w =
            compare_attributes ? attribute_key(mesh, v, normals_ok, uvs_ok, colors_ok) : zeros;
        const std::uint64_t wh = compare_attributes ? detail::hash_words(w) : 0;

        // The exact key: the survivor of this cell and attribute key, found in its block.
        const auto home = block_of(c);
        const std::uint32_t home_block = find_block(home, w, wh);
        std::uint32_t s = detail::IdTable::kNone;
        if (home_block != detail::IdTable::kNone) {
            for (std::uint32_t id = blocks[home_block].head; id != detail::IdTable::kNone;
                 id = next_in_block[id]) {
                if (cells[id] == c) {
                    s = id;
                    break;
                }
            }
        }
        if (s == detail::IdTable::kNone) {
            // The nearest survivor within t in the 26 cells around, the first in the order of
            // the offsets (x outermost, z innermost, each from −1 to +1) on equal distances.
            double best_d = 0.0;
            int best_order = 0;
            const Cell lo{add_saturating(c[0], -1), add_saturating(c[1], -1),
                          add_saturating(c[2], -1)};
            const Cell hi{add_saturating(c[0], 1), add_saturating(c[1], 1),
                          add_saturating(c[2], 1)};
            const auto blo = block_of(lo);
            const auto bhi = block_of(hi);
            for (std::int64_t bx = blo[0];; ++bx) {
                for (std::int64_t by = blo[1];; ++by) {
                    for (std::int64_t bz = blo[2];; ++bz) {
                        const std::array<std::int64_t, 3> at{bx, by, bz};
                        const std::uint32_t b = at == home ? home_block : find_block(at, w, wh);
                        for (std::uint32_t cand = b == detail::IdTable::kNone ? detail::IdTable::kNone
                                                                              : blocks[b].head;
                             cand != detail::IdTable::kNone; cand = next_in_block[cand]) {
                            const Cell& sc = cells[cand];
                            if (sc[0] < lo[0] || sc[0] > hi[0] || sc[1] < lo[1] || sc[1] > hi[1] ||
                                sc[2] < lo[2] || sc[2] > hi[2]) {
                                continue;
                            }
                            const int order = static_cast<int>(sc[0] - lo[0]) * 9 +
                                              static_cast<int>(sc[1] - lo[1]) * 3 +
                                              static_cast<int>(sc[2] - lo[2]);
                            const double d = distance(p, out.positions[cand]);
                            if (t >= d && (s == detail::IdTable::kNone || d < best_d ||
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
        }
        if (s == detail::IdTable::kNone) {
            s = add_survivor(v, c);
            std::uint32_t b = home_block;
            if (b == detail::IdTable::kNone) {
                block_table.insert(block_hash(home, wh), blocks.size());
                const std::size_t i = filter_bit(home, wh);
                filter[i / 64] |= std::uint64_t{1} << (i % 64);
                b = static_cast<std::uint32_t>(blocks.size());
                blocks.push_back({home, wh, static_cast<std::uint32_t>(v), detail::IdTable::kNone});
            }
            next_in_block.push_back(blocks[b].head);
            blocks[b].head = s;
        }
        survivor_of[v] = s;
    }

    out.indices.reserve(mesh.indices.size() / 3 * 3);
    for (std::size_t tri = 0, count = mesh.indices.size() / 3; tri < count; ++tri) {
        std::uint32_t sv[3];
        for (int q = 0; q < 3; ++q) {
            const std::uint32_t i = mesh.indices[3 * tri + q];
            if (i >= k) {
                throw InternalFault("mesh index " + std::to_string(i) + " is not below the " +
                                    std::to_string(k) + " positions");
            }
            sv[q] = survivor_of[i];
        }
        // Corners that weld into one cell collapse the triangle, even when attributes keep
        // them apart as different survivors. A vertex that is not finite welds with nothing:
        // it has no distance to anything, and its cell (zero) would meet real ones.
        const auto same_cell = [&](std::uint32_t a, std::uint32_t b) {
            return a == b || (is_finite(out.positions[a]) && is_finite(out.positions[b]) &&
                              cells[a] == cells[b]);
        };
        if (!same_cell(sv[0], sv[1]) && !same_cell(sv[1], sv[2]) && !same_cell(sv[0], sv[2])) {
            out.indices.insert(out.indices.end(), {sv[0], sv[1], sv[2]});
        }
    }
    return out;
}

}  // namespace

void mesh_weld(Mesh& mesh, double tolerance) { mesh_weld_with(mesh, tolerance, false); }

void mesh_weld_attributes(Mesh& mesh, double tolerance) { mesh_weld_with(mesh, tolerance, true); }

void mesh_weld_with(Mesh& mesh, double tolerance, bool compare_attributes) {
    if (mesh.positions.empty()) return;
    mesh = welded(mesh, tolerance, compare_attributes);
}

Mesh mesh_welded(const Mesh& mesh, double tolerance) {
    if (mesh.positions.empty()) return mesh;
    return welded(mesh, tolerance, false);
}

}  // namespace quillmont

#include "quillmont-meshlet/dag.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <span>
#include <string>

#include "quillmont-lod/simplifier.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::meshlet {

namespace dag_detail {

// Positions meet by the exact bit patterns of their coordinates: meshlets copy positions, so a
// vertex shared by two meshlets has the same bits in both.
using PositionBits = std::array<std::int64_t, 3>;

inline PositionBits position_bits(const Vec3& p) {
    return {std::bit_cast<std::int64_t>(p.x), std::bit_cast<std::int64_t>(p.y),
            std::bit_cast<std::int64_t>(p.z)};
}

// Distinct positions numbered in order of first sighting, found through a seeded table (the
// positions come from the caller); nothing depends on the table's order.
class PositionIds {
public:
    explicit PositionIds(std::size_t expected) : table_(expected) { keys_.reserve(expected); }

    // The position's id and whether this call added it.
    std::pair<std::uint32_t, bool> find_or_add(const Vec3& p) {
        const PositionBits key = position_bits(p);
        const std::uint64_t h = detail::hash_words(key);
        const std::uint32_t found =
            table_.find(h, [&](std::uint32_t id) { return keys_[id] == key; });
        if (found != detail::IdTable::kNone) return {found, false};
        const std::size_t id = keys_.size();
        table_.insert(h, id);
        keys_.push_back(key);
        return {static_cast<std::uint32_t>(id), true};
    }

private:
    detail::IdTable table_;
    std::vector<PositionBits> keys_;
};

inline std::uint32_t list_index(std::size_t i) {
    if (i >= std::numeric_limits<std::uint32_t>::max()) {
        throw InternalFault("meshlet hierarchy: more than 2^32 - 1 meshlets");
    }
    return static_cast<std::uint32_t>(i);
}

// The group's meshlets welded into one mesh by position, in group order, each position taking
// the normal of its first sighting; flags the positions shared with other groups as locked.
// Normals come along only when every meshlet of the group has them, so a mesh without normals
// keeps having none at every level.
inline Mesh weld_group(std::span<const Meshlet> level, std::span<const std::size_t> group,
                       const std::vector<std::uint8_t>& shared, PositionIds& level_ids,
                       std::vector<std::uint8_t>& locked) {
    std::size_t vertices = 0;
    bool with_normals = true;
    for (const std::size_t m : group) {
        const Mesh& mm = level[m].mesh;
        vertices += mm.positions.size();
        with_normals = with_normals && !mm.positions.empty() &&
                       mm.normals.size() == mm.positions.size();
    }
    Mesh welded;
    welded.positions.reserve(vertices);
    if (with_normals) welded.normals.reserve(vertices);
    locked.clear();
    PositionIds ids(vertices);
    std::vector<std::uint32_t> remap;
    for (const std::size_t m : group) {
        const Mesh& mm = level[m].mesh;
        remap.resize(mm.positions.size());
        for (std::size_t v = 0; v < mm.positions.size(); ++v) {
            const auto [id, added] = ids.find_or_add(mm.positions[v]);
            remap[v] = id;
            if (!added) continue;
            welded.positions.push_back(mm.positions[v]);
            if (with_normals) welded.normals.push_back(mm.normals[v]);
            locked.push_back(shared[level_ids.find_or_add(mm.positions[v]).first]);
        }
        for (const std::uint32_t i : mm.indices) {
            if (i >= remap.size()) throw InternalFault("meshlet hierarchy: meshlet index out of range");
            welded.indices.push_back(remap[i]);
        }
    }
    return welded;
}

}  // namespace dag_detail

std::vector<Meshlet> build_meshlet_dag(const Mesh& mesh, std::uint32_t max_triangles,
                                       std::uint32_t max_vertices) {
    std::vector<Meshlet> list = build_meshlets(mesh, max_triangles, max_vertices);
    if (list.empty()) return list;
    std::size_t first = 0;
    std::uint32_t pass = 0;
    std::vector<std::uint8_t> locked;
    for (;;) {
        const std::size_t n = list.size() - first;
        if (n < 2) return list;

        std::vector<Vec3> centres(n);
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Meshlet& m = list[first + i];
            centres[i] = {(m.bounds_min[0] + m.bounds_max[0]) * 0.5,
                          (m.bounds_min[1] + m.bounds_max[1]) * 0.5,
                          (m.bounds_min[2] + m.bounds_max[2]) * 0.5};
            order[i] = i;
        }
        std::vector<std::vector<std::size_t>> groups;
        split_meshlet_groups(order, centres, groups);

        ++pass;
        std::uint32_t made_groups = 0;
        const std::size_t before = list.size();
        bool progress = false;

        // Which positions of this level more than one group uses, single-meshlet groups too.
        std::size_t level_vertices = 0;
        for (std::size_t i = first; i < before; ++i) level_vertices += list[i].mesh.positions.size();
        dag_detail::PositionIds level_ids(level_vertices);
        std::vector<std::uint32_t> owner;
        std::vector<std::uint8_t> shared;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (const std::size_t m : groups[g]) {
                for (const Vec3& p : list[first + m].mesh.positions) {
                    const auto [id, added] = level_ids.find_or_add(p);
                    if (added) {
                        owner.push_back(static_cast<std::uint32_t>(g));
                        shared.push_back(0);
                    } else if (owner[id] != g) {
                        shared[id] = 1;
                    }
                }
            }
        }

        for (const std::vector<std::size_t>& group : groups) {
            if (group.size() < 2) continue;
            const std::span<const Meshlet> level(list.data() + first, n);
            Mesh welded = dag_detail::weld_group(level, group, shared, level_ids, locked);
            const std::size_t t_count = welded.indices.size() / 3;
            const std::size_t target = std::max<std::size_t>(1, t_count / 2);
            lod::LodLevel simplified = lod::simplify_with_error(welded, target, locked);
            if (simplified.indices.size() / 3 >= t_count) continue;

            double children_error = 0.0;
            std::vector<std::uint32_t> children;
            children.reserve(group.size());
            for (const std::size_t m : group) {
                children_error = std::max(children_error, level[m].error);
                children.push_back(dag_detail::list_index(first + m));
            }
            welded.indices = std::move(simplified.indices);
            std::vector<Meshlet> made = build_meshlets(welded, max_triangles, max_vertices);
            for (Meshlet& m : made) {
                m.level = pass;
                m.group = made_groups;
                m.error = children_error + simplified.error;
                m.children = children;
                list.push_back(std::move(m));
            }
            ++made_groups;
            progress = true;
        }
        if (!progress || list.size() == before) return list;
        first = before;
    }
}

}  // namespace quillmont::meshlet

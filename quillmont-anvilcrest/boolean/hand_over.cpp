#include "quillmont-anvilcrest/boolean/hand_over.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

using PointCells = std::unordered_map<CellKey, std::vector<Vec3>, BooleanKeyHash>;

bool cell_has_point_within(const PointCells& grid, const CellKey& cell, std::int64_t dx,
                           std::int64_t dy, std::int64_t dz, const Vec3& p, double radius) {
    auto it = grid.find(neighbour_cell(cell, dx, dy, dz));
    if (it == grid.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const Vec3& q) { return distance(q, p) <= radius; });
}

bool grid_find_near(const PointCells& grid, const CellKey& cell, std::int64_t dx, const Vec3& p,
                    double radius, const NeighbourReach& reach) {
    for (std::int64_t dy = -1; dy <= 1; ++dy) {
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
            if (!reach.visits(dx, dy, dz)) continue;
            if (cell_has_point_within(grid, cell, dx, dy, dz, p, radius)) return true;
        }
    }
    return false;
}

}  // namespace

IdSet find_pinned_vertices(const std::array<const TrimmedBrep*, 2>& solids,
                           const std::vector<Vec3>& points, double radius) {
    const double size = 2.0 * std::fmax(radius, 1e-300);
    PointCells grid;
    for (const TrimmedBrep* solid : solids) {
        for (const BrepTrim& trim : solid->trims) {
            const std::vector<Vec3>* list = brep_point_list(*solid, trim.point_list);
            if (list == nullptr || list->empty()) continue;
            grid[cell_of(list->front(), size)].push_back(list->front());
            grid[cell_of(list->back(), size)].push_back(list->back());
        }
    }
    IdSet pinned;
    for (std::uint64_t i = 0; i < points.size(); ++i) {
        const CellKey cell = cell_of(points[i], size);
        const NeighbourReach reach = neighbour_reach(points[i], cell, size, radius);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            if (grid_find_near(grid, cell, dx, points[i], radius, reach)) {
                pinned.insert(i);
                break;
            }
        }
    }
    return pinned;
}

VertexGroupCounts count_vertex_groups(const PieceLoops& piece_loops) {
    VertexGroupCounts counts;
    IdSet seen;
    for (const auto& [key, loops] : piece_loops) {
        seen.clear();
        for (const IdLoop& loop : loops) {
            for (std::uint64_t id : loop) {
                if (seen.insert(id).second) ++counts[id];
            }
        }
    }
    return counts;
}

PointDistanceFn surface_distance_fn(const Surface& surface) {
    return [&surface](const Vec3& p) {
        const auto uv = surface_params(surface, p, std::nullopt);
        if (!uv) return std::numeric_limits<double>::infinity();
        return distance(invert_point_on_surface(surface, p, uv->x, uv->y).point, p);
    };
}

PointDistanceFn curve_distance_fn(const Curve& curve) {
    return [&curve](const Vec3& p) {
        return distance_to_curve(curve, p).value_or(std::numeric_limits<double>::infinity());
    };
}

}  // namespace quillmont::anvilcrest::boolean

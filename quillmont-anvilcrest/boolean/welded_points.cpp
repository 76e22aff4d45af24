// The vertex pool's two primitive operations, shared by welding and the triple resolution.

#include "quillmont-anvilcrest/boolean/records.hpp"

namespace quillmont::anvilcrest::boolean {

std::uint64_t welded_points_push(WeldedPoints& pool, const Vec3& point) {
    const std::uint64_t id = pool.points.size();
    pool.points.push_back(point);
    pool.seam_uses.emplace_back();
    point_grid_insert(pool, point, id);
    return id;
}

void point_grid_insert(WeldedPoints& pool, const Vec3& point, std::uint64_t id) {
    auto& list = pool.cells[cell_of(point, 2.0 * pool.radius)];
    for (const auto& [q, other] : list) {
        if (other == id && q.x == point.x && q.y == point.y && q.z == point.z) return;
    }
    list.emplace_back(point, id);
}

}  // namespace quillmont::anvilcrest::boolean

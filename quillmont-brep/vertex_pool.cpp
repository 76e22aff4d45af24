/*
 * Gives each point the index of an earlier point closer than the tolerance, or a new index. An
 * insert works out the cells to search on each axis, compares the points stored there and, when
 * none matches, appends the point and files it under its home cell. The keys depend on the
 * tolerance, so it must stay the same once a point is in the pool.
 */
#include "quillmont-brep/vertex_pool.hpp"

#include <cmath>
#include <limits>

#include "quillmont-brep/params/stations.hpp"

namespace quillmont {

namespace vertex_pool_detail {

// Stays at the limit because overflow of a signed integer is undefined.
std::int64_t step_saturating(std::int64_t k, int d) {
    if (d < 0) return k == std::numeric_limits<std::int64_t>::min() ? k : k - 1;
    if (d > 0) return k == std::numeric_limits<std::int64_t>::max() ? k : k + 1;
    return k;
}

// The keys to search along one axis: home first, then the neighbour the tolerance reaches.
struct AxisKeys {
    std::int64_t keys[2];
    int count = 1;
};

AxisKeys axis_keys(double c, double tolerance) {
    const double cell = 2.0 * tolerance;
    const std::int64_t k = saturating_i64(std::floor(c / cell));
    const double t = c - static_cast<double>(k) * cell;
    AxisKeys out{{k, k}, 1};
    // With tolerance 0.5, c = 1.05 has k = 1 and t = 0.05, so cell 0 is added; c = 0.6 has k = 0
    // and 0.4 left to the upper wall, so cell 1 is. A cell is twice the tolerance wide, so both
    // walls cannot be nearer than the tolerance.
    if (tolerance > t) {
        out.keys[out.count++] = step_saturating(k, -1);
    } else if (tolerance > cell - t) {
        out.keys[out.count++] = step_saturating(k, +1);
    }
    return out;
}

}  // namespace vertex_pool_detail

VertexPool vertex_pool_new(double tolerance) {
    VertexPool pool;
    pool.tolerance = tolerance;
    return pool;
}

std::uint64_t vertex_pool_insert(VertexPool& pool, const Vec3& point) {
    using namespace vertex_pool_detail;
    const double tol = pool.tolerance;
    // Needed even without a search, since the home keys file the new point.
    const AxisKeys xs = axis_keys(point.x, tol), ys = axis_keys(point.y, tol),
                   zs = axis_keys(point.z, tol);
    // A tolerance that is not positive matches nothing: no search.
    if (tol > 0.0) {
        // At most eight cells; z varies fastest and the home cell comes first.
        for (int i = 0; i < xs.count; ++i) {
            for (int j = 0; j < ys.count; ++j) {
                for (int k = 0; k < zs.count; ++k) {
                    const auto it = pool.cells.find({xs.keys[i], ys.keys[j], zs.keys[k]});
                    if (it == pool.cells.end()) continue;
                    for (const std::uint64_t index : it->second) {
                        const Vec3& q = pool.points[index];
                        const double dx = q.x - point.x, dy = q.y - point.y, dz = q.z - point.z;
                        // A NaN distance fails this comparison, so a point with a NaN coordinate
                        // gets a new index.
                        if (std::sqrt(dz * dz + (dy * dy + dx * dx)) < tol) return index;
                    }
                }
            }
        }
    }
    const std::uint64_t index = pool.points.size();
    pool.points.push_back(point);
    // keys[0] is the home key on each axis. Filing under more cells would make a lookup compare
    // the same point repeatedly.
    pool.cells[{xs.keys[0], ys.keys[0], zs.keys[0]}].push_back(index);
    return index;
}

std::vector<Vec3> reversed_points(std::span<const Vec3> points) {
    return {points.rbegin(), points.rend()};
}

}  // namespace quillmont

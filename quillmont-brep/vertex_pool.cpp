#include "quillmont-brep/vertex_pool.hpp"

#include <cmath>
#include <limits>

#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

std::int64_t pool_step_down(std::int64_t k) {
    return k == std::numeric_limits<std::int64_t>::min() ? k : k - 1;
}

std::int64_t pool_step_up(std::int64_t k) {
    return k == std::numeric_limits<std::int64_t>::max() ? k : k + 1;
}

}  // namespace

VertexPool vertex_pool_new(double tolerance) {
    VertexPool pool;
    pool.tolerance = tolerance;
    return pool;
}

std::uint64_t vertex_pool_insert(VertexPool& pool, const Vec3& p) {
    const double tol = pool.tolerance;
    const double side = 2.0 * tol;
    const double coords[3] = {p.x, p.y, p.z};
    std::array<std::int64_t, 3> home{};
    // Up to two candidate keys per axis: the home key and at most one neighbour.
    std::int64_t keys[3][2] = {};
    int counts[3] = {};
    for (int a = 0; a < 3; ++a) {
        const std::int64_t k = saturate_cast<std::int64_t>(std::floor(coords[a] / side));
        home[static_cast<std::size_t>(a)] = k;
        const double offset = coords[a] - static_cast<double>(k) * side;
        keys[a][0] = k;
        counts[a] = 1;
        if (tol > offset) {
            keys[a][counts[a]++] = pool_step_down(k);
        } else if (tol > side - offset) {
            keys[a][counts[a]++] = pool_step_up(k);
        }
    }
    for (int i = 0; i < counts[0]; ++i) {
        for (int j = 0; j < counts[1]; ++j) {
            for (int k = 0; k < counts[2]; ++k) {
                const auto it = pool.cells.find({keys[0][i], keys[1][j], keys[2][k]});
                if (it == pool.cells.end()) continue;
                for (const std::uint64_t index : it->second) {
                    const Vec3& q = pool.points[index];
                    const double dx = q.x - p.x;
                    const double dy = q.y - p.y;
                    const double dz = q.z - p.z;
                    if (std::sqrt(dz * dz + (dy * dy + dx * dx)) < tol) return index;
                }
            }
        }
    }
    const std::uint64_t index = pool.points.size();
    pool.points.push_back(p);
    pool.cells[home].push_back(index);
    return index;
}

}  // namespace quillmont

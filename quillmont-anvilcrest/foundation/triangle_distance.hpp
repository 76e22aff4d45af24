#pragma once
// The distance from a point to a triangle and the feature of the triangle nearest to it, by
// the Voronoi regions of the triangle's vertices, edges and interior.

#include <cstdint>

#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct ClosestFeature {
    double distance = 0.0;
    std::uint64_t feature = 0;  // 0 vertex, 1 edge, 2 interior
    std::uint64_t index = 0;    // vertex 0 A, 1 B, 2 C; edge i from vertex i to (i + 1) mod 3
};

// A degenerate triangle falls into whichever region its comparisons select; where that region
// would divide by zero (an edge of no length, a triangle of no area) the distance is +inf, so
// the triangle reads as not near instead of NaN.
ClosestFeature point_triangle_distance(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

}  // namespace quillmont::anvilcrest

/*
 * Both functions walk the ring edge by edge, wrapping from the last point to the first; an empty
 * ring skips the loop, giving 0 or false.
 */
#include "quillmont/plane_ring.hpp"

namespace quillmont {

double shoelace_area(const std::vector<Point2>& points) {
    double sum = 0.0;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& p = points[i];
        const Point2& q = points[(i + 1) % n];
        sum += p.x * q.y - q.x * p.y;
    }
    return 0.5 * sum;
}

bool point_in_polygon_even_odd(const std::vector<Point2>& polygon, const Point2& point) {
    bool in = false;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = polygon[i];
        const Point2& c = polygon[(i + 1) % n];
        // Differing comparisons imply a.y != c.y, so horizontal edges never reach the division,
        // and a vertex level with the point is not counted twice where the ring passes through it.
        if ((point.y < a.y) != (point.y < c.y) &&
            point.x < a.x + (c.x - a.x) * (point.y - a.y) / (c.y - a.y))
            in = !in;
    }
    return in;
}

}  // namespace quillmont

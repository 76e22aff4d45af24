#pragma once
// Checks shared by the polygon and ring triangulation tests.

#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep/fill/triangulate_rings.hpp"

namespace quillmont::testing {

// Sum of the triangles' areas, each checked counter-clockwise with a non-zero turn.
template <class Triangle>
inline double area_of(const std::vector<Point2>& p, const std::vector<Triangle>& tris) {
    double a = 0;
    for (const auto& t : tris) {
        const Point2 &A = p[t[0]], &B = p[t[1]], &C = p[t[2]];
        const double s = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
        EXPECT_GT(s, 0) << "clockwise or flat triangle " << t[0] << " " << t[1] << " " << t[2];
        a += 0.5 * s;
    }
    return a;
}

}  // namespace quillmont::testing

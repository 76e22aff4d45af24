#pragma once
// NURBS surfaces for the tests: a cylinder made of the exact rational circle (closed in u), a
// bilinear patch and one whose first v row collapses to a point.

#include <cmath>
#include <vector>

#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/tests/test_support.hpp"

namespace quillmont::testing {

// The cylinder of radius r from z = 0 to z = h; u runs round (closed), v up.
inline Surface nurbs_cylinder(double r = 1.0, double h = 1.0) {
    const NurbsCurve c = nurbs_circle(r);
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (std::size_t i = 0; i < c.poles.size(); ++i) {
        for (double z : {0.0, h}) {
            poles.push_back({c.poles[i].x, c.poles[i].y, z});
            weights.push_back(c.weights[i]);
        }
    }
    return Surface{Surface::Nurbs{nurbs_surface_new(2, 1, 9, 2, std::move(poles),
                                                    std::move(weights), c.knots, {0, 0, 1, 1})}};
}

// A bilinear patch over [0, 1]² with the given corners (u first: p00, p10, p01, p11).
inline Surface nurbs_bilinear(const Vec3& p00, const Vec3& p10, const Vec3& p01, const Vec3& p11) {
    return Surface{Surface::Nurbs{nurbs_surface_new(1, 1, 2, 2, {p00, p01, p10, p11}, std::nullopt,
                                                    {0, 0, 1, 1}, {0, 0, 1, 1})}};
}

}  // namespace quillmont::testing

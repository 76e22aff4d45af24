#pragma once
// NURBS curves and surfaces for the tests: the exact rational circle, a cylinder made of it
// (closed in u), a bilinear patch and one whose first v row collapses to a point.

#include <cmath>
#include <vector>

#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::testing {

// The unit circle in the xy plane at height z over t in [0, 1], starting at (r, 0, z) and
// running counter-clockwise (nine poles, four quarter arcs).
inline NurbsCurve nurbs_circle(double r = 1.0, double z = 0.0) {
    const double w = std::sqrt(0.5);
    std::vector<Vec3> poles{{r, 0, z},  {r, r, z},   {0, r, z},  {-r, r, z}, {-r, 0, z},
                            {-r, -r, z}, {0, -r, z}, {r, -r, z}, {r, 0, z}};
    std::vector<double> weights{1, w, 1, w, 1, w, 1, w, 1};
    std::vector<double> knots{0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    return nurbs_curve_new(2, std::move(poles), std::move(weights), std::move(knots));
}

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

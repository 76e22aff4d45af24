#pragma once
// The surface pairs whose intersections are compared with an independent kernel: closed forms
// and traced cases whose curves are bounded. bench/intersect_bench writes that kernel's curve
// counts and lengths for them into tests/data/occt_intersections.tsv and times both.

#include <string>
#include <vector>

#include "intersect_support.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::anvilcrest::comparison {

struct Pair {
    std::string name;
    Surface a;
    Surface b;
    double tolerance = 1e-6;
};

// A gently waved bicubic patch over [−2, 2]² near z = 0.
inline Surface waved_patch() {
    std::vector<Vec3> poles;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            poles.push_back({-2.0 + 4.0 * i / 3, -2.0 + 4.0 * j / 3,
                             0.1 * std::sin(1.0 + i) * std::cos(0.5 * j)});
        }
    }
    return {Surface::Nurbs{nurbs_surface_new(3, 3, 4, 4, std::move(poles), std::nullopt,
                                             {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1})}};
}

inline std::vector<Pair> pairs() {
    using namespace test_isect;
    const double sixty = kPi / 3;
    return {
        {"plane-cylinder-ellipse", make_plane({1, -2, 0.5}, {std::sin(sixty), 0, std::cos(sixty)}),
         make_cylinder({1, -2, 0.5}, {0, 0, 1}, 2.0)},
        {"plane-sphere", make_plane({1, 2, 4}, {0.2, 0.1, 1}), make_sphere({1, 2, 3}, 2.0)},
        {"plane-cone-ellipse", make_plane({0, 0, 1}, {std::sin(0.5), 0, std::cos(0.5)}),
         make_cone({0, 0, 0}, {0, 0, 1}, 1.0, kPi / 6)},
        {"cylinders-equal-crossing", make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0),
         make_cylinder({0, 0, 0}, {1, 0, 0}, 1.0)},
        {"plane-torus-all-circles", make_plane({0.5, -1, 2}, {0.2, 0, 1}),
         make_torus({0.5, -1, 2}, {0, 0, 1}, 3.0, 1.0)},
        {"plane-torus-one-loop", make_plane({3.5, -1, 2}, {1, 0, 0}),
         make_torus({0.5, -1, 2}, {0, 0, 1}, 3.0, 1.0)},
        {"sphere-cylinder-viviani", make_sphere({0, 0, 0}, 2.0),
         make_cylinder({1, 0, 0}, {0, 0, 1}, 1.0)},
        {"sphere-sphere", make_sphere({0, 0, 0}, 2.0), make_sphere({1.5, 0.5, -0.5}, 1.5)},
        {"nurbs-sphere", waved_patch(), make_sphere({0.2, -0.1, 0.05}, 1.0)},
        {"cylinder-torus", make_cylinder({3, 0, 0}, {0.1, 1, 0.05}, 0.4),
         make_torus({0, 0, 0}, {0, 0, 1}, 3.0, 1.0)},
        {"cylinders-unequal-crossing", make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0),
         make_cylinder({0, 0, 0}, {1, 0, 0}, 0.6)},
    };
}

}  // namespace quillmont::anvilcrest::comparison

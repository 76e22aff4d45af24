// A spline surface closed along u rewritten to start elsewhere: the same points, shifted by the
// period past the old end, whether the new start needed knots or only turned the rows.

#include <cmath>

#include <gtest/gtest.h>

#include "quillmont-brep-file/spline_origins.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::brep_file {
namespace {

// A rational circle of radius 3 once round over [0, 4] from (3, 0), swept from z = 0 to 2.
NurbsSurface closed_cylinder() {
    const double r = 3.0, c = std::sqrt(0.5);
    const double ring[9][2] = {{r, 0},   {r, r},  {0, r},  {-r, r}, {-r, 0},
                               {-r, -r}, {0, -r}, {r, -r}, {r, 0}};
    NurbsSurface s;
    for (int i = 0; i < 9; ++i) {
        for (const double z : {0.0, 2.0}) {
            s.poles.push_back({ring[i][0], ring[i][1], z});
            s.weights.push_back(i % 2 == 1 ? c : 1.0);
        }
    }
    s.knots_u = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    s.knots_v = {0, 0, 1, 1};
    s.degree_u = 2;
    s.degree_v = 1;
    s.count_u = 9;
    s.count_v = 2;
    return s;
}

TEST(SplineOrigins, TheSurfaceFromANewStartHasTheSamePoints) {
    const NurbsSurface s = closed_cylinder();
    for (const double x : {1.0, 2.0, 0.3, 2.75}) {
        const auto moved = nurbs_surface_with_u_origin(s, x);
        ASSERT_TRUE(moved) << x;
        EXPECT_EQ(nurbs_surface_domain(*moved).u0, x);
        EXPECT_EQ(nurbs_surface_domain(*moved).u1, x + 4.0);
        for (int k = 0; k <= 40; ++k) {
            const double u = x + 4.0 * k / 40.0;
            const double old_u = u > 4.0 ? u - 4.0 : u;
            for (const double v : {0.0, 0.4, 1.0}) {
                EXPECT_LE(
                    distance(nurbs_surface_point(*moved, u, v), nurbs_surface_point(s, old_u, v)),
                    1e-12)
                    << x << " " << u << " " << v;
            }
        }
        // At a knot of full multiplicity the rows only turn; elsewhere knots are inserted.
        const bool at_knot = x == 1.0 || x == 2.0;
        EXPECT_EQ(moved->count_u, at_knot ? 9u : 11u) << x;
        if (at_knot) {
            const std::size_t shift = static_cast<std::size_t>(2 * x);
            for (std::size_t i = 0; i + shift < 9; ++i) {
                EXPECT_EQ(moved->poles[i * 2].x, s.poles[(i + shift) * 2].x);
                EXPECT_EQ(moved->weights[i * 2], s.weights[(i + shift) * 2]);
            }
        }
    }
}

TEST(SplineOrigins, SurfacesThatDoNotCloseOrStartOutsideTheDomainAreRefused) {
    const NurbsSurface s = closed_cylinder();
    EXPECT_FALSE(nurbs_surface_with_u_origin(s, 0.0));
    EXPECT_FALSE(nurbs_surface_with_u_origin(s, 4.0));
    EXPECT_FALSE(nurbs_surface_with_u_origin(s, -1.0));
    EXPECT_FALSE(nurbs_surface_with_u_origin(s, NAN));
    NurbsSurface open = s;
    open.poles[16] = {3.0, -0.5, 0.0};  // the last row no longer meets the first
    EXPECT_FALSE(nurbs_surface_with_u_origin(open, 1.0));
    NurbsSurface unclamped = s;
    unclamped.knots_u = {-2, -1, 0, 1, 1, 2, 2, 3, 3, 4, 5, 6};
    EXPECT_FALSE(nurbs_surface_with_u_origin(unclamped, 1.0));
}

}  // namespace
}  // namespace quillmont::brep_file

// A spline surface closed along u rewritten to start elsewhere: the same points, shifted by the
// period past the old end, whether the new start needed knots or only turned the rows.

#include <cmath>

#include <gtest/gtest.h>

#include "quillmont-brep-file/spline_origins.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::brep_file {
namespace {

// A rational circle of radius 3 once round over [0, 4] from (3, 0), along u or along v, swept
// from z = 0 to 2 along the other parameter.
NurbsSurface closed_cylinder(bool along_v = false) {
    const double r = 3.0, c = std::sqrt(0.5);
    const double ring[9][2] = {{r, 0},   {r, r},  {0, r},  {-r, r}, {-r, 0},
                               {-r, -r}, {0, -r}, {r, -r}, {r, 0}};
    NurbsSurface s;
    s.poles.resize(18);
    s.weights.resize(18);
    for (std::size_t i = 0; i < 9; ++i) {
        for (std::size_t k = 0; k < 2; ++k) {
            const std::size_t at = along_v ? k * 9 + i : i * 2 + k;
            s.poles[at] = {ring[i][0], ring[i][1], 2.0 * double(k)};
            s.weights[at] = i % 2 == 1 ? c : 1.0;
        }
    }
    const std::vector<double> round = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, across = {0, 0, 1, 1};
    s.knots_u = along_v ? across : round;
    s.knots_v = along_v ? round : across;
    s.degree_u = along_v ? 1 : 2;
    s.degree_v = along_v ? 2 : 1;
    s.count_u = along_v ? 2 : 9;
    s.count_v = along_v ? 9 : 2;
    return s;
}

TEST(SplineOrigins, TheSurfaceFromANewStartHasTheSamePoints) {
    for (const bool along_v : {false, true}) {
        const NurbsSurface s = closed_cylinder(along_v);
        // Points by the parameter round the circle and the one across.
        const auto at = [&](const NurbsSurface& n, double round, double across) {
            return along_v ? nurbs_surface_point(n, across, round)
                           : nurbs_surface_point(n, round, across);
        };
        for (const double x : {1.0, 2.0, 0.3, 2.75}) {
            const auto moved =
                along_v ? nurbs_surface_with_v_origin(s, x) : nurbs_surface_with_u_origin(s, x);
            ASSERT_TRUE(moved) << along_v << " " << x;
            const NurbsSurfaceDomain d = nurbs_surface_domain(*moved);
            EXPECT_EQ(along_v ? d.v0 : d.u0, x);
            EXPECT_EQ(along_v ? d.v1 : d.u1, x + 4.0);
            EXPECT_EQ(along_v ? d.u1 : d.v1, 1.0);
            for (int k = 0; k <= 40; ++k) {
                const double u = x + 4.0 * k / 40.0;
                const double old_u = u > 4.0 ? u - 4.0 : u;
                for (const double v : {0.0, 0.4, 1.0}) {
                    EXPECT_LE(distance(at(*moved, u, v), at(s, old_u, v)), 1e-12)
                        << along_v << " " << x << " " << u << " " << v;
                }
            }
            // At a knot of full multiplicity the rows only turn; elsewhere knots are inserted.
            const bool at_knot = x == 1.0 || x == 2.0;
            EXPECT_EQ(along_v ? moved->count_v : moved->count_u, at_knot ? 9u : 11u) << x;
            if (at_knot) {
                const std::size_t shift = static_cast<std::size_t>(2 * x);
                for (std::size_t i = 0; i + shift < 9; ++i) {
                    const std::size_t to = along_v ? i : i * 2,
                                      from = along_v ? i + shift : (i + shift) * 2;
                    EXPECT_EQ(moved->poles[to].x, s.poles[from].x);
                    EXPECT_EQ(moved->weights[to], s.weights[from]);
                }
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
    // Along v: the surface closed along u does not close there; a broken one is refused whole.
    EXPECT_FALSE(nurbs_surface_with_v_origin(s, 0.5));
    EXPECT_TRUE(nurbs_surface_with_v_origin(closed_cylinder(true), 0.5));
    NurbsSurface short_poles = closed_cylinder(true);
    short_poles.poles.pop_back();
    EXPECT_FALSE(nurbs_surface_with_v_origin(short_poles, 0.5));
}

}  // namespace
}  // namespace quillmont::brep_file

/*
 * Checks the ways a mesher-style caller can read a face's surface: PlainFaceSurface asks the
 * surface directly, FaceSurfaceView adds an optional v range, a flag that changes the grid choice
 * and wrapping past a seam, and FaceSurfaceRef passes calls on to a view. Each is compared with
 * the plain surface functions, with table values or with the object it stands for. Partial
 * derivatives are optional, so callers must be ready for an empty result.
 */
#include "quillmont/face_surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quillmont/tests/reference_shapes.hpp"
#include "quillmont/tests/test_support.hpp"

namespace {

using namespace quillmont::testing;
using quillmont::ClosedDirections;
using quillmont::FaceSurface;
using quillmont::FaceSurfaceRef;
using quillmont::FaceSurfaceView;
using quillmont::PlainFaceSurface;
using quillmont::Surface;
using quillmont::Vec3;

using quillmont::kPi;

TEST(FaceSurfacePartials, MatchTheIndependentKernel) {
    const auto rows = data_rows("surface_points.txt");
    for (const auto& row : rows) {
        const Surface s = reference_shapes::surface(row.name);
        const double u = row.values.at(0);
        const double v = row.values.at(1);
        SCOPED_TRACE(row.name);
        const auto partials = PlainFaceSurface(s).partials(u, v);
        // These two kinds offer no partial derivatives and must say so with an empty optional
        // instead of zero vectors.
        if (row.name == "revolution" || row.name == "extrusion") {
            EXPECT_FALSE(partials.has_value());
            continue;
        }
        ASSERT_TRUE(partials.has_value());
        // A table row keeps the derivative in u from index 5 and the one in v from index 8, three
        // numbers each.
        expect_near(partials->first, vec_at(row, 5), 1e-11);
        expect_near(partials->second, vec_at(row, 8), 1e-11);
    }
}

TEST(PlainFaceSurface, PlaneAndCylinderSlots) {
    const Surface plane{Surface::Plane{reference_shapes::frame()}};
    const PlainFaceSurface p(plane);
    EXPECT_TRUE(p.is_plane());
    EXPECT_FALSE(p.wants_grid());
    const auto pp = p.partials(3, 4);
    ASSERT_TRUE(pp.has_value());
    // The derivatives of a plane are its frame axes at any (u, v), so exact equality is expected.
    EXPECT_EQ(pp->first, reference_shapes::frame().x_axis);
    EXPECT_EQ(pp->second, reference_shapes::frame().y_axis);
    const Surface cyl = reference_shapes::surface("cylinder");
    const PlainFaceSurface c(cyl);
    EXPECT_FALSE(c.is_plane());
    EXPECT_TRUE(c.wants_grid());
    // The first flag is for u, round the cylinder, and the second for v, along its axis.
    EXPECT_EQ(c.closed_directions(), (ClosedDirections{true, false}));
    EXPECT_EQ(c.point(0.3, 0.2), quillmont::surface_point(cyl, 0.3, 0.2));
    EXPECT_EQ(c.normal(0.3, 0.2), quillmont::surface_normal(cyl, 0.3, 0.2));
    const Surface bicubic = reference_shapes::surface("bicubic");
    EXPECT_EQ(PlainFaceSurface(bicubic).interior_knots().first, std::vector<double>{0.4});
}

TEST(FaceSurfaceView, GridChoiceAndVRange) {
    const Surface cyl = reference_shapes::surface("cylinder");
    const Surface nurbs = reference_shapes::surface("bicubic");
    const Surface plane{Surface::Plane{}};
    // The third argument turns the grid off for a cylinder but not for a NURBS surface; a plane
    // goes without one either way.
    EXPECT_FALSE(FaceSurfaceView(cyl, std::nullopt, true).wants_grid());
    EXPECT_TRUE(FaceSurfaceView(nurbs, std::nullopt, true).wants_grid());
    EXPECT_FALSE(FaceSurfaceView(plane, std::nullopt, true).wants_grid());
    EXPECT_TRUE(FaceSurfaceView(cyl).wants_grid());
    EXPECT_TRUE(FaceSurfaceView(plane).is_plane());

    // The given range replaces only v, while u keeps the full turn from -pi to pi. Without a range
    // v falls back to 0 to 1.
    const auto d = FaceSurfaceView(cyl, std::pair{-2.0, 5.0}).domain();
    EXPECT_EQ(d.u0, -kPi);
    EXPECT_EQ(d.u1, kPi);
    EXPECT_EQ(d.v0, -2.0);
    EXPECT_EQ(d.v1, 5.0);
    const auto plain = FaceSurfaceView(cyl).domain();
    EXPECT_EQ(plain.v0, 0.0);
    EXPECT_EQ(plain.v1, 1.0);
}

TEST(FaceSurfaceView, WrapsPastTheSeamOfClosedSurfacesOnly) {
    const Surface sphere{Surface::Nurbs{reference_shapes::nurbs_sphere()}};
    const FaceSurfaceView view(sphere);
    // Which directions are closed is worked out on first use and then kept, so a const view still
    // changes state: the cache is empty here and filled after the first point.
    EXPECT_FALSE(view.closed.filled());
    expect_near(view.point(1.25, 0.4), quillmont::surface_point(sphere, 0.25, 0.4), 1e-15);
    EXPECT_TRUE(view.closed.filled());
    // The sphere's u domain has length 1, so -0.75 and 1.25 both wrap to 0.25.
    expect_near(view.normal(-0.75, 0.4), quillmont::surface_normal(sphere, 0.25, 0.4), 1e-15);
    const auto wrapped = view.partials(1.25, 0.4);
    const auto direct = quillmont::face_surface_partials(sphere, 0.25, 0.4);
    ASSERT_TRUE(wrapped && direct);
    EXPECT_EQ(wrapped->first, direct->first);
    EXPECT_EQ(view.closed_directions(), (ClosedDirections{true, false}));

    const Surface open = reference_shapes::surface("bicubic");
    const FaceSurfaceView open_view(open);
    // An open surface gets 1.25 unchanged; wrapping it would jump to an unrelated place on the far
    // side.
    EXPECT_EQ(open_view.point(1.25, 0.4), quillmont::surface_point(open, 1.25, 0.4));

    // Analytic kinds are left alone: their formulas are periodic by themselves.
    const Surface cyl = reference_shapes::surface("cylinder");
    EXPECT_EQ(FaceSurfaceView(cyl).point(9.0, 3.0), quillmont::surface_point(cyl, 9.0, 3.0));
}

TEST(FaceSurfaceRef, ForwardsEveryOperation) {
    const Surface rev = reference_shapes::surface("revolution");
    // The v range and the flag differ from the defaults, so a reference that failed to pass on to
    // the view would give other answers below.
    const FaceSurfaceView view(rev, std::pair{0.1, 0.9}, true);
    const FaceSurfaceRef ref(view);
    // Calling through the base type sends the operations through virtual dispatch, as code that
    // only knows the interface would.
    const FaceSurface& as_interface = ref;
    EXPECT_EQ(as_interface.point(1.3, 0.5), view.point(1.3, 0.5));
    EXPECT_EQ(as_interface.normal(0.3, 0.5), view.normal(0.3, 0.5));
    EXPECT_FALSE(as_interface.partials(0.3, 0.5).has_value());
    EXPECT_FALSE(view.partials(0.3, 0.5).has_value());
    EXPECT_FALSE(PlainFaceSurface(rev).partials(0.3, 0.5).has_value());
    EXPECT_EQ(as_interface.is_plane(), view.is_plane());
    EXPECT_EQ(as_interface.wants_grid(), view.wants_grid());
    EXPECT_EQ(as_interface.closed_directions(), view.closed_directions());
    EXPECT_EQ(as_interface.domain().v0, 0.1);
    EXPECT_EQ(as_interface.domain().v1, 0.9);
    EXPECT_EQ(as_interface.interior_knots(), view.interior_knots());
}

}  // namespace

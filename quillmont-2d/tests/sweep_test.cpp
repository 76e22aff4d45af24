/*
 * Checks the polygon, offset, extrusion and revolution functions against sizes, areas and volumes
 * worked out by hand. Solids are measured with mesh_volume first, then welded and tested for being
 * closed, because their facets come out unwelded. Refusals are provoked with counts just above the
 * limits. The cases share only the constant unit square and two small helpers, so they can run in
 * any order.
 */
#include "quillmont-2d/sweep.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quillmont/mesh_weld.hpp"

namespace quillmont::sweep {
namespace {

// Counter-clockwise with area 1, so a positive distance grows it.
const Polygon2D kSquare{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}};

// For points that pass through sine and cosine, where a coordinate meant to be 0 comes out a
// rounding error away.
void expect_near(const Point2& a, const Point2& b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
}

// Signed like the library's own area, which the header does not declare; callers that may get a
// clockwise ring take the absolute value.
double area(const std::vector<Point2>& r) {
    double s = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) s += cross(r[i], r[(i + 1) % r.size()]);
    return 0.5 * s;
}

TEST(Polygon2D, CirclesRectanglesAndRadius) {
    const Polygon2D three = *circle_polygon(1, 0);
    ASSERT_EQ(three.outer.size(), 3u);
    // Exact equality holds here, as the cosine of 0 is 1 and its sine 0.
    EXPECT_EQ(three.outer[0], (Point2{1, 0}));
    const Polygon2D four = *circle_polygon(1, 4);
    const std::vector<Point2> expected{{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (std::size_t i = 0; i < 4; ++i) expect_near(four.outer[i], expected[i]);
    const auto refused = circle_polygon(1, kMaxFragments + 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "fragment count 1025 is above the limit of 1024");

    EXPECT_EQ(rectangle_polygon(2, 3).outer, (std::vector<Point2>{{0, 0}, {2, 0}, {2, 3}, {0, 3}}));
    EXPECT_EQ(polygon_max_radius({}), 0.0);
    // The farthest point, (3, 4) at distance 5, sits in the hole, so a search of the outer ring
    // alone would fail, as would one that let the NaN through.
    Polygon2D holed{{{1, 0}, {0, 1}, {kNan, 0}}, {{{3, 4}}}};
    EXPECT_EQ(polygon_max_radius(holed), 5.0);
}

TEST(OffsetPolygon, CornerJoins) {
    struct Case {
        const char* name;
        OffsetStyle style;
        std::size_t points;
    };
    // The square has four corners, so the counts are four times the points per corner. A mitre of
    // length sqrt 2 is within the limit of 2 and gives one. A quarter turn of 3 fragments rounds
    // up to a single step and gives two, and 1 fragment is raised to 3. For 18 fragments it takes
    // 5 steps, hence 6 points and 24 in all.
    for (const Case& c :
         {Case{"mitre", OffsetStyle::mitre(2.0), 4}, Case{"bevel", OffsetStyle::bevel(), 8},
          Case{"square", OffsetStyle::square(), 8}, Case{"round of 3", OffsetStyle::round(3), 8},
          Case{"round below 3", OffsetStyle::round(1), 8},
          Case{"round of 18", OffsetStyle::round(18), 24}}) {
        SCOPED_TRACE(c.name);
        const Polygon2D grown = *offset_polygon_2d(kSquare, 0.5, c.style);
        EXPECT_EQ(grown.outer.size(), c.points);
        for (const Point2& p : grown.outer) {
            // Every point lies at least the distance away from the square, at most a mitre.
            const double dx = std::max({0.0, -p.x, p.x - 1});
            const double dy = std::max({0.0, -p.y, p.y - 1});
            EXPECT_GE(std::hypot(dx, dy), 0.5 - 1e-12);
            EXPECT_LE(std::hypot(dx, dy), 0.5 * std::sqrt(2.0) + 1e-12);
        }
    }
    const Polygon2D mitred = *offset_polygon_2d(kSquare, 0.5, OffsetStyle::mitre(2.0));
    // Output points follow the order of the input corners, so index 0 belongs to (0, 0) and index
    // 2 to (1, 1).
    expect_near(mitred.outer[0], {-0.5, -0.5});
    expect_near(mitred.outer[2], {1.5, 1.5});
    // A limit below sqrt 2 cuts the mitre square across, as the square join does: each corner
    // loses the triangle beyond the line at 0.5 from it, of height 0.5 (sqrt 2 - 1).
    const double cut = 0.5 * (std::sqrt(2.0) - 1);
    // A limit of 1.2 allows 0.6 from the corner, while the full mitre reaches 0.707.
    for (const OffsetStyle& style : {OffsetStyle::mitre(1.2), OffsetStyle::square()}) {
        const Polygon2D cut_square = *offset_polygon_2d(kSquare, 0.5, style);
        EXPECT_EQ(cut_square.outer.size(), 8u);
        // The uncut result is a 2 x 2 square. Each lost triangle has height cut and base 2 cut, so
        // its area is cut squared, about 0.043.
        EXPECT_NEAR(area(cut_square.outer), 4 - 4 * cut * cut, 1e-12);
    }
    // A bevel takes a right triangle with legs of 0.5 off each corner: 4 - 4 * 0.125 = 3.5.
    EXPECT_NEAR(area(offset_polygon_2d(kSquare, 0.5, OffsetStyle::bevel())->outer), 3.5, 1e-12);
}

TEST(OffsetPolygon, ShrinksCollapsesAndFollowsOrientation) {
    const Polygon2D shrunk = *offset_polygon_2d(kSquare, -0.25, OffsetStyle::mitre(2.0));
    ASSERT_EQ(shrunk.outer.size(), 4u);
    expect_near(shrunk.outer[0], {0.25, 0.25});
    expect_near(shrunk.outer[2], {0.75, 0.75});
    // Past half the width the corners swap sides: they land 0.4 from the nearest edge instead of
    // 0.6.
    EXPECT_TRUE(offset_polygon_2d(kSquare, -0.6, OffsetStyle::mitre(2.0))->outer.empty());

    Polygon2D clockwise{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {}};
    const Polygon2D grown = *offset_polygon_2d(clockwise, 0.5, OffsetStyle::mitre(2.0));
    // The ring stays clockwise and its signed area negative, hence the absolute value.
    EXPECT_NEAR(std::fabs(area(grown.outer)), 4.0, 1e-12);
    EXPECT_EQ(*offset_polygon_2d(kSquare, 0.0, OffsetStyle::bevel()), kSquare);
    // Collinear points enclose no area, so there is no orientation to tell outward from inward.
    EXPECT_TRUE(
        offset_polygon_2d({{{0, 0}, {1, 0}, {2, 0}}, {}}, 1, OffsetStyle::bevel())->outer.empty());

    // A small hole closes when the shape grows; the outer ring collapsing takes the holes.
    const Polygon2D frame{{{0, 0}, {4, 0}, {4, 4}, {0, 4}},
                          {{{1.8, 1.8}, {1.8, 2.2}, {2.2, 2.2}, {2.2, 1.8}}}};
    const Polygon2D closed = *offset_polygon_2d(frame, 0.5, OffsetStyle::mitre(2.0));
    EXPECT_EQ(closed.outer.size(), 4u);
    EXPECT_TRUE(closed.holes.empty());
    const Polygon2D widened = *offset_polygon_2d(frame, 0.1, OffsetStyle::mitre(2.0));
    ASSERT_EQ(widened.holes.size(), 1u);
    // The 0.4 wide hole loses 0.1 on each side, leaving 0.2 x 0.2.
    EXPECT_NEAR(std::fabs(area(widened.holes[0])), 0.04, 1e-12);
    // Compared with a whole empty polygon, so a leftover hole would fail too.
    EXPECT_EQ(*offset_polygon_2d(frame, -3, OffsetStyle::mitre(2.0)), Polygon2D{});

    EXPECT_FALSE(offset_polygon_2d(kSquare, 1, OffsetStyle::round(kMaxFragments + 1)));
}

TEST(TriangulatePolygon2D, NumbersEveryHolePoint) {
    // The 2-point hole takes numbers in the list but no part in the triangles.
    const Polygon2D p{{{0, 0}, {4, 0}, {4, 4}, {0, 4}},
                      {{{9, 9}, {9, 8}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}};
    const PolygonTriangles t = triangulate_polygon_2d(p);
    EXPECT_EQ(t.points.size(), 10u);
    double sum = 0.0;
    for (const auto& tri : t.triangles) {
        // Numbers 4 and 5 belong to the 2-point hole, and the square hole starts at 6.
        for (const std::uint64_t i : tri) EXPECT_TRUE(i < 4 || i >= 6) << i;
        sum +=
            0.5 * cross(t.points[tri[1]] - t.points[tri[0]], t.points[tri[2]] - t.points[tri[0]]);
    }
    // The outer 16 less the hole's 4. The areas are signed, so a triangle wound clockwise would
    // lower the sum.
    EXPECT_NEAR(sum, 12.0, 1e-12);
}

TEST(LinearExtrude, ClosedSolidsOfThePolygonalVolume) {
    // A 4 x 4 square with a clockwise square hole, extruded to 3 in 4 slices, scaled to a half
    // and turned by 60 degrees at the top.
    const Polygon2D frame{{{-2, -2}, {2, -2}, {2, 2}, {-2, 2}},
                          {{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}}};
    struct Case {
        const char* what;
        ExtrudeEnd end;
        std::uint64_t slices;
        bool centre;
    };
    for (const Case& c : {Case{"prism", {}, 1, false}, Case{"centred prism", {}, 3, true},
                          Case{"frustum", {0.5, 0.5, 0}, 4, false},
                          Case{"centred frustum", {0.5, 0.5, 0}, 1, true}}) {
        SCOPED_TRACE(c.what);
        Mesh mesh = *linear_extrude_polygon(frame, 3.0, c.end, c.slices, c.centre);
        const double s = c.end.scale_x;
        // The frustum formula with a base area of 16 - 4 = 12: 36 for the prisms and 21 when the
        // top is scaled to a half.
        EXPECT_NEAR(mesh_volume(mesh), 12.0 * 3.0 * (1 + s + s * s) / 3.0, 1e-12);
        double lo = mesh.positions[0].z;
        double hi = lo;
        for (const Vec3& p : mesh.positions) {
            lo = std::fmin(lo, p.z);
            hi = std::fmax(hi, p.z);
        }
        EXPECT_EQ(lo, c.centre ? -1.5 : 0.0);
        EXPECT_EQ(hi, c.centre ? 1.5 : 3.0);
        // Tolerance 0 means that neighbouring facets must agree exactly on their shared corners.
        mesh_weld(mesh, 0.0);
        EXPECT_EQ(mesh_is_closed_oriented(mesh), 0u);
    }

    // Twisted and scaled unevenly: still closed, every cap and wall facing out.
    Mesh twisted = *linear_extrude_polygon(frame, -3.0, {0.5, 2.0, 60}, 8, false);
    // The height is negative, so the solid is built downward, and its volume must still come out
    // positive.
    EXPECT_GT(mesh_volume(twisted), 0.0);
    mesh_weld(twisted, 0.0);
    EXPECT_EQ(mesh_is_closed_oriented(twisted), 0u);

    // The evaluator's thin slab of a 2D shape.
    const Polygon2D disc = *circle_polygon(1.0, 32);
    const double r = polygon_max_radius(disc);
    // The disc's radius is 1, so the slab is 0.002 thick, above the 0.001 minimum.
    const double slab = std::fmax(0.002 * r, 0.001);
    const Mesh thin = *linear_extrude_polygon(disc, slab, {}, 1, false);
    EXPECT_NEAR(mesh_volume(thin), area(disc.outer) * slab, 1e-15);
}

TEST(LinearExtrude, EmptyResultsAndSliceCounts) {
    EXPECT_TRUE(linear_extrude_polygon({{{0, 0}, {1, 0}}, {}}, 1.0, {}, 1, false)->indices.empty());
    EXPECT_TRUE(linear_extrude_polygon(kSquare, 0.0, {}, 1, false)->indices.empty());
    // 0 slices must give the very same mesh as 1, twist included.
    EXPECT_EQ(*linear_extrude_polygon(kSquare, 2.0, {1, 1, 45}, 0, false),
              *linear_extrude_polygon(kSquare, 2.0, {1, 1, 45}, 1, false));
    // The limit itself is still accepted; 1025 is the first count refused.
    EXPECT_TRUE(linear_extrude_polygon(kSquare, 2.0, {}, 1024, false).has_value());
    const auto refused = linear_extrude_polygon(kSquare, 2.0, {}, 1025, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "slice count 1025 is above the limit of 1024");
    EXPECT_FALSE(linear_extrude_polygon(kSquare, 2.0, {}, ~std::uint64_t{0}, false));
}

TEST(RotateExtrude, ClosedSolidsAndCaps) {
    const Polygon2D ring{{{1, 0}, {2, 0}, {2, 1}, {1, 1}}, {}};
    const double gon = 0.5 * 64 * std::sin(2 * kPi / 64);  // area of the unit 64-gon
    Mesh full = *rotate_extrude_2d(ring, 360, 64);
    // A washer between radii 1 and 2 of height 1. Areas grow with the square of the radius, which
    // gives the factor 4 - 1.
    EXPECT_NEAR(mesh_volume(full), gon * (4 - 1), 1e-9);
    // The last step ends at 2 pi, whose sine is not exactly 0 in floating point, so the seam needs
    // a small tolerance to close.
    mesh_weld(full, 1e-9);
    EXPECT_EQ(mesh_is_closed_oriented(full), 0u);

    const std::size_t side_triangles = 4 * 64 * 2;
    // -400 is clamped to -360, a closed sweep without caps.
    EXPECT_EQ(rotate_extrude_2d(ring, -400, 64)->indices.size() / 3, side_triangles);
    // Just under the 359.999 threshold, so two caps of two triangles each are added.
    EXPECT_EQ(rotate_extrude_2d(ring, 359.9989, 64)->indices.size() / 3, side_triangles + 4);
    Mesh half = *rotate_extrude_2d(ring, 180, 32);
    // 32 steps over half a turn are the 64-gon's steps: half its volume.
    EXPECT_NEAR(mesh_volume(half), 0.5 * gon * 3, 1e-9);
    mesh_weld(half, 1e-9);
    EXPECT_EQ(mesh_is_closed_oriented(half), 0u);

    // Points left of the axis land on it.
    const Polygon2D across{{{-1, 0}, {1, 0}, {1, 1}, {-1, 1}}, {}};
    const Mesh cylinder = *rotate_extrude_2d(across, 360, 16);
    // The points at x = -1 move to radius 0, which leaves a cylinder of radius 1.
    for (const Vec3& p : cylinder.positions) EXPECT_LE(std::hypot(p.x, p.y), 1.0 + 1e-12);
    EXPECT_TRUE(rotate_extrude_2d({{{1, 0}, {2, 0}}, {}}, 360, 16)->indices.empty());
    EXPECT_FALSE(rotate_extrude_2d(ring, 360, kMaxFragments + 1));
}

TEST(RotateExtrude, CapPointsTurnAboutZ) {
    // Step 1 of 4 over 360 degrees is a quarter turn, which takes x = 2 onto the y axis.
    const auto pts = rotated_cap_points({{2, 5}, {-1, 3}}, 1, 4, 360);
    EXPECT_NEAR(pts[0].x, 0.0, 1e-12);
    EXPECT_NEAR(pts[0].y, 2.0, 1e-12);
    EXPECT_EQ(pts[0].z, 5.0);
    // Exact, because a negative x becomes radius 0 before it is multiplied by the cosine and sine.
    EXPECT_EQ(pts[1].x, 0.0);
    EXPECT_EQ(pts[1].y, 0.0);
}

}  // namespace
}  // namespace quillmont::sweep

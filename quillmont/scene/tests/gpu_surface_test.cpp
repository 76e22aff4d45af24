// Surface records and their padded bounds, proxy meshes, picking, surface edges and isocurves.

#include <gtest/gtest.h>

#include <cmath>

#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/scene/gpu_surface.hpp"
#include "quillmont/tests/test_support.hpp"
#include "scene_fixtures.hpp"

namespace quillmont {
namespace {

using testing::plane_at;
using testing::rect_patch;
using testing::unit_cylinder;

Surface nurbs_with_poles(std::uint64_t count_u, std::uint64_t count_v) {
    NurbsSurface s;
    s.count_u = count_u;
    s.count_v = count_v;
    return Surface{Surface::Nurbs{s}};
}

TEST(SurfaceRecord, GridStepsPerKind) {
    Surface::Revolution rev;
    Surface::Revolution rev_swapped;
    rev_swapped.swapped = 1;
    const struct {
        Surface surface;
        std::uint64_t u, v;
    } cases[] = {
        {plane_at(0), 1, 1},
        {unit_cylinder(), 32, 1},
        {Surface{Surface::Cone{Frame{}, 1.0, 0.3}}, 32, 1},
        {Surface{Surface::Sphere{Frame{}, 1.0}}, 32, 16},
        {Surface{Surface::Torus{Frame{}, 2.0, 1.0}}, 32, 32},
        {Surface{rev}, 32, 64},
        {Surface{rev_swapped}, 64, 32},
        {Surface{Surface::Extrusion{}}, 64, 1},
        {Surface{Surface::Sum{}}, 64, 64},
        {nurbs_with_poles(1, 1), 8, 8},
        {nurbs_with_poles(3, 3), 12, 12},
        {nurbs_with_poles(6, 6), 20, 20},
        {nurbs_with_poles(100, 100), 20, 20},
        {nurbs_with_poles(32, 2), 80, 8},
        {nurbs_with_poles(4, 40), 8, 56},
        {nurbs_with_poles(~0ull, ~0ull), 20, 20},  // counts from a file never overflow
    };
    for (const auto& c : cases) {
        EXPECT_EQ(surface_record_steps(c.surface), std::make_pair(c.u, c.v))
            << c.surface.kind.index() << " " << c.u << " " << c.v;
    }
}

TEST(SurfaceRecord, PlaneSamplesCountOnlyCrossingsStrictlyBeyond) {
    const SurfaceRecord r = surface_record(testing::unit_plane_patch());
    ASSERT_EQ(r.samples.size(), 4u);
    EXPECT_EQ(r.u_steps, 1u);
    // The loop's own edges pass through the grid: a crossing at u_i does not count for that
    // sample, and the top row meets no edge strictly above it.
    EXPECT_EQ(r.samples[0].inside, 1u);
    EXPECT_EQ(r.samples[1].inside, 0u);
    EXPECT_EQ(r.samples[2].inside, 0u);
    EXPECT_EQ(r.samples[3].inside, 0u);
    EXPECT_EQ(r.outline.size(), 4u);
    // No second differences on a plane: the box is the outline's, unpadded.
    EXPECT_EQ(surface_record_bounds(r, Transform::identity()), (SceneBox{{0, 0, 0}, {1, 1, 0}}));
}

TEST(SurfaceRecord, EmptyListsAndEmptyRecords) {
    EXPECT_FALSE(surface_records({}));
    EXPECT_FALSE(surface_patches_bounds({}, Transform::identity()));
    GpuSurfacePatch nothing = testing::unit_plane_patch();
    nothing.outer.clear();
    const auto b = surface_patches_bounds({nothing}, Transform::identity());
    ASSERT_TRUE(b);
    EXPECT_TRUE(box_is_empty(*b));
    EXPECT_TRUE(box_is_empty(surface_records_bounds(*surface_records({nothing}), Transform::identity())));
}

TEST(SurfaceRecord, CylinderBoundsArePaddedOnTheBulgingSideOnly) {
    // A quarter turn whose crest (u = 0, x = 1) falls between samples.
    const double u0 = -kPi / 4 + 0.01;
    const double u1 = kPi / 4 + 0.01;
    const GpuSurfacePatch patch = rect_patch(unit_cylinder(), u0, u1, 0, 1);
    const SurfaceRecord r = surface_record(patch);
    double sample_max_x = -1;
    for (const auto& s : r.samples) {
        if (s.inside != 0) sample_max_x = std::max(sample_max_x, s.point.x);
    }
    ASSERT_LT(sample_max_x, 1.0);
    const SceneBox box = surface_record_bounds(r, Transform::identity());
    EXPECT_GT(box.max.x, sample_max_x);
    EXPECT_NEAR(box.max.x, 1.0, 1e-4);      // 1.25 times the overshoot: close to the crest
    EXPECT_EQ(box.min.x, std::cos(u1));     // the flat side keeps the outline's extreme
    EXPECT_EQ(box.min.y, std::sin(u0));
    EXPECT_EQ(box.max.y, std::sin(u1));
    EXPECT_EQ(box.min.z, 0.0);
    EXPECT_EQ(box.max.z, 1.0);

    // Rotated a quarter turn about z the pad follows the output axes onto y.
    const Transform quarter{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {}};
    const SceneBox turned = surface_record_bounds(r, quarter);
    EXPECT_NEAR(turned.max.y, 1.0, 1e-4);
    EXPECT_GT(turned.max.y, sample_max_x);
    EXPECT_EQ(turned.max.x, -std::sin(u0));
}

TEST(SurfaceProxyMesh, GridCellsAndWinding) {
    const GpuSurfacePatch patch = testing::unit_plane_patch();
    const Mesh m = surface_proxy_mesh({patch}, 1);
    EXPECT_EQ(m.positions.size(), 4u);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 3, 0, 3, 2}));
    EXPECT_EQ(m.normals[0], (Vec3{0, 0, 1}));
    EXPECT_TRUE(m.uvs.empty());

    GpuSurfacePatch reversed = patch;
    reversed.reversed = 1;
    const Mesh r = surface_proxy_mesh({reversed}, 1);
    EXPECT_EQ(r.positions, m.positions);
    EXPECT_EQ(r.normals[0], (Vec3{0, 0, -1}));
    EXPECT_EQ(r.indices, (std::vector<std::uint32_t>{0, 3, 1, 0, 2, 3}));

    EXPECT_TRUE(surface_proxy_mesh({patch}, 0).indices.empty());
    // A grid whose vertices could not be numbered in u32 is refused before any work.
    EXPECT_THROW(surface_proxy_mesh({patch}, std::uint64_t{1} << 40), InternalFault);
}

TEST(SurfaceProxyMesh, PatchWithoutKeptCellAddsNoVertices) {
    GpuSurfacePatch corner = testing::unit_plane_patch();
    corner.outer = {{0, 0}, {0.2, 0}, {0, 0.2}};  // misses the cell centres of a 2 x 2 grid
    const Mesh m = surface_proxy_mesh({corner, testing::unit_plane_patch()}, 2);
    EXPECT_EQ(m.positions.size(), 9u);
    EXPECT_EQ(m.indices.size(), 24u);
    EXPECT_EQ(*std::max_element(m.indices.begin(), m.indices.end()), 8u);
    // A trimmed patch keeps its whole vertex grid, some corners unreferenced.
    GpuSurfacePatch half = testing::unit_plane_patch();
    half.outer = {{0, 0}, {1, 0}, {1, 0.5}, {0, 0.5}};
    const Mesh h = surface_proxy_mesh({half}, 2);
    EXPECT_EQ(h.positions.size(), 9u);
    EXPECT_EQ(h.indices.size(), 12u);
}

TEST(SurfacePick, NearestCrossingInsideTheTrim) {
    const auto low = rect_patch(plane_at(0), -1, 1, -1, 1);
    const auto high = rect_patch(plane_at(0.5), -1, 1, -1, 1);
    const auto hit = surface_pick({low, high}, {0.1, 0.2, 2}, {0.1, 0.2, -2});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->patch_index, 1u);
    EXPECT_NEAR(hit->point.z, 0.5, 1e-9);
    EXPECT_NEAR(hit->point.x, 0.1, 1e-9);
    // From below the low one comes first.
    EXPECT_EQ(surface_pick({low, high}, {0.1, 0.2, -2}, {0.1, 0.2, 2})->patch_index, 0u);
}

TEST(SurfacePick, LoopsOneTurnAwayFromTheProjectedAngle) {
    // A half cylinder whose loops run over [pi, 2 pi]: the projection names the hit at -pi/2.
    const auto back = rect_patch(unit_cylinder(), kPi, 2.0 * kPi, 0, 1);
    const auto hit = surface_pick({back}, {0, -3, 0.5}, {0, 3, 0.5});
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->point.y, -1.0, 1e-9);
    // The front half still lets the ray through to the back.
    const auto front = rect_patch(unit_cylinder(), 0, kPi, 0, 1);
    const auto far = surface_pick({front}, {0, -3, 0.5}, {0, 3, 0.5});
    ASSERT_TRUE(far);
    EXPECT_NEAR(far->point.y, 1.0, 1e-9);
}

TEST(SurfacePick, MissesDegenerateSegmentsHolesAndFarParallels) {
    auto holed = rect_patch(plane_at(0), -1, 1, -1, 1);
    holed.holes = {{{-0.2, -0.2}, {-0.2, 0.2}, {0.2, 0.2}, {0.2, -0.2}}};
    EXPECT_FALSE(surface_pick({holed}, {0.5, 0.5, 1}, {0.5, 0.5, 1}));
    EXPECT_FALSE(surface_pick({}, {0, 0, 1}, {0, 0, -1}));
    EXPECT_FALSE(surface_pick({holed}, {0, 0, 1}, {0, 0, -1}));
    EXPECT_TRUE(surface_pick({holed}, {0.5, 0.5, 1}, {0.5, 0.5, -1}));
    EXPECT_FALSE(surface_pick({holed}, {-5, 0, 3}, {5, 0, 3}));  // parallel, above the box
    // A segment that ends before the surface.
    EXPECT_FALSE(surface_pick({holed}, {0.5, 0.5, 1}, {0.5, 0.5, 0.5}));
}

TEST(SurfacePick, CurvedSurface) {
    const auto cyl = rect_patch(unit_cylinder(), -kPi / 2, kPi / 2, 0, 1);
    const auto hit = surface_pick({cyl}, {3, 0.3, 0.5}, {-3, 0.3, 0.5});
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->point.x, std::sqrt(1 - 0.09), 1e-6);
    EXPECT_NEAR(hit->point.y, 0.3, 1e-6);
}

TEST(SimplifyPolyline, KeepsCornersAndShortInputs) {
    const std::vector<Vec3> two{{0, 0, 0}, {1, 1, 1}};
    EXPECT_EQ(simplify_polyline_in_place(two, 1.0), two);
    const std::vector<Vec3> bent{{0, 0, 0}, {1, 0.001, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}};
    EXPECT_EQ(simplify_polyline_in_place(bent, 0.0), bent);
    EXPECT_EQ(simplify_polyline_in_place(bent, std::nan("")), bent);
    EXPECT_EQ(simplify_polyline_in_place(bent, 0.01), (std::vector<Vec3>{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}));
    // A closed run: the chord has no length, distances are taken to its first point.
    const std::vector<Vec3> ring{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}};
    EXPECT_EQ(simplify_polyline_in_place(ring, 0.5).size(), 4u);
}

// Loop points of a plane patch map to (u, v, 0), so polylines read back as loop indices.
std::vector<int> loop_indices(const Polyline& line, const std::vector<Point2>& loop) {
    std::vector<int> out;
    for (const Vec3& p : line) {
        int found = -1;
        for (std::size_t k = 0; k < loop.size(); ++k) {
            if (loop[k].x == p.x && loop[k].y == p.y) found = static_cast<int>(k);
        }
        out.push_back(found);
    }
    return out;
}

GpuSurfacePatch polygon_patch(std::size_t n, std::vector<PatchEdgeSpan> spans) {
    GpuSurfacePatch p;
    for (std::size_t k = 0; k < n; ++k) {
        const double a = 2 * kPi * static_cast<double>(k) / static_cast<double>(n);
        p.outer.push_back({std::cos(a), std::sin(a)});
    }
    p.surface = plane_at(0);
    p.u_min = p.v_min = -1;
    p.u_max = p.v_max = 1;
    p.edge_spans = std::move(spans);
    return p;
}

TEST(SurfaceEdges, SpansRunsAndClosedLoops) {
    const struct {
        std::size_t n;
        std::vector<PatchEdgeSpan> spans;
        std::vector<std::vector<int>> expected;
    } cases[] = {
        // Spans that cover every point: each runs to the next span's first point.
        {5, {{1, 0, 0, 3}, {2, 0, 2, 4}}, {{0, 1, 2}, {2, 3, 4, 0}}},
        // A short span grows through the uncovered points up to the next covered one.
        {6, {{1, 0, 0, 2}, {2, 0, 3, 4}}, {{0, 1, 2, 3}, {3, 4, 5, 0}}},
        // Spans of another loop or of fewer than two points do not count: one closed loop.
        {4, {{1, 1, 0, 3}, {2, 0, 1, 1}}, {{0, 1, 2, 3, 0}}},
        // A lone span grows all the way round, back to its own first point.
        {6, {{std::nullopt, 0, 1, 2}}, {{1, 2, 3, 4, 5, 0, 1}}},
        // A span whose edge was already taken is skipped but keeps its first point covered:
        // the first span stops there, and the rest is a keyless run.
        {6, {{3, 0, 0, 3}, {3, 0, 3, 2}}, {{0, 1, 2, 3}, {4, 5, 0}}},
    };
    for (const auto& c : cases) {
        testing::PatchSource source;
        source.patches = {polygon_patch(c.n, c.spans)};
        const SurfaceEdges edges = surface_edge_polylines(source, 0);
        ASSERT_EQ(edges.polylines.size(), c.expected.size()) << c.n;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(loop_indices(edges.polylines[i], source.patches[0].outer), c.expected[i]) << c.n << " " << i;
        }
        EXPECT_TRUE(edges.colors.empty());
    }
}

TEST(SurfaceEdges, SharedEdgeOnceAndColoursByKey) {
    testing::PatchSource source;
    // Both patches carry edge 7 on points 0..2; the second's points stay covered.
    source.patches = {polygon_patch(4, {{7, 0, 0, 3}, {8, 0, 2, 3}}), polygon_patch(4, {{7, 0, 0, 3}, {9, 0, 2, 3}})};
    SurfaceEdges edges = surface_edge_polylines(source, 0);
    ASSERT_EQ(edges.polylines.size(), 3u);
    EXPECT_EQ(loop_indices(edges.polylines[2], source.patches[1].outer), (std::vector<int>{2, 3, 0}));
    EXPECT_TRUE(edges.colors.empty());  // no table

    source.styles = StyleTable{{99, Rgba{1, 0, 0, 1}}};
    EXPECT_TRUE(surface_edge_polylines(source, 0).colors.empty());  // no edge has a colour
    source.styles = StyleTable{{8, Rgba{1, 0, 0, 1}}};
    edges = surface_edge_polylines(source, 0);
    ASSERT_EQ(edges.colors.size(), 3u);
    EXPECT_EQ(edges.colors[0], (Rgba{-1, -1, -1, -1}));
    EXPECT_EQ(edges.colors[1], (Rgba{1, 0, 0, 1}));
    EXPECT_TRUE(surface_edge_polylines(source, 1).polylines.empty());
}

TEST(SurfaceEdges, HostileSpanCountsStayBounded) {
    testing::PatchSource source;
    source.patches = {polygon_patch(4, {{1, 0, 3, ~0ull}})};
    const SurfaceEdges edges = surface_edge_polylines(source, 0);
    ASSERT_EQ(edges.polylines.size(), 1u);
    EXPECT_EQ(edges.polylines[0].size(), 5u);
}

TEST(Isocurves, ParametersFromKnotsOrQuarters) {
    EXPECT_EQ(isocurve_parameters(0, 1, {0, 0, 0, 0.5, 1, 1, 1}), std::vector<double>{0.5});
    EXPECT_EQ(isocurve_parameters(0, 4, {}), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(isocurve_parameters(0, 4, {0, 4}), (std::vector<double>{1, 2, 3}));
}

TEST(Isocurves, PerSurfaceKindAndTrim) {
    testing::PatchSource source;
    source.patches = {testing::unit_plane_patch()};
    EXPECT_TRUE(surface_isocurve_polylines(source, 0).empty());

    // A half cylinder: straight lines along v (2 samples), arcs along u.
    source.patches = {rect_patch(unit_cylinder(), -kPi / 2, kPi / 2, 0, 1)};
    auto lines = surface_isocurve_polylines(source, 0);
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].size(), 2u);
    // Curved: more samples, never more than 33; the top row v = 0.75 lies inside.
    for (int i = 3; i < 6; ++i) {
        EXPECT_GT(lines[i].size(), 2u);
        EXPECT_LE(lines[i].size(), 33u);
    }

    // A hole away from the lines makes the patch trimmed: 17 samples on the straight lines.
    source.patches[0].holes = {{{-1.4, 0.1}, {-1.4, 0.2}, {-1.3, 0.2}}};
    lines = surface_isocurve_polylines(source, 0);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1].size(), 17u);
    EXPECT_EQ(lines[2].size(), 17u);
    EXPECT_TRUE(surface_isocurve_polylines(source, 3).empty());
}

TEST(Isocurves, NurbsKnotsChooseTheLines) {
    NurbsSurface s;
    s.degree_u = 2;
    s.degree_v = 1;
    s.count_u = 4;
    s.count_v = 2;
    s.knots_u = {0, 0, 0, 0.5, 1, 1, 1};
    s.knots_v = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 2; ++j) s.poles.push_back({static_cast<double>(i), static_cast<double>(j), i == 1 ? 1.0 : 0.0});
    }
    s.weights.assign(8, 1.0);
    testing::PatchSource source;
    source.patches = {rect_patch(Surface{Surface::Nurbs{s}}, 0, 1, 0, 1)};
    const auto lines = surface_isocurve_polylines(source, 0);
    ASSERT_EQ(lines.size(), 4u);  // u = 0.5, then v = 0.25, 0.5, 0.75
    EXPECT_NEAR(lines[0].front().x, surface_point(source.patches[0].surface, 0.5, 0).x, 1e-12);
}

TEST(Isocurves, FullTurnIsTracedNotCollapsed) {
    // A circle extruded along z: the rows along u close exactly on themselves.
    testing::PatchSource source;
    source.patches = {rect_patch(Surface{Surface::Extrusion{Curve{Curve::Nurbs{testing::nurbs_circle()}}, {0, 0, 1}}},
                                 0, 1, 0, 1)};
    const auto lines = surface_isocurve_polylines(source, 0);
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].size(), 2u) << i;  // the circle's knot lines
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(lines[i].size(), 33u) << i;
        EXPECT_EQ(lines[i].front(), lines[i].back());
    }
}

}  // namespace
}  // namespace quillmont

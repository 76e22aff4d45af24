#include "quillmont-brep/fill/filler_grids.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "filler_fixtures.hpp"
#include "quillmont-brep/fill/filler_handoff.hpp"
#include "quillmont-brep/fill/filler_texture.hpp"
#include "quillmont-brep/fill/normal_agreement.hpp"
#include "quillmont-brep/tests/surface_fixtures.hpp"
#include "quillmont/tests/reference_shapes.hpp"

namespace quillmont {
namespace {

using testing::FnSurface;
using UvRings = std::vector<std::vector<Point2>>;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FillerMetric, StepsPerTurn) {
    EXPECT_EQ(steps_per_turn(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}}), kInf);
    EXPECT_EQ(steps_per_turn(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), kInf);
    // A quarter circle in 6 segments: 5 turns of 15 degrees over 6 segments.
    std::vector<Vec3> arc;
    for (int k = 0; k <= 6; ++k) arc.push_back({std::cos(k * kPi / 12), std::sin(k * kPi / 12), 0});
    EXPECT_EQ(steps_per_turn(arc), 1.0);
    std::vector<Vec3> fine;
    for (int k = 0; k <= 60; ++k)
        fine.push_back({std::cos(k * kPi / 120), std::sin(k * kPi / 120), 0});
    EXPECT_EQ(steps_per_turn(fine), 10.0);  // 59 turns of 1.5 degrees over 60 segments
}

TEST(FillerMetric, ScalesFollowTheMidLines) {
    const Surface plane{Surface::Plane{}};
    const PlainFaceSurface s(plane);
    const std::vector<double> us{0, 1, 2}, vs{0, 0.5, 1};
    const FillerMetric m = filler_metric(s, {0, 0, 2, 1}, us, vs);
    EXPECT_DOUBLE_EQ(m.scale_u, 0.5);
    EXPECT_DOUBLE_EQ(m.scale_v, 0.5);
    EXPECT_DOUBLE_EQ(m.length_u, 2);
    EXPECT_DOUBLE_EQ(m.length_v, 1);

    // Mid-lines of no length: each side of the box gets extent 1.
    FnSurface point;
    point.at = [](double, double) { return Vec3{1, 2, 3}; };
    const FillerMetric flat = filler_metric(point, {0, 0, 4, 0.5}, us, vs);
    EXPECT_DOUBLE_EQ(flat.scale_u, 0.25);
    EXPECT_DOUBLE_EQ(flat.scale_v, 2);

    // A u mid-line that turns (a cylinder's circle) with few v stations across a long v side:
    // the u spacing is capped against the v spacing, so scale u grows.
    const Surface cyl{Surface::Cylinder{Frame{}, 1.0}};
    const PlainFaceSurface c(cyl);
    const std::vector<double> round = testing::evenly(0, 3, 31);
    const FillerMetric bent = filler_metric(c, {0, 0, 3, 30}, round, std::vector<double>{0, 30});
    // The circle turns 15 degrees in about 2 steps: the v spacing is capped at 2·√2 u spacings,
    // and the larger side keeps extent 1.
    EXPECT_DOUBLE_EQ(bent.scale_u * 3, 1.0);
    EXPECT_NEAR(bent.scale_v * 30, 2 * std::sqrt(2.0) * (bent.scale_u * 3 / 30), 1e-12);
}

TEST(BoundarySegmentGrid, SegmentsFillEveryCellOfTheirBox) {
    const Surface plane{Surface::Plane{}};
    const PlainFaceSurface s(plane);
    const std::vector<double> st{0, 1};
    // Two edges (there and back) over a 6 × 6 block of cells.
    const BoundarySegmentGrid g = build_boundary_segment_grid(
        s, UvRings{{{0.001, 0.001}, {0.055, 0.051}}}, {0, 0, 1, 1}, st, st);
    EXPECT_EQ(g.cell_keys.size(), 36u);
    for (const auto& cell : g.cell_keys) {
        EXPECT_EQ(g.segments_in(cell).size(), 2u);
        EXPECT_EQ(g.segments_in(cell)[0], 0u);
    }
    EXPECT_TRUE(g.segments_in({6, 0}).empty());
    // Edges with a coordinate that is not finite are skipped.
    const BoundarySegmentGrid bad = build_boundary_segment_grid(
        s, UvRings{{{0.505, 0.505}, {kInf, 0.5}, {0.505, 0.605}}}, {0, 0, 1, 1}, st, st);
    EXPECT_EQ(bad.cell_keys.size(), 11u);
}

TEST(BoundarySegmentGrid, ProximityWithinOneTenThousandth) {
    const Surface plane{Surface::Plane{}};
    const PlainFaceSurface s(plane);
    const std::vector<double> st{0, 1};
    const BoundarySegmentGrid g = build_boundary_segment_grid(
        s, UvRings{{{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}}, {0, 0, 1, 1}, st, st);
    struct Case {
        double u, v;
        bool near;
    };
    for (const Case& c :
         {Case{0.5, 0.2, true}, Case{0.8, 0.8, true}, Case{0.5, 0.2 + 0.99e-4, true},
          Case{0.5, 0.2 - 1.01e-4, false}, Case{0.5, 0.5, false}, Case{kInf, 0.2, false},
          Case{0.5, std::nan(""), false}}) {
        SCOPED_TRACE(::testing::Message() << c.u << " " << c.v);
        EXPECT_EQ(boundary_proximity_test(g, c.u, c.v), c.near);
    }
    EXPECT_FALSE(boundary_proximity_test(BoundarySegmentGrid{}, 0.5, 0.5));
    EXPECT_FALSE(boundary_proximity_test(g, 1e300, 0.2));

    // A corrupt ring point far outside the box costs no more cells than a few, and its
    // segments still count where they pass.
    const BoundarySegmentGrid far = build_boundary_segment_grid(
        s, UvRings{{{0.2, 0.2}, {1e12, 1e12}, {0.2, 0.8}}}, {0, 0, 1, 1}, st, st);
    EXPECT_LT(far.cell_keys.size(), 100u);
    EXPECT_TRUE(boundary_proximity_test(far, 0.5, 0.5));
    EXPECT_TRUE(boundary_proximity_test(far, 0.2, 0.5));
    EXPECT_FALSE(boundary_proximity_test(far, 0.6, 0.5));
}

TEST(RimEdgeIndex, CellsAndLimits) {
    const FnSurface s;
    const std::vector<Point2> uv{{0, 0}, {1, 0}, {1, 1}};
    const std::vector<Vec3> xyz{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const std::vector<std::vector<std::uint64_t>> ring{{0, 1, 2}};
    const RimEdgeIndex idx = build_rim_edge_index(s, uv, xyz, ring, {0, 0, 1, 1}, 0.1);
    ASSERT_TRUE(idx.built);
    EXPECT_EQ(idx.edges.size(), 3u);
    EXPECT_DOUBLE_EQ(idx.cell_size, 0.1);
    EXPECT_DOUBLE_EQ(idx.min_edge_length, 1e-6);
    EXPECT_DOUBLE_EQ(idx.parameter_span, 2);
    // Edge 0 runs along y = 0 through the cells x = 0 .. 10, listed once each.
    for (std::int64_t x = 0; x <= 10; ++x) {
        const std::span<const std::uint32_t> listed = idx.edges_in({x, 0, 0});
        EXPECT_EQ(std::count(listed.begin(), listed.end(), 0u), 1) << x;
    }
    // Corner cells list the edges that meet there, ascending; a cell no edge visits lists none.
    const auto listed = [&](std::int64_t x, std::int64_t y) {
        const std::span<const std::uint32_t> l = idx.edges_in({x, y, 0});
        return std::vector<std::uint32_t>(l.begin(), l.end());
    };
    EXPECT_EQ(listed(10, 0), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(listed(0, 0), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_TRUE(listed(3, 7).empty());
    // No usable tolerance: not built.
    EXPECT_FALSE(build_rim_edge_index(s, uv, xyz, ring, {0, 0, 1, 1}, 0).built);
    EXPECT_FALSE(build_rim_edge_index(s, uv, xyz, ring, {0, 0, 1, 1}, -1).built);
    // Edges whose ends lie beyond the shorter list are not indexed.
    const RimEdgeIndex short_space =
        build_rim_edge_index(s, uv, std::span(xyz).first(2), ring, {0, 0, 1, 1}, 0.1);
    EXPECT_EQ(short_space.edges.size(), 1u);
}

TEST(RimEdgeIndex, CorruptRingThatWouldListTooManyCellsIsNotBuilt) {
    // 6,000 edges that each cross the whole box at a tiny tolerance: some 85 million cell
    // entries. The index is left unbuilt (it refuses nothing) instead of taking the memory.
    const FnSurface s;
    std::vector<Point2> uv;
    std::vector<Vec3> xyz;
    std::vector<std::vector<std::uint64_t>> ring(1);
    for (std::uint64_t i = 0; i < 6000; ++i) {
        uv.push_back({double(i % 2), 0});
        xyz.push_back(i % 2 ? Vec3{1, 1, 1} : Vec3{0, 0, 0});
        ring[0].push_back(i);
    }
    const RimEdgeIndex idx = build_rim_edge_index(s, uv, xyz, ring, {0, 0, 1, 1}, 1e-9);
    EXPECT_FALSE(idx.built);
    EXPECT_TRUE(idx.cell_keys.empty());
    // A hundred such edges are indexed as usual.
    ring[0].resize(100);
    EXPECT_TRUE(build_rim_edge_index(s, uv, xyz, ring, {0, 0, 1, 1}, 1e-9).built);
}

// A ring on the plane z = 0 whose first edge's space points sit 0.01 above its parameters.
struct ShiftedRim {
    FnSurface surface;
    std::vector<Point2> uv{{0, 0}, {1, 0}, {0.5, 1}};
    std::vector<Vec3> xyz{{0, 0.01, 0}, {1, 0.01, 0}, {0.5, 1, 0}};
    std::vector<std::vector<std::uint64_t>> ring{{0, 1, 2}};
    RimEdgeIndex index(double tolerance) const {
        return build_rim_edge_index(surface, uv, xyz, ring, {0, 0, 1, 1}, tolerance);
    }
};

TEST(RimFoldCheck, RefusesStationsPastTheChordInSpace) {
    const ShiftedRim rim;
    const RimEdgeIndex idx = rim.index(0.02);
    const auto check = [&](double u, double v) { return rim_fold_check(idx, u, v, {u, v, 0}); };
    EXPECT_TRUE(check(0.5, 0.005));    // inside in the parameters, past the chord in space
    EXPECT_FALSE(check(0.5, 0.015));   // on the near side of both
    EXPECT_FALSE(check(0.5, -0.005));  // outside both
    EXPECT_FALSE(check(0.5, 0.0));     // on the parameter chord's line
    EXPECT_FALSE(check(0.5, 0.4));     // beyond the reach of every chord
    EXPECT_FALSE(rim_fold_check(idx, 0.5, 0.005, {kInf, 0.005, 0}));
    EXPECT_FALSE(rim_fold_check(idx, 0.5, 0.005, {std::nan(""), 0.005, 0}));
    // A disabled index refuses nothing.
    EXPECT_FALSE(rim_fold_check(rim.index(0), 0.5, 0.005, {0.5, 0.005, 0}));
    EXPECT_FALSE(rim_fold_check(RimEdgeIndex{}, 0.5, 0.005, {0.5, 0.005, 0}));

    // A surface that bends more than 15 degrees between station and chord: no decision.
    ShiftedRim bent;
    bent.surface.at = [](double u, double v) { return Vec3{u, v, v > 0.0025 ? 100 * v * v : 0}; };
    EXPECT_FALSE(rim_fold_check(bent.index(0.02), 0.5, 0.005, {0.5, 0.005, 0}));
}

TEST(RimFoldCheck, RefusalTraceLine) {
    const ShiftedRim rim;
    const RimEdgeIndex idx = rim.index(0.02);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(rim_fold_check(idx, 0.5, 0.005, {0.5, 0.005, 0}, 7));
    EXPECT_TRUE(rim_fold_check(idx, 0.5, 0.005, {0.5, 0.005, 0}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[meshdbg face 7] rim fold: station (0.500000 0.005000) at (0.50000 0.00500 0.00000) "
              "refused, past the chord (0.00000 0.01000 0.00000) -- (1.00000 0.01000 0.00000) "
              "((0.000000 0.000000) -- (1.000000 0.000000) in the parameters)\n");
}

TEST(RimFoldCheck, NeverRefusesOnAnAffineSurface) {
    // Ring points on the surface itself: both side tests always agree (the lattice misses
    // the ring points, where the sides are rounding noise).
    const Surface plane{Surface::Plane{reference_shapes::frame()}};
    const PlainFaceSurface s(plane);
    testing::FillInput in;
    testing::add_ring(in, s, testing::ellipse_ring(0.5, 0.5, 0.4, 0.3, 40));
    testing::set_box(in);
    const RimEdgeIndex idx = build_rim_edge_index(s, in.uv, in.world, in.loops, in.box, 0.05);
    ASSERT_TRUE(idx.built);
    for (const double u : testing::evenly(0.0123, 0.9877, 41)) {
        for (const double v : testing::evenly(0.0123, 0.9877, 41)) {
            EXPECT_FALSE(rim_fold_check(idx, u, v, s.point(u, v))) << u << " " << v;
        }
    }
}

// --- texture coordinates ------------------------------------------------------------------

TEST(FillerTexture, ModesAndLinearMappings) {
    const Surface plane{Surface::Plane{reference_shapes::frame()}};
    const PlainFaceSurface s(plane);
    const std::vector<Point2> pts{{1, 2}, {3, 2.5}, {2, 4}};
    EXPECT_TRUE(filler_texture_coords(s, pts, kFillerModeNoTexture).empty());
    EXPECT_TRUE(filler_texture_coords(s, {}, 0).empty());
    const auto t0 = filler_texture_coords(s, pts, 0);
    EXPECT_EQ(filler_texture_coords(s, pts, 1), t0);
    EXPECT_EQ(filler_texture_coords(s, pts, 2), t0);
    // An orthonormal plane is its own arc length: distances from the box's low corner.
    ASSERT_EQ(t0.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(t0[i].x, pts[i].x - 1, 1e-12);
        EXPECT_NEAR(t0[i].y, pts[i].y - 2, 1e-12);
    }
    // A box thinner than 1e-12: plain parameter offsets, whatever the surface's lengths.
    const Surface wide{Surface::Cylinder{Frame{}, 5.0}};
    const PlainFaceSurface c(wide);
    const auto thin = filler_texture_coords(c, std::vector<Point2>{{1, 2}, {1, 3}}, 0);
    EXPECT_EQ(thin[1], (Point2{0, 1}));
}

TEST(FillerTexture, ArcLengthTablesOnASphere) {
    // Iso-u lines of a sphere shrink with cos v: non-uniform, so the tables apply. V is the
    // meridian arc; U at the equator is the equator's arc.
    const double r = 2;
    const Surface sphere{Surface::Sphere{Frame{}, r}};
    const PlainFaceSurface s(sphere);
    const std::vector<Point2> pts{{0, 0}, {1, 0}, {0, 1.2}, {0.5, 0.6}};
    const auto [len, spread] = parameter_uniformity(s, {0, 0, 1, 1.2}, true);
    EXPECT_GT(spread, 0.02);
    EXPECT_GT(len, 0);
    const auto t = filler_texture_coords(s, pts, 0);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_NEAR(t[1].x, r * 1.0, 1e-3);
    EXPECT_NEAR(t[2].y, r * 1.2, 1e-3);
    EXPECT_NEAR(t[3].y, r * 0.6, 1e-3);
    EXPECT_NEAR(t[3].x, r * 0.5 * std::cos(0.6), 1e-3);
}

TEST(FillerTexture, TableBilinearInterpolatesAndClamps) {
    ArcLengthTable t{};
    for (int r = 0; r <= 32; ++r) {
        for (int c = 0; c <= 32; ++c) t[33 * r + c] = c + 100.0 * r;
    }
    EXPECT_DOUBLE_EQ(table_bilinear(t, 0.5, 0.25), 16 + 800);
    EXPECT_DOUBLE_EQ(table_bilinear(t, 1.0, 1.0), 32 + 3200);
    EXPECT_NEAR(table_bilinear(t, 0.3, 0.7), 0.3 * 32 + 100 * 0.7 * 32, 1e-9);
    // Negative fractions take cell 0 and extrapolate from it.
    EXPECT_DOUBLE_EQ(table_bilinear(t, -0.5, 0), -16);
}

// --- normal agreement ---------------------------------------------------------------------

TEST(NormalAgreement, PlaneIsAcceptedWithoutEvaluating) {
    FnSurface s;
    s.plane = true;
    EXPECT_TRUE(face_normals_agree(s, UvRings{{{0, 0}, {1, 0}, {0, 1}}}, 0.9993));
    EXPECT_TRUE(s.normals_asked.empty());
}

TEST(NormalAgreement, CylinderSpansMeasuredFromTheFirstNormal) {
    const Surface cyl{Surface::Cylinder{Frame{}, 1.0}};
    const PlainFaceSurface s(cyl);
    const auto strip = [](double degrees) {
        const double w = degrees * kPi / 180;
        return UvRings{{{0, 0}, {w, 0}, {w, 1}, {0, 1}}};
    };
    EXPECT_FALSE(face_normals_agree(s, strip(3), 0.9993));
    EXPECT_TRUE(face_normals_agree(s, strip(2), 0.9993));
    // Strict: a dot product equal to the threshold fails.
    const double w = 2 * kPi / 180;
    const Vec3 a = s.normal(0, 0), b = s.normal(w, 0);
    const double d = dot(a / length(a), b / length(b));
    EXPECT_FALSE(face_normals_agree(s, strip(2), d));
}

TEST(NormalAgreement, PolesHolesAndNoNormals) {
    // Zero normals are skipped; with none usable the face passes.
    FnSurface none;
    none.normal_at = [](double, double) { return Vec3{}; };
    EXPECT_TRUE(face_normals_agree(none, UvRings{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, 0.9993));

    // Normals turn inside the hole only: its interior samples are never evaluated.
    FnSurface holed;
    holed.normal_at = [](double u, double v) {
        return (u > 0.3 && u < 0.7 && v > 0.3 && v < 0.7) ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
    };
    const UvRings rings{{{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                      {{0.3, 0.3}, {0.3, 0.7}, {0.7, 0.7}, {0.7, 0.3}}};
    EXPECT_TRUE(face_normals_agree(holed, rings, 0.9993));
    for (const Point2& p : holed.normals_asked) {
        EXPECT_FALSE(p.x > 0.3 && p.x < 0.7 && p.y > 0.3 && p.y < 0.7) << p.x << " " << p.y;
    }
    EXPECT_EQ(holed.normals_asked.size(), 8u + 12u);
}

// The station loop's row-by-row inside test against the plain even-odd test per candidate: a
// star with a hole whose corners sit on station values (rows through vertices, candidates on
// vertical edges) keeps exactly the points the per-candidate loop keeps, in the same order.
TEST(InteriorStations, RowCrossingsKeepThePerCandidateAnswers) {
    const FnSurface s;  // the plane z = 0 in (u, v)
    std::vector<Point2> outer, hole;
    for (int k = 0; k < 10; ++k) {
        const double r = k % 2 ? 0.45 : 1.0, t = 2 * kPi * k / 10;
        outer.push_back({std::round(r * std::cos(t) * 8) / 8, std::round(r * std::sin(t) * 8) / 8});
    }
    outer.push_back({0.5, -0.125});  // a vertical edge on a station
    outer.push_back({0.5, 0.125});
    hole = {{-0.25, -0.125}, {-0.25, 0.25}, {0.125, 0.25}, {0.125, -0.125}};  // clockwise
    testing::FillInput in;
    testing::add_ring(in, s, outer);
    testing::add_ring(in, s, hole);
    testing::set_box(in);
    in.us = testing::evenly(-1, 1, 33);
    in.vs = testing::evenly(-1, 1, 33);
    const std::size_t before = in.uv.size();
    append_interior_stations(s, in.uv, in.world, in.loops, in.box, in.us, in.vs, 1e-3, false);
    const std::vector<Point2> kept(in.uv.begin() + static_cast<std::ptrdiff_t>(before), in.uv.end());

    const UvRings rings{outer, hole};
    const BoundarySegmentGrid grid = build_boundary_segment_grid(s, rings, in.box, in.us, in.vs);
    const std::vector<Point2> ring_uv(in.uv.begin(), in.uv.begin() + static_cast<std::ptrdiff_t>(before));
    const std::vector<Vec3> ring_world(in.world.begin(), in.world.begin() + static_cast<std::ptrdiff_t>(before));
    const RimEdgeIndex rims = build_rim_edge_index(s, ring_uv, ring_world, in.loops, in.box, 1e-3);
    std::vector<Point2> expected;
    std::size_t inside = 0;
    for (const double u : in.us) {
        for (const double v : in.vs) {
            if (!point_in_rings(u, v, outer, std::span(rings).subspan(1))) continue;
            ++inside;
            if (boundary_proximity_test(grid, u, v)) continue;
            if (rim_fold_check(rims, u, v, s.point(u, v))) continue;
            expected.push_back({u, v});
        }
    }
    EXPECT_GT(inside, 100u);
    EXPECT_EQ(kept, expected);
}

// A thin band round a sphere's equator at a tight tolerance needs more than 2,000 stations
// along u: the filler's grid stops there and says so, and the band still fills.
TEST(FillerHandoff, StationListCapIsReported) {
    const Surface sphere{Surface::Sphere{Frame{}, 1.0}};
    const PlainFaceSurface s(sphere);
    const std::vector<Point2> band{{0.0, -1e-3}, {6.0, -1e-3}, {6.0, 1e-3}, {0.0, 1e-3}};
    const PieceMesh tight = filler_handoff(s, FillerRing{band, {}}, {}, 1e-7, false, true, 0, 0.0);
    EXPECT_TRUE(tight.capped_stations);
    EXPECT_FALSE(tight.mesh.indices.empty());
    const PieceMesh loose = filler_handoff(s, FillerRing{band, {}}, {}, 1e-3, false, true, 0, 0.0);
    EXPECT_FALSE(loose.capped_stations);
}

}  // namespace
}  // namespace quillmont

namespace quillmont {
namespace {

// A crease at u = 1/3, a value no halving reaches, along a long grid: each round splits the
// one interval about it, and each evaluates the whole grid again. The rounds stop at the
// evaluation cap, a few stations in, and say so; a smooth surface refines without it.
TEST(RefineCellStations, RoundsThatSplitOneIntervalStopAtTheEvaluationCap) {
    const std::vector<Vec3> poles{{0, 0, 0}, {0, 1e-3, 0}, {1.0 / 3, 0, 0.3}, {1.0 / 3, 1e-3, 0.3},
                                  {1, 0, 0}, {1, 1e-3, 0}};
    const Surface tent{Surface::Nurbs{
        nurbs_surface_new(1, 1, 3, 2, poles, std::nullopt, {0, 0, 1.0 / 3, 1, 1}, {0, 0, 1, 1})}};
    const FaceSurfaceView view(tent);
    std::vector<double> us, vs;
    // Cells long in u (the strip is a thousandth wide), so that the crease's cells split in u.
    for (int i = 0; i <= 100; ++i) us.push_back(i / 100.0);
    for (int j = 0; j <= 2000; ++j) vs.push_back(j / 2000.0);
    EXPECT_TRUE(refine_cell_stations(view, us, vs, 1e-12, false, {}, {}));
    // 2 x 200,000 points a round: ten rounds fit the 4,000,000 evaluations.
    EXPECT_GT(us.size(), 101u);
    EXPECT_LE(us.size(), 101u + 10);
    EXPECT_EQ(vs.size(), 2001u);

    const Surface flat = testing::nurbs_bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5});
    const FaceSurfaceView saddle(flat);
    std::vector<double> u2{0, 1}, v2{0, 1};
    EXPECT_FALSE(refine_cell_stations(saddle, u2, v2, 1e-3, false, {}, {}));
    EXPECT_GT(u2.size() * v2.size(), 4u);
}

}  // namespace
}  // namespace quillmont

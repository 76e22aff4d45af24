// Refinement of edges: the need of a segment from the faces' normals, stored polylines refined
// against their exact curves (kept as stored where the curve says nothing), twist bisection and
// its creases, the polyline job across a seam, the uv-segment samplers and the parameters of
// points on trimmed edge curves.

#include <cmath>
#include <cstdlib>
#include <numbers>

#include <gtest/gtest.h>

#include "quillmont-brep/edges/curve_refinement.hpp"
#include "quillmont-brep/edges/face_edge_data.hpp"
#include "quillmont-brep/edges/refinement_need.hpp"
#include "quillmont-brep/edges/trimmed_edge_curves.hpp"
#include "quillmont-brep/edges/twist_bisection.hpp"
#include "quillmont-brep/edges/uv_segment_sampling.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont-brep/tests/surface_fixtures.hpp"

namespace quillmont {
namespace {

constexpr double kEdgePi = std::numbers::pi;

const Surface kFlatPlane{Surface::Plane{Frame{}}};
const Surface kUnitCylinder{Surface::Cylinder{Frame{}, 1.0}};
// z = x·y over [−1, 1]²: the bilinear patch through the four corners.
const Surface kSaddle = testing::nurbs_bilinear({-1, -1, 1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, 1});

Curve edge_unit_circle() {
    return Curve{Curve::Circle{1.0, 0.0, 2.0 * kEdgePi, Frame{}}};
}

TrimJob::Polyline polyline_job(const BoundaryMemo& memo, const Surface& surface,
                               const std::vector<Vec3>& points, const Curve* curve) {
    TrimJob::Polyline job;
    job.memo = &memo;
    job.surface = &surface;
    job.points = &points;
    job.space_curve = curve;
    job.edge_key = 7;
    return job;
}

TEST(SegmentRefineNeed, TurnsAndBends) {
    // Equal normals: no need, however the surface bends across.
    EXPECT_EQ(segment_refine_need(kUnitCylinder, Point2{0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 0},
                                  {1, 0, 0}, 0.01)
                  .first,
              0.0);
    // Normals across the segment turning by 30 degrees: at least two 15-degree steps.
    const double a = kEdgePi / 6.0;
    const auto [need, turn] = segment_refine_need(kFlatPlane, std::nullopt, {0, 0, 0}, {1, 0, 0},
                                                  {0, 0, 1}, {0, -std::sin(a), std::cos(a)}, 0.01);
    EXPECT_NEAR(turn, a, 1e-12);
    EXPECT_GE(need, 2.0 - 1e-12);
    // A segment no longer than tol measures nothing.
    EXPECT_EQ(segment_refine_need(kFlatPlane, std::nullopt, {0, 0, 0}, {0.01, 0, 0}, {0, 0, 1},
                                  {0, 1, 0}, 0.01)
                  .first,
              0.0);
    // Planes contribute nothing to a polyline's needs.
    const std::vector<Vec3> poly{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
    const Surface* planes[] = {&kFlatPlane, &kFlatPlane};
    EXPECT_EQ(edge_segment_needs(poly, planes, {}, 0.01, 0.0), (std::vector<double>{0.0, 0.0}));
}

TEST(SegmentNormalTurn, SaddleCylinderAndShortSegments) {
    const Surface* saddle[] = {&kSaddle};
    const TwistFaces on_saddle{saddle, {}, 1e-3, 0.0};
    const Vec3 across[] = {{-1, 0, 0}, {1, 0, 0}};
    ASSERT_EQ(segment_normal_turn_angles(on_saddle, across).size(), 1u);
    EXPECT_NEAR(segment_normal_turn_angles(on_saddle, across)[0], kEdgePi / 2.0, 1e-9);
    const Vec3 one[] = {{0, 0, 0}};
    EXPECT_TRUE(segment_normal_turn_angles(on_saddle, one).empty());

    const Surface* cylinder[] = {&kUnitCylinder};
    const TwistFaces on_cylinder{cylinder, {}, 1e-3, 0.0};
    const Vec3 along[] = {{1, 0, 0}, {1, 0, 2}};
    EXPECT_EQ(segment_normal_turn_angles(on_cylinder, along)[0], 0.0);
    const Vec3 shorter[] = {{1, 0, 0}, {std::cos(1e-4), std::sin(1e-4), 0}};
    EXPECT_EQ(segment_normal_turn_angles(on_cylinder, shorter)[0], 0.0);
}

TEST(RefineEdgeAgainstCurve, CoarseArcBecomesTheCircleWithExactEnds) {
    BoundaryMemo memo;
    const Curve circle = edge_unit_circle();
    // Three stored points over a half turn on a cylinder face: far too coarse at 1e-3.
    const std::vector<Vec3> stored{{1, 0, 0.5}, {0, 1, 0.5}, {-1, 0, 0.5}};
    const Curve raised{Curve::Circle{1.0, 0.0, 2.0 * kEdgePi,
                                     Frame{{0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
    const auto job = polyline_job(memo, kUnitCylinder, stored, &raised);
    const auto r = refine_edge_against_curve(true, job, 1e-3, raised);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->front(), stored.front());
    EXPECT_EQ(r->back(), stored.back());
    EXPECT_GT(r->size(), 20u);
    for (std::size_t i = 0; i + 1 < r->size(); ++i) {
        const Vec3 m = ((*r)[i] + (*r)[i + 1]) * 0.5;
        EXPECT_LE(1.0 - std::hypot(m.x, m.y), 1e-3);
        EXPECT_GE((*r)[i].y, -1e-12);  // the half through the middle stored point
    }
    // The job's refinement tolerance is set by the first call and the face data stored.
    EXPECT_EQ(job.refinement_tolerance.read([](double t) { return t; }), 1e-3);
    EXPECT_TRUE(memo_edge_face_data(memo, 7, 0));
    (void)circle;
}

TEST(RefineEdgeAgainstCurve, KeptAsStoredWhereTheCurveSaysNothing) {
    BoundaryMemo memo;
    const Curve circle = edge_unit_circle();
    const Curve line{Curve::Line{{0, 0, 0}, {1, 0, 0}}};
    struct Case {
        const char* name;
        std::vector<Vec3> stored;
        const Curve* curve;
        const Surface* surface;
        double tol;
    };
    const Case cases[] = {
        {"straight edge, planar face", {{0, 0, 0}, {1, 0, 0}}, &line, &kFlatPlane, 1e-3},
        {"half a turn apart", {{1, 0, 0}, {-1, 0, 0}}, &circle, &kFlatPlane, 1e-3},
        {"stands off the curve", {{1, 0, 0}, {0, 1.01, 0}, {-1, 0, 0}}, &circle, &kFlatPlane, 1e-3},
        {"no positive tolerance", {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, &circle, &kFlatPlane, 0.0},
        {"fine enough",
         {{1, 0, 0}, {std::cos(0.01), std::sin(0.01), 0}},
         &circle,
         &kFlatPlane,
         1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto job = polyline_job(memo, *c.surface, c.stored, c.curve);
        EXPECT_FALSE(refine_edge_against_curve(true, job, c.tol, *c.curve));
    }
}

// The trace switch is read once per process: a fresh child sets it, meshes face 3 and writes
// the four outcomes of a refinement, each a line of its own.
TEST(RefineEdgeAgainstCurveDeathTest, TracesEachOutcomeForATracedFace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        setenv("QUILLMONT_MESHDBG", "3", 1);
        set_meshing_face(3);
        BoundaryMemo memo;
        const Curve circle = edge_unit_circle();
        const Curve raised{Curve::Circle{1.0, 0.0, 2.0 * kEdgePi,
                                         Frame{{0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
        const std::vector<Vec3> off{{1, 0, 0}, {0, 1.01, 0}, {-1, 0, 0}};
        const std::vector<Vec3> fine{{1, 0, 0}, {std::cos(0.01), std::sin(0.01), 0}};
        const std::vector<Vec3> coarse{{1, 0, 0.5}, {0, 1, 0.5}, {-1, 0, 0.5}};
        bool kept = !refine_edge_against_curve(true, polyline_job(memo, kFlatPlane, off, &circle),
                                               1e-3, circle);
        kept = kept && !refine_edge_against_curve(
                           true, polyline_job(memo, kFlatPlane, fine, &circle), 1e-3, circle);
        // The raised circle lies half a unit above the plane z = 0.
        kept = kept && !refine_edge_against_curve(
                           true, polyline_job(memo, kFlatPlane, coarse, &raised), 1e-3, raised);
        BoundaryMemo other;
        const bool refined = refine_edge_against_curve(
                                 true, polyline_job(other, kUnitCylinder, coarse, &raised), 1e-3,
                                 raised)
                                 .has_value();
        // Another face is not traced.
        set_meshing_face(4);
        BoundaryMemo quiet;
        (void)refine_edge_against_curve(true, polyline_job(quiet, kUnitCylinder, coarse, &raised),
                                        1e-3, raised);
        std::exit(kept && refined ? 0 : 1);
    };
    EXPECT_EXIT(
        run(), ::testing::ExitedWithCode(0),
        "^\\[meshdbg face 3\\] refine edge \\(1\\.00000 0\\.00000 0\\.00000\\) \\.\\. "
        "\\(-1\\.00000 0\\.00000 0\\.00000\\): kept as stored -- stored point 1 stands "
        "0\\.01[0-9]* off the exact curve \\(over 0\\.002\\), the curve says nothing of this edge\n"
        "\\[meshdbg face 3\\] refine edge \\(1\\.00000 0\\.00000 0\\.00000\\) \\.\\. "
        "\\(0\\.99995 0\\.01000 0\\.00000\\): kept as stored \\(2 points\\): fine enough and "
        "no face twists along it\n"
        "\\[meshdbg face 3\\] refine edge \\(1\\.00000 0\\.00000 0\\.50000\\) \\.\\. "
        "\\(-1\\.00000 0\\.00000 0\\.50000\\): kept as stored -- a point of the exact curve "
        "is off this face \\(walked and cold\\), the curve is not on it\n"
        "\\[meshdbg face 3\\] refine edge \\(1\\.00000 0\\.00000 0\\.50000\\) \\.\\. "
        "\\(-1\\.00000 0\\.00000 0\\.50000\\): 3 stored points refined to [0-9]+ along the "
        "exact curve\n$");
}

TEST(PolylineJob, StoresFaceDataOnceAndRunsAcrossTheSeam) {
    // A closed NURBS cylinder (u in [0, 1] round): a stored arc crossing the seam at u = 0.
    const Surface cylinder = testing::nurbs_cylinder(1.0, 1.0);
    std::vector<Vec3> stored;
    for (int i = -4; i <= 4; ++i) {
        const double a = i * 0.1;
        stored.push_back({std::cos(a), std::sin(a), 0.5});
    }
    BoundaryMemo memo;
    auto job = polyline_job(memo, cylinder, stored, nullptr);
    std::optional<Point2> hint;
    const auto st = sample_polyline_job(job, 1e-4, hint, true);
    ASSERT_GE(st.size(), stored.size());
    for (std::size_t i = 1; i < st.size(); ++i) {
        EXPECT_LT(std::fabs(st[i].u - st[i - 1].u), 0.25) << i;
        EXPECT_TRUE(std::isfinite(st[i].u) && std::isfinite(st[i].v));
    }
    EXPECT_NEAR(distance(st.front().point, stored.front()), 0.0, 1e-9);
    const auto data = memo_edge_face_data(memo, 7, 0);
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->first_uv);
    const Point2 first = *data->first_uv;
    EXPECT_LT(distance(surface_point(cylinder, first.x, first.y), stored.front()), 1e-9);
    EXPECT_EQ(data->needs.size(), stored.size() - 1);

    // A second call finds the record and leaves it; a reversed job runs backwards.
    std::optional<Point2> hint2;
    auto reversed = job;
    reversed.reversed = 1;
    const auto back = sample_polyline_job(reversed, 1e-4, hint2, true);
    EXPECT_EQ(memo_edge_face_data(memo, 7, 0), data);
    EXPECT_NEAR(distance(back.front().point, stored.back()), 0.0, 1e-9);
    EXPECT_NEAR(distance(back.back().point, stored.front()), 0.0, 1e-9);

    // One stored point: nothing, and nothing changes.
    const std::vector<Vec3> single{{1, 0, 0}};
    auto lone = polyline_job(memo, cylinder, single, nullptr);
    std::optional<Point2> h = Point2{0.3, 0.3};
    EXPECT_TRUE(sample_polyline_job(lone, 1e-3, h, true).empty());
    EXPECT_EQ(*h, (Point2{0.3, 0.3}));
    EXPECT_EQ(lone.refinement_tolerance.read([](double t) { return t; }), 0.0);

    // On a plane the face data are zero needs and the given uvs.
    const std::vector<Vec3> flat{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    auto on_plane = polyline_job(memo, kFlatPlane, flat, nullptr);
    const EdgeFaceData d =
        edge_face_refine_data(on_plane, kFlatPlane, {Point2{0, 0}, std::nullopt});
    EXPECT_EQ(d.needs, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(d.first_uv, (Point2{0, 0}));
    EXPECT_FALSE(
        edge_face_refine_data(on_plane, kFlatPlane, {std::nullopt, std::nullopt}).first_uv);
    EXPECT_EQ(edge_face_refine_data(on_plane, kFlatPlane, {std::nullopt, Point2{1, 0}}).first_uv,
              (Point2{1, 0}));
}

TEST(Bisection, DepthLimitsAndCreases) {
    // Past the depth limit nothing is appended.
    const Surface* saddle[] = {&kSaddle};
    const TwistFaces faces{saddle, {}, 1e-3, 0.0};
    const PeriodicCurve line{std::nullopt, false, Curve{Curve::Line{{-1, 0, 0}, {1, 0, 0}}}};
    std::vector<Vec3> out;
    bisect_twisting_segment(line, 0.0, 1.0, {-1, 0, 0}, {1, 0, 0}, faces, 4e-3, 16, out);
    EXPECT_TRUE(out.empty());
    // A smooth twist is halved into pieces in order from a to b.
    bisect_twisting_segment(line, 0.0, 1.0, {-1, 0, 0}, {1, 0, 0}, faces, 4e-3, 0, out);
    ASSERT_FALSE(out.empty());
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_GT(out[i].x, out[i - 1].x);

    // Start and end already within the stop distance: a crease at once.
    Vec3 s{0, 0, 0}, e{1e-4, 0, 0};
    EXPECT_TRUE(trimmed_curve_split(line, 0.5, 0.50005, s, e, 1.0, faces, 1e-3));

    // Station refinement past its depth appends nothing; locate_crease on close stations is true.
    std::vector<std::optional<Point2>> hints(1);
    std::vector<std::uint64_t> cursors(1);
    const EdgeFace face{0, &kSaddle};
    const StationContext context{std::span(&face, 1), hints, {}, cursors, 1e-3};
    const EdgeFaceSet set{std::span(&face, 1), 1e-3};
    const EdgeStation a{0.0, 0.5, surface_point(kSaddle, 0.0, 0.5)};
    const EdgeStation b{1.0, 0.5, surface_point(kSaddle, 1.0, 0.5)};
    const auto na = face_data_at_edge_point(context, a.u, a.v, a.point);
    const auto nb = face_data_at_edge_point(context, b.u, b.v, b.point);
    std::vector<EdgeStation> stations;
    refine_face_edge_segment(a, na, b, nb, context, set, 1e-3, kSaddle, 4e-3, 16, stations);
    EXPECT_TRUE(stations.empty());
    refine_face_edge_segment(a, na, b, nb, context, set, 1e-3, kSaddle, 4e-3, 0, stations);
    EXPECT_FALSE(stations.empty());
    for (const EdgeStation& st : stations) EXPECT_TRUE(st.u > a.u && st.u < b.u);
    const CreaseOps ops{10.0, 1e-3, &kSaddle, &context};
    EXPECT_TRUE(locate_crease(ops, a, na, b, nb, 1.0));
}

TEST(CurveParamInInterval, Cases) {
    const Curve circle = edge_unit_circle();
    const Vec3 bottom{0, -1, 0};
    EXPECT_NEAR(*curve_param_in_interval(circle, bottom, 0, 2 * kEdgePi), 1.5 * kEdgePi, 1e-12);
    EXPECT_NEAR(*curve_param_in_interval(circle, bottom, -kEdgePi, 0), -0.5 * kEdgePi, 1e-12);
    EXPECT_NEAR(*curve_param_in_interval(circle, {1, 0, 0}, 2 * kEdgePi - 1e-12, 4 * kEdgePi),
                2 * kEdgePi, 1e-12);
    EXPECT_FALSE(curve_param_in_interval(circle, bottom, 0.0, 1.0));
    const Curve point_line{Curve::Line{{1, 1, 1}, {1, 1, 1}}};
    EXPECT_FALSE(curve_param_in_interval(point_line, {0, 0, 0}, 0, 1));
    const Curve line{Curve::Line{{0, 0, 0}, {2, 0, 0}}};
    EXPECT_DOUBLE_EQ(*curve_param_in_interval(line, {3, 1, 0}, 0, 1), 1.5);
    const Curve nothing{Curve::Unsupported{"complex curve"}};
    EXPECT_FALSE(curve_param_in_interval(nothing, {0, 0, 0}, 0, 1));
}

TEST(UvSegmentSamplers, DepthWrapAndExactMidpoint) {
    std::vector<EdgeStation> out;
    subdivide_uv_segment(kUnitCylinder, {0, 0}, {1, 0, 0}, {kEdgePi, 0}, {-1, 0, 0}, 1e-3, 0, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].point, (Vec3{1, 0, 0}));
    // Always failing the sag: 256 pieces at steps of 1/256 of the segment.
    out.clear();
    subdivide_uv_segment(kUnitCylinder, {0, 0}, {1, 0, 0}, {kEdgePi, 0}, {-1, 0, 0}, 0.0, 8, out);
    ASSERT_EQ(out.size(), 256u);
    EXPECT_NEAR(out[1].u, kEdgePi / 256.0, 1e-15);

    // Across the seam of a closed NURBS cylinder the stations ascend past the domain's end.
    const Surface cylinder = testing::nurbs_cylinder();
    const PlainFaceSurface view(cylinder);
    const UvSegmentContext context{&view, {0.0, 1.0, true}, {0.0, 1.0, false}, 0.0};
    const auto st = sample_uv_segment(context, {0.9, 0.5}, {1.1, 0.5});
    EXPECT_EQ(st.front().u, 0.9);
    EXPECT_EQ(st.back().u, 1.1);
    for (std::size_t i = 1; i < st.size(); ++i) EXPECT_GT(st[i].u, st[i - 1].u);
    EXPECT_NEAR(distance(st.back().point, surface_point(cylinder, 0.1, 0.5)), 0.0, 1e-12);
    EXPECT_EQ(wrap_into_bounds(1.25, {0.0, 1.0, true}), 0.25);
    EXPECT_EQ(wrap_into_bounds(1.25, {1.0, 1.0, true}), 1.25);
    EXPECT_EQ(wrap_into_bounds(1.25, {0.0, 1.0, false}), 1.25);

    // Without a curve and without the fallback there is no exact midpoint.
    const ExactEdgeContext none{nullptr, 1e-3, 0, 0, &kUnitCylinder, &kUnitCylinder};
    EXPECT_FALSE(
        curve_on_face_midpoint(none, {0, 0}, {1, 0, 0}, {1, 0}, {std::cos(1.0), std::sin(1.0), 0}));
    // With the circle the split point lands on it.
    const Curve circle = edge_unit_circle();
    const ExactEdgeContext exact{&circle, 1e-6, 0, 0, &kUnitCylinder, &kUnitCylinder};
    const auto m =
        curve_on_face_midpoint(exact, {0, 0}, {1, 0, 0}, {1, 0}, {std::cos(1.0), std::sin(1.0), 0});
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->u, 0.5, 1e-9);
    EXPECT_NEAR(distance(m->point, {std::cos(0.5), std::sin(0.5), 0}), 0.0, 1e-9);
}

TEST(FaceDataAtEdgePoint, PlanesPartnersAndHints) {
    const EdgeFace faces[] = {{0, &kUnitCylinder}, {1, &kFlatPlane}, {2, &kUnitCylinder}};
    std::vector<std::optional<Point2>> hints(2);  // shorter than the faces: two records
    std::vector<std::uint64_t> cursors(3, 99);
    std::vector<SharedPartnerSamples> partners(3);
    StationContext context{faces, hints, partners, cursors, 1e-6};
    const auto r = face_data_at_edge_point(context, 0.0, 0.0, {1, 0, 0});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].present);
    EXPECT_EQ(r[0].u, 0.0);
    EXPECT_FALSE(r[1].present);

    // A partner list of one sample answers from it, the cursor clamped onto it.
    hints.resize(3);
    partners[2] = std::make_shared<const std::vector<PartnerSample>>(
        std::vector<PartnerSample>{{{1, 0, 0}, 1, 0.25, 0.5, {1, 0, 0}}});
    context.hints = hints;
    const auto q = face_data_at_edge_point(context, 0.0, 0.0, {1, 0, 0});
    ASSERT_EQ(q.size(), 3u);
    EXPECT_TRUE(q[2].present);
    EXPECT_EQ(q[2].u, 0.25);
    EXPECT_EQ(cursors[2], 0u);
    EXPECT_EQ(max_normal_turn(1e-3, {0, 0, {1, 0, 0}}, q, {0, 0, {1, 0, 1e-4}}, q), 0.0);
    EXPECT_EQ(first_shared_index(std::vector<std::vector<std::uint32_t>>{{}, {1}}, 0, 5),
              std::nullopt);
    EXPECT_EQ(first_shared_index(std::vector<std::vector<std::uint32_t>>{{3, 1}, {1, 3}}, 0, 1),
              3u);
}

}  // namespace
}  // namespace quillmont

/*
 * Checks how polylines, edge curves and surface isocurves become cubic Bézier pieces with weights.
 * The low-level steps come first: straight pieces, cutting one segment, and picking the spans that
 * fall in a parameter range. The edge tests then take a curve with its polyline, which says what
 * part of the curve to cover and serves as the fallback where no exact pieces are made. The
 * isocurve tests fix u or v in an IsoRun and run along the other parameter; an empty optional
 * means the surface or the request gives no isocurve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quillmont-brep/edge_beziers.hpp"
#include "quillmont-brep/isocurves.hpp"
#include "quillmont/tests/test_support.hpp"
#include "surface_fixtures.hpp"

namespace quillmont {
namespace {

using namespace testing;


TEST(PolylineToBeziers, StraightPieces) {
    EXPECT_TRUE(polyline_to_beziers(std::vector<Vec3>{{1, 2, 3}}).empty());
    const auto s = polyline_to_beziers(std::vector<Vec3>{{0, 0, 0}, {3, 0, 0}, {3, 3, 0}});
    ASSERT_EQ(s.size(), 2u);
    // Inner poles sit at the thirds of a straight piece, so from x = 0 to x = 3 the second pole is
    // at x = 1.
    EXPECT_EQ(s[0].poles[1], (Vec3{1, 0, 0}));
    for (const auto& seg : s) EXPECT_EQ(seg.weights, (std::array<double, 4>{1, 1, 1, 1}));
}

TEST(BezierSubsegment, SplitsHomogeneously) {
    const NurbsCurve circle = testing::nurbs_circle();
    const auto spans = nurbs_curve_to_beziers(circle);
    ASSERT_FALSE(spans.empty());
    const BezierSegment& seg = spans[0].segment;
    const BezierSegment whole = bezier_subsegment(seg, 0, 1);
    for (int i = 0; i < 4; ++i) {
        expect_near(whole.poles[i], seg.poles[i], 1e-15);
        EXPECT_EQ(whole.weights[i], seg.weights[i]);
    }
    const BezierSegment mid = bezier_subsegment(seg, 0.25, 0.75);
    // Points are compared at matching parameters, so the cut must keep the parametrisation and not
    // just the shape: 0.3 on the middle half is 0.4 on the whole segment.
    for (double m : {0.0, 0.3, 1.0}) {
        expect_near(eval_rational_cubic_bezier(mid, m),
                    eval_rational_cubic_bezier(seg, 0.25 + 0.5 * m), 1e-14);
    }
    // A range of no length must shrink to one point with finite poles, not fail.
    const BezierSegment dot = bezier_subsegment(seg, 0.4, 0.4);
    for (int i = 1; i < 4; ++i) expect_near(dot.poles[i], dot.poles[0], 1e-14);
}

TEST(BeziersInParamRange, TouchingSpansAreSkipped) {
    const auto spans = nurbs_curve_to_beziers(testing::nurbs_circle());
    ASSERT_GE(spans.size(), 2u);
    std::vector<BezierSegment> out;
    // The range starts exactly where the first span ends. Keeping that span would add a piece of
    // no length before the real one.
    beziers_in_param_range(spans, spans[0].t1, spans[0].t1 + 1e-3, out);
    ASSERT_EQ(out.size(), 1u);  // only the second span, from its start
    out.clear();
    beziers_in_param_range(spans, spans[1].t0, spans[1].t1, out);
    ASSERT_EQ(out.size(), 1u);
    // A range equal to a span returns its segment bit for bit, with no rounding from a cut.
    EXPECT_EQ(out[0], spans[1].segment);
}

TEST(EdgeCurveBeziers, ExactPiecesAndFallbacks) {
    const std::vector<Vec3> poly{{1, 0, 0}, {std::sqrt(0.5), std::sqrt(0.5), 0}, {0, 1, 0}};
    const auto arc = edge_curve_beziers(Curve{Curve::Circle{1, 0, 2 * kPi, Frame{}}}, poly, 1e-3);
    ASSERT_FALSE(arc.empty());
    expect_near(start_of(arc.front()), poly.front(), 1e-15);
    expect_near(end_of(arc.back()), poly.back(), 1e-15);
    // Radius 1 inside each piece shows that the arc itself is followed. The polyline's chords span
    // 45 degrees and dip to a radius of about 0.924.
    for (const auto& s : arc) EXPECT_NEAR(length(eval_rational_cubic_bezier(s, 0.37)), 1.0, 1e-12);

    // These curves run nowhere near the polyline on purpose, so equality shows that the pieces
    // come from the polyline and not from the curve's own data.
    for (const Curve& c : {Curve{Curve::Sampled{{{0, 0, 0}, {5, 5, 5}}, {0, 1}}},
                           Curve{Curve::Trimmed{1, CurveBox(Curve{Curve::Line{{0, 0, 0}, {9, 0, 0}}})}},
                           Curve{Curve::Unsupported{"complex curve"}}}) {
        EXPECT_EQ(edge_curve_beziers(c, poly, 1e-3), polyline_to_beziers(poly));
    }

    // A closed NURBS edge whose polyline crosses the seam: to the domain's end, then from its start.
    const NurbsCurve circle = testing::nurbs_circle();
    const Curve nurbs{Curve::Nurbs{circle}};
    // The parameters drop once, from 0.98 to 0.05. That has to be read as crossing the seam, not
    // as running backwards over most of the circle.
    const std::vector<Vec3> across{nurbs_curve_point(circle, 0.9), nurbs_curve_point(circle, 0.98),
                                   nurbs_curve_point(circle, 0.05), nurbs_curve_point(circle, 0.1)};
    const auto pieces = edge_curve_beziers(nurbs, across, 1e-3);
    ASSERT_EQ(pieces.size(), 2u);  // the last quarter from 0.9, the first from 0 to 0.1
    expect_near(start_of(pieces[0]), across.front(), 1e-9);
    expect_near(end_of(pieces[0]), {1, 0, 0}, 1e-12);
    expect_near(start_of(pieces[1]), {1, 0, 0}, 1e-12);
    expect_near(end_of(pieces[1]), across.back(), 1e-9);
    // A polyline of one point has no interval: the fallback (nothing to draw).
    EXPECT_TRUE(edge_curve_beziers(nurbs, std::vector<Vec3>{across[0]}, 1e-3).empty());
}

TEST(SurfaceIsocurves, AnalyticKinds) {
    IsoRun spec;
    // Setting u fixes it, and start and end then bound v: the run goes from (0.25, 0, 0) to (0.25,
    // 1, 0).
    spec.u = 0.25;
    spec.start = 0.0;
    spec.end = 1.0;
    const auto plane = surface_isocurve_beziers(Surface{Surface::Plane{Frame{}}}, spec, 1e-3);
    ASSERT_TRUE(plane);
    ASSERT_EQ(plane->size(), 1u);
    expect_near(start_of((*plane)[0]), {0.25, 0, 0}, 0);
    expect_near(end_of((*plane)[0]), {0.25, 1, 0}, 0);

    // With neither u nor v set, no parameter is held fixed, so there is no isocurve to build.
    IsoRun neither;
    neither.start = 0;
    neither.end = 1;
    EXPECT_FALSE(surface_isocurve_beziers(Surface{Surface::Sphere{Frame{}, 1}}, neither, 1e-3));

    IsoRun ring;
    ring.v = 2.0;
    ring.start = 0.0;
    ring.end = kPi;
    const auto half = surface_isocurve_beziers(Surface{Surface::Cylinder{Frame{}, 3}}, ring, 1e-3);
    ASSERT_TRUE(half);
    expect_near(start_of(half->front()), {3, 0, 2}, 1e-15);
    expect_near(end_of(half->back()), {-3, 0, 2}, 1e-14);
    // The half turn is cut at the quarter, so the first piece ends at (0, 3, 2) and not at the far
    // side.
    expect_near(eval_rational_cubic_bezier(half->front(), 1.0), {0, 3, 2}, 1e-14);

    // Sphere meridian and torus rings lie on the surfaces.
    IsoRun meridian;
    meridian.u = 0.7;
    // This run is bounded by k0, k1, lo and hi in place of start and end. Going from 0 to 48
    // covers all of lo to hi, here from pole to pole.
    meridian.k0 = 0;
    meridian.k1 = 48;
    meridian.lo = -kPi / 2;
    meridian.hi = kPi / 2;
    const Surface sphere{Surface::Sphere{Frame{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2}};
    const auto m = surface_isocurve_beziers(sphere, meridian, 1e-3);
    ASSERT_TRUE(m);
    expect_near(start_of(m->front()), surface_point(sphere, 0.7, -kPi / 2), 1e-14);
    expect_near(end_of(m->back()), surface_point(sphere, 0.7, kPi / 2), 1e-14);
    const Surface torus{Surface::Torus{Frame{}, 3, 1}};
    IsoRun tube;
    tube.u = 1.1;
    tube.start = 0.0;
    tube.end = 2.0;
    const auto t = surface_isocurve_beziers(torus, tube, 1e-3);
    ASSERT_TRUE(t);
    expect_near(end_of(t->back()), surface_point(torus, 1.1, 2.0), 1e-14);
    // The same ring that works on a cylinder gives no result on an extrusion, so callers must
    // handle the empty optional.
    EXPECT_FALSE(surface_isocurve_beziers(Surface{Surface::Extrusion{Curve{Curve::Line{}}, {0, 0, 1}}},
                                          ring, 1e-3));
}

TEST(SurfaceIsocurves, NurbsClosedDirectionRepeatsPerPeriod) {
    const Surface cyl = testing::nurbs_cylinder(1.0, 2.0);
    IsoRun spec;
    spec.v = 0.5;
    spec.start = -0.25;
    spec.end = 0.25;
    const auto pieces = surface_isocurve_beziers(cyl, spec, 1e-3);
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 2u);  // [0, 0.25] with shift 0, then [0.75, 1] with shift 1
    // Pieces come shift by shift, not in order along the run: the second covers -0.25 to 0 and
    // ends where the first starts, at (1, 0, 1). Joining them in list order would be wrong.
    expect_near(start_of((*pieces)[0]), {1, 0, 1}, 1e-12);
    expect_near(end_of((*pieces)[0]), {0, 1, 1}, 1e-12);
    expect_near(start_of((*pieces)[1]), {0, -1, 1}, 1e-12);
    expect_near(end_of((*pieces)[1]), {1, 0, 1}, 1e-12);

    // A fixed u one period beyond the domain gives the same isocurve as u itself.
    IsoRun a;
    a.u = 0.3;
    a.start = 0;
    a.end = 1;
    IsoRun b = a;
    b.u = 1.3;
    const auto ia = surface_isocurve_beziers(cyl, a, 1e-3);
    const auto ib = surface_isocurve_beziers(cyl, b, 1e-3);
    ASSERT_TRUE(ia && ib);
    ASSERT_EQ(ia->size(), ib->size());
    for (std::size_t k = 0; k < ia->size(); ++k) {
        for (int i = 0; i < 4; ++i) expect_near((*ia)[k].poles[i], (*ib)[k].poles[i], 1e-12);
    }

    // A request over a huge interval stays bounded.
    IsoRun wide = spec;
    // The range spans 2e12 periods, and one set of pieces for each would exhaust memory. The call
    // must still succeed, with at most 64 periods of four quarter-circle pieces, 256 in all.
    wide.start = -1e12;
    wide.end = 1e12;
    const auto bounded = surface_isocurve_beziers(cyl, wide, 1e-3);
    ASSERT_TRUE(bounded);
    EXPECT_LE(bounded->size(), 64u * 4u);
}

}  // namespace
}  // namespace quillmont

// Trim jobs: how they are made from a body, the stations of parameter-space trims (direction,
// hints, end snapping, chords against curved trims), the memo and its conflicting uses, the
// ring cut, and the job properties the face meshers read.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep/edges/trim_jobs.hpp"
#include "quillmont-brep/tests/brep_fixtures.hpp"
#include "quillmont/curve.hpp"

namespace quillmont {
namespace {

using testing::box_body;
using testing::plane_surface;

const Surface kPlane = plane_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
const Surface kCylinder{Surface::Cylinder{Frame{}, 2.0}};

Curve uv_circle(double r) {
    return Curve{Curve::Circle{r, 0.0, 2.0 * std::numbers::pi, Frame{}}};
}
Curve uv_line(Point2 a, Point2 b) {
    return Curve{Curve::Line{{a.x, a.y, 0}, {b.x, b.y, 0}}};
}

TrimJob::Pcurve pcurve_job(const BoundaryMemo& memo, const Surface& surface, const Curve& pcurve,
                           double t0, double t1) {
    TrimJob::Pcurve job;
    job.memo = &memo;
    job.surface = &surface;
    job.pcurve = &pcurve;
    job.t0 = t0;
    job.t1 = t1;
    return job;
}

TEST(TrimJobs, MadeFromABodyWithNeighboursAndPartners) {
    // Box trims carry two-point lists (polyline jobs); without lists they are pcurve jobs.
    for (const bool lists : {true, false}) {
        SCOPED_TRACE(lists);
        const TrimmedBrep body =
            box_body({0, 0, 0}, {1, 2, 3}, {.keys = true, .point_lists = lists});
        BoundaryMemo memo;
        const auto faces = make_trim_jobs(body, memo);
        ASSERT_EQ(faces.size(), 6u);
        EXPECT_DOUBLE_EQ(memo.tolerance_floor, 3.0 * 1e-9);
        for (const TrimJobFace& face : faces) {
            ASSERT_EQ(face.loops.size(), 1u);
            ASSERT_EQ(face.loops[0].jobs.size(), 4u);
            for (const TrimJob& job : face.loops[0].jobs) {
                EXPECT_EQ(job.kind.index(), lists ? 1u : 0u);
                ASSERT_TRUE(job.edge_key());
                std::visit(
                    [&](const auto& j) {
                        ASSERT_EQ(j.neighbours.size(), 1u);
                        EXPECT_NE(j.neighbours[0].surface_index, face.surface_index);
                    },
                    job.kind);
                if (const auto* p = std::get_if<TrimJob::Pcurve>(&job.kind)) {
                    ASSERT_EQ(p->partners.size(), 1u);
                    EXPECT_NE(p->partners[0].pcurve, nullptr);
                    EXPECT_EQ(p->space_curve, nullptr);
                }
            }
            // A closed loop of stations: each trim ends where the next begins.
            const auto rings = face_boundary_stations(face, 0.01);
            ASSERT_TRUE(rings);
            ASSERT_EQ(rings->size(), 1u);
            EXPECT_GE((*rings)[0].size(), 8u);
        }
    }
}

TEST(TrimJobs, PcurveStationsDirectionHintAndSnapping) {
    BoundaryMemo memo;
    const Curve line = uv_line({0, 0}, {2, 1});
    auto forward = pcurve_job(memo, kPlane, line, 0.0, 1.0);
    auto backward = forward;
    backward.reversed = 1;
    std::optional<Point2> h1, h2;
    const auto f = sample_pcurve_job(forward, 0.01, h1);
    const auto b = sample_pcurve_job(backward, 0.01, h2);
    ASSERT_EQ(f.size(), b.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].u, b[b.size() - 1 - i].u);
        EXPECT_EQ(f[i].point, b[b.size() - 1 - i].point);
    }
    ASSERT_TRUE(h2);
    EXPECT_EQ(*h2, (Point2{0, 0}));  // the t0 end, where the reversed trim ends

    // Planes only: the memo stays empty.
    EXPECT_FALSE(refine_memo_get(memo, 0, {0, 0, 0}));

    // End points within max(tol, edge tolerance) replace the end stations' points exactly.
    auto snapped = forward;
    snapped.edge_tolerance = 0.05;
    snapped.end_points = std::pair{Vec3{0.03, 0, 0}, Vec3{2.2, 1, 0}};
    std::optional<Point2> h3;
    const auto s = sample_pcurve_job(snapped, 0.01, h3);
    EXPECT_EQ(s.front().point, (Vec3{0.03, 0, 0}));
    EXPECT_EQ(s.front().u, 0.0);
    EXPECT_EQ(s.back().point, (Vec3{2, 1, 0}));  // 0.2 away: not snapped

    // Ends whose vertices are looser than the edge snap within the vertices' tolerance; a NaN
    // tolerance reaches no further than tol.
    auto loose = snapped;
    loose.end_tolerance = 0.25;
    std::optional<Point2> h4;
    EXPECT_EQ(sample_pcurve_job(loose, 0.01, h4).back().point, (Vec3{2.2, 1, 0}));
    loose.end_tolerance = 0.15;
    EXPECT_EQ(sample_pcurve_job(loose, 0.01, h4).back().point, (Vec3{2, 1, 0}));
    loose.end_tolerance = NAN;
    loose.edge_tolerance = NAN;
    EXPECT_EQ(sample_pcurve_job(loose, 0.01, h4).front().point, (Vec3{0, 0, 0}));

    // A loose vertex reaches as far as its tolerance while no other station is as near it,
    // however short the end piece: 0.8 off to the side snaps; 1.5 back along the trim, where
    // the end piece would fold back, does not, nor beyond the vertex's tolerance.
    const Vec3 end{2, 1, 0};
    const Vec3 side = end + Vec3{-1, 2, 0} * (0.8 / std::sqrt(5.0));
    const Vec3 back = end - Vec3{2, 1, 0} * (1.5 / std::sqrt(5.0));
    struct Reach {
        Vec3 vertex;
        double end_tolerance;
        bool snaps;
    };
    for (const Reach& r : {Reach{side, 1.0, true}, Reach{side, 0.7, false},
                           Reach{back, 2.0, false}}) {
        auto far = forward;
        far.end_points = std::pair{Vec3{0, 0, 0}, r.vertex};
        far.end_tolerance = r.end_tolerance;
        std::optional<Point2> h5;
        const auto st = sample_pcurve_job(far, 0.01, h5);
        EXPECT_EQ(st.back().point, r.snaps ? r.vertex : end) << r.vertex.x << " " << r.end_tolerance;
        EXPECT_EQ(st.back().u, 2.0);
    }
    // A half circle whose end vertex sits 0.7 of the last piece back along it: the station
    // between lies inside the vertex (nearer it than the end) and goes; the end piece then
    // runs from the station before it, in the trim's direction. A vertex tolerance short of
    // the end's distance leaves the stations as they are.
    const Curve arc = uv_circle(1.0);
    auto inside = pcurve_job(memo, kPlane, arc, 0.0, std::numbers::pi);
    std::optional<Point2> h6;
    const auto plain = sample_pcurve_job(inside, 0.1, h6);
    const std::size_t n = plain.size();
    ASSERT_GE(n, 4u);
    const Vec3 arc_end = plain[n - 1].point;
    const Vec3 vertex = arc_end + (plain[n - 2].point - arc_end) * 0.7;
    const double reach = distance(arc_end, vertex);
    ASSERT_LE(reach, 4.0 * 0.1);
    inside.end_points = std::pair{plain[0].point, vertex};
    inside.end_tolerance = reach * 1.01;
    const auto swallowed = sample_pcurve_job(inside, 0.1, h6);
    ASSERT_EQ(swallowed.size(), n - 1);
    EXPECT_EQ(swallowed.back().point, vertex);
    EXPECT_EQ(swallowed.back().u, plain.back().u);
    EXPECT_EQ(swallowed[n - 3].point, plain[n - 3].point);
    EXPECT_GT(dot(vertex - plain[n - 3].point, plain[n - 2].point - plain[n - 3].point), 0.0);
    inside.end_tolerance = reach * 0.99;
    const auto unmoved = sample_pcurve_job(inside, 0.1, h6);
    ASSERT_EQ(unmoved.size(), n);
    EXPECT_EQ(unmoved.back().point, arc_end);
    // A trim a few tolerances long wholly inside its end vertex becomes one chord to it.
    const Curve small = uv_circle(0.01);
    auto sliver = pcurve_job(memo, kPlane, small, 0.0, std::numbers::pi);
    const auto sliver_plain = sample_pcurve_job(sliver, 0.01, h6);
    ASSERT_GT(sliver_plain.size(), 2u);
    const Vec3 loose_vertex = sliver_plain.back().point + Vec3{0, 0.02, 0};
    sliver.end_points = std::pair{sliver_plain.front().point, loose_vertex};
    sliver.end_tolerance = 0.05;
    const auto chord = sample_pcurve_job(sliver, 0.01, h6);
    ASSERT_EQ(chord.size(), 2u);
    EXPECT_EQ(chord.front().point, sliver_plain.front().point);
    EXPECT_EQ(chord.back().point, loose_vertex);

    // No pcurve: nothing, and the caller's hint stays.
    auto none = forward;
    none.pcurve = nullptr;
    std::optional<Point2> kept = Point2{5, 5};
    EXPECT_TRUE(sample_pcurve_job(none, 0.01, kept).empty());
    EXPECT_EQ(*kept, (Point2{5, 5}));
}

TEST(TrimJobs, CurvedPcurveChordsStayWithinTheTolerance) {
    // A circle drawn in the plane has no sag between its 17 polyline samples in (u, v); its
    // chords must still follow the circle.
    BoundaryMemo memo;
    const Curve circle = uv_circle(1.0);
    const auto job = pcurve_job(memo, kPlane, circle, 0.0, 2.0 * std::numbers::pi);
    std::size_t previous = 0;
    for (const double tol : {1e-2, 1e-3, 1e-4}) {
        std::optional<Point2> hint;
        const auto st = sample_pcurve_job(job, tol, hint);
        ASSERT_GT(st.size(), previous);
        previous = st.size();
        for (std::size_t i = 0; i + 1 < st.size(); ++i) {
            const Vec3 m = (st[i].point + st[i + 1].point) * 0.5;
            EXPECT_LE(1.0 - length(m), tol) << i;
            EXPECT_NEAR(length(st[i].point), 1.0, 1e-12);
        }
    }
}

TEST(TrimJobs, TinyOrInvalidTolerancesAreFloored) {
    const TrimmedBrep body = box_body({0, 0, 0}, {1, 1, 1}, {.keys = true, .point_lists = false});
    BoundaryMemo memo;
    const auto faces = make_trim_jobs(body, memo);
    for (const double tol : {0.0, -1.0, 1e-300, std::numeric_limits<double>::quiet_NaN()}) {
        const auto rings = face_boundary_stations(faces[0], tol);
        ASSERT_TRUE(rings);
        for (const EdgeStation& s : (*rings)[0]) {
            EXPECT_TRUE(std::isfinite(s.u) && std::isfinite(s.v));
        }
    }
    // A circle at a zero tolerance stops at the subdivision depth: 16 pieces of 256.
    const Curve circle = uv_circle(1.0);
    auto job = pcurve_job(memo, kPlane, circle, 0.0, 2.0 * std::numbers::pi);
    std::optional<Point2> hint;
    EXPECT_EQ(sample_pcurve_job(job, 0.0, hint).size(), 16u * 256u + 1u);
}

// A straight pcurve once round a closed surface comes back to its start in space: however
// coarse the tolerance it keeps four pieces (a loop of it encloses something), and at a zero
// tolerance it still stops at 4,096 pieces. A pcurve along a pole, one point in space, and one
// half way round keep their two ends.
TEST(TrimJobs, StraightPcurveRoundAClosedSurfaceKeepsFourPieces) {
    const Surface sphere{Surface::Sphere{Frame{}, 1.0}};
    const double pi = std::numbers::pi;
    struct Case {
        const char* name;
        const Surface* surface;
        Point2 a, b;
        double tol;
        std::size_t stations;
        std::size_t distinct;
    };
    const std::vector<Case> cases{
        {"full turn, tolerance above the diameter", &kCylinder, {0, 1}, {2 * pi, 1}, 100.0, 5, 4},
        {"full turn backwards", &kCylinder, {2 * pi, 1}, {0, 1}, 100.0, 5, 4},
        {"full turn at a zero tolerance", &kCylinder, {0, 1}, {2 * pi, 1}, 0.0, 4097, 4096},
        {"along the pole", &sphere, {0, pi / 2}, {2 * pi, pi / 2}, 100.0, 2, 1},
        {"half a turn", &kCylinder, {0, 1}, {pi, 1}, 100.0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundaryMemo memo;
        const Curve line = uv_line(c.a, c.b);
        const auto job = pcurve_job(memo, *c.surface, line, 0.0, 1.0);
        std::optional<Point2> hint;
        const auto st = sample_pcurve_job(job, c.tol, hint);
        ASSERT_EQ(st.size(), c.stations);
        std::vector<Vec3> distinct;
        for (const EdgeStation& e : st) {
            if (std::none_of(distinct.begin(), distinct.end(),
                             [&](const Vec3& q) { return distance(q, e.point) <= 1e-9; })) {
                distinct.push_back(e.point);
            }
        }
        EXPECT_EQ(distinct.size(), c.distinct);
        EXPECT_EQ(st.front().u, c.a.x);
        EXPECT_EQ(st.back().u, c.b.x);
        for (std::size_t i = 0; i + 1 < st.size(); ++i) {
            EXPECT_EQ(st[i + 1].u > st[i].u, c.b.x > c.a.x) << i;  // in order along the pcurve
        }
    }
}

// A trim's stations stop at its cap, which grows with the body's size over the tolerance and
// leaves sound trims alone; a curve that runs more turns round a closed surface than a quarter
// of the cap (four stations a turn at least) is cut before any subdivision: so far out,
// wrapping each point back into the domain took as many steps as the turns have digits.
TEST(TrimJobs, StationsStopAtTheTrimsCap) {
    EXPECT_EQ(pcurve_station_cap(3, 0.01, 0.0), 16384u + 3);
    EXPECT_EQ(pcurve_station_cap(3, 0.01, 10.0), 64000u + 3);
    EXPECT_EQ(pcurve_station_cap(0, 0.0, 10.0), std::uint64_t{1} << 62);
    EXPECT_EQ(pcurve_station_cap(0, std::nan(""), 10.0), 16384u);
    // A line profile revolved a full turn: a free-form surface closed in u, wrapped there.
    Surface::Revolution rev;
    rev.profile = Curve{Curve::Line{{1, 0, 0}, {1, 0, 1}}};
    rev.axis_direction = {0, 0, 1};
    rev.angles = {0, 2 * std::numbers::pi};
    const Surface band{rev};
    struct Case {
        const char* name;
        double u1;
        double tol;
        bool cut;
        std::size_t most;  // stations at most
    };
    const std::vector<Case> cases{
        {"three turns", 3.0, 0.01, false, 200},
        {"three turns at the finest tolerance", 3.0, 1e-12, false, 4097},
        {"5,000 turns, more than a quarter of the cap", 5000.0, 0.01, true, 0},
        {"turns past every double's period", 1e300, 0.01, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundaryMemo memo;
        const Curve line = uv_line({0, 0.5}, {c.u1, 0.5});
        const TrimJob job(pcurve_job(memo, band, line, 0.0, 1.0));
        std::optional<Point2> hint;
        const std::size_t stations = job.boundary_stations(c.tol, hint).size();
        EXPECT_LE(stations, c.most);
        EXPECT_EQ(job.stations_cut() != 0, c.cut);
        if (c.cut) EXPECT_EQ(job.stations_cut(), 16384u + 2);
        if (!c.cut) EXPECT_GE(stations, 12u);  // four a turn
    }
}

TEST(TrimJobs, MemoAnswersAndRefusesNestedUse) {
    BoundaryMemo memo;
    EXPECT_FALSE(refine_memo_get(memo, 3, {1, 2, 3}));
    refine_memo_insert(memo, 3, {1, 2, 3}, {0.1, 0.2});
    refine_memo_insert(memo, 3, {4, 5, 6}, {0.4, 0.5});
    EXPECT_EQ(*refine_memo_get(memo, 3, {1, 2, 3}), (Point2{0.1, 0.2}));
    EXPECT_EQ(*refine_memo_get(memo, 3, {9, 9, 9}), (Point2{0.4, 0.5}));  // the latest on 3
    refine_memo_insert(memo, 3, {1, 2, 3}, {0.7, 0.8});
    EXPECT_EQ(*refine_memo_get(memo, 3, {1, 2, 3}), (Point2{0.7, 0.8}));
    EXPECT_EQ(*refine_memo_get(memo, 3, {9, 9, 9}), (Point2{0.7, 0.8}));
    // -0 and +0 are different points to the memo.
    EXPECT_EQ(*refine_memo_get(memo, 3, {-0.0, 2, 3}), (Point2{0.7, 0.8}));
    EXPECT_FALSE(refine_memo_get(memo, 4, {1, 2, 3}));

    // A nested use of one map is an internal fault; a face sampled inside it fails with a
    // diagnostic instead of escaping.
    EXPECT_THROW(memo.last_uv_by_surface.write([&](auto&) {
        refine_memo_get(memo, 3, {9, 9, 9});
    }),
                 InternalFault);
    EXPECT_EQ(*refine_memo_get(memo, 3, {9, 9, 9}), (Point2{0.7, 0.8}));  // released again

    const TrimmedBrep body =
        testing::box_body({0, 0, 0}, {1, 1, 1}, {.keys = true, .point_lists = false});
    // Curved neighbours make the pcurve jobs use the memo: give the body cylinders.
    TrimmedBrep curved = body;
    for (auto& s : curved.surfaces) s = kCylinder;
    BoundaryMemo call_memo;
    const auto faces = make_trim_jobs(curved, call_memo);
    call_memo.last_uv_by_surface.read([&](const auto&) {
        const auto result = face_boundary_stations(faces[0], 0.01);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find("boundary memo"), std::string::npos) << result.error();
        EXPECT_NE(result.error().find("face 0"), std::string::npos) << result.error();
    });
}

TEST(TrimJobs, PropertiesAndLockStations) {
    BoundaryMemo memo;
    const Curve line = uv_line({0, 0}, {1, 0});
    Curve trimmed_line{Curve::Trimmed{1, CurveBox(line)}};
    EXPECT_TRUE(TrimJob(pcurve_job(memo, kPlane, trimmed_line, 0, 1)).is_straight());
    EXPECT_FALSE(TrimJob(pcurve_job(memo, kCylinder, line, 0, 1)).is_straight());
    TrimJob::Polyline poly;
    poly.memo = &memo;
    EXPECT_FALSE(TrimJob(poly).is_straight());
    poly.space_curve = &trimmed_line;
    poly.loops_oriented = 1;
    EXPECT_TRUE(TrimJob(poly).is_straight());
    EXPECT_TRUE(TrimJob(poly).body_loop_flag());
    EXPECT_FALSE(TrimJob(pcurve_job(memo, kPlane, line, 0, 1)).body_loop_flag());

    const Curve slanted = uv_line({0, 0}, {3, 1});
    const TrimJob job(pcurve_job(memo, kCylinder, slanted, 0, 1));
    std::optional<Point2> h1 = Point2{0, 0}, h2 = Point2{0, 0};
    const auto a = job.boundary_stations(0.01, h1);
    const auto b = job.lock_stations(0.01, h2);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].point, b[i].point);
    EXPECT_EQ(h1, h2);
}

TEST(TrimJobs, ChordTestSkipsPlanesAndFlagsBends) {
    BoundaryMemo memo;
    const Curve line = uv_line({0, 0}, {0, 1});
    const Surface small_cylinder{Surface::Cylinder{Frame{}, 1.0}};
    const TrimJob flat(pcurve_job(memo, kPlane, line, 0, 1));
    const TrimJob round(pcurve_job(memo, small_cylinder, line, 0, 1));
    // A quarter turn of a helix: the normal turns by 60 degrees about the chord.
    const Vec3 p0{1, 0, 0}, p1{0, 1, 1};
    EXPECT_FALSE(flat.chord_needs_refinement(p0, p1, 0.01));
    EXPECT_TRUE(round.chord_needs_refinement(p0, p1, 0.01));
    const Vec3 q1{1, 0, 0.5};  // along the axis: the normal does not turn
    EXPECT_FALSE(round.chord_needs_refinement(p0, q1, 0.01));
}

TEST(RingArc, CutsForwardModuloTheRing) {
    const std::vector<Point2> uvs{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    const std::vector<Vec3> pts{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    auto [u0, p0] = ring_arc(uvs, pts, 4, 2, 2);
    EXPECT_TRUE(u0.empty() && p0.empty());
    auto [u1, p1] = ring_arc(uvs, pts, 4, 3, 1);
    ASSERT_EQ(u1.size(), 2u);
    EXPECT_EQ(u1[0], uvs[3]);
    EXPECT_EQ(u1[1], uvs[0]);
    EXPECT_THROW(ring_arc(uvs, pts, 0, 0, 1), InternalFault);
    EXPECT_THROW(ring_arc(uvs, pts, 6, 3, 5), InternalFault);  // index 4 beyond the lists
    EXPECT_THROW(ring_arc(uvs, pts, 3, 0, 3), InternalFault);  // would never reach b
}

TEST(LoopKind, DebugNames) {
    EXPECT_STREQ(to_string(LoopKind::Outer), "Outer");
    EXPECT_STREQ(to_string(LoopKind::Inner), "Inner");
    EXPECT_STREQ(to_string(LoopKind::Slit), "Slit");
    EXPECT_STREQ(to_string(LoopKind::Unknown), "Unknown");
}

}  // namespace
}  // namespace quillmont

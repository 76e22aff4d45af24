/*
 * Follows the steps that turn two crossing meshes into section chains, testing each step on small
 * inputs. A plane cuts a triangle into two ends, keys name the mesh edges and corners those ends
 * lie on, and chains of points are joined where they stop at a boundary. Pieces of a chain are
 * then merged and fitted with a parameter range on an exact curve, or left as plain points if they
 * do not follow it. The last test runs a whole face pair, from triangle pairs to the finished mesh
 * chain.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/section/chain_builder.hpp"
#include "quillmont-anvilcrest/section/chain_tracing.hpp"
#include "quillmont-anvilcrest/section/section_curves.hpp"
#include "quillmont-anvilcrest/section/triangle_crossing.hpp"

namespace quillmont::anvilcrest {
namespace section_chains_test {

// One full turn, the period of the circle parameters below.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

TEST(TriangleCrossing, LoneCornerAndCornerSnapping) {
    const std::array<Vec3, 3> tri = {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}};
    const Vec3 dir{1, 0, 0};
    // d holds the signed distances of the corners from the plane, and an end is given as a place t
    // on an edge, where edge k runs from corner k to the next. With d = {1, 1, -1} edge 1 is cut
    // at 1 / (1 + 1) = 0.5.
    struct Row {
        std::array<double, 3> d;
        std::uint8_t first_edge, second_edge;
        double first_t, second_t;
    };
    // Ends come ordered along dir; (edge, t) per end.
    const Row rows[] = {
        {{1, 1, -1}, 1, 2, 0.5, 0.5},  // lone corner 2: edges 2 and 1
        {{0, 1, -1}, 0, 1, 0.0, 0.5},  // corner 0 on the plane, lone corner 1
        {{0, 0, 1}, 2, 1, 1.0, 0.0},   // both ends snap onto corners 0 and 1
    };
    for (const Row& r : rows) {
        const auto c = triangle_plane_crossing(tri, r.d, dir, 7, 1e-9);
        ASSERT_TRUE(c);
        EXPECT_LE(c->first.line_position, c->second.line_position);
        const auto ends = {c->first, c->second};
        // A row does not say which end comes first along dir, so each expected end is looked for
        // in both.
        bool found_first = false, found_second = false;
        for (const CrossingEnd& e : ends) {
            EXPECT_EQ(e.triangle, 7u);
            if (e.edge == r.first_edge && e.t == r.first_t) found_first = true;
            if (e.edge == r.second_edge && e.t == r.second_t) found_second = true;
        }
        EXPECT_TRUE(found_first && found_second) << r.d[0] << r.d[1] << r.d[2];
    }
    // No crossing comes from a triangle lying in the plane, from one wholly on one side, or from
    // one with a corner whose side is unknown because its distance is NaN.
    EXPECT_FALSE(triangle_plane_crossing(tri, {0, 0, 0}, dir, 0, 1e-9));
    EXPECT_FALSE(triangle_plane_crossing(tri, {1, 2, 3}, dir, 0, 1e-9));
    EXPECT_FALSE(triangle_plane_crossing(tri, {1, std::nan(""), -1}, dir, 0, 1e-9));
    // Within the tolerance along the edge a crossing lands exactly on the corner.
    const auto near = triangle_plane_crossing(tri, {-1e-12, 1, 1}, dir, 0, 1e-9);
    ASSERT_TRUE(near);
    // Corner 0 starts edge 0 and finishes edge 2, so the snapped end may read 0 or 1. It must be
    // exact, since a t of 1e-12 would not name the corner.
    EXPECT_TRUE(near->first.t == 0.0 || near->first.t == 1.0);
    // Three points in a line have no normal, while the thin triangle after it, 0.0141 high, still
    // has one.
    EXPECT_FALSE(triangle_unit_normal({0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
    EXPECT_TRUE(triangle_unit_normal({0, 0, 0}, {1, 0, 0}, {1.9999 / 2, 0.0141, 0}));
}

MeshedSolid one_triangle() {
    const std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    return *meshed_solid_from_mesh(p, std::vector<std::uint32_t>{0, 1, 2},
                                   std::vector<std::uint32_t>{1});
}

TEST(CrossingKeys, EdgesAndTheirNearCorners) {
    const MeshedSolid m = one_triangle();
    const double tol = 0.01;
    // The list starts with a key of another solid, to show that new keys are added behind what is
    // there.
    const auto keys = [&](std::uint8_t slot, double t, Vec3 p) {
        std::vector<CrossingKey> k = {{CrossingKey::Vertex{1, 99}}};
        push_crossing_keys(k, m, 0, 0, slot, t, p, 5, tol);
        k.erase(k.begin());  // what was there stays first
        return k;
    };
    using V = CrossingKey::Vertex;
    using E = CrossingKey::Edge;
    // At t of exactly 0 or 1 the slot alone gives the corner. The point (9, 9, 9) is far from the
    // triangle, so it cannot have been used. Slot 2 runs from corner 2 to corner 0, which is why
    // its end is vertex 0.
    EXPECT_EQ(keys(0, 0.0, {9, 9, 9}), (std::vector<CrossingKey>{{V{0, 0}}}));
    EXPECT_EQ(keys(0, 1.0, {9, 9, 9}), (std::vector<CrossingKey>{{V{0, 1}}}));
    EXPECT_EQ(keys(2, 1.0, {9, 9, 9}), (std::vector<CrossingKey>{{V{0, 0}}}));
    // The middle of the edge is 0.5 from both corners, well outside the tolerance, so the edge key
    // stands alone. Its last number is the triangle of the other solid.
    EXPECT_EQ(keys(0, 0.5, {0.5, 0, 0}), (std::vector<CrossingKey>{{E{0, 0, 0, 5}}}));
    // Near both ends (a short edge): the first corner only.
    const std::vector<Vec3> p = {{0, 0, 0}, {0.01, 0, 0}, {0, 1, 0}};
    const MeshedSolid tiny = *meshed_solid_from_mesh(p, std::vector<std::uint32_t>{0, 1, 2},
                                                     std::vector<std::uint32_t>{1});
    std::vector<CrossingKey> k;
    // The point is 0.005 from either corner, inside the tolerance of 0.01, so a vertex key follows
    // the edge key.
    push_crossing_keys(k, tiny, 1, 0, 0, 0.5, {0.005, 0, 0}, 3, tol);
    EXPECT_EQ(k, (std::vector<CrossingKey>{{E{1, 0, 0, 3}}, {V{1, 0}}}));
}

MeshChain line_chain(std::vector<Vec3> points) {
    MeshChain c;
    c.points = std::move(points);
    return c;
}

TEST(ChainEndRun, WalksUntilTheLength) {
    const MeshChain c = line_chain({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    // The points are 1 apart. After two of them the run is 1 long, short of 1.5, so a third is
    // taken and the run overshoots.
    EXPECT_EQ(chain_end_run(c, 0, 1.5).size(), 3u);
    // End 1 walks backwards from the last point: 3, then 2.
    const auto back = chain_end_run(c, 1, 1.0);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].x, 2.0);
    EXPECT_EQ(chain_end_run(line_chain({{0, 0, 0}, {1, 0, 0}}), 0, 5.0).size(), 2u);
    // A length of 0 still gives two points, enough for a direction. A chain shorter than the
    // length, as in the line before, gives all it has.
    EXPECT_EQ(chain_end_run(c, 0, 0.0).size(), 2u);
}

TEST(ChainEndProbes, EndTrianglesFromKeys) {
    const MeshedSolid m = one_triangle();
    const ProbeContext ctx{{0, 0}, {&m, &m}, 0.1};
    MeshChain c = line_chain({{0, 0, 0}});
    c.start_keys = {{CrossingKey::Edge{0, 7, 1, 3}},
                    {CrossingKey::Vertex{0, 2}},
                    {CrossingKey::Edge{0, 7, 1, 3}}};
    // For solid 0 the edge key gives triangle 7 and vertex 2 gives triangle 0, which uses it. The
    // repeated key adds nothing and the result is sorted. For solid 1 only the edge key counts,
    // through its last number, 3.
    EXPECT_EQ(end_triangles(ctx, c, 0, 0), (std::vector<std::uint32_t>{0, 7}));
    EXPECT_EQ(end_triangles(ctx, c, 0, 1), (std::vector<std::uint32_t>{3}));
}

// Two triangle strips side by side along x on one face, with a gap of 0.1 at x = 1..1.1 where
// the chains of the two strips stop on the mesh boundary.
TEST(JoinChainEnds, BridgesAGapAlongTheBoundaryAndKeepsOrder) {
    std::vector<Vec3> p = {{0, -0.1, 0},   {1, -0.1, 0}, {1, 0.1, 0}, {0, 0.1, 0},
                           {1.1, -0.1, 0}, {2, -0.1, 0}, {2, 0.1, 0}, {1.1, 0.1, 0}};
    const std::vector<std::uint32_t> idx = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    const MeshedSolid m = *meshed_solid_from_mesh(p, idx, std::vector<std::uint32_t>{4});
    const auto chains_for = [&](bool reversed_second) {
        MeshChain a = line_chain({{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}});
        // The keys must name the mesh edge each end lies on. Slot 2 of triangle 1 runs from point
        // 3 to point 0 along x = 0, and slot 1 of triangle 0 runs along x = 1.
        a.start_keys = {{CrossingKey::Edge{0, 1, 2, 0}}};
        a.end_keys = {{CrossingKey::Edge{0, 0, 1, 0}}};
        MeshChain b = line_chain({{1.1, 0, 0}, {1.5, 0, 0}, {2, 0, 0}});
        b.start_keys = {{CrossingKey::Edge{0, 3, 2, 0}}};
        b.end_keys = {{CrossingKey::Edge{0, 2, 1, 0}}};
        // Points and keys turn together; otherwise each key would describe the opposite end of the
        // chain.
        if (reversed_second) {
            std::reverse(b.points.begin(), b.points.end());
            std::swap(b.start_keys, b.end_keys);
        }
        return std::vector<MeshChain>{a, b};
    };
    for (const bool reversed : {false, true}) {
        const auto joined = join_chain_ends(m, m, chains_for(reversed), 0, 0, 0.1, 1e-12);
        ASSERT_EQ(joined.size(), 1u) << reversed;
        const MeshChain& j = joined[0];
        // Three points from each chain: the gap is bridged by the step from x = 1 to 1.1, with no
        // point added or lost. The result runs from 0 to 2 even if the second chain was handed
        // over backwards.
        ASSERT_EQ(j.points.size(), 6u);
        EXPECT_EQ(j.points.front().x, 0.0);
        EXPECT_EQ(j.points.back().x, 2.0);
        EXPECT_EQ(j.end_keys, (std::vector<CrossingKey>{{CrossingKey::Edge{0, 2, 1, 0}}}));
    }
    // Nothing on the boundary: the chains come back as they were.
    std::vector<MeshChain> inner = {line_chain({{0.2, 0, 0}, {0.4, 0, 0}}),
                                    line_chain({{0.5, 0, 0}, {0.7, 0, 0}})};
    // The gap from 0.4 to 0.5 is as wide as the one bridged above, but these ends carry no keys
    // and lie inside the strip.
    const auto same = join_chain_ends(m, m, inner, 0, 0, 0.1, 1e-12);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0].points[0].x, 0.2);
}

TEST(ExactCurveQueries, ParametersClosureAndMeetings) {
    const ExactCurve circle{std::nullopt, Curve{Curve::Circle{1.0, 0.0, kTwoPi, Frame{}}}};
    // The angle is given within 0 to 2 pi, so this point reads 3 pi / 2 and not -pi / 2.
    EXPECT_NEAR(exact_curve_param(circle, {0, -1, 0}), 1.5 * std::numbers::pi, 1e-12);
    const ExactCurve line{std::nullopt, Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}};
    // A point beyond the end of a line is not clamped to 1, which lets a caller tell that it lies
    // outside.
    EXPECT_GT(exact_curve_param(line, {2, 0, 0}), 1.0);
    const auto arc = [](double t1) {
        return ExactCurve{std::nullopt, Curve{Curve::Circle{1.0, 0.0, t1, Frame{}}}};
    };
    // The opening left in the turn decides: 2e-9 is still open and 0.5e-9 counts as closed.
    EXPECT_FALSE(exact_curve_closed(arc(kTwoPi - 2e-9)));
    EXPECT_TRUE(exact_curve_closed(arc(kTwoPi - 0.5e-9)));
    const std::vector<ExactCurve> crossing = {
        line, ExactCurve{std::nullopt, Curve{Curve::Line{{0.5, -1, 0}, {0.5, 1, 0}}}}};
    // The last two arguments are a guess and how far from it the meeting may be. The lines cross
    // at (0.5, 0, 0), about 0.07 from this guess but 0.5 from the one in the last check, which is
    // over the 0.2 allowed.
    const auto meet = curves_meeting_point(crossing, 0, 1, 1e-6, {0.45, 0.05, 0}, 0.2);
    ASSERT_TRUE(meet);
    EXPECT_NEAR(meet->x, 0.5, 1e-9);
    EXPECT_FALSE(curves_meeting_point(crossing, 0, 1, 1e-6, {0.1, 0.3, 0}, 0.2));
}

TEST(ExactCurveQueries, PeriodicHelpers) {
    const std::vector<double> turn = {0.1, 3.0, 6.0};
    // Three steps go all the way round: 2.9, then 3.0, then from 6.0 over the seam to 0.1, about
    // 0.383. Together they make one full turn.
    EXPECT_NEAR(periodic_travel(3, turn, 3, kTwoPi), kTwoPi, 1e-12);
    // With no steps the result has to carry a minus sign. Only signbit shows that on a zero,
    // because -0.0 == 0.0.
    EXPECT_TRUE(std::signbit(periodic_travel(0, turn, 3, kTwoPi)));
    const std::vector<double> wrap = {5.9, 6.2, 0.1};
    std::size_t cur = 0;
    // From 5.9 to 6.2 is an ordinary step, but 6.2 to 0.1 drops by nearly a full turn. The seam
    // therefore lies after index 1.
    EXPECT_EQ(next_parameter_wrap(cur, 2, wrap, kTwoPi), std::optional<std::size_t>(1));
    // The last argument is a distance, and only the samples exactly that far before and after are
    // looked at. From index 4 at distance 3 these are index 1, whose 0.2 is not below 0.15, and
    // index 7, which does not exist. The low samples in between do not count.
    const std::vector<double> sines = {0.5, 0.2, 0.1, std::nan(""), 0.4};
    EXPECT_TRUE(neighbour_below(2, sines, false, 0.15, 1));   // NaN counts as below
    EXPECT_FALSE(neighbour_below(4, sines, false, 0.15, 3));  // 3 after is outside
    EXPECT_TRUE(neighbour_below(0, sines, true, 0.15, 3));    // wraps to index 2
}

TEST(ChainPieces, MergeLikeNeighbours) {
    const auto piece = [](std::optional<std::uint64_t> c, std::vector<std::uint64_t> pos) {
        return ChainPiece{c, pos, std::vector<std::uint8_t>(pos.size(), 0)};
    };
    std::vector<ChainPiece> open = {piece(2, {0, 1, 2, 3, 4}), piece(2, {4, 5, 6, 7}),
                                    piece(std::nullopt, {7, 8, 9})};
    // Neighbouring pieces both hold the position where they meet, here 4, and the merged piece
    // must hold it once.
    merge_chain_pieces(0, open);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].positions, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    std::vector<ChainPiece> loop = {piece(1, {0, 1, 2, 3, 4, 5}), piece(std::nullopt, {5, 6, 7, 8}),
                                    piece(1, {8, 9, 0})};
    // On a closed chain the last piece also borders the first. Both follow curve 1 and meet at
    // position 0, so the first is appended to the last and the piece without a curve moves to the
    // front.
    merge_chain_pieces(1, loop);
    ASSERT_EQ(loop.size(), 2u);
    EXPECT_EQ(loop[0].positions, (std::vector<std::uint64_t>{5, 6, 7, 8}));
    EXPECT_EQ(loop[1].positions, (std::vector<std::uint64_t>{8, 9, 0, 1, 2, 3, 4, 5}));
    // A lone piece is its own neighbour round the loop and must not be merged with itself.
    std::vector<ChainPiece> single = {piece(1, {0, 1, 2, 0})};
    merge_chain_pieces(1, single);
    EXPECT_EQ(single[0].positions.size(), 4u);
}

std::vector<Vec3> arc_points(double from, double to, int n) {
    std::vector<Vec3> out;
    for (int k = 0; k < n; ++k) {
        // Both ends are included, so n must be at least 2. With to below from the points run
        // clockwise.
        const double a = from + (to - from) * k / (n - 1);
        out.push_back({std::cos(a), std::sin(a), 0});
    }
    return out;
}

TEST(BuildSectionChains, CurvesRangesAndFallbacks) {
    const ExactCurve circle{std::nullopt, Curve{Curve::Circle{1.0, 0.0, kTwoPi, Frame{}}}};
    const auto build = [&](std::vector<Vec3> p, std::uint8_t closed, const ExactCurve* c) {
        std::vector<SectionChain> out;
        // The size is read before p is moved from, because the order in which arguments are
        // evaluated is not fixed.
        const std::size_t n = p.size();
        build_section_chains(out, 1, 2, std::move(p), std::vector<std::uint8_t>(n, 1),
                             std::vector<std::uint8_t>(n, 0), closed, false, c, 1e-6, 1e-12);
        return out;
    };
    // No curve: points kept as given, repeats and all.
    const auto plain = build({{0, 0, 0}, {0, 0, 0}}, 1, nullptr);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].points.size(), 2u);
    EXPECT_EQ(plain[0].closed, 1);
    EXPECT_FALSE(plain[0].curve);
    // A clockwise arc is reversed so that t1 > t0, starting at the former last point.
    const auto cw = build(arc_points(1.0, 0.2, 9), 0, &circle);
    ASSERT_EQ(cw.size(), 1u);
    ASSERT_TRUE(cw[0].curve);
    EXPECT_NEAR(cw[0].t0, 0.2, 1e-12);
    EXPECT_NEAR(cw[0].t1, 1.0, 1e-12);
    // Once round and back to the start: a full turn.
    auto round = arc_points(0.3, 0.3 + kTwoPi, 33);
    // The chain is passed as open and its two ends are the same point, so a range read off the
    // ends alone would be 0. The turn shows only in the points between.
    const auto full = build(round, 0, &circle);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_NEAR(full[0].t1 - full[0].t0, kTwoPi, 1e-9);
    // Back and forth on a closed chain: no turn, no curve.
    auto there = arc_points(0.0, 1.0, 5);
    // The points go up to 1.0 and come back to 0.1, and closing the chain returns to 0. The travel
    // adds up to nothing, so there is no range to give.
    auto back = arc_points(0.9, 0.1, 4);
    there.insert(there.end(), back.begin(), back.end());
    const auto zigzag = build(there, 1, &circle);
    ASSERT_EQ(zigzag.size(), 1u);
    EXPECT_FALSE(zigzag[0].curve);
    // One point off the curve: the whole chain stays plain.
    auto off = arc_points(0.0, 1.0, 5);
    // This moves the point 0.01 outwards, against a tolerance of 1e-6.
    off[2] = off[2] * 1.01;
    const auto stray = build(off, 0, &circle);
    ASSERT_EQ(stray.size(), 1u);
    EXPECT_FALSE(stray[0].curve);
    // A closed chain left with two points is open.
    const auto two = build({{1, 0, 0}, {0, 1, 0}}, 1, &circle);
    // With two points the closing segment would only run back over the first one, so the closed
    // flag that was passed in is dropped.
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].closed, 0);
}

TEST(BuildSectionChains, ASeamCutNeverDropsEveryPoint) {
    // A closed spline: the unit circle as four rational quadratic arcs.
    const double w = std::sqrt(0.5);
    NurbsCurve ring;
    ring.degree = 2;
    ring.poles = {{1, 0, 0},   {1, 1, 0},  {0, 1, 0},  {-1, 1, 0}, {-1, 0, 0},
                  {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}};
    ring.weights = {1, w, 1, w, 1, w, 1, w, 1};
    // Nine poles of degree 2 need 9 + 2 + 1 = 12 knots. The doubled inner knots are where the
    // quarter arcs join, and the parameter runs from 0 to 4 with its seam at (1, 0, 0).
    ring.knots = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    const ExactCurve spline{std::nullopt, Curve{Curve::Nurbs{ring}}};
    ASSERT_TRUE(exact_curve_closed(spline));
    const auto build = [&](std::vector<Vec3> p) {
        std::vector<SectionChain> out;
        const std::size_t n = p.size();
        build_section_chains(out, 0, 0, std::move(p), std::vector<std::uint8_t>(n, 1),
                             std::vector<std::uint8_t>(n, 0), 0, false, &spline, 1e-6, 1e-12);
        return out;
    };
    // Across the seam at (1, 0, 0): two chains meeting there.
    const auto cut = build(arc_points(-0.5, 0.5, 11));
    // Eleven points from -0.5 to 0.5 put the sixth at angle 0, on the seam itself. The first chain
    // must end there and the second begin there, so that no gap opens between them.
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_NEAR(distance(cut[0].points.back(), {1, 0, 0}), 0.0, 1e-9);
    EXPECT_NEAR(distance(cut[1].points.front(), {1, 0, 0}), 0.0, 1e-9);
    // Two points astride the seam, both right next to it: neither part has a range, and the
    // chain still comes back with its points.
    const auto tiny = build(arc_points(-0.9e-12, 0.9e-12, 2));
    ASSERT_EQ(tiny.size(), 1u);
    EXPECT_EQ(tiny[0].points.size(), 2u);
}

TEST(BuildSectionChains, NanParametersNeverReachTheSort) {
    const ExactCurve circle{std::nullopt, Curve{Curve::Circle{1.0, 0.0, kTwoPi, Frame{}}}};
    std::vector<Vec3> p = arc_points(0.0, 1.0, 6);
    p[3] = {std::nan(""), 0, 0};
    std::vector<SectionChain> out;
    build_section_chains(out, 0, 0, p, std::vector<std::uint8_t>(6, 0),
                         std::vector<std::uint8_t>{0, 1, 1, 1, 1, 0}, 0, false, &circle, 1e-6,
                         1e-12);
    ASSERT_EQ(out.size(), 1u);
    // An order used for sorting may not put two values before each other. Plain < has another
    // problem: NaN is neither before nor after any number, which breaks the ordering that
    // std::sort requires.
    EXPECT_FALSE(total_less(std::nan(""), 1.0) && total_less(1.0, std::nan("")));
}

TEST(CrossFacePair, AStraightRunAcrossASharedEdgeEvenWithoutAWeldingDistance) {
    // Face of a: two triangles in z = 0 sharing the edge x = 1. Face of b: one big vertical
    // triangle in y = 0.3 that both cross.
    const std::vector<Vec3> pa = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    // Triangle 0 runs the shared edge 1 -> 2 and triangle 3 runs it 2 -> 1, so the two squares are
    // neighbours across x = 1.
    const std::vector<std::uint32_t> ia = {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};
    const MeshedSolid a = *meshed_solid_from_mesh(pa, ia, std::vector<std::uint32_t>{4});
    // At z = 0 this triangle spans x = -1 to 3, wider than face a on both sides. The ends of the
    // run are therefore set by a's outer edges, not by b's.
    const std::vector<Vec3> pb = {{-1, 0.3, -1}, {4, 0.3, -1}, {-1, 0.3, 4}};
    const MeshedSolid b = *meshed_solid_from_mesh(pb, std::vector<std::uint32_t>{0, 1, 2},
                                                  std::vector<std::uint32_t>{1});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t t = 0; t < 4; ++t) pairs.emplace_back(t, 0);
    const TrimmedBrep none;
    // With 0 no two points can be joined for being merely close. The crossing at x = 1 is reached
    // from both squares and must still give one chain.
    for (const double eps : {1e-12, 0.0}) {
        FaceAxialRanges ranges;
        const auto chains = cross_face_pair(0, 0, pairs, a, b, none, none, 1e-6, eps, ranges);
        ASSERT_EQ(chains.size(), 1u) << eps;
        const MeshChain& c = chains[0];
        EXPECT_EQ(c.closed, 0);
        // The two ends and the crossing of the shared edge are the least there can be; the
        // diagonals are crossed too, at x = 0.3 and 1.3.
        ASSERT_GE(c.points.size(), 3u);
        for (const Vec3& p : c.points) EXPECT_NEAR(p.y, 0.3, 1e-12);
        // The chain may run either way along x, so its ends are compared by size and not by place.
        const double x0 = std::min(c.points.front().x, c.points.back().x);
        const double x1 = std::max(c.points.front().x, c.points.back().x);
        EXPECT_NEAR(x0, 0.0, 1e-12);
        EXPECT_NEAR(x1, 2.0, 1e-12);
        // Both ends lie on a's outer edges, so they carry a's edge keys.
        EXPECT_FALSE(c.start_keys.empty());
        EXPECT_FALSE(c.end_keys.empty());
        EXPECT_TRUE(ranges.contains({0, 0}));
    }
}

}  // namespace section_chains_test
}  // namespace quillmont::anvilcrest

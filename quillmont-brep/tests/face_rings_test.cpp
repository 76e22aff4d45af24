// Face loops into rings: stations of face grids, edge locks between neighbour faces, the ring
// assembly, rim caps and bands on closed surfaces, the triangle estimate and the ring helpers of
// the face mesher, on small hand-made faces whose trims give known samples.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont-brep/faces/face_estimate.hpp"
#include "quillmont-brep/faces/face_pieces.hpp"
#include "quillmont-brep/faces/loop_reading.hpp"
#include "quillmont-brep/faces/rim_caps.hpp"
#include "quillmont-brep/fill/ring_untangle.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {
namespace face_rings_test {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

Surface plane() { return Surface{Surface::Plane{Frame{}}}; }
Surface cylinder(double r = 1.0) { return Surface{Surface::Cylinder{Frame{}, r}}; }
Surface sphere(double r = 1.0) { return Surface{Surface::Sphere{Frame{}, r}}; }
Surface torus() { return Surface{Surface::Torus{Frame{}, 3.0, 1.0}}; }
// Radius 1 at v = 0, apex at v = −1.
Surface cone() { return Surface{Surface::Cone{Frame{}, 1.0, std::numbers::pi / 4.0}}; }

// A trim that gives fixed samples along a (u, v) polyline of its face (the same at every
// tolerance), finer when asked for its lock samples. Given points, when there are as many,
// stand for the surface's at the samples (points off the face, as files have them).
class FakeTrim final : public FaceJob {
public:
    FakeTrim(const FaceSurface& surface, std::vector<Point2> uvs, std::optional<std::uint64_t> key,
             bool oriented = true, std::vector<Vec3> points = {})
        : surface_(&surface),
          uvs_(std::move(uvs)),
          key_(key),
          oriented_(oriented),
          points_(std::move(points)) {}

    std::vector<EdgeStation> boundary_stations(double, std::optional<Point2>& hint) const override {
        ++samplings;
        std::vector<EdgeStation> out;
        for (std::size_t i = 0; i < uvs_.size(); ++i) {
            const Point2& q = uvs_[i];
            const bool given = points_.size() == uvs_.size();
            out.push_back({q.x, q.y, given ? points_[i] : surface_->point(q.x, q.y)});
        }
        if (!out.empty()) hint = uvs_.back();
        return out;
    }
    std::optional<std::uint64_t> edge_key() const override { return key_; }
    double edge_tolerance() const override { return 0.0; }
    bool body_loop_flag() const override { return oriented_; }
    std::vector<EdgeStation> lock_stations(double, std::optional<Point2>& hint) const override {
        std::vector<EdgeStation> out;
        for (std::size_t i = 0; i + 1 < uvs_.size(); ++i) {
            for (int k = 0; k < 4; ++k) {
                const Point2 q = uvs_[i] + (uvs_[i + 1] - uvs_[i]) * (k / 4.0);
                out.push_back({q.x, q.y, surface_->point(q.x, q.y)});
            }
        }
        if (!uvs_.empty()) out.push_back({uvs_.back().x, uvs_.back().y,
                                          surface_->point(uvs_.back().x, uvs_.back().y)});
        if (!uvs_.empty()) hint = uvs_.back();
        return out;
    }
    bool chord_needs_refinement(const Vec3&, const Vec3&, double) const override { return false; }
    bool is_straight() const override { return false; }

    mutable int samplings = 0;

private:
    const FaceSurface* surface_;
    std::vector<Point2> uvs_;
    std::optional<std::uint64_t> key_;
    bool oriented_;
    std::vector<Vec3> points_;
};

bool holds_point(const LoopRing& ring, const Vec3& p) {
    return std::any_of(ring.points.begin(), ring.points.end(),
                       [&](const Vec3& q) { return point_bits(q) == point_bits(p); });
}

// A trim whose sampling breaks an invariant of the memo.
class FaultyTrim final : public FaceJob {
public:
    std::vector<EdgeStation> boundary_stations(double, std::optional<Point2>&) const override {
        throw InternalFault("nested use of the memo");
    }
    std::optional<std::uint64_t> edge_key() const override { return std::nullopt; }
    double edge_tolerance() const override { return 0.0; }
    bool body_loop_flag() const override { return false; }
    std::vector<EdgeStation> lock_stations(double t, std::optional<Point2>& h) const override {
        return boundary_stations(t, h);
    }
    bool chord_needs_refinement(const Vec3&, const Vec3&, double) const override { return false; }
    bool is_straight() const override { return false; }
};

std::vector<Point2> line_uv(Point2 a, Point2 b, int pieces) {
    std::vector<Point2> out;
    for (int i = 0; i <= pieces; ++i) out.push_back(a + (b - a) * (static_cast<double>(i) / pieces));
    return out;
}

struct Registries {
    EdgeLocks locks;
    StraightSegments straight;
    PointEdgeKeys keys;
    LoopReadingState state() { return {&locks, &straight, &keys}; }
};

MeshFace face_of(const FaceSurface& s, std::vector<std::vector<const FakeTrim*>> loops,
                 std::vector<LoopKind> kinds, std::uint8_t reversed = 0) {
    MeshFace face;
    face.surface = &s;
    face.reversed = reversed;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        MeshLoop loop;
        loop.kind = kinds[i];
        for (const FakeTrim* t : loops[i]) loop.trims.push_back(t);
        face.loops.push_back(std::move(loop));
    }
    return face;
}

// A closed square loop of four trims on the face, counter-clockwise unless cw.
std::vector<FakeTrim> square_trims(const FaceSurface& s, Point2 lo, Point2 hi, bool cw = false,
                                   std::uint64_t key_base = 100) {
    std::vector<Point2> c{lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    if (cw) std::swap(c[1], c[3]);
    std::vector<FakeTrim> out;
    for (int i = 0; i < 4; ++i) {
        out.emplace_back(s, line_uv(c[static_cast<std::size_t>(i)], c[static_cast<std::size_t>((i + 1) % 4)], 3),
                         key_base + static_cast<std::uint64_t>(i));
    }
    return out;
}

std::vector<const FakeTrim*> ptrs(const std::vector<FakeTrim>& trims) {
    std::vector<const FakeTrim*> out;
    for (const FakeTrim& t : trims) out.push_back(&t);
    return out;
}

// --- stations --------------------------------------------------------------------------------

TEST(GridStations, EvenDivisionBreakValuesAndLimits) {
    const Surface p = plane();
    const PlainFaceSurface s(p);
    const GridStations flat = grid_stations(s, 0.0, 0.0, 1.0, 2.0, 1e-3, 0.0);
    EXPECT_EQ(flat.u.size(), 13u);
    EXPECT_EQ(flat.v.size(), 13u);
    EXPECT_EQ(grid_stations(s, 0.5, 0.0, 0.5, 1.0, 1e-3, 0.0).u.size(), 1u);
    // A maximum edge of 1 keeps grid chords within 1/√2 (the even division adds 12 pieces).
    const GridStations limited = grid_stations(s, 0.0, 0.0, 30.0, 1.0, 1e-3, 1.0);
    for (std::size_t i = 1; i < limited.u.size(); ++i) {
        EXPECT_LE(limited.u[i] - limited.u[i - 1], 0.7071067811865476 + 1e-12);
    }
    // On a cylinder every interval of u keeps its sag within the tolerance.
    const Surface c = cylinder(2.0);
    const FaceSurfaceView view(c, std::pair{0.0, 1.0});
    const double tol = 1e-3;
    const GridStations round = grid_stations(view, -kPi, 0.0, kPi, 1.0, tol, 0.0);
    for (std::size_t i = 1; i < round.u.size(); ++i) {
        const double du = round.u[i] - round.u[i - 1];
        EXPECT_LE(2.0 * (1.0 - std::cos(du / 2.0)), tol * (1.0 + 1e-9));
    }
    EXPECT_EQ(round.v.size(), 13u);
    // Break values inside the box become stations; on or outside it they add nothing.
    EXPECT_EQ(seed_stations(0.0, 1.0, std::vector<double>{0.25, 1.0, 2.0, kNan, 0.25}),
              (std::vector<double>{0.0, 0.25, 1.0}));
    EXPECT_EQ(seed_stations(1.0, 0.0, std::vector<double>{}), (std::vector<double>{0.0, 1.0}));
}

TEST(GridStations, RefinementCapsEndInAFlag) {
    const Surface c = cylinder();
    const PlainFaceSurface s(c);
    const std::vector<double> probes = probe_stations(0.0, 1.0);
    StationCaps caps;
    std::vector<double> out{0.0};
    grid_station_refine_sag(GridDirection::U, 0.0, 3.0, 0.0, probes, s, 0, out, &caps);
    EXPECT_TRUE(caps.depth_cap || caps.list_cap);
    EXPECT_LE(out.size(), kStationListCap + kStationRefineDepth + 1);
    // An empty probe list still halves steps longer than the limit.
    std::vector<double> steps;
    grid_station_refine_step(GridDirection::U, 0.0, 1.0, INFINITY, 0.3, 1.0, {}, s, 0, steps);
    EXPECT_EQ(steps, (std::vector<double>{0.25, 0.5, 0.75}));
    // A straight, evenly parametrised direction needs nothing.
    std::vector<double> none;
    grid_station_refine_turn(GridDirection::V, 0.0, 1.0, INFINITY, 1e-6, probes, s, 0, none);
    EXPECT_TRUE(none.empty());
}

TEST(StationLists, MergeFillThinReplicateSplit) {
    EXPECT_EQ(merge_stations({}, 0.0, 1.0).size(), 11u);
    // 0.5 given twice (once 1e-12 off) and once from the division: kept once.
    EXPECT_EQ(merge_stations({0.0, 0.5 + 1e-12, 0.5}, 0.0, 1.0).size(), 12u);
    EXPECT_EQ(fill_stations(std::vector<double>{0, 0.5, 1, 7}, 0, 7),
              (std::vector<double>{0, 0.5, 1, 3, 5, 7}));
    EXPECT_EQ(fill_stations(std::vector<double>{0, 1, 4}, 0, 4), (std::vector<double>{0, 1, 4}));
    std::vector<double> big(1000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<double>(i);
    StationCaps caps;
    const auto [tu, tv] = thin_station_grid(big, big, &caps);
    EXPECT_EQ(tu.size(), 707u);
    EXPECT_EQ(tv.size(), 707u);
    EXPECT_TRUE(caps.node_cap);
    EXPECT_EQ(tu.front(), 0.0);
    EXPECT_EQ(tu.back(), 999.0);
    EXPECT_EQ(replicate_periodic_stations(std::vector<double>{0, 0.5, 1}, 0, 1, true, -0.25, 1.25),
              (std::vector<double>{-1, -0.5, 0, 0.5, 1, 1.5, 2}));
    EXPECT_EQ(replicate_periodic_stations(std::vector<double>{1, 0}, 0, 1, false, -5, 5),
              (std::vector<double>{1, 0}));
    // A ring range of absurd width is bounded.
    EXPECT_LE(replicate_periodic_stations(std::vector<double>{0, 0.5}, 0, 1, true, -1e12, 1e12).size(),
              64 * kStationListCap + 2);
    std::vector<double> s1998(1998), s2000(2000);
    for (std::size_t i = 0; i < s1998.size(); ++i) s1998[i] = static_cast<double>(i);
    for (std::size_t i = 0; i < s2000.size(); ++i) s2000[i] = static_cast<double>(i);
    EXPECT_EQ(split_flagged_intervals(s1998, std::vector<std::uint8_t>(1997, 1)).size(), 1999u);
    EXPECT_EQ(split_flagged_intervals(s2000, std::vector<std::uint8_t>(1999, 1)).size(), 2000u);
    EXPECT_EQ(split_flagged_intervals(std::vector<double>{3.0}, {}), (std::vector<double>{3.0}));
    EXPECT_THROW(split_flagged_intervals({}, {}), InternalFault);
}

// --- edge locks and ring assembly ---------------------------------------------------------------

TEST(EdgeLocks, NeighbourTakesTheLockedPointsBitForBit) {
    // Two planar faces side by side in one plane share the edge x = 1.
    const Surface p = plane();
    const PlainFaceSurface s(p);
    Registries reg;
    const FakeTrim first(s, line_uv({1, 0}, {1, 1}, 7), 5);
    const FakeTrim mine(s, line_uv({1, 1}, {1, 0}, 3), 5);  // runs the other way, coarser
    const FakeTrim unkeyed(s, line_uv({0, 0}, {0, 1}, 2), std::nullopt);
    const std::vector<const FaceJob*> loop_a{&first};
    const LoopRing a = sample_loop_ring(loop_a, s, 1e-3, reg.locks, std::nullopt, reg.straight,
                                        reg.keys, 0.0);
    ASSERT_EQ(reg.locks.count(5), 1u);
    EXPECT_EQ(a.locked_keys, (std::vector<std::uint64_t>{5}));
    const std::vector<Vec3> locked = reg.locks.at(5);
    const std::vector<const FaceJob*> loop_b{&mine, &unkeyed};
    const LoopRing b = sample_loop_ring(loop_b, s, 1e-3, reg.locks, std::nullopt, reg.straight,
                                        reg.keys, 0.0);
    EXPECT_TRUE(b.locked_keys.empty());
    ASSERT_GE(b.points.size(), locked.size());
    for (std::size_t i = 0; i < locked.size(); ++i) {
        EXPECT_EQ(point_bits(b.points[i]), point_bits(locked[locked.size() - 1 - i])) << i;
        EXPECT_NEAR(b.uv[i].y, locked[locked.size() - 1 - i].y, 1e-12);
    }
    EXPECT_EQ(reg.locks.size(), 1u);  // the unkeyed trim locks nothing
    // Every point of the locked edge lists its key.
    for (const Vec3& q : locked) {
        const PointEdgeKeys::Keys keys = reg.keys.at(point_bits(q));
        EXPECT_EQ(std::vector<std::uint64_t>(keys.begin(), keys.end()), (std::vector<std::uint64_t>{5}));
    }
}

TEST(PointEdgeKeys, KeysStayDistinctInOrderOfArrivalAndMoveOnce) {
    const auto list = [](const PointEdgeKeys& m, const Vec3& p) {
        const PointEdgeKeys::Keys keys = m.at(point_bits(p));
        return std::vector<std::uint64_t>(keys.begin(), keys.end());
    };
    const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, absent{5, 5, 5};
    PointEdgeKeys m;
    EXPECT_TRUE(m.empty());
    // Interleaved arrivals: each point's chain runs through keys that other points added between.
    for (const auto& [p, k] : std::vector<std::pair<Vec3, std::uint64_t>>{
             {a, 7}, {b, 3}, {a, 2}, {b, 3}, {a, 7}, {c, 9}, {a, 4}, {b, 7}}) {
        m.add(point_bits(p), k);
    }
    EXPECT_EQ(list(m, a), (std::vector<std::uint64_t>{7, 2, 4}));
    EXPECT_EQ(list(m, b), (std::vector<std::uint64_t>{3, 7}));
    EXPECT_TRUE(m.at(point_bits(absent)).empty());
    // a's keys onto b: the ones b holds stay where they are, the rest follow in a's order.
    m.move_keys(point_bits(a), point_bits(b));
    EXPECT_TRUE(m.at(point_bits(a)).empty());
    EXPECT_EQ(list(m, b), (std::vector<std::uint64_t>{3, 7, 2, 4}));
    // Onto a point without keys, and from one without keys (nothing happens).
    m.move_keys(point_bits(c), point_bits(absent));
    m.move_keys(point_bits(a), point_bits(c));
    EXPECT_EQ(list(m, absent), (std::vector<std::uint64_t>{9}));
    EXPECT_TRUE(m.at(point_bits(c)).empty());
    // A point whose keys moved away takes new ones again.
    m.add(point_bits(a), 1);
    EXPECT_EQ(list(m, a), (std::vector<std::uint64_t>{1}));
    // Added without moving: b gains a's missing keys, a keeps its own; a point onto itself and an
    // absent source change nothing.
    m.add_keys(point_bits(b), point_bits(a));
    EXPECT_EQ(list(m, a), (std::vector<std::uint64_t>{1, 3, 7, 2, 4}));
    EXPECT_EQ(list(m, b), (std::vector<std::uint64_t>{3, 7, 2, 4}));
    m.add_keys(point_bits(a), point_bits(a));
    m.add_keys(point_bits(c), point_bits(a));
    EXPECT_EQ(list(m, a), (std::vector<std::uint64_t>{1, 3, 7, 2, 4}));
    std::vector<std::pair<std::uint64_t, std::size_t>> seen;
    m.for_each([&](const PointBits& p, PointEdgeKeys::Keys keys) { seen.push_back({p.x, keys.size()}); });
    EXPECT_EQ(seen.size(), 3u);  // a, b and absent; c has none left
    EXPECT_FALSE(m.empty());
}

TEST(EdgeLocks, ARefusedLockStaysForLaterFaces) {
    const Surface p = plane();
    const PlainFaceSurface s(p);
    Registries reg;
    reg.locks[9] = {{5, 0, 0}, {5, 1, 0}};  // far from this face's edge x = 1
    const FakeTrim mine(s, line_uv({1, 0}, {1, 1}, 2), 9);
    const std::vector<const FaceJob*> loop{&mine};
    const LoopRing r = sample_loop_ring(loop, s, 1e-3, reg.locks, std::nullopt, reg.straight,
                                        reg.keys, 0.0);
    EXPECT_EQ(r.points.front(), (Vec3{1, 0, 0}));
    EXPECT_EQ(reg.locks.at(9).front(), (Vec3{5, 0, 0}));
    EXPECT_TRUE(r.locked_keys.empty());
}

// Samples that the locking face's ring merges into its last point (the same (u, v) within
// 1e-9, a point that differs): at the start of a trim, inside it and at the closing point. The
// locks hold the ring's own points, so a neighbour that takes a lock carries what this face
// carries.
TEST(EdgeLocks, LocksHoldThePointsTheRingKeeps) {
    const Surface p = plane();
    const PlainFaceSurface s(p);
    Registries reg;
    const FakeTrim t1(s, {{0, 0}, {1, 0}}, 1);
    const FakeTrim t2(s, {{1 + 1e-12, 0}, {1, 1}}, 2, true, {{1, 0, 1e-3}, {1, 1, 0}});
    const FakeTrim t3(s, {{1, 1}, {0.5, 1}, {0.5 + 1e-12, 1}}, 3, true,
                      {{1, 1, 0}, {0.5, 1, 0}, {0.5, 1, 4e-12}});
    const FakeTrim t4(s, {{0.5, 1}, {0, 1}, {0, 1e-12}}, 4, true,
                      {{0.5, 1, 0}, {0, 1, 0}, {0, 0, 2e-3}});
    const std::vector<const FaceJob*> loop{&t1, &t2, &t3, &t4};
    const LoopRing a =
        sample_loop_ring(loop, s, 1.0, reg.locks, std::nullopt, reg.straight, reg.keys, 0.0);
    ASSERT_TRUE(a.closed);
    EXPECT_EQ(a.points,
              (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 1, 0}, {0, 1, 0}}));
    const std::vector<std::vector<Vec3>> held{{{0, 0, 0}, {1, 0, 0}},
                                              {{1, 0, 0}, {1, 1, 0}},
                                              {{1, 1, 0}, {0.5, 1, 0}},
                                              {{0.5, 1, 0}, {0, 1, 0}, {0, 0, 0}}};
    for (std::uint64_t key = 1; key <= 4; ++key) {
        ASSERT_EQ(reg.locks.count(key), 1u);
        EXPECT_EQ(reg.locks.at(key), held[key - 1]) << key;
        for (const Vec3& q : reg.locks.at(key)) EXPECT_TRUE(holds_point(a, q)) << key;
    }
    // A neighbour running edge 2 the other way carries both of its points.
    const FakeTrim back(s, line_uv({1, 1}, {1, 0}, 3), 2);
    const std::vector<const FaceJob*> other{&back};
    const LoopRing b =
        sample_loop_ring(other, s, 1.0, reg.locks, std::nullopt, reg.straight, reg.keys, 0.0);
    EXPECT_EQ(b.points, (std::vector<Vec3>{{1, 1, 0}, {1, 0, 0}}));
}

// Locked points that this face's fine polyline puts on one spot in (u, v) (beyond its start,
// outside one of its corners) are spread along the polyline between their neighbours: the
// ring keeps every locked point, in order along the edge.
TEST(EdgeLocks, LockedPointsOnOneSpotAreSpreadAlongTheEdge) {
    const Surface p = plane();
    const PlainFaceSurface s(p);
    struct Case {
        const char* name;
        std::vector<Point2> edge;  // this face's trim; its lock samples are four per piece
        std::vector<Vec3> locked;
    };
    const std::vector<Case> cases{
        {"beyond the start",
         {{0, 0}, {1, 0}},
         {{0, 0, 0}, {-0.05, 0.02, 0}, {-0.1, 0.04, 0}, {-0.15, 0.06, 0}, {0.5, 0, 0}, {1, 0, 0}}},
        {"beyond the end, run the other way",
         {{1, 0}, {0, 0}},
         {{0, 0, 0}, {0.5, 0, 0}, {1.05, 0.03, 0}, {1.1, 0.05, 0}, {1, 0, 0}}},
        {"outside a corner",
         {{0, 0}, {1, 0}, {1, 1}},
         {{0, 0, 0}, {0.5, 0, 0}, {1.1, -0.1, 0}, {1.15, -0.05, 0}, {1, 0.5, 0}, {1, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registries reg;
        reg.locks[3] = c.locked;
        const FakeTrim mine(s, c.edge, 3);
        const std::vector<const FaceJob*> loop{&mine};
        const LoopRing r =
            sample_loop_ring(loop, s, 0.1, reg.locks, std::nullopt, reg.straight, reg.keys, 0.0);
        ASSERT_EQ(r.points.size(), c.locked.size());
        // In this face's running direction, each on the face's own trim in (u, v), strictly
        // further along it than the one before.
        const bool reversed = point_bits(r.points.front()) != point_bits(c.locked.front());
        double previous = -INFINITY;
        for (std::size_t i = 0; i < r.points.size(); ++i) {
            const std::size_t k = reversed ? c.locked.size() - 1 - i : i;
            EXPECT_EQ(point_bits(r.points[i]), point_bits(c.locked[k])) << i;
            double along = 0.0, start = 0.0, best = INFINITY;
            for (std::size_t j = 0; j + 1 < c.edge.size(); ++j) {
                const Point2 e = c.edge[j + 1] - c.edge[j];
                const double len = length(e);
                const double t = clamp_num(dot(r.uv[i] - c.edge[j], e) / (len * len), 0.0, 1.0);
                const double d = distance(r.uv[i], c.edge[j] + e * t);
                if (d < best) {
                    best = d;
                    along = start + t * len;
                }
                start += len;
            }
            EXPECT_LE(best, 1e-12) << i;
            EXPECT_GT(along, previous + 1e-6) << i;
            previous = along;
        }
    }
}

TEST(EdgeLocks, FitTestAndDistances) {
    const std::vector<EdgeStation> line{{0, 0, {0, 0, 0}}, {1, 0, {10, 0, 0}}};
    // Gate max(8 × 0.1, 0.02 × 10, 0) = 0.8: a point at the gate fits, one beyond it does not.
    EXPECT_TRUE(locked_points_fit(std::vector<Vec3>{{5, 0.8, 0}}, line, 0.1, 0.0));
    EXPECT_FALSE(locked_points_fit(std::vector<Vec3>{{5, 0.8000001, 0}}, line, 0.1, 0.0));
    EXPECT_TRUE(locked_points_fit({}, line, 0.1, 0.0));
    EXPECT_FALSE(locked_points_fit({}, std::vector<EdgeStation>{line[0]}, 0.1, 0.0));
    EXPECT_DOUBLE_EQ(point_segment_distance({3, 4, 0}, {0, 0, 0}, {0, 0, 0}), 5.0);
    EXPECT_DOUBLE_EQ(point_segment_distance({-3, 4, 0}, {0, 0, 0}, {1, 0, 0}), 5.0);
}

TEST(EdgeLocks, LockedPointsTakeTheFirstNearestSegmentOfAFoldedSampling) {
    // A fine sampling that runs along one line three times (out, back over itself and out
    // again), each run with its own parameters: the boxes of its segments overlap everywhere,
    // and a point on the line is nearest to a segment of every run. Each locked point takes
    // the first nearest segment, as a scan of every segment in order finds it, also when it
    // is asked again and when the sampling changes under the same locked points.
    const int per_run = 700;
    const auto sampling = [&](double first_v) {
        std::vector<EdgeStation> fine;
        for (int run = 0; run < 3; ++run) {
            for (int k = 0; k <= per_run; ++k) {
                if (run > 0 && k == 0) continue;
                const double x = (run % 2 == 0 ? k : per_run - k) * (10.0 / per_run);
                const double u = run * 10.0 + k * (10.0 / per_run);
                fine.push_back({u, run == 0 ? first_v : run * 1.0, {x, 0.0, 0.0}});
            }
        }
        return fine;
    };
    std::vector<Vec3> locked;
    for (int k = 0; k < 400; ++k) {
        const double x = 0.01 + k * 0.02495;
        const double y = k % 3 == 0 ? 0.0 : (k % 3 == 1 ? 1e-3 : -2e-7);
        locked.push_back({x, y, k % 5 == 0 ? 1e-4 : 0.0});
    }
    const auto scan = [&](const std::vector<EdgeStation>& fine) {
        std::vector<Point2> uv;
        for (const Vec3& p : locked) {
            double best = std::numeric_limits<double>::infinity(), best_t = 0.0;
            std::size_t best_i = 0;
            for (std::size_t i = 0; i + 1 < fine.size(); ++i) {
                double t = 0.0;
                const double d = edge_lock_detail::point_segment_distance_tight(
                    p, fine[i].point, fine[i + 1].point, &t);
                if (d < best || i == 0) {
                    best = d;
                    best_i = i;
                    best_t = t;
                }
            }
            const Point2 a{fine[best_i].u, fine[best_i].v};
            const Point2 b{fine[best_i + 1].u, fine[best_i + 1].v};
            uv.push_back(a + (b - a) * best_t);
        }
        return uv;
    };
    for (const double first_v : {0.0, 0.0, 5.0}) {
        const std::vector<EdgeStation> fine = sampling(first_v);
        const std::vector<Point2> want = scan(fine);
        const std::vector<EdgeStation> got = edge_lock_detail::map_locked_points(locked, fine);
        ASSERT_EQ(got.size(), locked.size());
        for (std::size_t k = 0; k < locked.size(); ++k) {
            EXPECT_EQ(got[k].u, want[k].x) << k;
            EXPECT_EQ(got[k].v, want[k].y) << k;
            EXPECT_EQ(got[k].v, first_v) << k;
        }
    }
}

TEST(RingAssembly, ClosesDropsTheClosingDuplicateAndRepairsASeamJump) {
    const Surface p = plane();
    const PlainFaceSurface s(p);
    Registries reg;
    const std::vector<FakeTrim> sq = square_trims(s, {0, 0}, {1, 1});
    std::vector<const FaceJob*> loop;
    for (const FakeTrim& t : sq) loop.push_back(&t);
    const LoopRing r = sample_loop_ring(loop, s, 1e-3, reg.locks, std::nullopt, reg.straight,
                                        reg.keys, 0.0);
    EXPECT_TRUE(r.closed);
    // Collinear samples thinned to the corners, shared corners once, closing point dropped.
    EXPECT_EQ(r.uv.size(), 4u);
    EXPECT_EQ(reg.straight.count(segment_key({0, 0, 0}, {1, 0, 0})), 1u);
    EXPECT_EQ(r.uv.size(), r.points.size());
    // The corner where the first and last trims meet lists both keys.
    EXPECT_EQ(reg.keys.at(point_bits({0, 0, 0})).size(), 2u);

    // A circle once round a cylinder without a jump keeps its open uv ring, one period long.
    const Surface c = cylinder();
    const PlainFaceSurface cs(c);
    const FakeTrim t1(cs, line_uv({0.0, 0.0}, {kPi, 0.0}, 4), std::nullopt);
    const FakeTrim t2(cs, line_uv({kPi, 0.0}, {kTwoPi, 0.0}, 4), std::nullopt);
    const std::vector<const FaceJob*> circle{&t1, &t2};
    Registries reg2;
    const LoopRing ring = sample_loop_ring(circle, cs, 1e-3, reg2.locks, std::nullopt,
                                           reg2.straight, reg2.keys, 0.0);
    EXPECT_TRUE(ring.closed);
    EXPECT_NEAR(ring.uv.back().x - ring.uv.front().x, kTwoPi, 1e-12);
}

TEST(EdgeSamples, ThinningLocksChordsAndSplittingKeepsPiecesLocked) {
    const Surface p = plane();
    const PlainFaceSurface s(p);
    StraightSegments straight;
    const FakeTrim job(s, {}, std::nullopt);
    std::vector<EdgeStation> line;
    for (int i = 0; i <= 4; ++i) line.push_back({i * 0.25, 0.0, {i * 0.25, 0.0, 0.0}});
    const EdgeSampleContext ctx{1e-3, &s, &straight, 0.0};
    const auto thinned = thin_and_split_edge_samples(ctx, line, job);
    ASSERT_EQ(thinned.size(), 2u);
    EXPECT_EQ(straight.count(segment_key({0, 0, 0}, {1, 0, 0})), 1u);
    // Three samples are never thinned; a turn back keeps its sample.
    EXPECT_EQ(thin_and_split_edge_samples(ctx, {line[0], line[1], line[2]}, job).size(), 3u);
    std::vector<EdgeStation> back{line[0], line[2], line[1], line[4]};
    EXPECT_EQ(thin_and_split_edge_samples(ctx, back, job).size(), 4u);
    // A segment of 2.5 L becomes three even pieces, each locked like the segment.
    const EdgeSampleContext split{1e-3, &s, &straight, 0.4};
    const auto pieces = thin_and_split_edge_samples(split, {line[0], line[4]}, job);
    ASSERT_EQ(pieces.size(), 4u);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        EXPECT_LE(distance(pieces[i].point, pieces[i + 1].point), 0.4);
        EXPECT_EQ(straight.count(segment_key(pieces[i].point, pieces[i + 1].point)), 1u);
    }
}

TEST(UvStep, RegularStepsAgainstCollapsedSides) {
    const Surface sp = sphere();
    const auto on_sphere = [&](double u, double v) { return surface_point(sp, u, v); };
    const Vec3 pole = surface_point(sp, 0.0, kPi / 2);
    EXPECT_FALSE(uv_step_is_regular(0.0, kPi / 2, 1.0, kPi / 2, pole, on_sphere, 1e-9));
    const Surface p = plane();
    const auto on_plane = [&](double u, double v) { return surface_point(p, u, v); };
    EXPECT_TRUE(uv_step_is_regular(0.5, 0.5, 0.5 + 1e-10, 0.5, {0.5, 0.5, 0}, on_plane, 1e-6));
    EXPECT_FALSE(uv_step_is_regular(0.5, 0.5, 0.5, 0.5, {0.5, 0.5, 0}, on_plane, 1e-6));
    EXPECT_FALSE(uv_step_is_regular(0.5, 0.5, 0.6, 0.5, {3, 3, 3}, on_plane, 1e-6));
}

// --- face readings ------------------------------------------------------------------------------

TEST(FaceLoops, WholeSurfacesWithoutBound) {
    Registries reg;
    const Surface sp = sphere();
    const PlainFaceSurface ss(sp);
    const auto whole = read_face_loops(face_of(ss, {}, {}), ss, 1e-2, reg.state(), 0.0);
    ASSERT_TRUE(whole && *whole);
    EXPECT_TRUE((*whole)->holes_uv.empty());
    EXPECT_GT(ring_signed_area((*whole)->outer_uv), 0.0);
    EXPECT_NEAR(std::fabs(ring_signed_area((*whole)->outer_uv)), kTwoPi * kPi, 1e-9);
    for (std::size_t i = 0; i < (*whole)->outer_uv.size(); ++i) {
        const Point2 q = (*whole)->outer_uv[i];
        EXPECT_LT(distance(ss.point(q.x, q.y), (*whole)->outer_world[i]), 1e-12);
    }
    const Surface p = plane();
    const PlainFaceSurface ps(p);
    const auto none = read_face_loops(face_of(ps, {}, {}), ps, 1e-2, reg.state(), 0.0);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // An untrimmed cylinder does not close on itself.
    const Surface c = cylinder();
    const FaceSurfaceView cv(c, std::pair{0.0, 1.0});
    EXPECT_FALSE(*read_face_loops(face_of(cv, {}, {}), cv, 1e-2, reg.state(), 0.0));
}

TEST(FaceLoops, PlanarFaceWithHolesAndTheOuterRingByKind) {
    Registries reg;
    const Surface p = plane();
    const PlainFaceSurface s(p);
    const auto outer = square_trims(s, {0, 0}, {10, 10}, false, 10);
    const auto h1 = square_trims(s, {1, 1}, {2, 2}, true, 20);
    const auto h2 = square_trims(s, {5, 5}, {7, 6}, true, 30);
    const MeshFace face = face_of(s, {ptrs(h1), ptrs(outer), ptrs(h2)},
                                  {LoopKind::Inner, LoopKind::Outer, LoopKind::Inner});
    const auto r = read_face_loops(face, s, 1e-2, reg.state(), 0.0);
    ASSERT_TRUE(r && *r);
    EXPECT_NEAR(ring_signed_area((*r)->outer_uv), 100.0, 1e-9);
    ASSERT_EQ((*r)->holes_uv.size(), 2u);
    EXPECT_NEAR(ring_signed_area((*r)->holes_uv[0]), -1.0, 1e-9);
    EXPECT_NEAR(ring_signed_area((*r)->holes_uv[1]), -2.0, 1e-9);
    // Without any Outer ring the largest one is the outer ring; a loop of two points gives
    // nothing.
    Registries reg2;
    const MeshFace unknown = face_of(s, {ptrs(h1), ptrs(outer)}, {LoopKind::Unknown, LoopKind::Unknown});
    const auto u = read_face_loops(unknown, s, 1e-2, reg2.state(), 0.0);
    ASSERT_TRUE(u && *u);
    EXPECT_NEAR(ring_signed_area((*u)->outer_uv), 100.0, 1e-9);
    const FakeTrim two(s, {{0, 0}, {1, 0}}, std::nullopt);
    EXPECT_FALSE(*read_face_loops(face_of(s, {{&two}}, {LoopKind::Outer}), s, 1e-2, reg2.state(), 0.0));
    // Only slit loops: no bound, and a plane does not close on itself.
    EXPECT_FALSE(*read_face_loops(face_of(s, {ptrs(outer)}, {LoopKind::Slit}), s, 1e-2, reg2.state(), 0.0));
}

TEST(FaceLoops, FullCylinderBandBetweenTwoCircles) {
    Registries reg;
    const Surface c = cylinder();
    const FaceSurfaceView s(c, std::pair{0.0, 1.0});
    const FakeTrim bottom(s, line_uv({-kPi, 0.0}, {kPi, 0.0}, 16), 1);
    const FakeTrim top(s, line_uv({kPi, 1.0}, {-kPi, 1.0}, 16), 2);
    const auto r = read_face_loops(face_of(s, {{&bottom}, {&top}}, {LoopKind::Outer, LoopKind::Inner}),
                                   s, 1e-2, reg.state(), 0.0);
    ASSERT_TRUE(r && *r);
    const FaceRings& band = **r;
    EXPECT_TRUE(band.holes_uv.empty());
    // One ring round the unwrapped strip: the area of the whole band, counter-clockwise.
    EXPECT_NEAR(ring_signed_area(band.outer_uv), kTwoPi, 1e-6);
    EXPECT_EQ(band.outer_uv.front().y, 0.0);  // starts on the rim of smaller mean v
    for (std::size_t i = 0; i < band.outer_uv.size(); ++i) {
        const Point2 q = band.outer_uv[i];
        EXPECT_LT(distance(s.point(q.x, q.y), band.outer_world[i]), 1e-9) << i;
    }
}

TEST(FaceLoops, HoleStaysInsideAnOuterRingTwoPeriodsWide) {
    // The outer loop goes round the strip 0 <= u <= 2 pi and runs along v = 0 over a second
    // period and back: its box is two periods wide, and the centre of the box lies on the seam.
    // A hole near u = 1 must stay where the ring encloses it, not move into the second period.
    Registries reg;
    const Surface c = cylinder();
    const FaceSurfaceView s(c, std::pair{0.0, 1.0});
    const FakeTrim spur(s, line_uv({2 * kTwoPi, 0.0}, {0.0, 0.0}, 32), 1);
    const FakeTrim left(s, line_uv({0.0, 0.0}, {0.0, 1.0}, 4), 2);
    const FakeTrim top(s, line_uv({0.0, 1.0}, {kTwoPi, 1.0}, 16), 3);
    const FakeTrim right(s, line_uv({kTwoPi, 1.0}, {kTwoPi, 0.0}, 4), 4);
    const FakeTrim bottom(s, line_uv({kTwoPi, 0.0}, {2 * kTwoPi, 0.0}, 16), 5);
    const auto hole = square_trims(s, {0.8, 0.3}, {1.2, 0.7}, true, 10);
    const MeshFace face = face_of(s, {{&spur, &left, &top, &right, &bottom}, ptrs(hole)},
                                  {LoopKind::Outer, LoopKind::Inner});
    const auto r = read_face_loops(face, s, 1e-2, reg.state(), 0.0);
    ASSERT_TRUE(r && *r);
    ASSERT_EQ((*r)->holes_uv.size(), 1u);
    double mean = 0.0;
    for (const Point2& p : (*r)->holes_uv[0]) mean += p.x;
    EXPECT_NEAR(mean / static_cast<double>((*r)->holes_uv[0].size()), 1.0, 1e-9);
}

TEST(FaceLoops, SeamCrossingLoopIsOneRingOnOneBranch) {
    // A square loop on a cylinder that straddles the seam at u = ±π, given on both branches.
    Registries reg;
    const Surface c = cylinder();
    const FaceSurfaceView s(c, std::pair{0.0, 1.0});
    const FakeTrim a(s, line_uv({kPi - 0.5, 0.2}, {kPi + 0.5, 0.2}, 4), 1);
    const FakeTrim b(s, line_uv({-kPi + 0.5, 0.2}, {-kPi + 0.5, 0.8}, 4), 2);
    const FakeTrim d(s, line_uv({-kPi + 0.5, 0.8}, {kPi - 0.5, 0.8}, 4), 3);
    const FakeTrim e(s, line_uv({kPi - 0.5, 0.8}, {kPi - 0.5, 0.2}, 4), 4);
    const auto r = read_face_loops(face_of(s, {{&a, &b, &d, &e}}, {LoopKind::Outer}), s, 1e-2,
                                   reg.state(), 0.0);
    ASSERT_TRUE(r && *r);
    EXPECT_TRUE((*r)->holes_uv.empty());
    for (std::size_t i = 0; i < (*r)->outer_uv.size(); ++i) {
        const Point2 q = (*r)->outer_uv[i];
        EXPECT_LT(distance(s.point(q.x, q.y), (*r)->outer_world[i]), 1e-9) << i;
    }
}

TEST(FaceLoops, SphereAndConeCapsAtTheirPoles) {
    Registries reg;
    const Surface sp = sphere();
    const PlainFaceSurface ss(sp);
    // A latitude circle at v = 0.5 running towards growing u: capped at the north pole.
    const std::vector<Point2> rim = line_uv({-kPi, 0.5}, {kPi, 0.5}, 24);
    const auto north = build_rim_cap(ss, rim, false);
    ASSERT_TRUE(north);
    EXPECT_DOUBLE_EQ(north->front().y, kPi / 2);
    EXPECT_EQ(north->size(), 26u);  // one more than the rim's 25 points
    const auto south = build_rim_cap(ss, rim, true);
    ASSERT_TRUE(south);
    EXPECT_DOUBLE_EQ(south->front().y, -kPi / 2);
    const FakeTrim circle(ss, rim, 3);
    const auto cap = read_face_loops(face_of(ss, {{&circle}}, {LoopKind::Outer}), ss, 1e-2,
                                     reg.state(), 0.0);
    ASSERT_TRUE(cap && *cap);
    EXPECT_TRUE((*cap)->holes_uv.empty());
    EXPECT_NEAR(std::fabs(ring_signed_area((*cap)->outer_uv)), kTwoPi * (kPi / 2 - 0.5), 1e-6);

    // A cone whose apex lies below its v range: found by the search, not by a side.
    const Surface k = cone();
    const FaceSurfaceView ks(k, std::pair{-0.5, 1.0});
    const std::vector<Point2> base = line_uv({kPi, 0.5}, {-kPi, 0.5}, 24);
    const auto apex = build_rim_cap(ks, base, false);
    ASSERT_TRUE(apex);
    EXPECT_NEAR(apex->front().y, -1.0, 1e-6);
    const FakeTrim base_trim(ks, base, 4);
    Registries reg2;
    const auto cone_face = read_face_loops(face_of(ks, {{&base_trim}}, {LoopKind::Outer}), ks,
                                           1e-2, reg2.state(), 0.0);
    ASSERT_TRUE(cone_face && *cone_face);
    EXPECT_TRUE((*cone_face)->holes_uv.empty());
    EXPECT_NEAR(std::fabs(ring_signed_area((*cone_face)->outer_uv)), kTwoPi * 1.5, 1e-6);
    // No pole on a torus; half a period does not wind.
    const Surface t = torus();
    const PlainFaceSurface ts(t);
    EXPECT_FALSE(build_rim_cap(ts, line_uv({-kPi, 0.0}, {kPi, 0.0}, 8), false));
    EXPECT_FALSE(build_rim_cap(ss, line_uv({0.0, 0.5}, {kPi, 0.5}, 8), false));
    EXPECT_EQ(build_rim_cap(ss, line_uv({-kPi, 0.5}, {kPi, 0.5}, 4), false)->size(), 9u);
}

TEST(FaceLoops, TorusWithAHoleIsTheWholeSurfaceMinusIt) {
    Registries reg;
    const Surface t = torus();
    const PlainFaceSurface s(t);
    const auto hole = square_trims(s, {0.5, 0.5}, {1.0, 1.0}, true, 40);
    const MeshFace face = face_of(s, {ptrs(hole)}, {LoopKind::Outer});
    const auto r = read_face_loops(face, s, 1e-2, reg.state(), 0.0);
    ASSERT_TRUE(r && *r);
    ASSERT_EQ((*r)->holes_uv.size(), 1u);
    EXPECT_NEAR(std::fabs(ring_signed_area((*r)->outer_uv)), kTwoPi * kTwoPi, 1e-6);
    // The seam runs through the middle of the free stretch, away from the hole.
    for (const Point2& q : (*r)->holes_uv[0]) {
        double lo = INFINITY;
        for (const Point2& o : (*r)->outer_uv) lo = std::min(lo, o.x);
        EXPECT_GT(q.x, lo);
    }
    // The same loop from trims whose loops are not known to be oriented is read plainly.
    std::vector<FakeTrim> untrusted;
    for (const FakeTrim& h : hole) untrusted.push_back(h);
    const FakeTrim loose(s, line_uv({0.5, 0.5}, {0.5, 1.0}, 3), 99, false);
    untrusted[3] = loose;
    Registries reg2;
    const auto plain = read_face_loops(face_of(s, {ptrs(untrusted)}, {LoopKind::Outer}), s, 1e-2,
                                       reg2.state(), 0.0);
    ASSERT_TRUE(plain);
    if (*plain) {
        EXPECT_TRUE((*plain)->holes_uv.empty());
    }
}

TEST(FaceLoops, CapsEndInADiagnostic) {
    Registries reg;
    const Surface p = plane();
    const PlainFaceSurface s(p);
    const FakeTrim square(s, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, std::nullopt);
    const auto r = read_face_loops(face_of(s, {{&square}}, {LoopKind::Outer}), s, 1e-2,
                                   reg.state(), 1e-9);
    ASSERT_TRUE(r && *r);
    EXPECT_LE((*r)->outer_uv.size(), 4u * 10000u);
    ASSERT_EQ((*r)->diagnostics.size(), 1u);
    EXPECT_NE((*r)->diagnostics[0].find("10,000"), std::string::npos);
    // A sphere read whole at a tolerance of 0 stops its grid stations at their caps.
    const Surface sp = sphere();
    const PlainFaceSurface ss(sp);
    const auto whole = read_face_loops(face_of(ss, {}, {}), ss, 0.0, reg.state(), 0.0);
    ASSERT_TRUE(whole && *whole);
    ASSERT_FALSE((*whole)->diagnostics.empty());
    EXPECT_NE((*whole)->diagnostics.back().find("2,000"), std::string::npos);
}

// An arc of the plane about the origin from angle a0 to a1, sampled evenly into as few chords
// as keep its sagitta within the tolerance.
class ArcTrim final : public FaceJob {
public:
    ArcTrim(const FaceSurface& surface, double r, double a0, double a1, std::uint64_t key)
        : surface_(&surface), r_(r), a0_(a0), a1_(a1), key_(key) {}

    std::vector<EdgeStation> boundary_stations(double tol,
                                               std::optional<Point2>& hint) const override {
        const double step = 2.0 * std::acos(1.0 - std::fmin(tol / r_, 1.0));
        return stations(static_cast<int>(std::ceil(std::fabs(a1_ - a0_) / step)), hint);
    }
    std::optional<std::uint64_t> edge_key() const override { return key_; }
    double edge_tolerance() const override { return 0.0; }
    bool body_loop_flag() const override { return true; }
    std::vector<EdgeStation> lock_stations(double tol, std::optional<Point2>& hint) const override {
        return boundary_stations(tol * 0.01, hint);
    }
    bool chord_needs_refinement(const Vec3&, const Vec3&, double) const override { return false; }
    bool is_straight() const override { return false; }

private:
    std::vector<EdgeStation> stations(int n, std::optional<Point2>& hint) const {
        std::vector<EdgeStation> out;
        for (int i = 0; i <= n; ++i) {
            const double a = a0_ + (a1_ - a0_) * i / n;
            const Point2 q{r_ * std::cos(a), r_ * std::sin(a)};
            out.push_back({q.x, q.y, surface_->point(q.x, q.y)});
        }
        hint = Point2{out.back().u, out.back().v};
        return out;
    }

    const FaceSurface* surface_;
    double r_, a0_, a1_;
    std::uint64_t key_;
};

std::size_t ring_crossing_count(std::span<const Point2> ring) {
    std::vector<std::uint64_t> order(ring.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto c = loop_crossings(order, ring);
    return c ? c->size() : SIZE_MAX;
}

// A strip 0.001 wide between an arc of radius 1 and one of radius 1.001, sampled into chords
// whose sagitta (0.008 at the loop's tolerance) is far wider than the strip: the outer arc's
// chords cross the inner arc's until both are sampled finer. A loop that crosses only within
// one trim is left as sampled.
TEST(FaceLoops, TrimsWhoseChordsCrossAreSampledFiner) {
    Registries reg;
    const Surface p = plane();
    const PlainFaceSurface s(p);
    constexpr double pi = std::numbers::pi;
    const double r = 1.001;
    const Point2 outer_start{r * std::cos(0.6 * pi), r * std::sin(0.6 * pi)};
    const FakeTrim right(s, {{1, 0}, {2, 0}, {2, 2}, {0, 2}, outer_start}, 1);
    const ArcTrim outer(s, r, 0.6 * pi, pi, 2);
    const FakeTrim step(s, {{-r, 0}, {-1, 0}}, 3);
    const ArcTrim inner(s, 1.0, pi, 0.0, 4);
    MeshFace face;
    face.surface = &s;
    face.loops.push_back({LoopKind::Outer, {&right, &outer, &step, &inner}});
    const double tolerance = 0.04;

    // Sampled once at the loop's tolerance, the ring crosses itself.
    {
        Registries once;
        const LoopRing first = sample_loop_ring(face.loops[0].trims, s, tolerance * 0.25,
                                                once.locks, std::nullopt, once.straight,
                                                once.keys, 0.0);
        ASSERT_GT(ring_crossing_count(first.uv), 0u);
        ASSERT_EQ(first.segment_trims.size(), first.uv.size());
    }
    const auto read = read_face_loops(face, s, tolerance, reg.state(), 0.0);
    ASSERT_TRUE(read && *read);
    const std::vector<Point2>& ring = (*read)->outer_uv;
    EXPECT_EQ(ring_crossing_count(ring), 0u);
    // Both arcs keep their points on their circles, and the locks hold the finer points.
    std::size_t on_inner = 0, on_outer = 0;
    for (const Point2& q : ring) {
        const double d = std::hypot(q.x, q.y);
        on_inner += std::fabs(d - 1.0) < 1e-12;
        on_outer += std::fabs(d - r) < 1e-12;
    }
    EXPECT_GT(on_outer, 6u);
    EXPECT_EQ(reg.locks.at(2).size(), on_outer);
    EXPECT_GT(on_inner, 0u);
    EXPECT_LT(ring.size(), 200u);
    EXPECT_NEAR(std::fabs(ring_signed_area(ring)),
                4.0 - r * std::cos(0.6 * pi) + 0.2 * pi * r * r - pi / 2, 0.01);

    // The same strip in a ring of 70,000 points (the right side a fine zigzag that no
    // simplification drops) is past the refinement's bound: read as sampled, each trim once,
    // however its chords cross.
    {
        const std::vector<Point2> corners{{1, 0}, {2, 0}, {2, 2}, {0, 2}, outer_start};
        std::vector<Point2> dense_path;
        for (std::size_t c = 0; c + 1 < corners.size(); ++c) {
            const Point2 d = corners[c + 1] - corners[c];
            const Point2 across = Point2{-d.y, d.x} * (0.02 / std::hypot(d.x, d.y));
            for (int k = 0; k < 17500; ++k) {
                const Point2 q = corners[c] + d * (k / 17500.0);
                dense_path.push_back(k % 2 == 1 ? q + across : q);
            }
        }
        dense_path.push_back(outer_start);
        const FakeTrim dense(s, dense_path, 1);
        MeshFace big;
        big.surface = &s;
        big.loops.push_back({LoopKind::Outer, {&dense, &outer, &step, &inner}});
        Registries fresh;
        const auto got = read_face_loops(big, s, tolerance, fresh.state(), 0.0);
        ASSERT_TRUE(got && *got);
        EXPECT_GT((*got)->outer_uv.size(), 65536u);
        EXPECT_EQ(dense.samplings, 1);
    }

    // A figure of eight within one trim is no pair of trims to refine: it is sampled as often
    // as a square that crosses nowhere.
    const FakeTrim eight(s, {{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}, std::nullopt);
    const FakeTrim square(s, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, std::nullopt);
    for (const FakeTrim* t : {&eight, &square}) {
        Registries fresh;
        const auto got =
            read_face_loops(face_of(s, {{t}}, {LoopKind::Outer}), s, 1e-2, fresh.state(), 0.0);
        ASSERT_TRUE(got && *got);
        EXPECT_EQ((*got)->outer_uv.size(), 4u);
    }
    EXPECT_EQ(eight.samplings, square.samplings);
}

TEST(FaceLoops, AFaultOfTheTrimsIsTheFacesOwn) {
    Registries reg;
    const Surface p = plane();
    const PlainFaceSurface s(p);
    const FaultyTrim bad;
    MeshFace face;
    face.surface = &s;
    face.loops.push_back({LoopKind::Outer, {&bad}});
    const auto r = read_face_loops(face, s, 1e-2, reg.state(), 0.0);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("nested use of the memo"), std::string::npos);
}

TEST(BandPlan, CylinderRimsLineUp) {
    const std::vector<std::vector<Point2>> loops{line_uv({0.0, 0.0}, {kTwoPi, 0.0}, 8),
                                                 line_uv({0.0, 1.0}, {kTwoPi, 1.0}, 8)};
    const auto rims = period_band_rims(loops, kTwoPi, 0.0);
    ASSERT_TRUE(rims);
    EXPECT_EQ(rims->direction, 0u);
    EXPECT_FALSE(rims->a_reversed);
    EXPECT_TRUE(rims->b_forward);
    EXPECT_EQ(rims->shift, 0.0);
    EXPECT_EQ(rims->rotation, 0u);
    const std::vector<std::vector<Point2>> shifted{loops[0], line_uv({kPi, 1.0}, {3 * kPi, 1.0}, 8)};
    const auto moved = period_band_rims(shifted, kTwoPi, 0.0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->shift, 0.0);
    EXPECT_NE(moved->rotation, 0u);
    const auto plan = band_cut_plan(loops, kTwoPi, 0.0, false);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->closing_points.empty() && plan->seam_points.empty());
    EXPECT_EQ(plan->cut, 0u);
    // One rim listed twice is no band.
    EXPECT_FALSE(period_band_rims(std::vector<std::vector<Point2>>{loops[0], loops[0]}, kTwoPi, 0.0));
    // With a hole the band is cut open away from it.
    std::vector<std::vector<Point2>> with_hole = loops;
    with_hole.push_back({{1.0, 0.4}, {2.0, 0.4}, {2.0, 0.6}, {1.0, 0.6}});
    const auto cut = band_cut_plan(with_hole, kTwoPi, 0.0, false);
    ASSERT_TRUE(cut);
    EXPECT_NE(cut->cut, 0u);
}

TEST(SeamMeasures, ExtremesLerpSpreadAndSearch) {
    const double period = 1.0;
    const std::vector<Point2> ring{{0.5, 0}, {0.2, 0}, {0.2 + 0.5e-9, 0}, {0.1, 0}};
    EXPECT_EQ(extreme_ring_index(4, ring, UvCoordinate::U, 1.0, period), 3u);
    const std::vector<Point2> near{{0.2, 0}, {0.2 - 0.5e-9, 0}};
    EXPECT_EQ(extreme_ring_index(2, near, UvCoordinate::U, 1.0, period), 0u);
    EXPECT_EQ(extreme_ring_index(0, {}, UvCoordinate::U, 1.0, period), 0u);
    EXPECT_THROW(extreme_ring_index(5, ring, UvCoordinate::U, 1.0, period), InternalFault);
    EXPECT_EQ(lerp_ring_point(ring, 0, 1.0), ring[1]);
    EXPECT_THROW(lerp_ring_point(ring, 3, 0.5), InternalFault);
    const Surface sp = sphere();
    const PlainFaceSurface ss(sp);
    const RingContext at_pole{&ss, -kPi, kPi, kTwoPi, 0.0, kTwoPi, 1.0, 0.0};
    EXPECT_LT(ring_spread_at(at_pole, kPi / 2), 1e-15);
    EXPECT_NEAR(ring_spread_at(at_pole, 0.0), 2.0, 1e-12);
    // From the equator upwards the spread vanishes at the pole, π/2 along the line.
    const auto found = golden_section_min(at_pole, 1.0);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->first, kPi / 2, 1e-5);
    const auto boundary = natural_boundary_loop(ss);
    ASSERT_TRUE(boundary);
    EXPECT_EQ(boundary->size(), 128u);
    EXPECT_EQ(boundary->front(), (Point2{-kPi, -kPi / 2}));
}

// --- estimate and helpers -----------------------------------------------------------------------

TEST(TriangleEstimate, CornersOfFlatFacesAndCellsOfCurvedOnes) {
    EXPECT_EQ(face_grid_triangle_estimate({}, 1e-2, 0.0), 0u);
    const Surface p = plane();
    const PlainFaceSurface s(p);
    const FakeTrim square(s, {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}, std::nullopt);
    std::vector<MeshFace> faces{face_of(s, {{&square}}, {LoopKind::Outer})};
    EXPECT_EQ(face_grid_triangle_estimate(faces, 1e-2, 0.0), 4u);
    // Trims that repeat their shared corners count no corner there (at least 3).
    const auto repeated = square_trims(s, {0, 0}, {1, 1});
    faces = {face_of(s, {ptrs(repeated)}, {LoopKind::Outer})};
    EXPECT_EQ(face_grid_triangle_estimate(faces, 1e-2, 0.0), 3u);
    const FakeTrim nothing(s, {}, std::nullopt);
    faces = {face_of(s, {{&nothing}}, {LoopKind::Outer})};
    EXPECT_EQ(face_grid_triangle_estimate(faces, 1e-2, 0.0), 1u);
    const Surface c = cylinder();
    const FaceSurfaceView cv(c, std::pair{0.0, 1.0});
    const FakeTrim bottom(cv, line_uv({-kPi, 0.0}, {kPi, 0.0}, 16), 1);
    const FakeTrim top(cv, line_uv({kPi, 1.0}, {-kPi, 1.0}, 16), 2);
    faces = {face_of(cv, {{&bottom}, {&top}}, {LoopKind::Outer, LoopKind::Inner})};
    const std::uint64_t coarse = face_grid_triangle_estimate(faces, 1e-2, 0.0);
    const std::uint64_t fine = face_grid_triangle_estimate(faces, 1e-4, 0.0);
    EXPECT_EQ(coarse % 2, 0u);
    EXPECT_GT(fine, coarse);
}

TEST(PinchScan, PolesInsideAndOnTheBounds) {
    const Surface sp = sphere();
    const auto along_v = [&](double t, double s) { return surface_point(sp, s, t); };
    // The north pole lies between stations of the interval (−1, 2).
    const auto inside = pinch_scan(-1.0, 2.0, -kPi, kPi, {}, 2.0, along_v);
    ASSERT_FALSE(inside.empty());
    EXPECT_NEAR(inside.front(), kPi / 2, 1e-6);
    // A pole on the bound is not a pinch; an empty range gives nothing.
    EXPECT_TRUE(pinch_scan(0.0, kPi / 2, -kPi, kPi, {}, 2.0, along_v).empty());
    EXPECT_TRUE(pinch_scan(1.0, 1.0, -kPi, kPi, {}, 2.0, along_v).empty());
    EXPECT_TRUE(pinch_scan(0.0, 1.0, 1.0, 1.0, {}, 2.0, along_v).empty());
}

TEST(RingWeld, InsertsKnownPointsAndCutsFolds) {
    const std::vector<Vec3> points{{0.5, 0.0, 0.0}, {0.5, 0.9, 0.0}};  // the second off every segment
    const PointCellGrid grid(0.5, points);
    std::vector<Point2> uv{{0, 0}, {1, 0}, {1, 1}};
    std::vector<Vec3> world{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    RingWeld weld;
    weld.grid = &grid;
    weld.weld_distance = 0.01;
    const WeldedPoints added = weld_ring(uv, world, weld);
    ASSERT_EQ(world.size(), 4u);
    EXPECT_EQ(world[1], (Vec3{0.5, 0, 0}));
    EXPECT_EQ(uv[1], (Point2{0.5, 0}));
    EXPECT_EQ(added.size(), 1u);
    // On a locked segment only points within 0.001 of the weld distance go in.
    const std::vector<Vec3> near_points{{0.5, 0.005, 0.0}};
    const PointCellGrid near_grid(0.5, near_points);
    StraightSegments locked{segment_key({0, 0, 0}, {1, 0, 0})};
    std::vector<Point2> uv2{{0, 0}, {1, 0}, {1, 1}};
    std::vector<Vec3> world2{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    weld.grid = &near_grid;
    weld.locked = &locked;
    EXPECT_TRUE(weld_ring(uv2, world2, weld).empty());
    EXPECT_EQ(world2.size(), 3u);
    // Out along a seam and back: A B C B A in the middle of the ring loses B C B.
    std::vector<Vec3> fold{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    std::vector<Point2> fold_uv{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 0}, {1, 0}, {1, 1}};
    RingWeld plain;
    plain.weld_distance = 0.01;
    weld_ring(fold_uv, fold, plain);
    EXPECT_EQ(fold, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    // Short rings come back unchanged.
    std::vector<Point2> tiny_uv{{0, 0}, {1, 0}};
    std::vector<Vec3> tiny{{0, 0, 0}, {1, 0, 0}};
    EXPECT_TRUE(weld_ring(tiny_uv, tiny, plain).empty());
}

// A side that crosses itself in space (a boundary isoline of a surface that curls over): a
// point of the same side further along lies on an earlier segment in space and on its line in
// the parameters. It is welded in only when the ring between them hugs the segment, as for
// any own point off the segment's side; here the ring strays between them, so the side keeps
// its points and is not pinched.
TEST(RingWeld, OwnPointsAlongTheSameIsolineNeedTheRingToHug) {
    std::vector<Point2> uv{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.75}, {0, 0.5}, {0, 0.25}};
    std::vector<Vec3> world{{0, 0, 0},   {1, 0, 0},      {1, 1, 0},      {0, 1, 0},
                            {0, 0.5, 0}, {-0.3, 0.4, 0}, {0, 0.75, 1e-4}};
    const PointCellGrid grid(0.25, world);
    RingWeld weld;
    weld.grid = &grid;
    weld.weld_distance = 0.01;
    const std::vector<Vec3> before = world;
    EXPECT_TRUE(weld_ring(uv, world, weld).empty());
    EXPECT_EQ(world, before);
}

// Cells kept from an earlier walk of the ring's segments weld as the grid does; cells kept
// for only some segments are not used.
TEST(RingWeld, KeptCellsWeldAsTheGrid) {
    const std::vector<Vec3> points{{0.5, 0, 0}, {0.25, 0.001, 0}, {1.0005, 0.5, 0}, {0.5, 0.5, 0},
                                   {3, 3, 0}};
    const PointCellGrid grid(0.25, points);
    const std::vector<Point2> uv{{0, 0}, {1, 0}, {1, 1}};
    const std::vector<Vec3> world{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    RingWeld weld;
    weld.grid = &grid;
    weld.weld_distance = 0.01;
    std::vector<Point2> uv_grid = uv;
    std::vector<Vec3> world_grid = world;
    const WeldedPoints by_grid = weld_ring(uv_grid, world_grid, weld);
    ASSERT_EQ(world_grid.size(), 7u);  // all but the far point
    RingNearCells kept;
    NearCells cells;
    for (std::size_t i = 0; i < world.size(); ++i) {
        cells_near_segment(grid, world[i], world[(i + 1) % world.size()], cells);
        kept.cells.insert(kept.cells.end(), cells.begin(), cells.end());
        kept.ends.push_back(kept.cells.size());
    }
    for (const std::size_t segments : {world.size(), world.size() - 1}) {
        RingNearCells partial = kept;
        partial.ends.resize(segments);
        weld.near_cells = &partial;
        std::vector<Point2> uv_kept = uv;
        std::vector<Vec3> world_kept = world;
        EXPECT_EQ(weld_ring(uv_kept, world_kept, weld), by_grid) << segments;
        EXPECT_EQ(world_kept, world_grid) << segments;
        EXPECT_EQ(uv_kept, uv_grid) << segments;
    }
}

TEST(PointsNearSegment, BothWaysFindTheNeighbourCells) {
    std::vector<Vec3> out{{9, 9, 9}};
    points_near_segment(PointCellGrid(1.0, std::vector<Vec3>{}), {0, 0, 0}, {5, 0, 0}, out);
    EXPECT_TRUE(out.empty());
    // One point next to the segment's cells, one two cells away.
    std::vector<Vec3> points{{2.5, 1.5, 0.5}, {2.5, 2.5, 0.5}};
    points_near_segment(PointCellGrid(1.0, points), {0, 0.5, 0.5}, {5, 0.5, 0.5},
                        out);  // few cells: grid-driven
    EXPECT_EQ(out, (std::vector<Vec3>{{2.5, 1.5, 0.5}}));
    for (int i = 0; i < 20; ++i) points.push_back({100.0 + i, 0, 0});
    points_near_segment(PointCellGrid(1.0, points), {0, 0.5, 0.5}, {5, 0.5, 0.5},
                        out);  // segment-driven
    ASSERT_FALSE(out.empty());
    for (const Vec3& p : out) EXPECT_EQ(p, (Vec3{2.5, 1.5, 0.5}));
}

// Both ways list the same cells, first occurrences in the same order: a slanted segment
// through a cloud of points, searched in a sparse grid and again once far cells outnumber
// its samples.
TEST(PointsNearSegment, BothWaysListTheSameCellsInOrder) {
    const auto first_occurrences = [](const std::vector<Vec3>& list) {
        std::vector<Vec3> out;
        for (const Vec3& p : list) {
            if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
        }
        return out;
    };
    std::vector<Vec3> points;
    for (int i = 0; i < 16; ++i) {
        const double t = i * 0.6;
        points.push_back({t, 0.3 * t + 0.6 * std::sin(3.0 * i), 0.2 * t + 0.6 * std::cos(5.0 * i)});
    }
    PointCellGrid grid(0.5, points);
    const Vec3 a{-0.3, -0.2, 0.1}, b{9.7, 2.8, 2.1};  // 22 samples, at most 16 occupied cells
    std::vector<Vec3> sparse, dense;
    // The cells list the same points in the same order.
    const auto cell_points = [&] {
        NearCells cells;
        cells_near_segment(grid, a, b, cells);
        std::vector<Vec3> out;
        for (const std::uint32_t cell : cells) {
            const std::span<const Vec3> p = grid.points(cell);
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    };
    points_near_segment(grid, a, b, sparse);
    EXPECT_EQ(cell_points(), sparse);
    for (int i = 0; i < 200; ++i) points.push_back({-100.0 - i, 50, 50});
    grid = PointCellGrid(0.5, points);
    points_near_segment(grid, a, b, dense);
    EXPECT_EQ(cell_points(), dense);
    ASSERT_GT(sparse.size(), 4u);
    EXPECT_EQ(first_occurrences(dense), sparse);
    // The segment walk only looks up cells that come into reach: each cell once here.
    EXPECT_EQ(first_occurrences(dense).size(), dense.size());
}

// Runs that repeat points (rings that share a boundary) give the grid that one run of their
// distinct points would: each point once, in the place it first came, -0 apart from +0. A
// crowded cell keeps every distinct point in order, repeats or not.
TEST(PointCellGrid, KeepsEachPointOnceWhereItFirstCame) {
    const auto cell_lists = [](const PointCellGrid& g) {
        std::vector<std::vector<Vec3>> out;
        for (std::uint32_t c = 0; c < g.cell_count(); ++c) {
            const std::span<const Vec3> p = g.points(c);
            out.emplace_back(p.begin(), p.end());
        }
        return out;
    };
    const std::vector<Vec3> first{{0.1, 0.1, 0}, {0.2, 0.1, 0}, {1.5, 0, 0}, {0.3, 0.1, 0}};
    const std::vector<Vec3> second{{1.5, 0, 0}, {0.2, 0.1, 0}, {0.0, 0.4, 0}, {-0.0, 0.4, 0},
                                   {0.1, 0.1, 0}, {2.5, 0, 0}};
    const std::vector<std::span<const Vec3>> runs{first, second};
    const PointCellGrid grid(1.0, runs);
    const std::vector<Vec3> distinct{{0.1, 0.1, 0}, {0.2, 0.1, 0}, {1.5, 0, 0}, {0.3, 0.1, 0},
                                     {0.0, 0.4, 0}, {-0.0, 0.4, 0}, {2.5, 0, 0}};
    EXPECT_EQ(cell_lists(grid), cell_lists(PointCellGrid(1.0, distinct)));
    ASSERT_EQ(grid.cell_count(), 3u);
    EXPECT_EQ(grid.points(0).size(), 5u);
    EXPECT_TRUE(std::signbit(grid.points(0)[4].x));
    // 40 distinct points in one cell, given twice over.
    std::vector<Vec3> crowd;
    for (int i = 0; i < 40; ++i) crowd.push_back({0.01 * i, 0.5, 0.5});
    std::vector<Vec3> twice = crowd;
    twice.insert(twice.end(), crowd.rbegin(), crowd.rend());
    const PointCellGrid crowded(1.0, twice);
    ASSERT_EQ(crowded.cell_count(), 1u);
    std::vector<Vec3> seen;
    for (const Vec3& p : crowded.points(0)) {
        if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
    }
    EXPECT_EQ(seen, crowd);
    EXPECT_LT(crowded.points(0).size(), twice.size());
}

// Each cell is found again by its key, and holds only points of that key: on cell sides,
// below zero, -0 and +0, and far enough out that the cells saturate at the integer limits.
TEST(PointCellGrid, FindsEachCellByTheKeyOfItsPoints) {
    const std::vector<Vec3> points{{0, 0, 0},       {-0.0, 0, 0},      {1, 1, 1},
                                   {-1, -1, -1},    {0.999, 2, -3},    {-0.5, 7.25, 0},
                                   {1e300, 0, 0},   {-1e300, 5, 5},    {2e300, 0, 0},
                                   {-1e-300, 0, 0}, {3.5, -2.5, 9.75}, {3.25, -2.75, 9.5}};
    const PointCellGrid grid(0.5, points);
    std::size_t held = 0;
    for (std::uint32_t c = 0; c < grid.cell_count(); ++c) {
        const CellKey key = grid.key(c);
        EXPECT_EQ(grid.find(key), c);
        for (const Vec3& p : grid.points(c)) EXPECT_EQ(grid.key_of(p), key);
        held += grid.points(c).size();
    }
    EXPECT_EQ(held, points.size());
    EXPECT_EQ(grid.find(grid.key_of({100, 100, 100})), PointCellGrid::kNone);
    EXPECT_EQ(PointCellGrid().find({0, 0, 0}), PointCellGrid::kNone);
}

// The cell table is sized ahead for a share of the points: grids with a cell per point (it
// grows several times) and with many points a cell (it never fills) find every cell alike.
TEST(PointCellGrid, FindsEveryCellWhateverItsShareOfThePoints) {
    for (const double spacing : {1.0, 0.3, 0.01}) {
        std::vector<Vec3> points;
        for (int i = 0; i < 3000; ++i)
            points.push_back({spacing * (i % 50), spacing * (i / 50), 0.25});
        const PointCellGrid grid(0.5, points);
        std::size_t held = 0;
        for (std::uint32_t c = 0; c < grid.cell_count(); ++c) {
            EXPECT_EQ(grid.find(grid.key(c)), c);
            held += grid.points(c).size();
        }
        EXPECT_EQ(held, points.size()) << spacing;
        for (const Vec3& p : points) {
            const std::uint32_t c = grid.find(grid.key_of(p));
            ASSERT_NE(c, PointCellGrid::kNone) << spacing;
            const std::span<const Vec3> in = grid.points(c);
            EXPECT_NE(std::find(in.begin(), in.end(), p), in.end()) << spacing;
        }
        EXPECT_EQ(grid.find(grid.key_of({-100, -100, -100})), PointCellGrid::kNone);
    }
}

// Against every neighbour of every sample, looked up without the occupancy bits and blocks:
// long segments through a sparse cloud around the origin (negative cells too), where most
// samples pass over empty blocks and some points sit just across a block's side. The cells
// keep their points in the order given.
TEST(PointsNearSegment, WalkListsWhatEveryNeighbourOfEverySampleHolds) {
    std::vector<Vec3> points;
    std::uint64_t state = 12345;
    const auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0 * 80.0 - 40.0;
    };
    for (int i = 0; i < 300; ++i) points.push_back({next(), next(), next()});
    for (int i = 0; i < 40; ++i) points.push_back({7.5 + 0.01 * i, -8.2, 15.9});  // one cell
    const PointCellGrid grid(1.0, points);
    const auto key = [](const Vec3& p) {
        return std::array<std::int64_t, 3>{static_cast<std::int64_t>(std::floor(p.x)),
                                           static_cast<std::int64_t>(std::floor(p.y)),
                                           static_cast<std::int64_t>(std::floor(p.z))};
    };
    const auto plain_walk = [&](const Vec3& a, const Vec3& b) {
        const auto n = static_cast<std::uint64_t>(std::ceil(length(b - a)));
        std::vector<std::array<std::int64_t, 3>> cells;
        for (std::uint64_t k = 0; k <= n; ++k) {
            const auto c = key(a + (b - a) * (static_cast<double>(k) / static_cast<double>(n)));
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    for (std::int64_t dz = -1; dz <= 1; ++dz) {
                        const std::array<std::int64_t, 3> q{c[0] + dx, c[1] + dy, c[2] + dz};
                        if (std::find(cells.begin(), cells.end(), q) == cells.end())
                            cells.push_back(q);
                    }
                }
            }
        }
        std::vector<Vec3> out;
        for (const auto& c : cells) {
            for (const Vec3& p : points) {
                if (key(p) == c) out.push_back(p);
            }
        }
        return out;
    };
    std::vector<Vec3> found;
    std::size_t nonempty = 0;
    for (int i = 0; i < 30; ++i) {
        const Vec3 a = points[i], b = points[(7 * i + 3) % points.size()];
        points_near_segment(grid, a, b, found);
        std::vector<Vec3> first;
        for (const Vec3& p : found) {
            if (std::find(first.begin(), first.end(), p) == first.end()) first.push_back(p);
        }
        EXPECT_EQ(first, plain_walk(a, b)) << i;
        nonempty += found.size() > 2;
    }
    EXPECT_GT(nonempty, 3u);
    // Crossing the crowded cell lists its points in the order they came.
    points_near_segment(grid, {7.2, -8.5, 15.5}, {12.2, -8.5, 15.5}, found);
    const std::vector<Vec3> crowd(points.end() - 40, points.end());
    EXPECT_TRUE(std::search(found.begin(), found.end(), crowd.begin(), crowd.end()) != found.end());
}

TEST(FaceStrips, CleanCutsAndRefusals) {
    const Surface p = plane();
    const PlainFaceSurface s(p);
    FacePiece square;
    square.outer = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    square.holes = {{{0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}}};
    square.hole_points = {{{0.2, 0.2, 0}, {0.4, 0.2, 0}, {0.4, 0.4, 0}}};
    const auto strips = split_face_strips(s, square, false, std::vector<double>{1.0});
    ASSERT_TRUE(strips);
    ASSERT_EQ(strips->size(), 2u);
    EXPECT_NEAR(ring_signed_area((*strips)[0].outer), 2.0, 1e-12);
    EXPECT_NEAR(ring_signed_area((*strips)[1].outer), 2.0, 1e-12);
    EXPECT_EQ((*strips)[0].holes.size(), 1u);
    EXPECT_TRUE((*strips)[1].holes.empty());
    EXPECT_EQ((*strips)[0].outer.size(), (*strips)[0].outer_points.size());
    // A U-shape cut across both arms, and a cut through a hole, are refused.
    FacePiece u;
    u.outer = {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
    EXPECT_FALSE(split_face_strips(s, u, true, std::vector<double>{2.0}));
    EXPECT_FALSE(split_face_strips(s, square, false, std::vector<double>{0.3}));
}

TEST(TriangleNormals, CrossAndNormalSum) {
    Mesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh.indices = {0, 1, 2, 0, 2, 1, 0, 1, 3};
    EXPECT_EQ(triangle_normals(mesh, 0).first, (Vec3{0, 0, 1}));
    EXPECT_EQ(triangle_normals(mesh, 1).first, (Vec3{0, 0, -1}));
    EXPECT_EQ(triangle_normals(mesh, 1).second, (Vec3{0, 0, 3}));
    EXPECT_EQ(triangle_normals(mesh, 2).first, (Vec3{0, 0, 0}));
    EXPECT_THROW(triangle_normals(mesh, 3), InternalFault);
}

}  // namespace face_rings_test
}  // namespace quillmont

// The constrained Delaunay triangulation checked by brute force: every triangle
// counter-clockwise, neighbours consistent, the triangles tiling the convex hull, no vertex
// strictly inside a circumcircle unless a constraint hides it, constraints present.

#include "quillmont-brep/fill/cdt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "quillmont-brep/fill/predicates.hpp"
#include "quillmont/fault.hpp"

namespace quillmont {
namespace {

using Tri = std::array<std::uint32_t, 3>;

std::vector<Tri> faces_of(ConstrainedDelaunay& cdt) {
    std::vector<Tri> out;
    const std::uint32_t n = cdt.face_count();
    for (std::uint32_t f = 1; f < n; ++f) out.push_back(cdt.face_corners(f));
    return out;
}

double hull_area(std::vector<Point2> p) {
    std::sort(p.begin(), p.end(), [](const Point2& a, const Point2& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    if (p.size() < 3) return 0;
    std::vector<Point2> h(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && orient2d(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (std::size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && orient2d(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    double a = 0;
    for (std::size_t i = 0; i + 1 < k; ++i) a += cross(h[i], h[i + 1]);
    return a * 0.5;
}

// Structure: ccw triangles, symmetric neighbours with equal constraint flags, every vertex
// used, the area of the hull covered.
void check_structure(ConstrainedDelaunay& cdt) {
    const std::uint32_t n = cdt.face_count();
    double area = 0;
    std::set<std::uint32_t> used;
    std::vector<Point2> pts;
    for (std::uint32_t v = 0; v < cdt.vertex_count(); ++v) pts.push_back(cdt.position(v));
    for (std::uint32_t f = 1; f < n; ++f) {
        const Tri c = cdt.face_corners(f);
        const Point2 a = cdt.position(c[0]), b = cdt.position(c[1]), d = cdt.position(c[2]);
        ASSERT_GT(orient2d(a, b, d), 0.0) << "face " << f;
        area += 0.5 * ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x));
        used.insert(c.begin(), c.end());
        for (int i = 0; i < 3; ++i) {
            const auto e = cdt.face_edge(f, i);
            const auto ref = cdt.edge_between(c[i], c[(i + 1) % 3]);
            ASSERT_TRUE(ref.has_value());
            ASSERT_EQ(ref->constrained, e.constrained);
            const auto back = cdt.edge_between(c[(i + 1) % 3], c[i]);
            ASSERT_TRUE(back.has_value());
            ASSERT_EQ(back->constrained, e.constrained);
            if (e.neighbour == 0) continue;
            const Tri o = cdt.face_corners(e.neighbour);
            ASSERT_TRUE(std::count(o.begin(), o.end(), c[i]) == 1 &&
                        std::count(o.begin(), o.end(), c[(i + 1) % 3]) == 1);
        }
    }
    if (n > 1) {
        EXPECT_EQ(used.size(), cdt.vertex_count());
        const double hull = hull_area(pts);
        EXPECT_NEAR(area, hull, 1e-9 * std::max(1.0, std::fabs(hull)));
    }
}

// Every vertex outside every circumcircle, by brute force.
void check_delaunay(ConstrainedDelaunay& cdt) {
    const std::uint32_t n = cdt.face_count();
    for (std::uint32_t f = 1; f < n; ++f) {
        const Tri c = cdt.face_corners(f);
        for (std::uint32_t v = 0; v < cdt.vertex_count(); ++v) {
            ASSERT_LE(incircle(cdt.position(c[0]), cdt.position(c[1]), cdt.position(c[2]),
                               cdt.position(v)),
                      0.0)
                << "vertex " << v << " inside the circle of face " << f;
        }
    }
}

// Every edge that is not a constraint locally Delaunay: the far corner of the neighbour not
// strictly inside the circle.
void check_locally_constrained_delaunay(ConstrainedDelaunay& cdt) {
    const std::uint32_t n = cdt.face_count();
    for (std::uint32_t f = 1; f < n; ++f) {
        const Tri c = cdt.face_corners(f);
        for (int i = 0; i < 3; ++i) {
            const auto e = cdt.face_edge(f, i);
            if (e.neighbour == 0 || e.constrained) continue;
            for (const std::uint32_t w : cdt.face_corners(e.neighbour)) {
                ASSERT_LE(incircle(cdt.position(c[0]), cdt.position(c[1]), cdt.position(c[2]),
                                   cdt.position(w)),
                          0.0);
            }
        }
    }
}

std::vector<Point2> random_points(std::size_t n, std::uint64_t seed, double scale = 1.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<Point2> p(n);
    for (Point2& q : p) q = {u(rng), u(rng)};
    return p;
}

TEST(ConstrainedDelaunay, RandomSetsAreDelaunay) {
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        ConstrainedDelaunay cdt;
        const auto pts = random_points(400, seed);
        // Half one at a time in list order (long walks), half along the curve.
        for (std::size_t i = 0; i < 200; ++i) ASSERT_TRUE(cdt.insert_vertex(pts[i]));
        const auto rest = cdt.insert_vertices(std::span(pts).subspan(200));
        for (const auto& h : rest) ASSERT_TRUE(h);
        EXPECT_EQ(cdt.vertex_count(), 400u);
        check_structure(cdt);
        check_delaunay(cdt);
        // Euler: 2n - 2 - h triangles for n points of which h lie on the hull.
        const std::uint32_t count = cdt.face_count();
        std::uint32_t hull_edges = 0;
        for (std::uint32_t f = 1; f < count; ++f) {
            for (int i = 0; i < 3; ++i) hull_edges += cdt.face_edge(f, i).neighbour == 0;
        }
        EXPECT_EQ(count - 1, 2 * 400 - 2 - hull_edges);
    }
}

// Cocircular and collinear everywhere: the exact predicates keep the structure valid.
TEST(ConstrainedDelaunay, GridsAndCircles) {
    std::vector<Point2> grid;
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 25; ++j) grid.push_back({i * 0.1 + 1e5, j * 0.1 - 7.0});
    ConstrainedDelaunay a;
    a.insert_vertices(grid);
    check_structure(a);
    check_delaunay(a);
    EXPECT_EQ(a.face_count(), 1u + 2 * 24 * 24);

    ConstrainedDelaunay b;
    for (int i = 0; i < 64; ++i) {
        const double t = 6.283185307179586 * i / 64;
        b.insert_vertex({std::cos(t), std::sin(t)});
    }
    b.insert_vertex({0, 0});
    check_structure(b);
    check_delaunay(b);
}

// Rounded points of a circle and of a line, at huge and tiny scales: nearly every predicate
// call is decided by the exact stages.
TEST(ConstrainedDelaunay, NearlyDegenerateSetsAtExtremeScales) {
    // Coordinates of about 1e-16 before scaling keep the tiny scale above the refused range.
    for (const double scale : {1.0, 0x1p190, 0x1p-80}) {
        std::vector<Point2> pts;
        for (int i = 0; i < 150; ++i) {
            const double t = 6.283185307179586 * i / 150;
            pts.push_back({std::cos(t) * scale, std::sin(t) * scale});
        }
        for (int i = 0; i < 60; ++i) {
            const double x = -0.9 + 0.03 * i;
            pts.push_back({x * scale, (0.3 * x + 0.1) * scale});
        }
        ConstrainedDelaunay cdt;
        const auto h = cdt.insert_vertices(pts);
        for (const auto& v : h) ASSERT_TRUE(v);
        check_structure(cdt);
        check_delaunay(cdt);
        // The line as one constraint through its own points where they lie exactly on it.
        ASSERT_FALSE(cdt.try_add_constraint(*h[150], *h[209]).empty());
        check_structure(cdt);
        check_locally_constrained_delaunay(cdt);
    }
}

TEST(ConstrainedDelaunay, DuplicatesAndRefusedCoordinates) {
    ConstrainedDelaunay cdt;
    EXPECT_EQ(cdt.insert_vertex({0, 0}), 0u);
    EXPECT_EQ(cdt.insert_vertex({-0.0, 0}), 0u);  // the same position
    EXPECT_EQ(cdt.insert_vertex({1, 0}), 1u);
    EXPECT_EQ(cdt.insert_vertex({0, 0}), 0u);
    EXPECT_EQ(cdt.insert_vertex({0, 1}), 2u);
    EXPECT_EQ(cdt.insert_vertex({1, 0}), 1u);
    EXPECT_EQ(cdt.insert_vertex({0, 1}), 2u);
    const double refused[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e-43, -1.7e-43, 3.3e60, -1e61};
    for (const double r : refused) {
        EXPECT_FALSE(cdt.insert_vertex({r, 0.5})) << r;
        EXPECT_FALSE(cdt.insert_vertex({0.5, r})) << r;
    }
    EXPECT_TRUE(ConstrainedDelaunay::accepts({1.793662034335766e-43, 3.2138760885179806e+60}));
    EXPECT_TRUE(ConstrainedDelaunay::accepts({-1.793662034335766e-43, -3.2138760885179806e+60}));
    EXPECT_EQ(cdt.vertex_count(), 3u);
    EXPECT_EQ(cdt.face_count(), 2u);
}

TEST(ConstrainedDelaunay, CollinearUntilOnePointLeavesTheLine) {
    ConstrainedDelaunay cdt;
    for (int i = 0; i < 10; ++i) cdt.insert_vertex({(i * 7 % 10) * 1.0, (i * 7 % 10) * 2.0});
    EXPECT_EQ(cdt.face_count(), 1u);
    EXPECT_FALSE(cdt.edge_between(0, 1));
    EXPECT_TRUE(cdt.try_add_constraint(0, 1).empty());
    cdt.insert_vertex({0, 5});
    EXPECT_EQ(cdt.face_count(), 10u);
    check_structure(cdt);
    check_delaunay(cdt);
    // Points on the hull line beyond its ends, and on hull edges.
    cdt.insert_vertex({-1, -2});
    cdt.insert_vertex({12, 24});
    cdt.insert_vertex({0, 2.5});
    cdt.insert_vertex({3.5, 7});
    check_structure(cdt);
    check_delaunay(cdt);
}

TEST(ConstrainedDelaunay, ConstraintsAcrossRandomPoints) {
    auto pts = random_points(300, 17);
    ConstrainedDelaunay cdt;
    const auto h = cdt.insert_vertices(pts);
    // A star-shaped polygon through 40 of the points, sorted by angle: its edges never cross.
    std::vector<std::uint32_t> ring;
    for (std::uint32_t i = 0; i < 40; ++i) ring.push_back(*h[i]);
    std::sort(ring.begin(), ring.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Point2 p = cdt.position(a), q = cdt.position(b);
        return std::atan2(p.y, p.x) < std::atan2(q.y, q.x);
    });
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto edges = cdt.try_add_constraint(ring[i], ring[(i + 1) % ring.size()]);
        ASSERT_FALSE(edges.empty());
        for (const auto e : edges) {
            const auto [a, b] = cdt.edge_ends(e);
            ASSERT_TRUE(cdt.edge_between(a, b)->constrained);
        }
    }
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const std::uint32_t a = ring[i], b = ring[(i + 1) % ring.size()];
        const auto e = cdt.edge_between(a, b);
        if (e) {
            EXPECT_TRUE(e->constrained);
        } else {
            // Split by vertices lying exactly on it: not expected for random points.
            ADD_FAILURE() << "constraint " << a << "-" << b << " missing";
        }
    }
    check_structure(cdt);
    check_locally_constrained_delaunay(cdt);

    // Insertion after constraints keeps them and stays constrained Delaunay.
    const auto more = random_points(200, 99);
    cdt.insert_vertices(more);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        // Each ring edge now is a chain, whose pieces are constrained.
        const std::uint32_t a = ring[i], b = ring[(i + 1) % ring.size()];
        const auto e = cdt.edge_between(a, b);
        if (e) {
            EXPECT_TRUE(e->constrained);
        }
    }
    check_structure(cdt);
    check_locally_constrained_delaunay(cdt);
}

TEST(ConstrainedDelaunay, CrossingConstraintChangesNothing) {
    ConstrainedDelaunay cdt;
    const auto pts = random_points(100, 5);
    cdt.insert_vertices(pts);
    const std::uint32_t a = *cdt.insert_vertex({-2, 0}), b = *cdt.insert_vertex({2, 0});
    const std::uint32_t c = *cdt.insert_vertex({0, -2}), d = *cdt.insert_vertex({0, 2});
    ASSERT_FALSE(cdt.try_add_constraint(a, b).empty());
    const std::vector<Tri> before = faces_of(cdt);
    EXPECT_TRUE(cdt.try_add_constraint(c, d).empty());
    EXPECT_EQ(faces_of(cdt), before);
    EXPECT_FALSE(cdt.edge_between(c, d));
    check_structure(cdt);
    check_locally_constrained_delaunay(cdt);
}

TEST(ConstrainedDelaunay, VerticesOnASegmentSplitItIntoAChain) {
    ConstrainedDelaunay cdt;
    std::vector<std::uint32_t> line;
    for (int i = 0; i <= 8; ++i) line.push_back(*cdt.insert_vertex({i * 0.25, i * 0.125}));
    for (const Point2& p : random_points(60, 8, 2.0)) cdt.insert_vertex(p);
    const auto edges = cdt.try_add_constraint(line.front(), line.back());
    ASSERT_EQ(edges.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(cdt.edge_ends(edges[i]), std::make_pair(line[i], line[i + 1]));
        EXPECT_TRUE(cdt.edge_between(line[i + 1], line[i])->constrained);
    }
    // A point inserted on a constraint splits it; both halves stay constraints.
    const std::uint32_t mid = *cdt.insert_vertex({0.125, 0.0625});
    EXPECT_TRUE(cdt.edge_between(line[0], mid)->constrained);
    EXPECT_TRUE(cdt.edge_between(mid, line[1])->constrained);
    check_structure(cdt);
    check_locally_constrained_delaunay(cdt);
}

TEST(ConstrainedDelaunay, DeterministicAcrossRuns) {
    const auto pts = random_points(2000, 23);
    auto run = [&] {
        ConstrainedDelaunay cdt;
        const auto h = cdt.insert_vertices(pts);
        for (std::size_t i = 0; i + 1 < 50; ++i) cdt.try_add_constraint(*h[i], *h[i + 1]);
        return faces_of(cdt);
    };
    EXPECT_EQ(run(), run());
}

TEST(ConstrainedDelaunay, HandlesAreChecked) {
    ConstrainedDelaunay cdt;
    cdt.insert_vertex({0, 0});
    cdt.insert_vertex({1, 0});
    cdt.insert_vertex({0, 1});
    EXPECT_THROW(cdt.try_add_constraint(0, 0), InternalFault);
    EXPECT_THROW(cdt.try_add_constraint(0, 7), InternalFault);
    EXPECT_THROW(cdt.edge_between(9, 0), InternalFault);
    EXPECT_EQ(cdt.face_count(), 2u);
    EXPECT_THROW(cdt.face_corners(2), InternalFault);
}

}  // namespace
}  // namespace quillmont

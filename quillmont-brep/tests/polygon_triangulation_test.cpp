#include "quillmont-brep/fill/polygon_triangulation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quillmont/fault.hpp"
#include "triangle_checks.hpp"

namespace quillmont {
namespace {

using testing::area_of;

using Tris = std::vector<IndexTriangle>;
using Holes = std::vector<std::vector<Point2>>;

std::vector<Point2> combined(const std::vector<Point2>& outer, const Holes& holes) {
    std::vector<Point2> p(outer);
    for (const auto& h : holes) {
        if (h.size() >= 3) p.insert(p.end(), h.begin(), h.end());
    }
    return p;
}

TEST(TriangulatePolygon, WorkedExamples) {
    struct Case {
        const char* name;
        std::vector<Point2> outer;
        Tris want;
    };
    const Case cases[] = {
        {"too few", {{0, 0}, {1, 0}}, {}},
        {"triangle", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}},
        {"clockwise triangle", {{0, 0}, {0, 1}, {1, 0}}, {{2, 1, 0}}},
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{3, 0, 1}, {1, 2, 3}}},
        {"square with a midpoint",
         {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}},
         {{4, 0, 1}, {4, 1, 2}, {2, 3, 4}}},
        {"L shape",
         {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}},
         {{0, 1, 2}, {0, 2, 3}, {5, 0, 3}, {3, 4, 5}}},
        // Cuts no ear test vouches for are dropped when flat or clockwise.
        {"three collinear", {{0, 0}, {1, 0}, {2, 0}}, {}},
        {"four collinear", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {}},
        {"repeated point", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, {{3, 4, 0}, {2, 3, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(triangulate_polygon(c.outer, {}), c.want) << c.name;
    }
}

TEST(TriangulatePolygon, SquareWithHoleEitherOrientation) {
    const std::vector<Point2> outer{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (const bool reversed : {false, true}) {
        std::vector<Point2> hole{{4, 4}, {6, 4}, {6, 6}, {4, 6}};
        if (reversed) std::reverse(hole.begin(), hole.end());
        const Holes holes{hole};
        const Tris tris = triangulate_polygon(outer, holes);
        ASSERT_EQ(tris.size(), 8u);
        const auto p = combined(outer, holes);
        EXPECT_DOUBLE_EQ(area_of(p, tris), 96.0);
        for (const auto& t : tris) {
            const double cx = (p[t[0]].x + p[t[1]].x + p[t[2]].x) / 3;
            const double cy = (p[t[0]].y + p[t[1]].y + p[t[2]].y) / 3;
            EXPECT_FALSE(cx > 4 && cx < 6 && cy > 4 && cy < 6);
            for (const auto i : t) EXPECT_LT(i, 8u);
        }
    }
}

TEST(TriangulatePolygon, ShortAndUnreachableHoles) {
    const std::vector<Point2> outer{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A two-point hole takes no numbers: the next hole follows the outer points directly.
    const Holes holes{{{1, 1}, {2, 2}}, {{4, 4}, {6, 4}, {6, 6}, {4, 6}}};
    const Tris tris = triangulate_polygon(outer, holes);
    EXPECT_DOUBLE_EQ(area_of(combined(outer, holes), tris), 96.0);
    // A hole right of the outer ring is never bridged: the outer ring alone is triangulated.
    const Holes away{{{20, 4}, {22, 4}, {22, 6}}};
    const Tris alone = triangulate_polygon(outer, away);
    EXPECT_DOUBLE_EQ(area_of(combined(outer, away), alone), 100.0);
    for (const auto& t : alone) {
        for (const auto i : t) EXPECT_LT(i, 4u);
    }
}

TEST(TriangulatePolygon, SeveralHoles) {
    const std::vector<Point2> outer{{0, 0}, {20, 0}, {20, 10}, {0, 10}};
    const Holes holes{{{2, 2}, {4, 2}, {4, 4}, {2, 4}},
                      {{14, 2}, {17, 2}, {17, 5}, {14, 5}},
                      {{8, 6}, {9, 6}, {9, 8}}};
    const Tris tris = triangulate_polygon(outer, holes);
    EXPECT_NEAR(area_of(combined(outer, holes), tris), 200.0 - 4.0 - 9.0 - 1.0, 1e-12);
}

TEST(TriangulatePolygon, HolesThatBridgeOntoEachOther) {
    // Two window panes side by side in a frame (a real file's face): the second hole's bridge
    // lands on a point the first bridge repeated, and only one copy of it has the bridge inside
    // its corner; the other would cross the ring and fold triangles over the panes.
    const std::vector<Point2> outer{{8.495, 0.8}, {6.495, 0.8}, {6.495, 2.0}, {8.495, 2.0}};
    const Holes holes{{{8.425, 0.87}, {8.425, 1.93}, {7.53, 1.93}, {7.53, 0.87}},
                      {{7.46, 0.87}, {7.46, 1.93}, {6.565, 1.93}, {6.565, 0.87}}};
    for (const bool swapped : {false, true}) {
        std::vector<Point2> o = outer;
        Holes h = holes;
        if (swapped) {
            for (Point2& q : o) q = {q.y, q.x};
            for (auto& r : h)
                for (Point2& q : r) q = {q.y, q.x};
        }
        const Tris tris = triangulate_polygon(o, h);
        EXPECT_NEAR(area_of(combined(o, h), tris), 2.4 - 2 * 0.895 * 1.06, 1e-12);
    }
}

TEST(TriangulatePolygon, CornerTurn) {
    const std::vector<Point2> p{{0, 0}, {1, 0}, {1, 1}};
    const std::vector<std::uint64_t> ring{0, 1, 2};
    EXPECT_DOUBLE_EQ(corner_turn(p, ring, 1), 1.0);
    EXPECT_DOUBLE_EQ(corner_turn(p, std::vector<std::uint64_t>{2, 1, 0}, 1), -1.0);
    EXPECT_THROW(corner_turn(p, std::vector<std::uint64_t>{}, 0), InternalFault);
}

// A comb of long teeth: every ear test scans the whole ring and most corners are reflex, the
// worst case of ear clipping. Past the limit it goes through the triangulation and covers the
// same area.
std::vector<Point2> comb(int teeth) {
    std::vector<Point2> p{{0, 0}};
    for (int i = 0; i < teeth; ++i) {
        p.push_back({2.0 * i + 0.5, 0});
        p.push_back({2.0 * i + 0.5, -100.0});
        p.push_back({2.0 * i + 1.5, -100.0});
        p.push_back({2.0 * i + 1.5, 0});
    }
    p.push_back({2.0 * teeth, 0});
    p.push_back({2.0 * teeth, 10});
    p.push_back({0, 10});
    return p;
}

TEST(TriangulatePolygon, LongRingsGoThroughTheTriangulation) {
    for (const int teeth : {10, 25000}) {
        const auto outer = comb(teeth);
        const Tris tris = triangulate_polygon(outer, {});
        EXPECT_NEAR(area_of(outer, tris), 20.0 * teeth + 100.0 * teeth, 1e-6 * teeth) << teeth;
        EXPECT_EQ(tris.size(), outer.size() - 2);
    }
    // With holes: the combined numbering is kept.
    auto outer = comb(60);
    const Holes holes{{{10, 2}, {12, 2}, {12, 4}, {10, 4}}, {{0.5, 1}, {1.5, 1}}};
    const Tris tris = triangulate_polygon(outer, holes);
    EXPECT_NEAR(area_of(combined(outer, holes), tris), 20.0 * 60 + 100.0 * 60 - 4.0, 1e-9);
}

}  // namespace
}  // namespace quillmont

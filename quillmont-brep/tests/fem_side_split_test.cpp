// Long sides of a sized piece split on the surface: fans of long diagonals over a plane and a
// cylinder, the rim kept as it was, every piece still one consistently turned sheet.

#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep/faces/side_split.hpp"
#include "quillmont/face_surface.hpp"

namespace quillmont {
namespace {

// A fan from the centre of the rim's (u, v) box over a rim walked counter-clockwise.
PieceMesh split_fan_piece(const FaceSurface& surface, const std::vector<Point2>& rim) {
    PieceMesh piece;
    Point2 lo = rim[0], hi = rim[0];
    for (const Point2& p : rim) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)};
    }
    std::vector<Point2> points = rim;
    points.push_back((lo + hi) * 0.5);
    for (const Point2& p : points) {
        piece.params.push_back(p);
        piece.mesh.positions.push_back(surface.point(p.x, p.y));
        piece.mesh.normals.push_back(surface.normal(p.x, p.y));
    }
    const auto centre = static_cast<std::uint32_t>(rim.size());
    for (std::uint32_t i = 0; i < centre; ++i)
        piece.mesh.indices.insert(piece.mesh.indices.end(), {centre, i, (i + 1) % centre});
    return piece;
}

// The rim of the box [u0, u1] x [v0, v1] with n points a side, counter-clockwise.
std::vector<Point2> split_box_rim(double u0, double v0, double u1, double v1, int n) {
    std::vector<Point2> rim;
    for (int k = 0; k < n; ++k) rim.push_back({u0 + (u1 - u0) * k / n, v0});
    for (int k = 0; k < n; ++k) rim.push_back({u1, v0 + (v1 - v0) * k / n});
    for (int k = 0; k < n; ++k) rim.push_back({u1 - (u1 - u0) * k / n, v1});
    for (int k = 0; k < n; ++k) rim.push_back({u0, v1 - (v1 - v0) * k / n});
    return rim;
}

using SplitSides = std::map<std::pair<std::uint32_t, std::uint32_t>, int>;

SplitSides split_directed_sides(const Mesh& m) {
    SplitSides out;
    for (std::size_t t = 0; 3 * t + 2 < m.indices.size(); ++t) {
        for (int k = 0; k < 3; ++k) ++out[{m.indices[3 * t + k], m.indices[3 * t + (k + 1) % 3]}];
    }
    return out;
}

TEST(FemSideSplit, LongInnerSidesSplitOnTheSurfaceAndTheRimStays) {
    const Surface plane{Surface::Plane{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
    const Surface cylinder{Surface::Cylinder{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2.0}};
    struct Case {
        const char* what;
        const Surface& surface;
        std::vector<Point2> rim;
        double max_size;
        // The rim's longest side, which stays; one longer than the limit may keep the sides
        // of the triangles that it holds longer too.
        double longest_rim;
    };
    const double quarter = std::numbers::pi / 2;
    const Case cases[] = {
        {"plane fan", plane, split_box_rim(0, 0, 4, 4, 8), 1.0, 0.5},
        {"cylinder fan", cylinder, split_box_rim(0, 0, quarter, 3, 8), 0.8, 0.4},
        {"plane, one long rim side", plane, {{0, 0}, {4, 0}, {4, 1}, {4, 2}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}, 1.2, 4.0},
    };
    for (const Case& c : cases) {
        const FaceSurfaceView surface(c.surface);
        PieceMesh piece = split_fan_piece(surface, c.rim);
        const std::size_t rim_points = c.rim.size();  // and the centre after them
        SplitSides before = split_directed_sides(piece.mesh);
        split_long_piece_sides(surface, piece, c.max_size);
        const Mesh& m = piece.mesh;
        ASSERT_EQ(piece.params.size(), m.positions.size()) << c.what;
        ASSERT_EQ(m.normals.size(), m.positions.size()) << c.what;
        if (c.longest_rim <= c.max_size) {
            EXPECT_GT(m.positions.size(), rim_points + 1) << c.what;
        }

        // New points on the surface; every side within the limit, bar the rim's own.
        for (std::size_t i = rim_points + 1; i < m.positions.size(); ++i) {
            EXPECT_LT(length(surface.point(piece.params[i].x, piece.params[i].y) - m.positions[i]), 1e-12)
                << c.what;
        }
        const SplitSides after = split_directed_sides(m);
        for (const auto& [side, uses] : after) {
            const auto [a, b] = side;
            const double len = length(m.positions[a] - m.positions[b]);
            const bool rim = !after.contains({b, a});
            EXPECT_EQ(uses, 1) << c.what << ": side " << a << "-" << b;
            if (rim) {
                // Only the sides that were the rim are still used once, and they did not move.
                EXPECT_TRUE(before.contains(side) && !before.contains({b, a})) << c.what;
                EXPECT_LE(len, c.longest_rim + 1e-12) << c.what;
            } else if (c.longest_rim <= c.max_size) {
                EXPECT_LE(len, c.max_size) << c.what << ": side " << a << "-" << b;
            }
        }
        // Still one sheet over the same region: every triangle turns as before in (u, v)
        // and together they cover the rim's area.
        double rim_area = 0.0, area = 0.0;
        for (std::size_t i = 0; i < rim_points; ++i) {
            const Point2 p = c.rim[i], q = c.rim[(i + 1) % rim_points];
            rim_area += 0.5 * (p.x * q.y - q.x * p.y);
        }
        for (std::size_t t = 0; 3 * t + 2 < m.indices.size(); ++t) {
            const Point2 a = piece.params[m.indices[3 * t]], b = piece.params[m.indices[3 * t + 1]],
                         p = piece.params[m.indices[3 * t + 2]];
            const double twice = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
            EXPECT_GT(twice, 0.0) << c.what;
            area += 0.5 * twice;
        }
        EXPECT_NEAR(area, rim_area, 1e-9 * rim_area) << c.what;
    }
}

TEST(FemSideSplit, NothingWithoutALimitOrParameters) {
    const Surface plane{Surface::Plane{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
    const FaceSurfaceView surface(plane);
    const PieceMesh fan = split_fan_piece(surface, split_box_rim(0, 0, 4, 4, 8));
    for (const double limit : {0.0, -1.0, std::nan(""), double(INFINITY)}) {
        PieceMesh piece = fan;
        split_long_piece_sides(surface, piece, limit);
        EXPECT_EQ(piece.mesh, fan.mesh) << limit;
    }
    PieceMesh bare = fan;
    bare.params.clear();
    split_long_piece_sides(surface, bare, 1.0);
    EXPECT_EQ(bare.mesh, fan.mesh);
}

}  // namespace
}  // namespace quillmont

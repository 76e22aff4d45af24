#pragma once
// Triangle against triangle: the plane of a triangle, the stretch in which a triangle crosses
// another's plane (its two ends on the triangle's edges, ordered along the planes' common
// line), and the mesh features an end of a crossing segment lies on.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest/section/meshed_solid.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct CrossingEnd {
    double line_position = 0.0;
    Vec3 point;
    std::uint32_t triangle = 0;
    std::uint8_t edge = 0;  // from corner edge to corner (edge + 1) mod 3
    double t = 0.0;         // 0 at corner edge, 1 at the next corner
};

// None for a degenerate or needle triangle (|n| not finite or at most 1e-12 · the largest
// squared edge).
std::optional<Vec3> triangle_unit_normal(const Vec3& p0, const Vec3& p1, const Vec3& p2);

// The two ends (smaller line position first) where the triangle crosses the plane whose
// signed corner distances are given; ends within tolerance of a corner (along the edge) sit on
// it exactly. None when a distance is not finite, all corners lie on one side, or the
// triangle lies in the plane.
std::optional<std::pair<CrossingEnd, CrossingEnd>> triangle_plane_crossing(
    const std::array<Vec3, 3>& corners, const std::array<double, 3>& distances,
    const Vec3& direction, std::uint32_t triangle, double tolerance);

// A mesh feature a crossing point lies on: an edge of one side's triangle (with the other
// side's triangle it passes through), or a welded vertex of one side.
struct CrossingKey {
    struct Edge {
        std::uint8_t side = 0;
        std::uint32_t triangle = 0;
        std::uint8_t slot = 0;
        std::uint32_t other = 0;
        friend bool operator==(const Edge&, const Edge&) = default;
    };
    struct Vertex {
        std::uint8_t side = 0;
        std::uint32_t vertex = 0;
        friend bool operator==(const Vertex&, const Vertex&) = default;
    };
    std::variant<Edge, Vertex> kind;
    friend bool operator==(const CrossingKey&, const CrossingKey&) = default;
};

// Keys of a point at parameter t on edge slot of triangle: a corner's vertex at t exactly 0 or
// 1; otherwise the edge, and the vertex of an end within 2 · tol (the first corner tested
// first).
void push_crossing_keys(std::vector<CrossingKey>& keys, const MeshedSolid& mesh, std::uint8_t side,
                        std::uint32_t triangle, std::uint8_t slot, double t, const Vec3& point,
                        std::uint32_t other, double tol);

// The crossing of triangle ta of the first mesh with tb of the second: the ends of each
// triangle's stretch and the segment where the two stretches overlap.
struct TriangleCrossing {
    std::pair<CrossingEnd, CrossingEnd> a;
    std::pair<CrossingEnd, CrossingEnd> b;
    std::array<Vec3, 2> points;
    std::array<double, 2> params;          // edge parameters of the two ends
    std::array<std::uint8_t, 2> from_b{};  // 1 when end k lies on the second mesh's edge
};

// The keys of end k (0 or 1) of a crossing on both meshes, those of the triangle edge that
// carries it first.
std::vector<CrossingKey> crossing_end_features(const MeshedSolid& a, const MeshedSolid& b,
                                               const TriangleCrossing& crossing, int end,
                                               double tol);

}  // namespace quillmont::anvilcrest

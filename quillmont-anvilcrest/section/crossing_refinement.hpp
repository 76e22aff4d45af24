#pragma once
// Crossing points of two meshes moved onto the exact intersection of two sides (face surfaces,
// or the boundary edge curve where a point lies on a face's edge), and the refined points
// filled in between two of them where the chord leaves the intersection.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest {

// What a point is projected onto: a surface or a curve (exactly one is set).
struct CrossingSide {
    const Surface* surface = nullptr;
    const Curve* curve = nullptr;
};

struct RefinedPoint {
    std::optional<Point2> uv_a;  // on side A's surface
    std::optional<Point2> uv_b;
    Vec3 point;
    std::uint8_t on_both = 0;
};

// Alternating projection (at most 200 rounds) and, between two surfaces, one Newton step on
// the tangent planes, until a step is at most 0.001 · tolerance; on_both when the point then
// lies that close to both sides. reach is how far the start may lie off the intersection (the
// tolerance of the mesh it came from, at least the tolerance): a point that cannot be
// projected, or would move more than 20 · reach, comes back as start with the hint's
// parameters and on_both 0.
RefinedPoint refine_crossing_point(const CrossingSide& a, const CrossingSide& b, const Vec3& start,
                                   const RefinedPoint& hint, double tolerance, double reach);

// Appends the refined points strictly between first and last where the chord strays more than
// reach (the meshes' tolerance, at least the tolerance) from the intersection, each refined to
// the tolerance, depth levels deep at most, and never past 100,000 records in out.
void subdivide_crossing(const Surface& a, const Surface& b, const RefinedPoint& first,
                        const RefinedPoint& last, double tolerance, double reach,
                        std::int32_t depth, std::vector<RefinedPoint>& out);

struct PointAndNormal {
    Vec3 point;
    Vec3 normal;
};

// The analytic kinds' own normal; free-form kinds by central differences (1e-6 of the span),
// falling back to the surface's normal where those are parallel.
PointAndNormal surface_point_and_normal(const Surface& surface, double u, double v);

}  // namespace quillmont::anvilcrest

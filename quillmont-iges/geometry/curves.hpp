#pragma once
// IGES curve entities as polylines in model space (their transformation matrices applied) and
// as the straight Bezier segments of curve nodes.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-iges/entity/iges_file.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::iges {

struct IgesCurveSettings {
    std::uint64_t segments_per_turn = 16;
    double tolerance = 0.001;  // relative to the curve's size
    std::uint64_t count = 3;
    float detail = 0.5f;
};

// The most points (and composite members visited) one curve conversion makes: composites that
// share members many times over stop there.
inline constexpr std::size_t kMaxCurvePoints = std::size_t{1} << 20;
// The most that all curves of one read make together, so that many such curves stop too.
inline constexpr std::size_t kMaxReadCurvePoints = std::size_t{1} << 22;

// The composed chain of transformation matrices from `pointer`; a chain that loops or breaks
// ends there.
Transform iges_entity_transform(const IgesFile& file, std::optional<std::uint64_t> pointer);

// Lines, circular arcs, composite curves, conic arcs (parabolas and hyperbolas), copious data
// and rational B-spline curves; every other type, and a curve that cannot be read, gives
// nothing.
std::vector<Vec3> iges_curve_points(const IgesFile& file, const IgesEntity& entity,
                                    const IgesCurveSettings& settings);
std::vector<BezierSegment> iges_curve_beziers(const IgesFile& file, const IgesEntity& entity,
                                              const IgesCurveSettings& settings);
// The same, spending at most kMaxCurvePoints of `budget` (points and members visited).
std::vector<BezierSegment> iges_curve_beziers(const IgesFile& file, const IgesEntity& entity,
                                              const IgesCurveSettings& settings,
                                              std::size_t& budget);

// A curve in a surface's parameter plane, (x, y) without transforms: lines, conic arcs,
// copious data, rational B-spline curves (2 x segments points, the end left out) and
// composites of them.
std::vector<Point2> iges_curve_points_2d(const IgesFile& file, const IgesEntity& entity,
                                         std::uint64_t segments_per_turn, double tolerance);

// A parabola or hyperbola arc from its start to its end point, in its definition plane at its
// z; ellipses and arcs whose ends are not on the conic give nothing.
std::vector<Vec3> iges_conic_points(const IgesEntity& entity, std::uint64_t segments_per_turn,
                                    double tolerance);
std::vector<Point2> iges_copious_points(const IgesEntity& entity);

std::optional<NurbsCurve> iges_nurbs_curve(const IgesEntity& entity);

}  // namespace quillmont::iges

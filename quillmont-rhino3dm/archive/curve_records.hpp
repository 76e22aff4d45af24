#pragma once
// Curve records: line, arc, polyline, poly curve and NURBS curve, each read into every form the
// later stages use at once (polyline with parameters, cubic Bezier segments, the NURBS forms and
// the exact curve).

#include <array>
#include <optional>
#include <vector>

#include "quillmont-rhino3dm/archive/cursor.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/sampling.hpp"

namespace quillmont::rhino3dm {

struct Curve3dm {
    std::vector<Vec3> points;
    // One per point.
    std::vector<double> params;
    std::vector<BezierSegment> beziers;
    // The record's own NURBS form (line and NURBS records).
    std::optional<NurbsCurve> nurbs;
    // A poly curve's segments joined into one cubic.
    std::optional<NurbsCurve> joined_nurbs;
    std::optional<Curve> exact;
};

// Poly curves nest curves inside curves; deeper nesting than this is refused, so that a hostile
// file cannot drive the reader's stack.
inline constexpr int kMaxCurveNesting = 32;

inline Vec3 vec3_of(const std::array<double, 3>& p) {
    return Vec3{p[0], p[1], p[2]};
}

bool is_3dm_curve_class(const Uuid3dm& id);

// None for a class outside the curve classes and for any failure inside the record.
std::optional<Curve3dm> read_3dm_curve(const Uuid3dm& class_id, Cursor3dm data, int depth = 0);

// The curve of the class chunk at the cursor, which then moves past that chunk.
Read3dm<Curve3dm> read_3dm_nested_curve(Cursor3dm& c, int depth = 0);

// The clamped knot vector of c + 2 knots from the c = order + poles - 2 stored ones.
Read3dm<std::vector<double>> read_3dm_knots(Cursor3dm& c, std::int32_t order, std::int32_t poles);

// `dimension` coordinates and, when rational, a weight per vertex; poles divided by their
// weights (left as stored where the weight is 0). Weights come back only when rational.
struct ControlVertices3dm {
    std::vector<Vec3> poles;
    std::optional<std::vector<double>> weights;
};
Read3dm<ControlVertices3dm> read_3dm_control_vertices(Cursor3dm& c, std::uint64_t count,
                                                      std::int32_t dimension, bool rational);

// The polyline of a curve between t0 and t1, refined until within 0.001 of its size.
std::vector<ParamSample> flatten_nurbs_curve(const NurbsCurve& curve, double t0, double t1);

}  // namespace quillmont::rhino3dm

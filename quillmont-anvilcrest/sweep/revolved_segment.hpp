#pragma once
// What a revolution knows of each profile segment before it builds anything: its exact curve
// in the unturned profile plane (point (x, y) at A + x·R + y·U), the parameters its faces and
// caps cut it at, and where it lies against the axis. Segments that start or end on the axis
// are cut a little short there, so no surface is evaluated at its pole.

#include <utility>
#include <vector>

#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-anvilcrest/sweep/sweep_util.hpp"
#include "quillmont/curve.hpp"

namespace quillmont::anvilcrest {

// The axis of a revolution: point A, unit direction U, reference direction R.
struct RevolveAxis {
    Vec3 a;
    Vec3 u;
    Vec3 r;
};

struct RevolvedSegment {
    std::vector<double> params;
    Segment segment;
    Curve curve;
    Point2 start;
    double first_step = 0.0;
    double last_step = 0.0;
    bool forward = true;
    bool reversed_domain = false;
    bool starts_on_axis = false;
    bool ends_on_axis = false;
    bool sweeps = false;
    bool negative_side = false;
};

RevolvedSegment revolved_segment(const Point2& start, const Segment& segment, bool forward,
                                 const RevolveAxis& axis, double extent, bool full_turn);

// The segment in the profile plane, and that plane turned by `angle` about the axis.
Curve segment_curve(const RevolveAxis& axis, const Point2& start, const Segment& segment);
Curve segment_curve_at(const RevolveAxis& axis, const Point2& start, const Segment& segment,
                       double angle);

// Right-handed about U through A; a direction turns the same way without A.
Vec3 turn_point(const RevolveAxis& axis, const Vec3& p, double angle);
Vec3 turn_direction(const Vec3& u, const Vec3& d, double angle);
Vec3 axis_foot(const RevolveAxis& axis, const Vec3& p);

// Origin at the first point; the z axis is the normal exactly as passed.
Frame plane_from_point_normal(const std::vector<Vec3>& points, const Vec3& normal);
// A flat face through the points whose every edge lies on one curve of the builder.
void plane_face_on_curve(SolidBuilder& builder, const std::vector<Vec3>& points, const Vec3& normal,
                         std::uint64_t curve);

}  // namespace quillmont::anvilcrest

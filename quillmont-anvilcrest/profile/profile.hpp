#pragma once
// The kernel's planar shapes. A profile is an outer loop of segments from a start point, with
// holes that are loops of their own. A segment stores only where it goes: it starts where the
// segment before it ended (the first at the loop's start), so every walk below carries a running
// current point. Nothing here fails: these are pure computations, and the callers turn input
// they cannot use into their own messages.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "quillmont/bezier.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/plane_ring.hpp"
#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct LineSegment {
    Point2 end;
    friend bool operator==(const LineSegment&, const LineSegment&) = default;
};
// Circular: the radius is the distance from the start to the centre; `end` gives the end angle
// and is the exact last point. An end equal to the start is a full turn.
struct ArcSegment {
    Point2 end;
    Point2 centre;
    std::uint8_t ccw = 1;
    friend bool operator==(const ArcSegment&, const ArcSegment&) = default;
};
// Cubic whose first control point is the start.
struct BezierSegment2 {
    Point2 c1;
    Point2 c2;
    Point2 end;
    friend bool operator==(const BezierSegment2&, const BezierSegment2&) = default;
};
// Rational quadratic with weights 1, weight, 1.
struct ConicSegment {
    Point2 control;
    Point2 end;
    double weight = 1.0;
    friend bool operator==(const ConicSegment&, const ConicSegment&) = default;
};
// A NURBS whose first control point is the start (not stored).
struct FreeFormSegment {
    std::vector<Point2> points;
    std::vector<double> knots;
    std::optional<std::vector<double>> weights;
    std::uint64_t degree = 0;
    friend bool operator==(const FreeFormSegment&, const FreeFormSegment&) = default;
};

// Variant order is the segment kind number the C records use.
using Segment =
    std::variant<LineSegment, ArcSegment, BezierSegment2, ConicSegment, FreeFormSegment>;

struct Profile {
    std::vector<Segment> segments;
    std::vector<Profile> holes;
    Point2 start;
    friend bool operator==(const Profile&, const Profile&) = default;
};

// A planar NURBS with its start included in `points`; absent weights mean all 1.
struct NurbsCurve2 {
    std::vector<Point2> points;
    std::vector<double> knots;
    std::optional<std::vector<double>> weights;
    std::uint64_t degree = 0;
};

struct Polyline2 {
    std::vector<Point2> points;
    std::uint8_t closed = 0;  // 1: the last point repeats the first exactly
};

Point2 segment_end(const Segment& segment, const Point2& start);
// The end point of a loop: its last segment's end, or its start without segments.
Point2 loop_end(const Profile& loop);
// Absent for lines and arcs.
std::optional<NurbsCurve2> segment_to_nurbs(const Segment& segment, const Point2& start);
NurbsCurve lift_nurbs2(const NurbsCurve2& curve);
bool nurbs2_is_evaluable(const NurbsCurve2& curve);
bool find_unevaluable_segment(const std::vector<Segment>& segments, const Point2& start);

// Start and end angle of an arc walked from `start`; the end is a full turn away when the end
// point equals the start.
struct ArcSweep {
    double a0 = 0.0;
    double a1 = 0.0;
    double radius = 0.0;
};
ArcSweep arc_sweep(const ArcSegment& arc, const Point2& start);

// t in [0, 1]; t = 0 and t = 1 give the start and the stored end exactly.
Point2 segment_point(const Segment& segment, const Point2& start, double t);
std::uint64_t segment_sample_count(const Segment& segment, const Point2& start, double tolerance);
// The outer loop only; the closing point is dropped when it repeats the start exactly.
std::vector<Point2> sample_loop(const Profile& profile, std::uint64_t count);
std::vector<Point2> sample_loop_within(const Profile& profile, double tolerance);
// The same over a loop given by its segments and start (the profile's holes are not read either).
std::vector<Point2> sample_segments_within(const std::vector<Segment>& segments,
                                           const Point2& start, double tolerance);
Profile polyline_loop(const std::vector<Point2>& points);

// Rational cubic pieces in space: (x, y) goes to origin + x X + y Y.
std::vector<BezierSegment> place_segment_curve(const Segment& segment, const Point2& start,
                                               const Frame& frame);
std::vector<BezierSegment> placed_line_bezier(const Frame& frame, const Point2& start,
                                              const Point2& end);
std::vector<std::vector<BezierSegment>> profile_to_curves(const Profile& profile);
std::vector<Polyline2> profile_polylines(const Profile& profile, double tolerance);
std::vector<Polyline2> loop_polylines(const Profile& profile, std::uint64_t count);

using quillmont::shoelace_area;

}  // namespace quillmont::anvilcrest

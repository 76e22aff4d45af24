#pragma once
// B-rep edges as rational cubic Bezier segments: the piece of an edge curve that its stored
// polyline covers, with the polyline itself as the fallback, and the cutting of Bezier spans to
// parameter intervals.

#include <span>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/nurbs/bezier_conversion.hpp"

namespace quillmont {

// Lines and conics cut to run from the polyline's first point to its last; NURBS curves cut to
// the polyline's parameter interval (two pieces across the seam of a closed curve); the
// polyline's straight pieces where there is no exact cut (sampled, trimmed and unsupported
// curves, a NURBS interval that is not found or cuts nothing).
std::vector<BezierSegment> edge_curve_beziers(const Curve& curve, std::span<const Vec3> polyline,
                                              double tol);

// One straight cubic per polyline segment; empty for fewer than two points.
std::vector<BezierSegment> polyline_to_beziers(std::span<const Vec3> polyline);

// Appends the parts of the spans inside [a, b]; a span that only touches the interval at an end
// is skipped, one inside it is appended unchanged.
void beziers_in_param_range(std::span<const BezierSpan> spans, double a, double b,
                            std::vector<BezierSegment>& out);

// The part of the segment over its local parameters [s0, s1] (clamped to [0, 1]) by de
// Casteljau splits of the homogeneous points; the weights are not rescaled.
BezierSegment bezier_subsegment(const BezierSegment& segment, double s0, double s1);

// Every edge of the body once, for drawing: each trim with a space curve in trim order, a trim
// whose edge key came before drawing nothing. The curve is cut to the trim's stored polyline
// when it has one of two or more points; otherwise it is drawn as it is bounded, except that a
// circle or ellipse runs over the trim's own range when the trim has one.
std::vector<BezierSegment> brep_edge_beziers(const TrimmedBrep& body, double tolerance);

}  // namespace quillmont

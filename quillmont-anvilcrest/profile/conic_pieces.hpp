#pragma once
// Quadratic arcs for the path builder: a rational quadratic through a control point and weight,
// and parabolic arcs given by vertex, axis and focal length, by focus and both ends, or by
// vertex and both ends. Every parabolic arc is a Conic of weight 1. Errors are InvalidSegment.

#include <utility>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

KernelResult<ConicSegment> conic_to(const Point2& current, const Point2& control, const Point2& end,
                                    double weight);
// The arc's start point and the arc; from and to are signed distances along the vertex tangent.
KernelResult<std::pair<Point2, ConicSegment>> parabola(const Point2& vertex, const Point2& axis,
                                                       double focal, double from, double to);
KernelResult<ConicSegment> parabola_by_focus(const Point2& current, const Point2& end,
                                             const Point2& focus);
KernelResult<ConicSegment> parabola_by_vertex(const Point2& current, const Point2& end,
                                              const Point2& vertex);

}  // namespace quillmont::anvilcrest

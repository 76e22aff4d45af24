#pragma once
// Parameters across the seams of closed surfaces: wrapping a (u, v) pair back into the domain
// before evaluation, and unwrapping a parameter polyline so that it stays continuous.

#include <optional>
#include <span>

#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// Each flagged direction of a NURBS, revolution, extrusion or sum surface: a parameter outside
// [lo, hi] (the ordered domain range) becomes lo + (p − lo) mod span, in [lo, hi). Inside the
// range, unflagged, a span that is not positive, and the analytic kinds (which evaluate any
// angle) leave the parameter as it is.
Point2 wrap_uv_into_domain(const Surface& surface, bool wrap_u, bool wrap_v, double u, double v);

// Moves points by whole periods (rounded half away from zero) so that the first lies within
// half a period of the anchor and each later one within half a period of its predecessor, in
// the directions flagged periodic with a period above 0. When the list has two points or more
// and the last point moved, `end` moves by the same amount.
void unwrap_uv_polyline(std::span<Point2> points, std::optional<Point2> anchor, bool periodic_u,
                        bool periodic_v, double period_u, double period_v,
                        std::optional<Point2>& end);

}  // namespace quillmont

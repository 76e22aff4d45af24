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

// wrap_uv_into_domain on one surface with fixed flags, point after point: what depends on the
// surface alone (its kind, the ordered ranges) is worked out once. Borrows nothing.
class UvWrapper {
public:
    UvWrapper(const Surface& surface, bool wrap_u, bool wrap_v);
    Point2 operator()(double u, double v) const { return {u_.apply(u), v_.apply(v)}; }

private:
    // A direction that wraps: its ordered range and span; one that does not has wraps false.
    struct Range {
        bool wraps = false;
        double lo = 0.0;
        double hi = 0.0;
        double span = 0.0;
        double apply(double x) const {
            if (!wraps || !(span > 0.0) || !(x < lo || x > hi)) return x;  // NaN x stays NaN
            return wrapped(x);
        }
        double wrapped(double x) const;
    };
    static Range range(bool wraps, double a, double b);
    Range u_;
    Range v_;
};

// Moves points by whole periods (rounded half away from zero) so that the first lies within
// half a period of the anchor and each later one within half a period of its predecessor, in
// the directions flagged periodic with a period above 0. When the list has two points or more
// and the last point moved, `end` moves by the same amount.
void unwrap_uv_polyline(std::span<Point2> points, std::optional<Point2> anchor, bool periodic_u,
                        bool periodic_v, double period_u, double period_v,
                        std::optional<Point2>& end);

}  // namespace quillmont

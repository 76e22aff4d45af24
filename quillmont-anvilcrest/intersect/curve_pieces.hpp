#pragma once
// Rational cubic pieces joined into one curve, and the distance from a point to a bounded
// curve: the two services every free-form result of the intersections goes through.

#include <optional>
#include <span>

#include "quillmont/bezier.hpp"
#include "quillmont/curve.hpp"

namespace quillmont::anvilcrest {

// One cubic NURBS curve over [0, n] from n pieces, piece j covering [j, j + 1]: each joint is
// the previous piece's last pole, and a later piece's weights are scaled to continue the
// previous piece's last weight. None for no pieces or a weight that is not > 0.
std::optional<Curve> join_bezier_pieces(std::span<const BezierSegment> pieces);

// Lines and arcs by projection clamped to their range, NURBS curves by the closest parameter,
// other kinds through their Bezier form; none for a kind without one.
std::optional<double> distance_to_curve(const Curve& curve, const Vec3& point);

}  // namespace quillmont::anvilcrest

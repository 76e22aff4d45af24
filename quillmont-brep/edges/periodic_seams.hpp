#pragma once
// Parameter-space operations across the seams of closed surfaces, beside wrap_uv_into_domain
// and unwrap_uv_polyline (quillmont/uv_wrap.hpp): one coordinate of a polyline made
// continuous, a polyline moved by whole periods next to another, the middle of the widest
// stretch of a periodic direction that no interval covers, and whether two loops on a band
// touch, across the seam included. Whole numbers of periods are rounded half away from zero.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

enum class UvCoordinate { U, V };

// Each point after the first moved by whole periods next to its predecessor in the chosen
// coordinate; nothing without a positive period or with fewer than two points.
void unwrap_uv_coordinate(std::span<Point2> points, UvCoordinate coordinate, double period);

// The target moved by whole periods so that its mean in the coordinate lies next to the middle
// of the reference's range; nothing for an empty list or a period that is not positive and
// finite. A reference wider than one period is taken as a ring, and the target goes where the
// ring encloses it (enclosing_period_shift).
void shift_polyline_near(std::span<const Point2> reference, std::span<Point2> target,
                         UvCoordinate coordinate, double period);

// A ring wider than one period in the coordinate (a trim that runs along a seam line and back
// doubles it) has room for the target in more than one place, and the centred shift k can put
// it where the ring encloses nothing. Of the whole shifts that keep the target within the
// ring's range, the one with the most target points inside the ring (even-odd rule, at most
// 64 points evenly picked) is returned; k keeps a tie, and is returned as it is when the ring
// encloses every point tried.
double enclosing_period_shift(std::span<const Point2> ring, std::span<const Point2> target,
                              UvCoordinate coordinate, double period, double k);

// The middle of the widest gap between the intervals, modulo the period, in [0, period); none
// for no intervals, a period that is not positive and finite, or a cover without a gap above
// 1e-6 of the period. Of gaps within 1e-9 of the period of each other the earlier wins.
std::optional<double> free_seam_position(std::span<const std::pair<double, double>> intervals,
                                         double period);

// Whether loop b touches loop a on a band of u period, across the seam included, or fails to
// lie above a's highest point wherever it passes over it.
bool period_loops_interfere(std::span<const Point2> a, std::span<const Point2> b, double period);

}  // namespace quillmont

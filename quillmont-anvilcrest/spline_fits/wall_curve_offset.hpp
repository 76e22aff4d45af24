#pragma once
// A wall's boundary or profile curve moved by a signed distance along a direction the caller
// gives per parameter: lines and circular arcs stay exact, a NURBS curve becomes a cubic fitted
// through samples of its exact offset and checked against it between the samples.

#include <cstdint>
#include <functional>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont/curve.hpp"

namespace quillmont::anvilcrest {

// The direction (with its length) in which the curve's point at a parameter moves for a unit
// distance: the offset point at t is P(t) + distance·D(t).
using OffsetDirection = std::function<Vec3(double)>;

// A curve with this many poles or more is refused: its fit would sample eight times as many
// points, and a wall curve that long is no wall a solid of ours is made of.
inline constexpr std::uint64_t kOffsetCurveMaxPoles = 1u << 16;

KernelResult<Curve> offset_wall_curve(const Curve& curve, double distance,
                                      const OffsetDirection& direction, double tolerance);

}  // namespace quillmont::anvilcrest

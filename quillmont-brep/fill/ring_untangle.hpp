#pragma once
// Loops whose plane polygon crosses itself only because a short run of points strays a hair
// past another side of the same loop (a curve tangent to a rim, whose parameter line dips past
// the rim next to the vertex). The even-odd rule drops the region between such a run and the
// side it crosses, so the run is mirrored back across that side first.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

// The segments (by position in the loop, first < second, never neighbours) that cross each
// other properly, in ascending order; touching and overlapping segments do not count. None
// for a loop with a point that is not finite, or too tangled to index cheaply.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> loop_crossings(
    std::span<const std::uint64_t> loop, std::span<const Point2> points);

// Whether moving point i to `to` stays within the reach that the caller allows.
using StrayReach = std::function<bool(std::uint64_t i, const Point2& to)>;

// Mirrors, loop by loop, the points that stray past a side they cross back across that side,
// taking for each crossing the shorter of the two runs between the crossing sides and, of the
// two sides, the one that moves the points least; a mirror is made only when every point it
// moves is within reach. A loop keeps its mirrors only when they leave it crossing nowhere;
// any other loop is left bit for bit. Returns whether any point moved.
bool untangle_loop_strays(std::vector<Point2>& points,
                          std::span<const std::vector<std::uint64_t>> loops,
                          const StrayReach& within_reach);

}  // namespace quillmont

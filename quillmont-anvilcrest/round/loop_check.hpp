#pragma once
// Whether the rebuilt loops of a plane face keep the layout of its old loops: clean simple
// loops (no crossing or touching sides) with the same orientations and the same nesting, in the
// plane's own coordinates. A band wide enough to run across the face tangles its loops.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct LoopLayout {
    std::vector<double> areas;
    std::vector<std::vector<std::uint8_t>> nesting;
};

std::optional<LoopLayout> loop_layout(const std::vector<std::vector<Point2>>& loops, double tol,
                                      double diag);

bool same_loop_layout(const Frame& plane, const std::vector<std::vector<Vec3>>& old_loops,
                      const std::vector<std::vector<Vec3>>& new_loops);

}  // namespace quillmont::anvilcrest

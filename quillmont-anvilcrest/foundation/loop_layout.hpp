#pragma once
// A closed loop of points laid out in a surface's parameters: consecutive points kept within
// half a period of each other across periodic seams, points on a pole given a neighbour's
// angle, and the whole periods the loop winds when it comes back to its first point.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct LoopParams {
    std::vector<Point2> uv;  // one per loop point, in loop order
    std::int32_t u_turns = 0;
    std::int32_t v_turns = 0;
};

// None when some point gets no parameters from the surface.
std::optional<LoopParams> lay_out_loop(const Surface& surface, std::span<const Vec3> points);

}  // namespace quillmont::anvilcrest

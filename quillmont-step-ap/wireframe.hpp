#pragma once
// The curves of a wireframe representation as rational cubic Bezier segments.

#include <cstdint>
#include <utility>
#include <vector>

#include "quillmont-step/model.hpp"
#include "quillmont/bezier.hpp"

namespace quillmont::step {

// (curve instance, its segments) per curve item and per curve of a geometric set, in item
// order; curves that give no segment are left out.
std::vector<std::pair<std::uint64_t, std::vector<BezierSegment>>> representation_curves(
    const EntityArena& arena, std::uint64_t representation);

}  // namespace quillmont::step

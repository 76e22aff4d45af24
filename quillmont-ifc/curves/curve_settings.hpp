#pragma once
// The numbers every conversion of a read shares: built once per read, read-only afterwards.

#include <atomic>
#include <cstdint>

namespace quillmont::ifc {

inline constexpr double kFullTurn = 6.283185307179586;  // 2π

struct IfcCurveSettings {
    std::uint64_t mapped_depth_limit = 8;
    double length_scale = 1.0;
    // Metres per unit of the converted coordinates (the file's length unit over length_scale).
    // The mesh booleans' bands are fixed lengths fit for metres, so they run in metres.
    double metres_per_unit = 1.0;
    double angle_factor = 1.0;  // radians per unit of the file's plane angles
    std::uint32_t circle_segments = 32;
    std::uint32_t arc_segments = 8;  // per B-spline knot span and per three-point arc
    bool apply_placement = false;
    // The host's cancel flag (non-zero: stop), for the long steps inside one element.
    const std::atomic<std::uint8_t>* cancel = nullptr;
};

}  // namespace quillmont::ifc

#pragma once
// One face laid out for evaluation on a GPU: its surface and its trim loops in that surface's
// parameter plane. A node's surface list is a plain list of patches in face order; an absent
// list (the node has no surfaces) and an empty one are different answers.
//
// Loops are open polygons (the first point is not repeated) of at least three points. On a
// periodic surface they run on continuously across the seam, so a loop may lie partly or
// wholly outside the surface's domain by whole periods.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// A run of loop points that came from one B-rep trim. The run includes the vertex it shares
// with the previous run; the index equal to the loop's length stands for point 0 again.
struct PatchEdgeSpan {
    std::optional<std::uint64_t> edge_key;  // shared by the partner trims of one edge
    std::uint64_t loop_index = 0;           // 0 for outer, i + 1 for holes[i]
    std::uint64_t start = 0;
    std::uint64_t count = 0;
};

struct GpuSurfacePatch {
    std::vector<Point2> outer;
    std::vector<std::vector<Point2>> holes;
    // Empty when the loops were re-cut (joined, split or closed along a domain boundary), so
    // that trim ranges no longer hold.
    std::vector<PatchEdgeSpan> edge_spans;
    Surface surface;  // a deep copy: a patch refers to no body
    // The bounding rectangle of all loop points; u_max > u_min and v_max > v_min.
    double u_min = 0.0;
    double v_min = 0.0;
    double u_max = 0.0;
    double v_max = 0.0;
    double tolerance = 0.0;
    std::uint8_t reversed = 0;
};

}  // namespace quillmont

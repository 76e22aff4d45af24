#pragma once
// One length per body against which its meshing tolerances are scaled: the largest extent of
// its box when it carries a usable one, otherwise the largest extent of its edge samples and of
// points sampled on its surfaces (over the parameter boxes of the faces that use them, where
// every such face yields one).

#include <optional>
#include <utility>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont {

// At least 0; 0 when no positive finite extent was found. Only reads the body. A loop that a
// face reaches after another face (or the same one) already did is not traced again.
double brep_characteristic_size(const TrimmedBrep& body);

// The meshing limits that a detail setting (0 coarse .. 1 fine, clamped) asks for on a body of
// the given size: the chord tolerance size / (600 d² + 67), never 0 for a positive size, and
// the maximum edge length size / (66 d² + 4), 0 (no limit) at detail 0. The detail is widened
// from f32 before use, so 0.3f is 0.30000001192092896. A NaN detail gives NaN.
double tolerance_for_detail(float detail, double size);
double max_size_for_detail(float detail, double size);

struct LoopPolygon {
    bool outer = false;
    std::vector<Point2> points;
};

// The loop traced in the parameter plane of its face's surface: the trims' point lists (or
// their parameter-space polylines mapped onto the surface), inverted point by point with each
// previous point as hint, repaired on collapsed sides and unwrapped across seams. None for an
// invalid face or loop, a slit, a loop of fewer than three points or one that does not close.
std::optional<LoopPolygon> loop_uv_polygon(const TrimmedBrep& body, std::uint64_t face,
                                           std::uint64_t loop);

}  // namespace quillmont

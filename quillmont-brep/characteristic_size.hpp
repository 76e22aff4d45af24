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

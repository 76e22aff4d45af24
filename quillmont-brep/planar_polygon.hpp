#pragma once
// A planar polygon of the polygon mesher: an outer ring of space points and its holes.

#include <optional>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

struct PlanarPolygon {
    // When present it decides only which way the polygon faces; the plane comes from the points.
    std::optional<Vec3> normal;
    // The last point joins the first; a repeated closing point is allowed.
    std::vector<Vec3> outer;
    // One ring per hole, in either orientation.
    std::vector<std::vector<Vec3>> holes;

    friend bool operator==(const PlanarPolygon&, const PlanarPolygon&) = default;
};

}  // namespace quillmont

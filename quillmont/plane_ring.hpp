#pragma once
// Closed rings of plane points (the closing edge implied): signed area and the even-odd test.

#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

// Half the shoelace sum over the points, the closing edge included: positive counter-clockwise.
double shoelace_area(const std::vector<Point2>& points);

// The even-odd rule against a closed polygon (the closing edge implied).
bool point_in_polygon_even_odd(const std::vector<Point2>& polygon, const Point2& point);

}  // namespace quillmont

#pragma once
// The extrusion record: a planar profile (one curve, or a poly curve whose segments are the
// outer loop and its holes) swept along a straight path, as an ExtrusionSpec.

#include <memory>
#include <vector>

#include "quillmont-extrusion/extrusion_input.hpp"
#include "quillmont-rhino3dm/archive/curve_records.hpp"

namespace quillmont::rhino3dm {

// Shared so that objects stay copyable; nothing changes it once read.
Read3dm<std::shared_ptr<const extrusion::ExtrusionSpec>> read_3dm_extrusion(Cursor3dm data);

// The segments of a poly curve record, each a curve of its own.
Read3dm<std::vector<Curve3dm>> read_3dm_poly_curve_segments(Cursor3dm data);

// One 2D polygon per curve, a closing point that repeats the first left off.
std::vector<std::vector<Point2>> profile_polygons(const std::vector<Curve3dm>& curves);
// Per curve, a copy of its Bezier segments.
std::vector<std::vector<BezierSegment>> curve_bezier_lists(const std::vector<Curve3dm>& curves);

}  // namespace quillmont::rhino3dm

#pragma once
// The side walls of one profile segment extruded along the frame's z axis from a start plane
// to an end plane: a planar quad for a line, a cylinder band for an arc, an extrusion surface
// of the exact spline for every other kind. Each wall's bottom and top rows are the segment's
// sample points lifted onto the two planes, so they weld with the caps. material_left: the
// solid lies to the left of the segment's direction of travel; the face turns to face away.

#include <cstdint>
#include <vector>

#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-anvilcrest/sweep/sweep_util.hpp"

namespace quillmont::anvilcrest {

void line_wall(SolidBuilder& builder, const Frame& frame, const Point2& from, const Point2& to,
               const HeightPlane& start, const HeightPlane& end, bool material_left);
void arc_wall(SolidBuilder& builder, const Frame& frame, const Point2& start_point,
              const Segment& segment, const HeightPlane& start, const HeightPlane& end,
              bool material_left);
void curve_wall(SolidBuilder& builder, const Frame& frame, const Point2& start_point,
                const Segment& segment, const HeightPlane& start, const HeightPlane& end,
                bool material_left);

// The wall of any segment kind, from start_point.
void segment_wall(SolidBuilder& builder, const Frame& frame, const Point2& start_point,
                  const Segment& segment, const HeightPlane& start, const HeightPlane& end,
                  bool material_left);

// Consecutive cubic pieces as one cubic NURBS over [0, k]; a piece's first pole is taken as
// equal to the previous piece's last.
NurbsCurve chain_beziers_to_nurbs(const std::vector<BezierSegment>& segments);

}  // namespace quillmont::anvilcrest

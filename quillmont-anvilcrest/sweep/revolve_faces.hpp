#pragma once
// The faces a revolution builds from its segment records: per sweeping segment four edge
// curves and one face (plane, cylinder or cone for a straight segment where one fits, a surface
// of revolution otherwise) with small flat faces closing the holes at the axis, and the two
// planar end caps of a partial turn.

#include <vector>

#include "quillmont-anvilcrest/sweep/revolved_segment.hpp"

namespace quillmont::anvilcrest {

void revolve_loop_faces(SolidBuilder& builder, const std::vector<RevolvedSegment>& records,
                        const RevolveAxis& axis, double angle, bool full_turn);
// The start cap at angle 0, then the end cap at the angle.
void revolve_caps(SolidBuilder& builder, const std::vector<RevolvedSegment>& outer,
                  const std::vector<std::vector<RevolvedSegment>>& holes, const RevolveAxis& axis,
                  double angle);

// The circle a point traces about the axis over (0, angle). A point on the axis gets a circle
// of radius 0 whose frame still has a defined x axis (the axis' reference direction).
Curve::Circle traced_circle(const RevolveAxis& axis, const Vec3& p, double angle);

}  // namespace quillmont::anvilcrest

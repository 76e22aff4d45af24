#pragma once
// The exact space curves of the edges between offset walls, once every wall vertex has been
// placed: per edge, a curve through both moved end points that lies on the walls meeting
// there, found in a fixed order of ways (a curve already made for the same input edge, the
// input line or circle rebuilt, an intersection of the two walls, a cubic through points
// settled on both walls) and appended to the builder. An edge no way serves gets no curve.

#include <cstdint>
#include <functional>
#include <vector>

#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-anvilcrest/offset/face_loops.hpp"

namespace quillmont::anvilcrest {

// One entry per wall (face of the input) in every per-wall list.
struct SnapInput {
    const std::vector<Curve>& input_curves;
    const std::vector<Surface>& input_surfaces;
    const std::vector<const Surface*>& wall_surfaces;
    const std::vector<double>& distances;
    const std::vector<bool>& has_wall;
    const std::vector<std::vector<WallLoop>>& loops;
    const std::vector<std::vector<std::vector<Vec3>>>& moved;
    const std::vector<std::vector<std::uint64_t>>& faces_at_vertex;
    // Whether the edge between two vertex ids borders nothing (an open edge of a sheet).
    std::function<bool(std::uint64_t, std::uint64_t)> open_edge;
    double short_length = 0.0;
    double tolerance = 0.0;
};

// Per wall, per loop, per edge: the builder curve of the edge, if any. A wall without a wall
// gets no loops.
std::vector<std::vector<CurveSlots>> snap_offset_walls(SolidBuilder& builder, const SnapInput& in);

}  // namespace quillmont::anvilcrest

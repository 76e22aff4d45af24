#pragma once
// The faces of a body to be offset, as closed loops of welded vertices in one numbering, so the
// walls built from them meet edge to edge: every loop point is a vertex, each vertex knows the
// faces through it, and a vertex lying inside another loop's edge is inserted into that edge.
// Also the step that settles a vertex between two nearly tangent walls, the hand-over of a
// finished wall with its (u, v) to the builder, and the raising of edge tolerances.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-brep/vertex_pool.hpp"

namespace quillmont::anvilcrest {

// One closed loop of a face: per point its vertex id and the body curve of the edge from it.
struct WallLoop {
    std::vector<Vec3> points;
    std::vector<std::uint64_t> ids;
    CurveSlots tags;
};

struct FaceLoops {
    VertexPool pool;                           // one position per vertex id
    std::vector<std::vector<WallLoop>> loops;  // per face, per loop
    std::vector<std::vector<std::uint64_t>> faces_at_vertex;
    std::vector<std::vector<std::optional<std::vector<Point2>>>> params;  // per face, per loop
};

// None when a loop cannot be read as a polygon of space edges.
std::optional<FaceLoops> index_face_loops(const TrimmedBrep& body, double weld);

void split_loops_at_vertices(FaceLoops& loops, double weld);

// One Newton step per pair of nearly tangent surfaces towards the line where they touch.
Vec3 settle_tangent_vertex(Vec3& point, std::span<const Surface* const> surfaces, double tolerance);

std::uint64_t add_wall_face(SolidBuilder& builder, Surface surface,
                            const std::vector<std::vector<Vec3>>& points,
                            const std::vector<CurveSlots>& curves,
                            const std::vector<std::vector<Point2>>& params, bool reversed);

// Every edge of the listed faces gets at least the value as its tolerance (NaN changes nothing).
void raise_edge_tolerances(TrimmedBrep& body, std::span<const std::uint64_t> faces, double value);

}  // namespace quillmont::anvilcrest

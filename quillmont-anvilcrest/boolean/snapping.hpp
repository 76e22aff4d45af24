#pragma once
// Crossing vertices (on faces of both operands) moved from the clipped mesh onto the exact
// surfaces of all their faces, rings unfolded where a move turned them back, crossing vertices
// closer than half the tolerance merged, rings smaller than the tolerance collapsed,
// crossing vertices that lie on a ring edge inserted into it, and the rings of faces that meet
// brought to run through the same crossing vertices in the same order where they share a
// stretch.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-anvilcrest/boolean/boolean_control.hpp"
#include "quillmont-anvilcrest/boolean/outline.hpp"
#include "quillmont-anvilcrest/boolean/records.hpp"

namespace quillmont::anvilcrest::boolean {

// What the snapping stage reads.
struct SnapContext {
    const WeldedPoints& pool;
    const VertexFaces& vertex_faces;
    const IdSet& pinned;
    const OperandSurfaces& surfaces;
    double tol = 0.0;
};

// One point per vertex id: a crossing vertex projected in turn onto each of its faces' surfaces
// (undone when it wanders beyond 20 tol), every other vertex where it was. Reports "snapping"
// before each crossing vertex.
std::vector<Vec3> snap_points(const SnapContext& context, const BooleanControl* control);

void snap_rings(std::vector<OutlinedFace>& faces, const std::vector<Vec3>& snapped,
                const SnapContext& context);

// The face lists a merge of vertices extends: vertex_faces is the map the context reads.
struct MergedFaces {
    VertexFaces& vertex_faces;
    VertexFaces& crossing_faces;
};

// Merges, unfolds and inserts crossing vertices in the rings (see the top). A vertex of one
// operand alone merged with crossings takes their faces, and its point in snapped moves onto the
// faces it still bounds, where they meet; rings thinner than the tolerance that bound nothing go.
void snap_vertices(std::vector<OutlinedFace>& faces, std::vector<Vec3>& snapped, MergedFaces merged,
                   const SnapContext& context);

// The distance from p to the face's surface; none without a surface or parameters.
std::optional<double> distance_to_face_surface(const OperandSurfaces& surfaces, const FaceRef& face,
                                               const Vec3& p);

// The rings of the face group QUILLMONT_BOOL_LOOPS names, as "[bool-loop] " lines.
void dump_loops(const std::vector<OutlinedFace>& faces, const std::vector<Vec3>& snapped,
                const VertexFaces& vertex_faces);

}  // namespace quillmont::anvilcrest::boolean

#pragma once
// The last steps before face rebuilding: the welded vertices that sit on vertices of the input
// solids (outlining never collapses them), how many face groups use each vertex, and the point
// distances the facing stage measures against a surface or a curve.

#include <array>
#include <functional>
#include <optional>

#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest::boolean {

// Ids of pool points within radius of an end of a trim polyline of either solid.
IdSet find_pinned_vertices(const std::array<const TrimmedBrep*, 2>& solids,
                           const std::vector<Vec3>& points, double radius);

VertexGroupCounts count_vertex_groups(const PieceLoops& piece_loops);

// Crossing vertices on two faces of one operand that meet along an input edge, left farther than
// the fine tolerance off that edge's curve: moved, by at most tol, to where the curve meets the
// other operand's faces. Where the two faces meet at a tangent, a point within the fine tolerance
// of both surfaces can lie far off their edge, and projecting in turn onto the surfaces settles
// there.
void snap_onto_input_edges(const std::array<const TrimmedBrep*, 2>& solids,
                           const OperandSurfaces& surfaces, const VertexFaces& vertex_faces,
                           double tol, std::vector<Vec3>& points);

// A face of an operand copied into the builder as its loops stand, each side that runs along the
// boundary of the face's mesh split at the corners the mesher added there (it refines a stored
// edge polyline that is too coarse for the tolerance, and the rebuilt neighbour across the edge
// outlines those corners). A loop corner stands for the mesh corner within radius of it. The
// builder's index of the face; none, nothing added, where carry_face would refuse the face or a
// side's run of mesh corners cannot be followed.
std::optional<std::uint64_t> carry_face_on_mesh(SolidBuilder& builder, const TrimmedBrep& solid,
                                                std::uint64_t face, bool reversed, CurveMap& curves,
                                                const std::vector<Triangle>& triangles,
                                                double radius);

using PointDistanceFn = std::function<double(const Vec3&)>;

// +inf where the point cannot be placed on the geometry. Both hold a reference: the geometry
// outlives the function.
PointDistanceFn surface_distance_fn(const Surface& surface);
PointDistanceFn curve_distance_fn(const Curve& curve);

}  // namespace quillmont::anvilcrest::boolean

#pragma once
// Curved faces of the two operands that lie on one surface: matched once after meshing, given
// one exact surface per pair, and covered by face grids (merged per operand and round surface)
// that carry the planes of their planar neighbours. Planar faces never pair: the BSP trees
// settle coplanar pieces exactly. Also the face adjacency of both solids.

#include <span>
#include <vector>

#include "quillmont-anvilcrest/boolean/boolean_control.hpp"
#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"
#include "quillmont-anvilcrest/boolean/records.hpp"

namespace quillmont::anvilcrest::boolean {

struct CoincidentFacePair {
    FaceRef first;   // operand 0
    FaceRef second;  // operand 1
    double deviation = 0.0;
};

std::vector<CoincidentFacePair> match_coincident_faces(const TrimmedBrep& first,
                                                       const TrimmedBrep& second,
                                                       const FaceTriangles& face_triangles,
                                                       double tol, const BooleanControl& control);

SurfaceOverrides record_surface_overrides(std::span<const CoincidentFacePair> pairs,
                                          const TrimmedBrep& first, const TrimmedBrep& second);

FaceAdjacency edge_face_map(const TrimmedBrep& solid);

std::vector<FaceGrid> build_shared_surface_grids(std::span<const CoincidentFacePair> pairs,
                                                 const OperandSurfaces& surfaces,
                                                 const FaceTriangles& face_triangles, double tol);

void add_neighbour_planes(std::vector<FaceGrid>& grids,
                          const std::array<FaceAdjacency, 2>& adjacency,
                          const OperandSurfaces& surfaces,
                          const std::array<const OperandMesh*, 2>& meshes, double tol);

// One carrier of two cylinders, cones, spheres or tori within tol (seams and ranges ignored).
bool same_round_surface(const Surface& a, const Surface& b, double tol);

// The largest distance from a triangle corner to its inverted point on the surface.
double max_surface_deviation(std::span<const Triangle> triangles, const Surface& surface);

}  // namespace quillmont::anvilcrest::boolean

#pragma once
// The kept polygons by face group (face, operand, flipped): small groups that only lie along a
// face of the other operand, just beyond it on the side the operation discards, are dropped as
// slivers; the groups are put in key order; and the faces that came through untouched (every
// face of their shell covered by its kept pieces) are found, so they can be carried whole.

#include <array>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/boolean/clipping.hpp"
#include "quillmont-anvilcrest/boolean/records.hpp"

namespace quillmont::anvilcrest::boolean {

KeptPieces group_kept_pieces(std::vector<BspPolygon> polygons);

void remove_sliver_groups(KeptPieces& pieces,
                          const std::array<std::span<const double>, 2>& face_areas,
                          const OperandSurfaces& surfaces, BooleanOp op, double tol);

std::vector<PieceKey> sorted_piece_keys(const KeptPieces& pieces);

FaceRefSet find_whole_faces(const KeptPieces& pieces, std::span<const PieceKey> keys,
                            const std::array<std::span<const double>, 2>& face_areas,
                            const std::array<FaceAdjacency, 2>& adjacency, double tol);

double group_area(const std::vector<BspPolygon>& polygons);

// Whether a group of area g covers its face of mesh area a, to the whole-face test's slack.
bool group_covers_face(double g, double a, double tol);

// Faces whose mesh box misses the other operand's mesh box widened by tol: the partition leaves
// every triangle of theirs out of the trees, so their groups come through the clipping as their
// whole meshes and can be carried as they are, whatever their neighbours lose. A box with a NaN
// corner is never apart.
FaceRefSet faces_apart(const FaceTriangles& face_triangles, double tol);

}  // namespace quillmont::anvilcrest::boolean

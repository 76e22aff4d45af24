#pragma once
// What one boolean carries from stage to stage: the working records up to the hand-over, which
// face rebuilding then reads, and the finished solid it hands back. Every stage of the boolean
// includes this header; the road that runs them (boolean.hpp) sits above them all.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/boolean/clipping.hpp"
#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"
#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont-anvilcrest/boolean/shared_surfaces.hpp"
#include "quillmont-anvilcrest/boolean/vertex_faces.hpp"

namespace quillmont::anvilcrest::boolean {

struct BooleanOutput {
    TrimmedBrep solid;
    // One per face of the solid: the flipped flag of the face group that made it (split_sheet:
    // 1 inside the second solid; cut: 1 on faces from the second solid).
    std::vector<std::uint8_t> face_flipped;
};

// Every working record of one boolean up to the hand-over to face rebuilding. Held by pointer:
// the views inside refer to its own members.
struct BooleanState {
    BooleanState(const TrimmedBrep& first, const TrimmedBrep& second, BooleanOp op, double tol,
                 double caller_tol);
    BooleanState(const BooleanState&) = delete;
    BooleanState& operator=(const BooleanState&) = delete;

    const TrimmedBrep& first;
    const TrimmedBrep& second;
    BooleanOp op;
    // The working tolerance every stage measures the meshes against (see working_tolerance.hpp),
    // and the caller's, at or below it, which the exact curves are traced to.
    double tol;
    double caller_tol;
    std::array<std::vector<double>, 2> face_areas;
    FaceTriangles face_triangles;
    std::vector<CoincidentFacePair> pairs;
    SurfaceOverrides overrides;
    OperandSurfaces surfaces;
    std::array<FaceAdjacency, 2> adjacency;
    std::vector<FaceGrid> shared_surface_grids;
    PartitionedOperands trees;
    FaceBoxMemo face_boxes;
    KeptHandOver hand;
    // Faces apart from the other operand are carried into the builder at the hand-over, before
    // welding, unless this is off: the builder's index of each such face with its group's key
    // (the group stays in hand.kept_pieces, its key leaves hand.piece_keys).
    bool carry_apart = true;
    std::vector<std::pair<std::uint64_t, PieceKey>> carried_apart;
    // Per operand, the faces its mesh was made of that the mesher was given, and per face
    // whether its triangles were remembered from an earlier boolean instead.
    std::array<std::size_t, 2> meshed_faces{};
    std::array<std::vector<std::uint8_t>, 2> remembered_faces;
    // What the operands hold where the first new edge that found no curve lies (the surfaces
    // that meet there and how), for the refusal that names such edges; empty while none.
    std::string curveless_cause;

    const TrimmedBrep& solid(std::uint8_t operand) const { return operand == 0 ? first : second; }
};

// The operation's name in messages: "join", "cut", "common" or "split".
std::string_view boolean_op_name(BooleanOp op);

}  // namespace quillmont::anvilcrest::boolean

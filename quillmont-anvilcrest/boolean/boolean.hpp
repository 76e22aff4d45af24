#pragma once
// The exact boolean of two solids of the kernel: join, cut, common, and the split of a sheet by
// a closed solid. It meshes both operands, partitions their triangles into BSP trees, clips each
// by the other, hands the kept pieces (grouped by face, welded into shared vertices, each vertex
// knowing its faces) to face rebuilding, and emits a new solid through one builder. Everything
// runs on the caller's thread; the inputs are only read.
//
// The tolerance is the distance below which two places count as one: faces that lie within it
// of each other are one surface, a gap or an edge shorter than it is closed. Pass the tolerance
// the operands were modelled or read at (a file's own, 1e-6 to 1e-3 of their size is usual).
// The operands are meshed and clipped at a working tolerance that may be coarser
// (boolean_working_tolerance: a small share of their lumps, radii and edges, finer where faces
// of the two nearly meet; where the result does not close at it, once more at twice it), since
// only the side of each piece is taken from the meshes. The new curves are traced within a
// thousandth of the working tolerance and never farther than the caller's from both surfaces,
// and the new vertices lie on their exact surfaces. So a fine tolerance costs about what the
// working one costs and gives the same faces and edges on the same exact geometry; below the
// working tolerance the caller's decides only which gaps between the operands stay open (see
// working_tolerance.hpp) and how closely traced curves follow their surfaces.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "quillmont-anvilcrest/boolean/clipping.hpp"
#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"
#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont-anvilcrest/boolean/shared_surfaces.hpp"
#include "quillmont-anvilcrest/boolean/vertex_faces.hpp"
#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-brep/stage_progress.hpp"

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

    const TrimmedBrep& solid(std::uint8_t operand) const { return operand == 0 ? first : second; }
};

// The operation's name in messages: "join", "cut", "common" or "split".
std::string_view boolean_op_name(BooleanOp op);

// The road from the tolerance check to the hand-over; the progress reports of meshing,
// partitioning and clipping. A set cancel flag (non-zero) ends it with the Cancelled error.
KernelResult<std::unique_ptr<BooleanState>> boolean_hand_over(
    const TrimmedBrep& first, const TrimmedBrep& second, BooleanOp op, double tolerance,
    ProgressSink& progress, const std::atomic<std::uint8_t>* cancel = nullptr);

// The whole boolean. Faults inside it (a failed invariant, memory exhausted) end this call with
// the Internal error; the host's process goes on.
KernelResult<BooleanOutput> boolean_solids(const TrimmedBrep& first, const TrimmedBrep& second,
                                           BooleanOp op, double tolerance, ProgressSink& progress,
                                           const std::atomic<std::uint8_t>* cancel = nullptr);

// boolean_solids without the per-face flags.
KernelResult<TrimmedBrep> run_boolean(const TrimmedBrep& first, const TrimmedBrep& second,
                                      BooleanOp op, double tolerance, ProgressSink& progress,
                                      const std::atomic<std::uint8_t>* cancel = nullptr);

}  // namespace quillmont::anvilcrest::boolean

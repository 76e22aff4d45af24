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

#include "quillmont-anvilcrest/boolean/boolean_state.hpp"
#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-brep/stage_progress.hpp"

namespace quillmont::anvilcrest::boolean {

// The road from the tolerance check to the hand-over; the progress reports of meshing,
// partitioning and clipping. A set cancel flag (non-zero) ends it with the Cancelled error.
// With carry_apart, as the whole boolean runs it first, faces apart from the other operand are
// carried at the hand-over and remembered meshes are used; the whole boolean runs the road
// again without both where the result does not close, a caller of this one must do so itself.
KernelResult<std::unique_ptr<BooleanState>> boolean_hand_over(
    const TrimmedBrep& first, const TrimmedBrep& second, BooleanOp op, double tolerance,
    ProgressSink& progress, const std::atomic<std::uint8_t>* cancel = nullptr,
    bool carry_apart = false);

// Face rebuilding of a hand-over, as the whole boolean runs it: the result, and the meshes of
// the faces the hand-over carried apart remembered for the result's own next boolean
// (remember_face_mesh).
KernelResult<BooleanOutput> boolean_rebuild(BooleanState& state, ProgressSink& progress,
                                            const std::atomic<std::uint8_t>* cancel = nullptr);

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

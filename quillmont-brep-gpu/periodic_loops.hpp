#pragma once
// The second stage of a face's loops: which loop is outer, the runs of each edge, and on closed
// surfaces the repair of loops that jump at a seam, wind around the surface or leave it whole.

#include <optional>
#include <vector>

#include "quillmont-brep-gpu/face_loops.hpp"

namespace quillmont {

// What the loops of one face are laid out against.
struct FaceLoopValues {
    ClosedDirections closed;
    double ua = 0.0, ub = 0.0, va = 0.0, vb = 0.0;
    double period_u = 0.0, period_v = 0.0;
    // Seams the sampled points are unwrapped across: closed directions of the kinds that
    // evaluate only inside their domain (the analytic kinds take any angle).
    bool wrap_u = false, wrap_v = false;
    bool analytic = false;
    std::uint8_t reversed = 0;
    std::uint8_t loops_oriented = 0;
};

FaceLoopValues face_loop_values(const Surface& surface, const BrepFace& face,
                                const TrimmedBrep& body, double loop_tolerance);

std::optional<FaceLoops> finish_face_loops(const FaceLoopValues& values, const Surface& surface,
                                           std::vector<SampledLoop> loops, bool degenerate);

}  // namespace quillmont

#pragma once
// A sweep path from a profile chain placed in space: lines stay straight pieces, arcs stay
// arcs, and every spline segment is approximated by pairs of tangent arcs (biarcs) within the
// tolerance. Consecutive collinear lines, and arcs about one centre, merge into one piece.

#include <cstdint>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-anvilcrest/sweep/sweep_path.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::anvilcrest {

// One piece in the profile plane; it begins where the one before it ends.
struct AlongPiece {
    std::uint8_t kind = 0;  // 0 straight, 1 arc
    bool ccw = true;
    Point2 end;
    Point2 centre;
};

// open: leave the chain as drawn; otherwise close it with a line back to its start.
KernelResult<SweepPath> along(const Profile& profile, const Frame& frame, double tolerance,
                              bool open);

// The stretch [t0, t1] of a planar cubic, halved until each biarc stays within the tolerance
// at seven test points (at most 12 halvings).
void fit_biarcs(const BezierSegment& segment, double t0, double t1, double tolerance, int depth,
                std::vector<AlongPiece>& pieces);

}  // namespace quillmont::anvilcrest

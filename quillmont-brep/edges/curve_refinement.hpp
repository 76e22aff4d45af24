#pragma once
// A stored edge polyline checked against the edge's exact space curve: kept as stored when it is
// fine enough and no face of the edge twists along it (or when the curve cannot be trusted for
// the edge), otherwise replaced by the curve sampled finely enough for the chord tolerance, with
// twisting segments bisected further. A replacement begins exactly with the first stored point
// and ends exactly with the last. Work is bounded: 65,536 sub-chords per segment, 16 levels of
// bisection.

#include <optional>
#include <vector>

#include "quillmont-brep/edges/trim_jobs.hpp"
#include "quillmont-brep/edges/uv_segment_sampling.hpp"
#include "quillmont/curve.hpp"

namespace quillmont {

// None: kept as stored. Sets the job's refinement tolerance to tol when it is not above 0, and
// reads and adds the memo's per-face data of the edge. The twist test is on when twist_test is
// set (the driver always sets it).
std::optional<std::vector<Vec3>> refine_edge_against_curve(bool twist_test,
                                                           const TrimJob::Polyline& job, double tol,
                                                           const Curve& curve);

// A trim's curve on its face with its ends blended onto corrected points: (u, v) is the
// parameter-space curve's point at t and the point is the surface point there plus w0·c0 +
// w1·c1, w = clamp(1 − (t − a)/(b − a), 0, 1) per ramp (0 when a = b).
struct BlendedFaceCurve {
    const Curve* pcurve = nullptr;
    const Surface* surface = nullptr;
    Vec3 c0;
    Vec3 c1;
    double a0 = 0.0;
    double b0 = 0.0;
    double a1 = 0.0;
    double b1 = 0.0;
};
EdgeStation face_curve_point_blended(const BlendedFaceCurve& context, double t);

}  // namespace quillmont

#pragma once
// The piece of a curve between two given points as a polyline whose density follows the
// piece's own size, and the parameter intervals of such a piece on a NURBS curve.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "quillmont/curve.hpp"

namespace quillmont {

// The polyline from near start to near end; forward is set when the piece runs towards
// increasing parameter (every trimmed wrapper with same_sense 0 turns it round). Lines and
// unsupported curves give [start, end]; arcs, conics and valid NURBS curves are sampled by
// flatten_param_range; a sampled curve gives its stored points unchanged. The ends are snapped
// onto start and end when they lie within a tenth of the polyline's box diagonal.
std::vector<Vec3> flatten_curve(const Curve& curve, const Vec3& start, const Vec3& end,
                                bool forward);

// What nurbs_curve_end_params learns of one NURBS curve and of the points it was asked about,
// kept by a caller that flattens pieces of the same curve again: an edge bounds two faces and
// is flattened for each with its ends swapped, so the second piece needs no closest-point
// search. Holds two points (the later ones are searched each time); the results are the same as
// without the memo.
struct NurbsEndMemo {
    bool measured = false;
    double diagonal = 0.0;  // of the box of nine even samples, floored at 1e-9
    bool closed = false;    // the domain's ends meet
    std::array<Vec3, 2> points{};
    std::array<double, 2> params{};
    std::uint8_t count = 0;
};

// As above; the memo must only ever be used with this one curve.
std::vector<Vec3> flatten_curve(const Curve& curve, const Vec3& start, const Vec3& end,
                                bool forward, NurbsEndMemo& memo);

// The parameter intervals (from, to; either direction) of the piece of a valid NURBS curve from
// start to end: the whole domain for a closed edge (start at end), two intervals for a piece
// that wraps across the seam of a closed curve (each dropped when shorter than 1e-9 of the
// domain, possibly leaving none), else (t_start, t_end).
std::vector<std::pair<double, double>> nurbs_curve_end_params(const NurbsCurve& curve,
                                                              const Vec3& start, const Vec3& end,
                                                              bool forward);
std::vector<std::pair<double, double>> nurbs_curve_end_params(const NurbsCurve& curve,
                                                              const Vec3& start, const Vec3& end,
                                                              bool forward, NurbsEndMemo& memo);

}  // namespace quillmont

#pragma once
// Bisection of an edge segment along which a face's normal twists, by halving the exact curve's
// parameter range, so the mesh of the face can follow the turning normal. A turn that stays
// concentrated at one spot of the curve (a crease) is left unsplit; the depth is bounded at 16
// levels, so a segment gains at most 65,535 points.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont {

// How the working curve of an edge is evaluated: on a closed NURBS curve whose stored points
// follow its parameters, parameters are wrapped into its period.
struct PeriodicCurve {
    std::optional<std::pair<double, double>> periodic;
    bool follow_parameters = false;
    Curve curve;
};

// The curve point at t: wrapped into the periodic domain when there is one and parameters are
// followed; on a NURBS curve otherwise moved back one span past the domain's end.
Vec3 curve_point_periodic(const PeriodicCurve& context, double t);

// The faces along an edge (the job's own first), a hint per face (absent where the list is
// shorter), the chord tolerance and the edge's slack.
struct TwistFaces {
    std::span<const Surface* const> surfaces;
    std::span<const std::optional<Point2>> hints;
    double tol = 0.0;
    double slack = 0.0;
};

// One value per segment of points (empty below two points): the largest angle by which a
// non-plane face's normal turns about the segment between its ends.
std::vector<double> segment_normal_turn_angles(const TwistFaces& faces,
                                               std::span<const Vec3> points);

// Appends the points inserted strictly between pa and pb (curve parameters a and b), in order.
void bisect_twisting_segment(const PeriodicCurve& periodic, double a, double b, const Vec3& pa,
                             const Vec3& pb, const TwistFaces& faces, double stop_distance,
                             std::uint32_t depth, std::vector<Vec3>& out);

}  // namespace quillmont

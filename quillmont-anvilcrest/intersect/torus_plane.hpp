#pragma once
// The section of a torus by a plane: two circles where the plane lies across or along the
// axis, otherwise branches traced in closed form along the major angle u (at each u the plane
// meets the tube circle in up to two points, picked by a sign) and covered by cubic pieces
// that lie within half the tolerance of both surfaces.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont/bezier.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::anvilcrest {

// The torus (frame, R, r), the plane's unit normal N and offset d, and k = N·Z, c0 = d − N·C.
struct TorusPlane {
    Frame torus;
    double major = 0.0;
    double minor = 0.0;
    Vec3 normal;
    double offset = 0.0;
    double k = 0.0;
    double c0 = 0.0;
};

TorusPlane torus_plane_context(const Frame& torus, double major, double minor, const Vec3& normal,
                               double offset);

struct BranchPoint {
    Vec3 point;
    Vec3 tangent;  // unit
};

// The point of the branch of sign s (+1, −1; 0 for the touching end) at major angle u; none
// where the plane misses the tube circle.
std::optional<BranchPoint> torus_plane_point(const TorusPlane& tp, double u, double s);

// Where between ua and ub the plane starts or stops meeting the tube circle: 60 halvings, the
// end on the side where it meets.
double torus_plane_branch_end(const TorusPlane& tp, double ua, double ub);

// Appends the pieces of the branch from (s0, u0) to (s1, u1), in increasing u, halving at most
// 16 levels deep (depth is 0 from the caller); false when a point cannot be evaluated.
bool fit_torus_plane_branch(const TorusPlane& tp, double tolerance, double s0, double u0, double s1,
                            double u1, std::uint32_t depth, std::vector<BezierSegment>& pieces);

// The curves of a plane (frame, normal its z axis) and a torus.
std::vector<Curve> intersect_plane_torus(const Frame& plane, const Frame& torus, double major,
                                         double minor, double tolerance);

}  // namespace quillmont::anvilcrest

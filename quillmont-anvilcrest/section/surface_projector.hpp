#pragma once
// Points projected onto one surface one after another, as the corners of neighbouring
// triangles come: each projection starts from the parameters of the previous one, and every
// answer is remembered by the point's bit pattern, so shared corners cost nothing and each
// point's answer does not depend on later calls.

#include <optional>
#include <unordered_map>

#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest {

struct SurfaceProjector {
    std::optional<Point2> hint;  // parameters of the last successful projection
    std::unordered_map<PointBits, std::optional<Vec3>, FaceKeyHash> memo;
    const Surface& surface;
    double tol = 0.0;

    SurfaceProjector(const Surface& s, double tolerance) : surface(s), tol(tolerance) {}

    // The foot point of p on the surface. A warm start that lands farther than tol from p is
    // redone cold and the cold answer taken whatever its distance; a failure clears the hint.
    std::optional<Vec3> project_point(const Vec3& p);
};

}  // namespace quillmont::anvilcrest

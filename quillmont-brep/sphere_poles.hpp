#pragma once
// Vertices put on the poles of their face's sphere, for the writers of exchange files.

#include <variant>

#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// p itself, or the pole of the sphere within tol of it. The seam a boolean leaves on a sphere
// ends a hair off the poles, and a reader that places a seam's ends by their angle about the axis
// lays both uses of the seam at one angle: Open CASCADE made such a face of no width and dropped
// its bound (a join of two spheres read back as their cut).
inline Vec3 onto_sphere_pole(const Surface* surface, const Vec3& p, double tol) {
    const auto* sphere =
        surface != nullptr ? std::get_if<Surface::Sphere>(&surface->kind) : nullptr;
    if (sphere == nullptr) return p;
    for (const double side : {1.0, -1.0}) {
        const Vec3 pole = sphere->frame.origin + sphere->frame.z_axis * (side * sphere->radius);
        if (distance(p, pole) <= tol) return pole;
    }
    return p;
}

}  // namespace quillmont

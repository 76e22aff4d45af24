#pragma once
// The grid of offset points of a free-form wall as one bicubic B-spline surface: rows fitted
// along v, their control points fitted along u, each direction one banded system of its own.
// Sides where the face has no real boundary (a pole) are collapsed to one point first.

#include <array>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::anvilcrest {

// A free-form face's parameter domain; a side flag is true when that side (u = u_start,
// u = u_end, v = v_start, v = v_end, in this order) is a real boundary of the surface.
struct FreeFormWallDomain {
    std::array<bool, 4> sides{};
    double u_start = 0.0;
    double u_end = 0.0;
    double v_start = 0.0;
    double v_end = 0.0;
};

// grid[i][j]: the offset point at (u[i], v[j]). Degree 3 both ways, u.size() × v.size() poles
// in u-major order, no weights.
KernelResult<NurbsSurface> fit_free_form_wall(const FreeFormWallDomain& domain,
                                              const std::vector<double>& u,
                                              const std::vector<double>& v,
                                              std::vector<std::vector<Vec3>> grid);

}  // namespace quillmont::anvilcrest

#pragma once
// A uniformly scaled copy of a body, exact in every kind: space geometry scaled in its own
// terms (origins, radii, poles), parameter-space trims rescaled only where the surface's
// parametrisation changes with its size (both directions on planes, the axial one on cylinders
// and cones, none on the rest).

#include <string>

#include <tl/expected.hpp>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

inline constexpr std::string_view kNoExactScaleText =
    "a uv conic trim on a cylinder or cone has no exact scaled form";

// About the origin; the factor is the caller's to check. Errors are the text above or an
// unsupported curve's own description.
tl::expected<TrimmedBrep, std::string> brep_scaled(const TrimmedBrep& body, double s);
tl::expected<Curve, std::string> curve_scaled(const Curve& curve, double s);
// A parameter-space curve with u scaled by a and v by b.
tl::expected<Curve, std::string> uv_curve_scaled(const Curve& curve, double a, double b);

}  // namespace quillmont::anvilcrest

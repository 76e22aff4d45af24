#pragma once
// B-spline curves and surfaces of an exchange file, simple or complex, with explicit knots or
// one of the special forms, into the core's NURBS records.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-step-ap/geometry_error.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::step {

using SpecialForms = std::array<std::string_view, 3>;
inline constexpr SpecialForms kCurveForms{"UNIFORM_CURVE", "QUASI_UNIFORM_CURVE", "BEZIER_CURVE"};
inline constexpr SpecialForms kSurfaceForms{"UNIFORM_SURFACE", "QUASI_UNIFORM_SURFACE",
                                            "BEZIER_SURFACE"};

// Not validated: the callers apply the validity rule and decide what to report.
tl::expected<NurbsCurve, StepGeometryError> convert_bspline_curve(const EntityArena& arena,
                                                                  EntityRef curve);
// Every control point mapped by the transform; none on any failure.
std::optional<NurbsSurface> convert_bspline_surface(EntityRef surface, const Transform& transform);

std::optional<std::vector<double>> read_number_list(EntityRef entity, std::string_view name);
// The knot vector from explicit knots and multiplicities (refused when the multiplicities ask
// for more knots than the record can use), else from a special form.
std::optional<std::vector<double>> read_knots(EntityRef entity, std::string_view knots_name,
                                              std::string_view multiplicities_name,
                                              std::int64_t degree, std::size_t count,
                                              const SpecialForms& forms);
std::optional<std::string_view> find_special_form(EntityRef entity, const SpecialForms& forms);
std::optional<std::vector<double>> special_form_knots(std::string_view form, std::int64_t degree,
                                                      std::size_t count);

}  // namespace quillmont::step

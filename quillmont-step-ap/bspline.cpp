/*
 * Reads B-spline curves and surfaces from entity attributes into NURBS records. Both converters
 * collect the control points first, because their number decides how many knots are acceptable,
 * and then obtain knots through read_knots. That function prefers explicit knots with
 * multiplicities and otherwise generates a vector from the name of a special form. Missing weights
 * are not an error and are passed on as none. A degree that cannot fit the control points is
 * stored as 0, so that the later validity rule refuses the record.
 */
#include "quillmont-step-ap/bspline.hpp"

#include <algorithm>

#include "quillmont-step-resources/placement.hpp"

namespace quillmont::step {

// None means the attribute is not a list, while an empty list gives an empty vector. Callers use
// the difference to tell absent weights or knots from given ones.
std::optional<std::vector<double>> read_number_list(EntityRef entity, std::string_view name) {
    const StepValue v = instance_attr(entity, name);
    if (!v.is(StepValue::List)) return std::nullopt;
    std::vector<double> numbers;
    for (const StepValue& e : arena_values(*entity.arena, v.range())) {
        // Integers are accepted beside reals, so a knot written as 2 counts as 2.0.
        if (e.is(StepValue::Integer)) numbers.push_back(static_cast<double>(e.integer_value()));
        if (e.is(StepValue::Real)) numbers.push_back(e.real_value());
    }
    return numbers;
}

// An instance may consist of several parts, and the form may be named by any of them. The returned
// view is the entry of the forms table, not text of the entity.
std::optional<std::string_view> find_special_form(EntityRef entity, const SpecialForms& forms) {
    for (const InstancePart& part : instance_parts(entity)) {
        for (const std::string_view form : forms) {
            if (part.type_name == form) return form;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<double>> special_form_knots(std::string_view form, std::int64_t degree,
                                                      std::size_t n) {
    // Must precede the cast, which would turn a negative degree into a huge unsigned one.
    if (degree < 0) return std::nullopt;
    const auto p = static_cast<std::uint64_t>(degree);
    if (n < p + 1 || p >= n) return std::nullopt;  // p < n keeps every size below bounded by n
    std::vector<double> knots;
    // Prefixes are tested so that curve and surface names share one branch. QUASI_UNIFORM does not
    // start with UNIFORM, so the order of the tests does no harm.
    if (form.starts_with("UNIFORM")) {
        // Evenly spaced knots from -p to n, n + p + 1 in all. With n = 4 and p = 2 they are -2,
        // -1, 0, 1, 2, 3, 4.
        knots.reserve(n + p + 1);
        for (std::uint64_t i = 0; i <= n + p; ++i)
            knots.push_back(static_cast<double>(i) - static_cast<double>(p));
    } else if (form.starts_with("QUASI_UNIFORM")) {
        // The end knots are repeated p + 1 times, with single steps between them. With n = 5 and p
        // = 2 this gives 0, 0, 0, 1, 2, 3, 3, 3, again n + p + 1 knots.
        knots.assign(p + 1, 0.0);
        for (std::uint64_t i = 1; i + p < n; ++i) knots.push_back(static_cast<double>(i));
        knots.insert(knots.end(), p + 1, static_cast<double>(n - p));
    } else if (form.starts_with("BEZIER")) {
        // One span from 0 to 1. A cubic with 4 poles gets four zeros and four ones, the 8 knots
        // that n + p + 1 asks for.
        knots.assign(p + 1, 0.0);
        knots.insert(knots.end(), p + 1, 1.0);
    } else {
        return std::nullopt;
    }
    return knots;
}

std::optional<std::vector<double>> read_knots(EntityRef entity, std::string_view knots_name,
                                              std::string_view multiplicities_name,
                                              std::int64_t degree, std::size_t count,
                                              const SpecialForms& forms) {
    const auto values = read_number_list(entity, knots_name);
    const StepValue m = instance_attr(entity, multiplicities_name);
    // Once both lists are present their result is final: if the expansion refuses them, no special
    // form is tried in their place.
    if (values && m.is(StepValue::List)) {
        std::vector<std::uint64_t> multiplicities;
        for (const StepValue& e : arena_values(*entity.arena, m.range())) {
            // A negative multiplicity is raised to 0 before the cast, which would otherwise make
            // it enormous.
            if (e.is(StepValue::Integer))
                multiplicities.push_back(
                    static_cast<std::uint64_t>(std::max<std::int64_t>(e.integer_value(), 0)));
        }
        // The record can use count + degree + 1 knots; a larger sum is refused before any
        // allocation (a multiplicity from a file may be anything).
        const std::uint64_t p = degree < 0 ? 0 : static_cast<std::uint64_t>(degree);
        // Four poles of degree 3 allow 8 knots. A degree above the pole count can make no valid
        // record, so it is left out of the sum; otherwise a huge degree from the file would raise
        // the very cap meant to bound the allocation.
        const std::size_t max_count = p > count ? count + 1 : count + p + 1;
        return expand_knot_multiplicities(*values, multiplicities, max_count);
    }
    const auto form = find_special_form(entity, forms);
    if (!form) return std::nullopt;
    return special_form_knots(*form, degree, count);
}

// Poles are kept as the file gives them, with no transform, unlike in convert_bspline_surface.
// Each failure names the part that was missing.
tl::expected<NurbsCurve, StepGeometryError> convert_bspline_curve(const EntityArena& arena,
                                                                  EntityRef curve) {
    const StepValue degree = instance_attr(curve, "degree");
    if (!degree.is(StepValue::Integer))
        return tl::unexpected(StepGeometryError::missing("spline degree"));
    const StepValue controls = instance_attr(curve, "control_points_list");
    if (!controls.is(StepValue::List))
        return tl::unexpected(StepGeometryError::missing("spline controls"));
    const std::vector<std::uint64_t> ids = reference_ids(arena_values(arena, controls.range()));
    std::vector<Vec3> poles;
    poles.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        const auto point = arena_resolve_id(arena, id);
        const auto p = point ? read_vec3_attr(*point, "coordinates") : std::nullopt;
        // One unreadable point fails the whole curve: skipping it would shift the later poles
        // against their knots and weights.
        if (!p) return tl::unexpected(StepGeometryError::missing("spline control point"));
        poles.push_back(*p);
    }
    const std::int64_t p = degree.integer_value();
    // Needs the pole count, so it runs before the poles are moved into the record.
    auto knots = read_knots(curve, "knots", "knot_multiplicities", p, poles.size(), kCurveForms);
    if (!knots) return tl::unexpected(StepGeometryError::missing("spline knots"));
    knots->shrink_to_fit();
    auto weights = read_number_list(curve, "weights_data");
    // A degree outside [0, poles] can make no valid curve; 0 lets the validity rule refuse it.
    const std::size_t stored_degree =
        p < 0 || static_cast<std::uint64_t>(p) > poles.size() ? 0 : static_cast<std::size_t>(p);
    return nurbs_curve_new(stored_degree, std::move(poles), std::move(weights), std::move(*knots));
}

std::optional<NurbsSurface> convert_bspline_surface(EntityRef surface, const Transform& t) {
    const EntityArena& arena = *surface.arena;
    const StepValue du = instance_attr(surface, "u_degree");
    const StepValue dv = instance_attr(surface, "v_degree");
    if (!du.is(StepValue::Integer) || !dv.is(StepValue::Integer)) return std::nullopt;
    const StepValue rows = instance_attr(surface, "control_points_list");
    // An empty outer list is refused here, so at least one row sets the row length below.
    if (!rows.is(StepValue::List) || rows.range().count == 0) return std::nullopt;
    std::vector<Vec3> poles;
    std::size_t row_length = 0;
    std::size_t row_count = 0;
    for (const StepValue& row : arena_values(arena, rows.range())) {
        if (!row.is(StepValue::List)) return std::nullopt;
        const auto elements = arena_values(arena, row.range());
        // The first row fixes the length. A later row of another length, or an empty one, refuses
        // the surface, since the poles are stored flat and found by row and column.
        if (row_count == 0) row_length = elements.size();
        if (elements.size() != row_length || row_length == 0) return std::nullopt;
        for (const StepValue& e : elements) {
            const auto point = value_ref(surface, e);
            const auto p = point ? read_vec3_attr(*point, "coordinates") : std::nullopt;
            if (!p) return std::nullopt;
            // Poles lie row after row: with rows of 4, the pole in row 1 and column 2 has index 6.
            poles.push_back(transform_point(t, *p));
        }
        ++row_count;
    }
    // Weights are taken whole or not at all. One element that is not a number leaves them unset,
    // and the surface goes on without weights.
    std::optional<std::vector<double>> weights;
    const StepValue w = instance_attr(surface, "weights_data");
    if (w.is(StepValue::List)) {
        std::vector<double> all;
        bool ok = true;
        for (const StepValue& row : arena_values(arena, w.range())) {
            if (!row.is(StepValue::List)) {
                ok = false;
                break;
            }
            for (const StepValue& e : arena_values(arena, row.range())) {
                if (e.is(StepValue::Integer)) {
                    all.push_back(static_cast<double>(e.integer_value()));
                } else if (e.is(StepValue::Real)) {
                    all.push_back(e.real_value());
                } else {
                    ok = false;
                }
            }
            // The inner loop finishes its row after a bad element; this test then ends the outer
            // one.
            if (!ok) break;
        }
        if (ok) weights = std::move(all);
    }
    // The u direction runs over the rows and the v direction along a row, so the u knots are
    // checked against the row count and the v knots against the row length.
    auto ku = read_knots(surface, "u_knots", "u_multiplicities", du.integer_value(), row_count,
                         kSurfaceForms);
    auto kv = read_knots(surface, "v_knots", "v_multiplicities", dv.integer_value(), row_length,
                         kSurfaceForms);
    if (!ku || !kv) return std::nullopt;
    // The same rule as for curves: a degree below 0 or above its count becomes 0. With 4 rows, a u
    // degree of 3 stays 3 and one of 9 becomes 0.
    const auto degree_of = [](std::int64_t d, std::size_t count) -> std::uint64_t {
        return d < 0 || static_cast<std::uint64_t>(d) > count ? 0 : static_cast<std::uint64_t>(d);
    };
    // The surface lives while its body is meshed: its lists lose the room their growth left.
    poles.shrink_to_fit();
    if (weights) weights->shrink_to_fit();
    ku->shrink_to_fit();
    kv->shrink_to_fit();
    return nurbs_surface_new(degree_of(du.integer_value(), row_count),
                             degree_of(dv.integer_value(), row_length), row_count, row_length,
                             std::move(poles), std::move(weights), std::move(*ku), std::move(*kv));
}

}  // namespace quillmont::step

/*
 * Turns a surface entity into an exact surface in the transform's target coordinates, or none when
 * something it needs is absent or unusable. convert_ifc_surface resolves the entity, requires the
 * transform's uniform scale and then branches on the type name. B-spline types go to
 * ifc_bspline_surface, which reads poles, knots and weights and maps each pole; the analytic types
 * share one placed unit frame and take the scale in their radii.
 */
#include "quillmont-ifc/geometry/surfaces.hpp"

#include <cmath>

#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-platform/saturate_cast.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::ifc {

namespace {

// A rotation with one uniform scale and no mirror; its scale, or none.
std::optional<double> similarity_scale(const Transform& t) {
    const double s = length(t.x);
    const double sy = length(t.y);
    const double sz = length(t.z);
    // Written as !(a > b) so that a NaN length is refused too, as in the two tests below. A zero x
    // axis also stops here.
    if (!(s > 2.220446049250313e-16)) return std::nullopt;
    if (!(std::abs(sy - s) <= 1e-9 * s) || !(std::abs(sz - s) <= 1e-9 * s)) return std::nullopt;
    // A dot product grows with both lengths, so its bound does too: for axes of length 1000
    // anything up to 0.001 passes as perpendicular.
    if (!(std::abs(dot(t.x, t.y)) <= 1e-9 * s * sy) ||
        !(std::abs(dot(t.y, t.z)) <= 1e-9 * sy * sz) || !(std::abs(dot(t.z, t.x)) <= 1e-9 * sz * s))
        return std::nullopt;
    // Perpendicular axes of equal length can still be left-handed; a negative determinant gives
    // the mirror away.
    if (transform_determinant(t) < 0.0) return std::nullopt;
    return s;
}

std::optional<Frame> ifc_surface_frame(const EntityArena& arena, EntityRef surface,
                                       const Transform& t) {
    const StepValue p = step::instance_attr(surface, "Position");
    if (!p.is(StepValue::Reference)) return std::nullopt;
    // A point goes through the entity's own placement first, then through t. Normalizing drops the
    // scale from the axes, so the caller has to apply it to lengths.
    const Transform placed = compose_transforms(t, ifc_axis_placement(arena, p.reference_name()));
    return Frame{placed.origin, normalize_or(placed.x), normalize_or(placed.y),
                 normalize_or(placed.z)};
}

}  // namespace

std::vector<std::vector<double>> ifc_weights_data(const EntityArena& arena, EntityRef surface) {
    const StepValue w = step::instance_attr(surface, "WeightsData");
    std::vector<std::vector<double>> rows;
    if (!w.is(StepValue::List)) return rows;
    for (const StepValue& row : step::arena_values(arena, w.range())) {
        std::vector<double>& numbers = rows.emplace_back();
        if (!row.is(StepValue::List)) continue;
        for (const StepValue& x : step::arena_values(arena, row.range())) {
            // An entry that is no number is dropped and shortens the row, so the total may no
            // longer match the pole count in ifc_bspline_surface.
            if (const auto v = number_of(x)) numbers.push_back(*v);
        }
    }
    return rows;
}

std::optional<NurbsSurface> ifc_bspline_surface(const EntityArena& arena, EntityRef surface,
                                                const Transform& t) {
    const auto du = step::instance_attr_number(surface, "UDegree");
    const auto dv = step::instance_attr_number(surface, "VDegree");
    if (!du || !dv) return std::nullopt;
    // A negative degree becomes 0 and a huge one saturates, to be refused by the comparison with
    // the pole counts before it enters a sum.
    const std::uint64_t degree_u = saturate_cast<std::uint64_t>(std::max(*du, 0.0));
    const std::uint64_t degree_v = saturate_cast<std::uint64_t>(std::max(*dv, 0.0));
    const StepValue rows = step::instance_attr(surface, "ControlPointsList");
    if (!rows.is(StepValue::List)) return std::nullopt;
    std::vector<std::vector<std::uint64_t>> grid;
    for (const StepValue& row : step::arena_values(arena, rows.range())) {
        std::vector<std::uint64_t> refs;
        if (row.is(StepValue::List)) {
            for (const StepValue& r : step::arena_values(arena, row.range())) {
                if (r.is(StepValue::Reference)) refs.push_back(r.reference_name());
            }
        }
        grid.push_back(std::move(refs));
    }
    // The first row sets the width the others must match; grid.empty() has to be tested before
    // grid[0] is read.
    if (grid.empty() || grid[0].size() < 2) return std::nullopt;
    const std::size_t count_u = grid.size();
    const std::size_t count_v = grid[0].size();
    std::vector<Vec3> poles;
    poles.reserve(count_u * count_v);
    for (const auto& row : grid) {
        if (row.size() != count_v) return std::nullopt;
        for (const std::uint64_t r : row) {
            const auto p = ifc_point(arena, r);
            if (!p) return std::nullopt;
            poles.push_back(transform_point(t, *p));
        }
    }
    // The sums are checked against degree + count + 1 first, so a file's multiplicity of 1e18
    // is refused without a knot being written.
    if (degree_u > count_u || degree_v > count_v) return std::nullopt;
    // Four poles of degree 3 need 4 + 3 + 1 = 8 knots, as two knots of multiplicity 4 provide.
    const std::size_t need_u = count_u + degree_u + 1;
    const std::size_t need_v = count_v + degree_v + 1;
    std::vector<double> knots_u = expand_knot_multiplicities(
        ifc_number_list(surface, "UKnots"), ifc_multiplicities(surface, "UMultiplicities"), need_u);
    std::vector<double> knots_v = expand_knot_multiplicities(
        ifc_number_list(surface, "VKnots"), ifc_multiplicities(surface, "VMultiplicities"), need_v);
    std::optional<std::vector<double>> weights;
    std::vector<double> flat;
    for (const std::vector<double>& row : ifc_weights_data(arena, surface))
        flat.insert(flat.end(), row.begin(), row.end());
    // Weights are kept only when there is one per pole, 12 for a grid of 3 by 4; otherwise the
    // surface is built without them.
    if (flat.size() == count_u * count_v) weights = std::move(flat);
    NurbsSurface out =
        nurbs_surface_new(degree_u, degree_v, count_u, count_v, std::move(poles),
                          std::move(weights), std::move(knots_u), std::move(knots_v));
    if (!nurbs_surface_is_valid(out)) return std::nullopt;
    return out;
}

std::optional<Surface> convert_ifc_surface(const EntityArena& arena, std::uint64_t name,
                                           const Transform& t) {
    const auto e = step::arena_resolve_id(arena, name);
    if (!e) return std::nullopt;
    // Asked before the type is known, so a B-spline surface is held to it here too, though
    // ifc_bspline_surface makes no such test itself.
    const auto s = similarity_scale(t);
    if (!s) return std::nullopt;
    const std::string_view type = step::entity_type_name(*e);
    if (type == "IFCBSPLINESURFACEWITHKNOTS" || type == "IFCRATIONALBSPLINESURFACEWITHKNOTS") {
        auto nurbs = ifc_bspline_surface(arena, *e, t);
        if (!nurbs) return std::nullopt;
        return Surface{Surface::Nurbs{std::move(*nurbs)}};
    }
    const auto frame = ifc_surface_frame(arena, *e, t);
    if (!frame) return std::nullopt;
    const auto number = [&](std::string_view attr) { return step::instance_attr_number(*e, attr); };
    if (type == "IFCPLANE") return Surface{Surface::Plane{*frame}};
    if (type == "IFCCYLINDRICALSURFACE") {
        const auto r = number("Radius");
        if (!r) return std::nullopt;
        // The frame's axes are unit vectors, so the radius carries the scale: 200 under a scale of
        // 0.001 becomes 0.2.
        return Surface{Surface::Cylinder{*frame, *r * *s}};
    }
    if (type == "IFCCONICALSURFACE") {
        const auto r = number("Radius");
        const auto a = number("SemiAngle");
        if (!r || !a) return std::nullopt;
        // A uniform scale keeps angles, so SemiAngle passes unchanged.
        return Surface{Surface::Cone{*frame, *r * *s, *a}};
    }
    if (type == "IFCSPHERICALSURFACE") {
        const auto r = number("Radius");
        if (!r) return std::nullopt;
        return Surface{Surface::Sphere{*frame, *r * *s}};
    }
    if (type == "IFCTOROIDALSURFACE") {
        const auto big = number("MajorRadius");
        const auto small = number("MinorRadius");
        if (!big || !small) return std::nullopt;
        return Surface{Surface::Torus{*frame, *big * *s, *small * *s}};
    }
    return std::nullopt;
}

}  // namespace quillmont::ifc

/*
 * Turns a STEP surface entity into a core Surface, or into an error saying what was missing,
 * invalid or unsupported. The public converters all go through convert_surface, which tries
 * complex instances first, then the elementary types, B-splines and swept surfaces, and refuses
 * what is left. Placement is applied along the way: frames, profile curves and directions go
 * through the caller's transform, while radii and angles are kept as read. The angle factor handed
 * down reaches the profile curves of swept surfaces; a cone's own angle is scaled afterwards, in
 * convert_face_surface. Nothing is kept between calls.
 */
#include "quillmont-step-ap/surfaces.hpp"

#include <cmath>

#include "quillmont-brep/geometry_transform.hpp"
#include "quillmont-step-ap/bspline.hpp"
#include "quillmont-step-ap/curves.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step-resources/units.hpp"

namespace quillmont::step {

namespace {

// Radians: a revolution's angle ranges span this whole turn whatever plane-angle unit the file
// uses.
constexpr double kSurfaceFullTurn = 6.283185307179586;

SurfaceResult surface_missing(std::string_view label) {
    return tl::unexpected(StepGeometryError::missing(label));
}

bool is_identity(const Transform& t) {
    return t == Transform::identity();
}

// Takes the curve by value so that callers can move their profile in. None means that
// transform_curve refused the curve, which cannot happen for the identity because the curve is
// then handed back untouched.
std::optional<Curve> placed_curve(Curve curve, const Transform& t) {
    if (is_identity(t)) return curve;
    auto placed = transform_curve(std::move(curve), t);
    if (!placed) return std::nullopt;
    return std::move(*placed);
}

// An absent position and one that cannot be read as a placement give the same error, told apart
// from other surfaces by the label alone.
tl::expected<Frame, StepGeometryError> surface_position(EntityRef surface, const Transform& t,
                                                        std::string_view label) {
    const auto p = instance_attr_ref(surface, "position");
    const auto frame = p ? read_axis_placement(*p) : std::nullopt;
    if (!frame) return tl::unexpected(StepGeometryError::missing(label));
    return transform_frame(*frame, t);
}

// Planes, cylinders, cones, spheres and tori: a placed frame and their sizes; none for
// another type.
std::optional<SurfaceResult> elementary_surface(EntityRef surface, std::string_view type,
                                                const Transform& t) {
    // Each branch reads the position before its sizes, so an entity lacking both is reported for
    // its position.
    const auto position = [&](std::string_view label) {
        return surface_position(surface, t, label);
    };
    if (type == "PLANE") {
        auto f = position("plane position");
        if (!f) return tl::unexpected(f.error());
        return Surface{Surface::Plane{*f}};
    }
    if (type == "CYLINDRICAL_SURFACE") {
        auto f = position("cylinder position");
        if (!f) return tl::unexpected(f.error());
        const auto r = instance_attr_number(surface, "radius");
        if (!r) return surface_missing("cylinder radius");
        return Surface{Surface::Cylinder{*f, *r}};
    }
    if (type == "CONICAL_SURFACE") {
        auto f = position("cone position");
        if (!f) return tl::unexpected(f.error());
        const auto r = instance_attr_number(surface, "radius");
        if (!r) return surface_missing("cone radius");
        const auto a = instance_attr_number(surface, "semi_angle");
        if (!a) return surface_missing("cone angle");
        return Surface{Surface::Cone{*f, *r, *a}};
    }
    if (type == "SPHERICAL_SURFACE") {
        auto f = position("sphere position");
        if (!f) return tl::unexpected(f.error());
        const auto r = instance_attr_number(surface, "radius");
        if (!r) return surface_missing("sphere radius");
        return Surface{Surface::Sphere{*f, *r}};
    }
    if (type == "TOROIDAL_SURFACE" || type == "DEGENERATE_TOROIDAL_SURFACE") {
        auto f = position("torus position");
        if (!f) return tl::unexpected(f.error());
        const auto major = instance_attr_number(surface, "major_radius");
        if (!major) return surface_missing("torus major");
        const auto minor = instance_attr_number(surface, "minor_radius");
        if (!minor) return surface_missing("torus minor");
        return Surface{Surface::Torus{*f, *major, *minor}};
    }
    // None says that the type belongs to someone else. A recognised type with a missing size
    // returns an engaged optional holding the error instead.
    return std::nullopt;
}

SurfaceResult revolution_surface(const EntityArena& arena, EntityRef surface, const Transform& t,
                                 double angle_factor) {
    auto profile = read_swept_curve(arena, surface, angle_factor);
    if (!profile) return tl::unexpected(StepGeometryError::invalid("SURFACE_OF_REVOLUTION"));
    const auto axis = instance_attr_ref(surface, "axis_position");
    if (!axis) return surface_missing("revolution axis_position");
    const auto location = instance_attr_ref(*axis, "location");
    const auto origin = location ? read_vec3_attr(*location, "coordinates") : std::nullopt;
    if (!origin) return surface_missing("revolution origin");
    const auto axis_dir = instance_attr_ref(*axis, "axis");
    // The axis direction may be left out or unreadable and then falls back to +Z; the origin above
    // has no such fallback.
    const Vec3 direction =
        (axis_dir ? read_direction_attr(*axis_dir) : std::nullopt).value_or(Vec3{0.0, 0.0, 1.0});
    // Must be read before the next line moves the profile away. It is the domain of the unplaced
    // curve, and is stored with the placed one.
    const auto domain = curve_domain(*profile);
    auto placed = placed_curve(std::move(*profile), t);
    if (!placed) return tl::unexpected(StepGeometryError::invalid("SURFACE_OF_REVOLUTION"));
    return Surface{Surface::Revolution{std::move(*placed),
                                       transform_point(t, *origin),
                                       transform_direction(t, direction),
                                       domain,
                                       {0.0, kSurfaceFullTurn},
                                       {0.0, kSurfaceFullTurn},
                                       0}};
}

SurfaceResult extrusion_surface(const EntityArena& arena, EntityRef surface, const Transform& t,
                                double angle_factor) {
    auto curve = read_swept_curve(arena, surface, angle_factor);
    if (!curve) return tl::unexpected(StepGeometryError::invalid("SURFACE_OF_LINEAR_EXTRUSION"));
    const auto vector = instance_attr_ref(surface, "extrusion_axis");
    if (!vector) return surface_missing("extrusion_axis");
    const auto orientation = instance_attr_ref(*vector, "orientation");
    const auto d = orientation ? read_direction_attr(*orientation) : std::nullopt;
    if (!d) return surface_missing("extrusion direction");
    // A missing magnitude counts as 1. The length of the extrusion vector carries it: direction
    // (0, 0, 1) with magnitude 5 hands (0, 0, 5) to the transform.
    const double m = instance_attr_number(*vector, "magnitude").value_or(1.0);
    auto placed = placed_curve(std::move(*curve), t);
    if (!placed) return tl::unexpected(StepGeometryError::invalid("SURFACE_OF_LINEAR_EXTRUSION"));
    return Surface{Surface::Extrusion{std::move(*placed), transform_direction(t, *d * m)}};
}

SurfaceResult convert_surface(const EntityArena& arena, EntityRef surface, const Transform& t,
                              double angle_factor) {
    // Checked ahead of the type name, since a complex instance is made of several types and the
    // comparisons below expect a single one. Whatever does not convert to a valid NURBS is refused
    // here as unsupported.
    if (is_complex(surface)) {
        auto nurbs = convert_bspline_surface(surface, t);
        if (!nurbs || !nurbs_surface_is_valid(*nurbs))
            return tl::unexpected(StepGeometryError::unsupported("complex surface"));
        return Surface{Surface::Nurbs{std::move(*nurbs)}};
    }
    const std::string_view type = entity_type_name(surface);
    // Tests the outer optional, not the result inside it, so a cylinder without a radius returns
    // its own error here and does not fall through to "other surface".
    if (auto elementary = elementary_surface(surface, type, t)) return std::move(*elementary);
    if (type == "B_SPLINE_SURFACE" || type == "B_SPLINE_SURFACE_WITH_KNOTS" ||
        type == "RATIONAL_B_SPLINE_SURFACE" || type == "UNIFORM_SURFACE" ||
        type == "QUASI_UNIFORM_SURFACE" || type == "BEZIER_SURFACE") {
        auto nurbs = convert_bspline_surface(surface, t);
        // The same failure that is unsupported for a complex instance is invalid here, so
        // refuses_kind answers false for it.
        if (!nurbs || !nurbs_surface_is_valid(*nurbs))
            return tl::unexpected(StepGeometryError::invalid("B_SPLINE_SURFACE"));
        return Surface{Surface::Nurbs{std::move(*nurbs)}};
    }
    if (type == "SURFACE_OF_REVOLUTION") return revolution_surface(arena, surface, t, angle_factor);
    if (type == "SURFACE_OF_LINEAR_EXTRUSION")
        return extrusion_surface(arena, surface, t, angle_factor);
    // These kinds are refused by name so that the error tells which one was met; the last return
    // covers the remaining types under one label.
    if (type == "OFFSET_SURFACE")
        return tl::unexpected(StepGeometryError::unsupported("OFFSET_SURFACE"));
    if (type == "RECTANGULAR_TRIMMED_SURFACE") {
        return tl::unexpected(StepGeometryError::unsupported("RECTANGULAR_TRIMMED_SURFACE"));
    }
    if (type == "CURVE_BOUNDED_SURFACE")
        return tl::unexpected(StepGeometryError::unsupported("CURVE_BOUNDED_SURFACE"));
    return tl::unexpected(StepGeometryError::unsupported("other surface"));
}

}  // namespace

// The curve comes back unplaced, and the caller applies the transform. A missing reference, a
// failed conversion and an unsupported curve kind all give none, which the swept surfaces above
// report as invalid rather than unsupported.
std::optional<Curve> read_swept_curve(const EntityArena& arena, EntityRef surface,
                                      double angle_factor) {
    const auto swept = instance_attr_ref(surface, "swept_curve");
    if (!swept) return std::nullopt;
    auto curve = convert_step_curve(arena, *swept, angle_factor);
    if (!curve || std::holds_alternative<Curve::Unsupported>(curve->kind)) return std::nullopt;
    return std::move(*curve);
}

SurfaceResult convert_step_surface(const EntityArena& arena, EntityRef surface,
                                   const Transform& transform) {
    // The factor is still needed here for angles inside a swept profile, although a cone's
    // half-angle stays as written.
    return convert_surface(arena, surface, transform, file_plane_angle_factor(arena));
}

SurfaceResult convert_face_surface(const EntityArena& arena, EntityRef surface,
                                   const Transform& transform, double angle_factor) {
    auto result = convert_surface(arena, surface, transform, angle_factor);
    // Errors pass through unchanged, and a factor of 1 within 1e-12 means the file's angles are
    // already radians.
    if (!result || std::fabs(angle_factor - 1.0) < 1e-12) return result;
    // convert_surface stores the half-angle unscaled, so this is the one place that scales it;
    // doing so there as well would apply the factor twice. In a file using degrees the factor is
    // about 0.0174533, and 30 becomes about 0.5236.
    if (auto* cone = std::get_if<Surface::Cone>(&result->kind)) cone->half_angle *= angle_factor;
    return result;
}

SurfaceResult convert_face_surface(const EntityArena& arena, EntityRef surface,
                                   const Transform& transform) {
    // Looks the factor up in the arena on every call; a caller converting many faces can read it
    // once and use the other overload.
    return convert_face_surface(arena, surface, transform, file_plane_angle_factor(arena));
}

// True for an OFFSET_SURFACE, for example, but false for a revolution whose profile is of an
// unsupported curve kind, since that is reported as invalid.
bool refuses_kind(const StepGeometryError& error) {
    return error.kind == StepGeometryError::Kind::Unsupported;
}

}  // namespace quillmont::step

/*
 * Carries curves, surfaces, point rings and planar polygons through an affine transform by moving
 * only their defining data, such as frames, control points and axis directions. Positions go
 * through transform_as_point and take the translation, while axes go through transform_direction,
 * so a new kind has to sort its vectors into the two groups. A curve is reached by walking its
 * trimmed wrappers down to the basis, which is changed in place; surfaces built on curves reuse
 * that path and pass its error text on. Mirroring needs extra care for flipped normals, angles of
 * revolution and the order of ring points.
 */
#include "quillmont-brep/geometry_transform.hpp"

#include <algorithm>

namespace quillmont {

namespace {

// The axes are stored as mapped and not normalised here, so a scale by 2 lengthens them while the
// radii beside the frame keep their values.
Frame transform_frame_of(const Transform& t, const Frame& f) {
    return {transform_as_point(t, f.origin), transform_direction(t, f.x_axis),
            transform_direction(t, f.y_axis), transform_direction(t, f.z_axis)};
}

// Changes one curve that is not a trimmed wrapper in place; the text of an unsupported one.
std::optional<std::string> transform_basis_in_place(Curve& curve, const Transform& t) {
    // There is one overload per curve kind and no generic fallback, so a kind added to the variant
    // does not compile until it is handled here.
    struct Visitor {
        const Transform& t;
        std::optional<std::string> operator()(Curve::Line& c) const {
            c.start = transform_as_point(t, c.start);
            c.end = transform_as_point(t, c.end);
            return std::nullopt;
        }
        std::optional<std::string> operator()(Curve::Circle& c) const {
            c.frame = transform_frame_of(t, c.frame);
            return std::nullopt;
        }
        std::optional<std::string> operator()(Curve::Ellipse& c) const {
            c.frame = transform_frame_of(t, c.frame);
            return std::nullopt;
        }
        std::optional<std::string> operator()(Curve::Parabola& c) const {
            c.frame = transform_frame_of(t, c.frame);
            return std::nullopt;
        }
        std::optional<std::string> operator()(Curve::Hyperbola& c) const {
            c.frame = transform_frame_of(t, c.frame);
            return std::nullopt;
        }
        std::optional<std::string> operator()(Curve::Nurbs& c) const {
            // Moving the poles alone is exact, because an affine map passes through a weighted
            // average of points; weights and knots stay as they are.
            for (Vec3& p : c.curve.poles) p = transform_as_point(t, p);
            return std::nullopt;
        }
        std::optional<std::string> operator()(Curve::Sampled& c) const {
            for (Vec3& p : c.points) p = transform_as_point(t, p);
            return std::nullopt;
        }
        std::optional<std::string> operator()(Curve::Trimmed&) const {
            return std::string("trimmed curve");  // never reached: wrappers are walked first
        }
        std::optional<std::string> operator()(Curve::Unsupported& c) const {
            return std::string(c.kind_text);
        }
    };
    return std::visit(Visitor{t}, curve.kind);
}

}  // namespace

Vec3 transform_as_point(const Transform& t, const Vec3& p) {
    return ((t.x * p.x + t.y * p.y) + t.z * p.z) + t.origin;
}

std::vector<Vec3> transform_points(std::span<const Vec3> points, const Transform& t) {
    std::vector<Vec3> out;
    out.reserve(points.size());
    for (const Vec3& p : points) out.push_back(transform_as_point(t, p));
    return out;
}

tl::expected<Curve, std::string> transform_curve(Curve curve, const Transform& t) {
    // The pointer walks inside the by-value parameter, so a change made at the innermost basis
    // shows up in the curve returned, with the wrappers around it untouched.
    Curve* c = &curve;
    while (auto* trimmed = std::get_if<Curve::Trimmed>(&c->kind)) {
        c = trimmed->basis.get();
        // A wrapper without a basis becomes an error instead of a null dereference. The text
        // relies on curve_basis giving an Unsupported kind here, since std::get throws for any
        // other.
        if (!c) return tl::make_unexpected(std::string(
            std::get<Curve::Unsupported>(curve_basis(curve).kind).kind_text));
    }
    if (auto error = transform_basis_in_place(*c, t)) return tl::make_unexpected(std::move(*error));
    return curve;
}

std::optional<Curve>& transform_curve_to(std::optional<Curve>& slot, Curve curve,
                                         const Transform& t) {
    auto result = transform_curve(std::move(curve), t);
    if (result) {
        slot = std::move(*result);
    } else {
        // The error text is dropped, and the slot is emptied so that a curve from an earlier call
        // cannot be taken for this result.
        slot.reset();
    }
    return slot;
}

tl::expected<TransformedSurface, std::string> transform_surface(Surface surface,
                                                                const Transform& t, bool mirror) {
    // Used for the curves of a sum surface. With the full transform, a shift by 5 would enter
    // through both curves and the offset and move the surface by 15.
    const Transform linear{t.x, t.y, t.z, {0.0, 0.0, 0.0}};
    // The curve is moved out and, on success, moved back. After an error it stays moved-from,
    // which does not matter because the surface holding it is dropped with the error.
    auto map_curve = [](Curve& c, const Transform& by) -> std::optional<std::string> {
        auto r = transform_curve(std::move(c), by);
        if (!r) return std::move(r.error());
        c = std::move(*r);
        return std::nullopt;
    };
    std::optional<std::string> error;
    bool flipped = false;
    if (auto* s = std::get_if<Surface::Plane>(&surface.kind)) {
        s->frame = transform_frame_of(t, s->frame);
    } else if (auto* s = std::get_if<Surface::Cylinder>(&surface.kind)) {
        s->frame = transform_frame_of(t, s->frame);
    } else if (auto* s = std::get_if<Surface::Cone>(&surface.kind)) {
        s->frame = transform_frame_of(t, s->frame);
    } else if (auto* s = std::get_if<Surface::Sphere>(&surface.kind)) {
        s->frame = transform_frame_of(t, s->frame);
    } else if (auto* s = std::get_if<Surface::Torus>(&surface.kind)) {
        s->frame = transform_frame_of(t, s->frame);
    } else if (auto* s = std::get_if<Surface::Nurbs>(&surface.kind)) {
        for (Vec3& p : s->surface.poles) p = transform_as_point(t, p);
        // Under a negative determinant the cross product of the mapped partial derivatives points
        // against the mapped normal, which is what this flag reports. The branches that only map a
        // frame leave it false.
        flipped = mirror;
    } else if (auto* s = std::get_if<Surface::Revolution>(&surface.kind)) {
        error = map_curve(s->profile, t);
        s->axis_origin = transform_as_point(t, s->axis_origin);
        s->axis_direction = transform_direction(t, s->axis_direction);
        // A mirrored rotation turns the other way about the mapped axis, so a range of (0, 1.5)
        // becomes (0, -1.5) to sweep the mirrored points.
        if (mirror) s->angles = {-s->angles.first, -s->angles.second};
        flipped = mirror;
    } else if (auto* s = std::get_if<Surface::Extrusion>(&surface.kind)) {
        error = map_curve(s->curve, t);
        s->direction = transform_direction(t, s->direction);
        flipped = mirror;
    } else if (auto* s = std::get_if<Surface::Sum>(&surface.kind)) {
        // The two curves add up: only one translation, carried by the offset.
        error = map_curve(s->u_curve, linear);
        // The second curve is skipped after a failure, so the first error text is the one
        // returned.
        if (!error) error = map_curve(s->v_curve, linear);
        s->offset = transform_as_point(t, s->offset);
        flipped = mirror;
    }
    if (error) return tl::make_unexpected(std::move(*error));
    return TransformedSurface{std::move(surface), flipped};
}

std::vector<Vec3> transform_ring(std::span<const Vec3> points, const Transform& t, bool mirror) {
    std::vector<Vec3> out = transform_points(points, t);
    // A ring A, B, C, D comes out as the images of D, C, B, A, so a position in the old ring does
    // not name the same point in a mirrored one.
    if (mirror) std::reverse(out.begin(), out.end());
    return out;
}

PlanarPolygon transform_planar_polygon(const PlanarPolygon& polygon, const Transform& t) {
    // The flag is worked out once, so the outer ring and the holes are reversed together and keep
    // their winding relative to each other.
    const bool mirror = transform_mirrors(t);
    PlanarPolygon out;
    out.outer = transform_ring(polygon.outer, t, mirror);
    out.holes.reserve(polygon.holes.size());
    for (const auto& hole : polygon.holes) out.holes.push_back(transform_ring(hole, t, mirror));
    if (polygon.normal) out.normal = transform_direction(t, *polygon.normal);
    return out;
}

}  // namespace quillmont

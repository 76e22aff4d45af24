/*
 * Scales a clone of the body in two stages, first the uv curves and then everything in space. The
 * first stage walks faces, loops and trims to learn from each face's surface how its uv curves
 * stretch, and gives a trim a slot of its own where two faces disagree. uv_curve_scaled and
 * curve_scaled share scale_points, which calls back into them for the basis of a trimmed curve.
 * Errors travel up as text through tl::expected; the half-scaled clone is then dropped and the
 * input stays untouched.
 */
#include "quillmont-anvilcrest/foundation/brep_scaling.hpp"
#include "quillmont-anvilcrest/foundation/overloaded.hpp"

#include <utility>

namespace quillmont::anvilcrest {

namespace brep_scaling_detail {

using Scaled = tl::expected<Curve, std::string>;

// Factors for the two surface parameters; the default of 1 and 1 leaves a uv curve as it is.
struct UvScale {
    double u = 1.0;
    double v = 1.0;
};

// With s = 2 the uv point (3, 4) becomes (6, 8) on a plane, where both parameters are lengths, but
// (3, 8) on a cylinder, where u is an angle. A face whose surface is not found gets 1 and 1. A
// wrong pair here would pull the trims off the scaled surface without raising an error.
UvScale face_uv_scale(const TrimmedBrep& body, const BrepFace& face, double s) {
    const Surface* surface = brep_face_surface(body, face);
    if (surface == nullptr) return {};
    if (std::holds_alternative<Surface::Plane>(surface->kind)) return {s, s};
    if (std::holds_alternative<Surface::Cylinder>(surface->kind) ||
        std::holds_alternative<Surface::Cone>(surface->kind)) {
        return {1.0, s};
    }
    // The remaining kinds carry their size in radii, poles or curves, so an unchanged (u, v)
    // already lands on the scaled point.
    return {};
}

// One visitor serves both spaces: with `uniform` set each point is multiplied by s, otherwise x by
// a and y by b while z is kept. The conic branches read s alone, so they hold only for uniform
// scaling; uv_curve_scaled stops conics before they get here with `uniform` unset, where s is 1
// and they would come back unchanged.
Scaled scale_points(const Curve& curve, double a, double b, bool uniform, double s) {
    auto map = [&](const Vec3& p) { return uniform ? p * s : Vec3{p.x * a, p.y * b, p.z}; };
    return std::visit(
        Overloaded{
            [&](const Curve::Line& l) -> Scaled {
                return Curve{Curve::Line{map(l.start), map(l.end)}};
            },
            [&](const Curve::Nurbs& n) -> Scaled {
                std::vector<Vec3> poles;
                poles.reserve(n.curve.poles.size());
                for (const Vec3& p : n.curve.poles) poles.push_back(map(p));
                // Degree, weights and knots stay. A linear map of the poles moves the curve point
                // at each parameter by that same map, so the t0 and t1 of a trim still mark the
                // same places.
                return Curve{Curve::Nurbs{nurbs_curve_new(n.curve.degree, std::move(poles),
                                                          n.curve.weights, n.curve.knots)}};
            },
            [&](const Curve::Sampled& c) -> Scaled {
                Curve::Sampled out{{}, c.params};
                out.points.reserve(c.points.size());
                for (const Vec3& p : c.points) out.points.push_back(map(p));
                return Curve{std::move(out)};
            },
            [&](const Curve::Trimmed& t) -> Scaled {
                if (t.basis.get() == nullptr)
                    return tl::unexpected(std::string("unsupported curve"));
                // The basis goes through the public functions and not straight back into this
                // visitor, so a conic inside a trimmed curve meets the same a == b test as a bare
                // one.
                Scaled basis = uniform ? curve_scaled(*t.basis.get(), s)
                                       : uv_curve_scaled(*t.basis.get(), a, b);
                if (!basis) return basis;
                return Curve{Curve::Trimmed{t.same_sense, CurveBox(std::move(*basis))}};
            },
            [&](const Curve::Unsupported& u) -> Scaled {
                return tl::unexpected(std::string(u.kind_text));
            },
            [&](const Curve::Circle& c) -> Scaled {
                Curve::Circle o = c;
                o.radius *= s;
                o.frame.origin = o.frame.origin * s;
                return Curve{o};
            },
            [&](const Curve::Ellipse& c) -> Scaled {
                Curve::Ellipse o = c;
                o.a *= s;
                o.b *= s;
                o.frame.origin = o.frame.origin * s;
                return Curve{o};
            },
            [&](const Curve::Parabola& c) -> Scaled {
                Curve::Parabola o = c;
                o.focal_length *= s;
                o.frame.origin = o.frame.origin * s;
                return Curve{o};
            },
            [&](const Curve::Hyperbola& c) -> Scaled {
                Curve::Hyperbola o = c;
                o.a *= s;
                o.b *= s;
                o.frame.origin = o.frame.origin * s;
                return Curve{o};
            },
        },
        curve.kind);
}

// Kinds held as a frame and sizes. Factors that differ between u and v can change the kind itself:
// a circle stretched by 1 and 2 is an ellipse, which scaling its radius cannot express.
bool is_conic(const Curve& c) {
    return std::holds_alternative<Curve::Circle>(c.kind) ||
           std::holds_alternative<Curve::Ellipse>(c.kind) ||
           std::holds_alternative<Curve::Parabola>(c.kind) ||
           std::holds_alternative<Curve::Hyperbola>(c.kind);
}

// Frame axes and the revolution's axis direction are left alone, because scaling about the origin
// turns nothing. Surfaces built on curves pass on the error of the first curve that cannot be
// scaled.
tl::expected<Surface, std::string> surface_scaled(const Surface& surface, double s) {
    using R = tl::expected<Surface, std::string>;
    return std::visit(
        Overloaded{
            [&](const Surface::Plane& p) -> R {
                Surface::Plane o = p;
                o.frame.origin = o.frame.origin * s;
                return Surface{o};
            },
            [&](const Surface::Cylinder& p) -> R {
                Surface::Cylinder o = p;
                o.frame.origin = o.frame.origin * s;
                o.radius *= s;
                return Surface{o};
            },
            [&](const Surface::Cone& p) -> R {
                Surface::Cone o = p;
                o.frame.origin = o.frame.origin * s;
                o.radius *= s;
                return Surface{o};
            },
            [&](const Surface::Sphere& p) -> R {
                Surface::Sphere o = p;
                o.frame.origin = o.frame.origin * s;
                o.radius *= s;
                return Surface{o};
            },
            [&](const Surface::Torus& p) -> R {
                Surface::Torus o = p;
                o.frame.origin = o.frame.origin * s;
                o.major_radius *= s;
                o.minor_radius *= s;
                return Surface{o};
            },
            [&](const Surface::Nurbs& n) -> R {
                std::vector<Vec3> poles;
                poles.reserve(n.surface.poles.size());
                for (const Vec3& p : n.surface.poles) poles.push_back(p * s);
                return Surface{Surface::Nurbs{nurbs_surface_new(
                    n.surface.degree_u, n.surface.degree_v, n.surface.count_u, n.surface.count_v,
                    std::move(poles), n.surface.weights, n.surface.knots_u, n.surface.knots_v)}};
            },
            [&](const Surface::Revolution& r) -> R {
                auto profile = curve_scaled(r.profile, s);
                if (!profile) return tl::unexpected(profile.error());
                Surface::Revolution o{
                    std::move(*profile), r.axis_origin * s, r.axis_direction, r.profile_params,
                    r.angle_params,      r.angles,          r.swapped};
                return Surface{std::move(o)};
            },
            [&](const Surface::Extrusion& e) -> R {
                auto curve = curve_scaled(e.curve, s);
                if (!curve) return tl::unexpected(curve.error());
                // The direction's length grows with the curve so that v keeps its range: at s = 2
                // a direction of length 3 becomes 6, and v = 0.5 moves from 1.5 to 3 along it. The
                // factor of 1 that face_uv_scale gives this kind depends on this.
                return Surface{Surface::Extrusion{std::move(*curve), e.direction * s}};
            },
            [&](const Surface::Sum& e) -> R {
                auto u = curve_scaled(e.u_curve, s);
                if (!u) return tl::unexpected(u.error());
                auto v = curve_scaled(e.v_curve, s);
                if (!v) return tl::unexpected(v.error());
                return Surface{Surface::Sum{std::move(*u), std::move(*v), e.offset * s}};
            },
        },
        surface.kind);
}

}  // namespace brep_scaling_detail

using namespace brep_scaling_detail;

tl::expected<Curve, std::string> curve_scaled(const Curve& curve, double s) {
    return scale_points(curve, s, s, true, s);
}

// The shortcut for 1 and 1 comes before the conic test, so a conic on a cylinder passes at s = 1.
// At s = 2 its factors are 1 and 2 and it is refused.
tl::expected<Curve, std::string> uv_curve_scaled(const Curve& curve, double a, double b) {
    if (a == 1.0 && b == 1.0) return curve;
    if (is_conic(curve)) {
        if (a == b) return curve_scaled(curve, a);  // NaN compares unequal and falls through
        return tl::unexpected(std::string(kNoExactScaleText));
    }
    return scale_points(curve, a, b, false, 1.0);
}

tl::expected<TrimmedBrep, std::string> brep_scaled(const TrimmedBrep& body, double s) {
    TrimmedBrep out = trimmed_brep_clone(body);
    // One entry per pcurve slot, empty until a face claims the slot. It must grow in step with
    // out.pcurves, since the later loop reads both by one index. No curve is scaled during this
    // walk, so a copy made for a second face still holds the unscaled form.
    std::vector<std::optional<UvScale>> table(out.pcurves.size());
    for (const BrepFace& face : out.faces) {
        const UvScale scale = face_uv_scale(out, face, s);
        for (const std::uint64_t l : face.loops) {
            if (l >= out.loops.size()) continue;
            for (const std::uint64_t t : out.loops[l].trims) {
                if (t >= out.trims.size() || !out.trims[t].pcurve) continue;
                const std::uint64_t p = *out.trims[t].pcurve;
                if (p >= table.size()) continue;
                // The first face to reach a slot sets its factors. At s = 2 a plane claims slot 0
                // with (2, 2); a cylinder trim on slot 0 needs (1, 2), so it moves to a new slot
                // with that entry and slot 0 stays as the plane needs it.
                if (!table[p]) {
                    table[p] = scale;
                } else if (!(table[p]->u == scale.u && table[p]->v == scale.v)) {
                    // One slot shared by faces that scale their parameters differently: this
                    // trim gets a copy of its own.
                    out.pcurves.push_back(std::optional<Curve>(out.pcurves[p]));
                    table.push_back(scale);
                    out.trims[t].pcurve = out.pcurves.size() - 1;
                }
            }
        }
    }
    for (std::size_t i = 0; i < out.pcurves.size(); ++i) {
        if (!out.pcurves[i]) continue;
        // A curve that no face reaches has no entry and keeps its form.
        const UvScale scale = table[i].value_or(UvScale{});
        auto scaled = uv_curve_scaled(*out.pcurves[i], scale.u, scale.v);
        if (!scaled) return tl::unexpected(scaled.error());
        out.pcurves[i] = std::move(*scaled);
    }
    for (auto& surface : out.surfaces) {
        if (!surface) continue;
        auto scaled = surface_scaled(*surface, s);
        if (!scaled) return tl::unexpected(scaled.error());
        surface = std::move(*scaled);
    }
    for (auto& list : out.point_lists) {
        for (Vec3& p : list) p = p * s;
    }
    for (Curve& c : out.space_curves) {
        auto scaled = curve_scaled(c, s);
        if (!scaled) return tl::unexpected(scaled.error());
        c = std::move(*scaled);
    }
    for (auto& [key, ends] : out.trim_ends) {
        ends.first = ends.first * s;
        ends.second = ends.second * s;
    }
    // A tolerance is a distance and grows with the body: 0.001 at s = 10 becomes 0.01.
    for (auto& [key, tolerance] : out.edge_tolerances) tolerance *= s;
    // Bounds taken at the old size no longer fit the geometry, so they are cleared and not carried
    // over.
    out.bounds.reset();
    return out;
}

}  // namespace quillmont::anvilcrest

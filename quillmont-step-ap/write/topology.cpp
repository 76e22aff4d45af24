// Surfaces, edges, loops and faces of one solid, and its closed shell.

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "quillmont-brep/loop_orientation.hpp"
#include "quillmont-brep/shell_nesting.hpp"
#include "quillmont-brep/space_edges.hpp"
#include "quillmont-brep/sphere_axes.hpp"
#include "quillmont-brep/sphere_poles.hpp"
#include "quillmont-step-ap/write/builders.hpp"
#include "quillmont/nurbs/exchange_forms.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::step {

namespace {

// Writes the boundary of one solid: surfaces, edges, loops and faces first, then the shells and
// solids that hold them. step_closed_shell sets the tolerance and clears the context's maps, sends
// each face through step_write_face, and hands the face ids to write_solid_shells. Within a face,
// write_trim makes an edge_curve or reuses the one a neighbouring trim left in the context, so
// that faces meet in common edges. The maps are keyed by indexes into the current body, so they
// must be cleared before the first face of another body. The first failure ends the write and is
// returned to the caller.
StepWriteError swept_kind(std::uint64_t face, const char* kind) {
    return StepWriteError{StepWriteError::SurfaceKind{face, kind}};
}

// Shared by the surfaces that are given by a frame and a few numbers. extra follows name and
// position, so its entries must come in the order in which the entity declares them.
StepWriteResult<std::uint64_t> elementary(StepWriteContext& ctx, const Frame& frame,
                                          std::string_view entity, Part21Attributes extra) {
    auto placement = step_axis2_placement(ctx, frame);
    if (!placement) return placement;
    Part21Attributes a;
    a.emplace_back("name", p21_string(""));
    a.emplace_back("position", p21_ref(*placement));
    for (auto& e : extra) a.push_back(std::move(e));
    return add_entity(ctx, entity, std::move(a));
}

// f does not affect the surface; it names the face in errors and is passed on with the profile
// curves.
StepWriteResult<std::uint64_t> write_surface(StepWriteContext& ctx, const Surface& surface,
                                             std::uint64_t f) {
    if (const auto* s = std::get_if<Surface::Plane>(&surface.kind))
        return elementary(ctx, s->frame, "plane", {});
    if (const auto* s = std::get_if<Surface::Cylinder>(&surface.kind)) {
        Part21Attributes e;
        e.emplace_back("radius", p21_real(s->radius));
        return elementary(ctx, s->frame, "cylindrical_surface", std::move(e));
    }
    if (const auto* s = std::get_if<Surface::Cone>(&surface.kind)) {
        Frame frame = s->frame;
        double angle = s->half_angle;
        // The same cone about the reversed axis, so the angle written is positive.
        if (angle < 0.0) {
            // A cone of radius 5 and half angle -30 degrees narrows along z, which is the same as
            // widening at +30 degrees along -z. The radius belongs to the frame's origin, which
            // stays where it is, so it needs no change.
            frame.z_axis = frame.z_axis * -1.0;
            angle = -angle;
        }
        Part21Attributes e;
        e.emplace_back("radius", p21_real(s->radius));
        e.emplace_back("semi_angle", p21_real(angle));
        return elementary(ctx, frame, "conical_surface", std::move(e));
    }
    if (const auto* s = std::get_if<Surface::Sphere>(&surface.kind)) {
        Part21Attributes e;
        e.emplace_back("radius", p21_real(s->radius));
        return elementary(ctx, s->frame, "spherical_surface", std::move(e));
    }
    if (const auto* s = std::get_if<Surface::Torus>(&surface.kind)) {
        Part21Attributes e;
        e.emplace_back("major_radius", p21_real(s->major_radius));
        e.emplace_back("minor_radius", p21_real(s->minor_radius));
        return elementary(ctx, s->frame, "toroidal_surface", std::move(e));
    }
    if (const auto* s = std::get_if<Surface::Nurbs>(&surface.kind)) {
        // Checked here because step_b_spline_surface indexes poles and weights by the two counts
        // without testing their sizes.
        if (!nurbs_surface_well_formed(s->surface))
            return tl::unexpected(
                StepWriteError{StepWriteError::MalformedSpline{"face " + std::to_string(f)}});
        return step_b_spline_surface(ctx, s->surface);
    }
    if (const auto* s = std::get_if<Surface::Revolution>(&surface.kind)) {
        if (s->swapped) return tl::unexpected(swept_kind(f, "Surface::Revolution, transposed"));
        // The product is negative when exactly one of the two intervals runs backwards. Angles 0
        // to 6.28 over parameters 1 to 0 give -6.28 and are refused, while two reversed intervals
        // cancel and pass.
        if ((s->angles.second - s->angles.first) *
                (s->angle_params.second - s->angle_params.first) <
            0.0)
            return tl::unexpected(swept_kind(f, "Surface::Revolution with a reversed spin"));
        const auto [d0, d1] = curve_domain(s->profile);
        // The same sign test for the profile: parameters 3 to 0 over a curve domain 0 to 1 give -3
        // and are refused.
        if ((s->profile_params.second - s->profile_params.first) * (d1 - d0) < 0.0)
            return tl::unexpected(
                swept_kind(f, "Surface::Revolution with a reversed profile parameter"));
        auto generatrix = step_trimmed_curve(ctx, s->profile, f);
        if (!generatrix) return generatrix;
        auto origin = step_cartesian_point(ctx, s->axis_origin);
        if (!origin) return origin;
        auto dir = step_direction(ctx, s->axis_direction);
        if (!dir) return dir;
        Part21Attributes ax;
        ax.emplace_back("name", p21_string(""));
        ax.emplace_back("location", p21_ref(*origin));
        ax.emplace_back("axis", p21_ref(*dir));
        auto axis = add_entity(ctx, "axis1_placement", std::move(ax));
        if (!axis) return axis;
        Part21Attributes a;
        a.emplace_back("name", p21_string(""));
        a.emplace_back("swept_curve", p21_ref(*generatrix));
        a.emplace_back("axis_position", p21_ref(*axis));
        return add_entity(ctx, "surface_of_revolution", std::move(a));
    }
    if (const auto* s = std::get_if<Surface::Extrusion>(&surface.kind)) {
        auto generatrix = step_trimmed_curve(ctx, s->curve, f);
        if (!generatrix) return generatrix;
        auto vec = step_vector(ctx, s->direction);
        if (!vec) return vec;
        Part21Attributes a;
        a.emplace_back("name", p21_string(""));
        a.emplace_back("swept_curve", p21_ref(*generatrix));
        a.emplace_back("extrusion_axis", p21_ref(*vec));
        return add_entity(ctx, "surface_of_linear_extrusion", std::move(a));
    }
    // A surface matched by none of the tests above is reported as an error with its face, not
    // approximated.
    return tl::unexpected(swept_kind(f, "Surface::Sum"));
}

// Enough for asking which of two points is nearer, without taking a root.
double squared_distance(const Vec3& a, const Vec3& b) {
    return dot(a - b, a - b);
}

// A closed clamped spline started again at parameter a: split there (a knotted to the degree)
// and its two pieces joined the other way round at its old ends, which it passes through, so
// that an edge running over its closing point lies inside the new domain. A reader takes the
// edge between its vertices along the curve, and past the domain's end of a spline that is no
// periodic one it would run on along the extended last span. None where the curve is no such
// spline or a cannot be knotted.
std::optional<NurbsCurve> started_at(const NurbsCurve& c, double a, double tol) {
    // n poles of degree p need n + p + 1 knots, and the domain runs from knots[p] to knots[n]. A
    // cubic with 7 poles has 11 knots and the domain knots[3] to knots[7].
    const std::size_t p = c.degree;
    const std::size_t n = c.poles.size();
    if (p == 0 || n < p + 1 || c.knots.size() != n + p + 1 || c.weights.size() != n)
        return std::nullopt;
    const double t0 = c.knots[p], t1 = c.knots[n];
    // a must lie strictly inside, since at either end there is nothing to split. Written as a
    // negation, the test also turns away NaN.
    if (!(t0 < a && a < t1)) return std::nullopt;
    if (!(distance(c.poles.front(), c.poles.back()) <= tol)) return std::nullopt;
    // Clamped means that the first p + 1 knots equal t0 and the last p + 1 equal t1, compared
    // exactly. The index arithmetic below relies on it.
    for (std::size_t i = 0; i <= p; ++i) {
        if (c.knots[i] != t0 || c.knots[n + i] != t1) return std::nullopt;
    }
    std::vector<double> knots = c.knots;
    std::vector<HomogeneousPoint> points;
    points.reserve(n + p);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = c.weights[i];
        // Knot insertion blends poles linearly, which is right for a rational curve when the
        // coordinates are multiplied by the weight. project divides it out again.
        points.push_back({c.poles[i].x * w, c.poles[i].y * w, c.poles[i].z * w, w});
    }
    const auto project = [](const HomogeneousPoint& h) {
        return Vec3{h.x / h.w, h.y / h.w, h.z / h.w};
    };
    const auto multiplicity = [&] {
        return static_cast<std::size_t>(std::count(knots.begin(), knots.end(), a));
    };
    // Copies of a that the spline already has are counted, so a cubic with a in it once gets two
    // more.
    while (multiplicity() < p) {
        if (!nurbs_insert_knot(p, a, knots, points)) return std::nullopt;
    }
    // With a p times at knots[s .. s + p - 1], the curve passes through pole s - 1 there.
    const std::size_t s =
        static_cast<std::size_t>(std::find(knots.begin(), knots.end(), a) - knots.begin());
    const std::size_t m = points.size();
    // Keeps the indexes s - 1 and s + p used below within both arrays, and leaves room for the p +
    // 1 clamped knots at the front.
    if (s < p + 1 || s + p > m) return std::nullopt;
    // The pieces meet at the old ends with one pole; the second piece is weighted to the
    // first's weight there, which leaves its shape as it was.
    const double w_end = points[m - 1].w, w_start = points[0].w;
    if (!(w_end > 0.0) || !(w_start > 0.0)) return std::nullopt;
    // With 0.5 at the end and 1 at the start the scale is 0.5, and the whole second piece has its
    // weights halved. A common factor on all weights of a piece cancels when its points are
    // projected.
    const double scale = w_end / w_start;
    NurbsCurve out;
    out.degree = p;
    // Takes the poles from the split to the old end. The second loop goes from pole 1 back up to
    // the split, leaving out pole 0 because it coincides with the last one. Pole s - 1 is thus
    // both first and last, and the new spline is closed as well.
    for (std::size_t i = s - 1; i < m; ++i) {
        out.poles.push_back(project(points[i]));
        out.weights.push_back(points[i].w);
    }
    for (std::size_t i = 1; i < s; ++i) {
        out.poles.push_back(project(points[i]));
        out.weights.push_back(points[i].w * scale);
    }
    const double period = t1 - t0;
    // For a cubic on 0 to 1 with no inner knots, split at 0.25, this gives 0.25 four times, 1
    // three times and 1.25 four times: 11 knots for 7 poles.
    out.knots.assign(p + 1, a);
    for (std::size_t i = s + p; i < m; ++i) out.knots.push_back(knots[i]);
    // The joint keeps p equal knots, because the old ends need not meet smoothly. The curve passes
    // through its pole there, as it did before.
    for (std::size_t i = 0; i < p; ++i) out.knots.push_back(t1);
    // Knots of the old first piece move up by one period, so that the sequence keeps rising after
    // t1.
    for (std::size_t i = p + 1; i < s; ++i) out.knots.push_back(knots[i] + period);
    for (std::size_t i = 0; i <= p; ++i) out.knots.push_back(a + period);
    if (out.knots.size() != out.poles.size() + p + 1) return std::nullopt;
    return out;
}

// The curve an edge on a closed spline is written on: the spline itself, or where the edge's
// points run over its closing point, the spline started again where the edge starts along it.
std::optional<Curve> edge_curve_over_closure(const Curve& curve, std::span<const Vec3> points,
                                             bool same, double tol) {
    const auto* n = std::get_if<Curve::Nurbs>(&curve_basis(curve).kind);
    // None tells write_trim to use the curve as it is stored.
    if (n == nullptr || points.size() < 2) return std::nullopt;
    const NurbsCurve& c = n->curve;
    // Guards the knot indexes and the first and last pole read next.
    if (c.poles.size() < 2 || c.knots.size() < c.poles.size() + c.degree + 1) return std::nullopt;
    const double t0 = c.knots[c.degree], t1 = c.knots[c.poles.size()];
    if (!(distance(c.poles.front(), c.poles.back()) <= tol)) return std::nullopt;
    // The points' parameters jump back (or, against the curve, ahead) by more than half the
    // domain where they run over the closing point.
    const double half = (t1 - t0) / 2.0;
    // On a domain 0 to 1, parameters 0.8, 0.95, 0.1 run over the closing point, since 0.1 is below
    // 0.95 - 0.5. Against the curve, 0.2, 0.05, 0.9 do, since 0.9 is above 0.05 + 0.5.
    // Neighbouring points must therefore lie less than half the domain apart for the test to tell.
    double previous = nurbs_curve_closest_param(c, points[0]);
    bool over = false;
    for (std::size_t i = 1; i < points.size() && !over; ++i) {
        const double t = nurbs_curve_closest_param(c, points[i]);
        over = same ? t < previous - half : t > previous + half;
        previous = t;
    }
    if (!over) return std::nullopt;
    // The new start is where the edge begins along the curve, which is the last point when the
    // points run against it.
    const Vec3& start = same ? points.front() : points.back();
    auto turned = started_at(c, nurbs_curve_closest_param(c, start), tol);
    if (!turned) return std::nullopt;
    return Curve{Curve::Nurbs{std::move(*turned)}};
}

// One trim of a loop on the face's surface: its oriented_edge, or none for a singular trim.
StepWriteResult<std::optional<std::uint64_t>> write_trim(StepWriteContext& ctx,
                                                         const TrimmedBrep& body, std::uint64_t t,
                                                         const Surface* surface) {
    // Indexes are checked before use, so a bad one comes back as an error that names it. At least
    // two points are needed, because the ends and the direction of the edge are read from them.
    if (t >= body.trims.size())
        return tl::unexpected(StepWriteError{StepWriteError::DanglingIndex{"trim", t}});
    const BrepTrim& trim = body.trims[t];
    const std::vector<Vec3>* points = brep_point_list(body, trim.point_list);
    if (points == nullptr || points->size() < 2)
        return tl::unexpected(StepWriteError{StepWriteError::TrimWithoutEdge{t}});
    const Vec3 first = points->front();
    const Vec3 last = points->back();
    const double tol = ctx.vertex_pool.tolerance;
    // A trim without a space curve is accepted when its points all fall together, as at a pole.
    // reach is the greatest distance from the first point: within the tolerance the trim yields no
    // edge, beyond it the error carries the distance.
    if (!trim.space_curve) {
        double reach = 0.0;
        for (const Vec3& p : *points) {
            const double d = distance(first, p);
            if (d > reach) reach = d;  // NaN distances are passed over
        }
        if (reach <= tol) return std::optional<std::uint64_t>{};
        return tl::unexpected(StepWriteError{StepWriteError::InexactTrim{t, reach}});
    }
    const std::uint64_t c = *trim.space_curve;
    if (c >= body.space_curves.size())
        return tl::unexpected(StepWriteError{StepWriteError::DanglingIndex{"curve3d", c}});
    const Curve& curve = body.space_curves[c];

    std::uint64_t edge_id = 0;
    bool sense = true;
    // A trim with no edge index shares its edge with no other, so nothing is looked up here and
    // nothing is stored further down.
    const auto found = trim.edge ? ctx.edge_curves.find(*trim.edge) : ctx.edge_curves.end();
    if (found != ctx.edge_curves.end()) {
        const EdgeCurveEntry& e = found->second;
        edge_id = e.edge_id;
        // When the edge is closed its ends cannot tell the direction, so the direction against the
        // curve is compared with the stored one: points running against a curve whose entry has
        // same_sense true give false. For an open edge the sense is true when the first point is
        // at least as near to the stored start as to the stored end.
        if (distance(e.end, e.start) <= tol)
            sense = curve_agrees_with_points(curve, *points) == e.same_sense;
        else
            sense = squared_distance(first, e.end) >= squared_distance(first, e.start);
    } else {
        std::uint64_t curve_id = 0;
        const bool along = curve_agrees_with_points(curve, *points);
        // A restarted spline belongs to this edge alone, so its id does not go into ctx.curves,
        // where other trims on curve c would pick it up.
        if (const auto own = edge_curve_over_closure(curve, *points, along, tol)) {
            auto id = step_curve(ctx, *own, t);
            if (!id) return tl::unexpected(std::move(id.error()));
            curve_id = *id;
        } else if (auto it = ctx.curves.find(c); it != ctx.curves.end()) {
            curve_id = it->second;
        } else {
            auto id = step_curve(ctx, curve, t);
            if (!id) return tl::unexpected(std::move(id.error()));
            curve_id = *id;
            // Further edges on the same space curve refer to this one entity.
            ctx.curves.emplace(c, curve_id);
        }
        auto start = step_vertex_point(ctx, onto_sphere_pole(surface, first, tol));
        if (!start) return tl::unexpected(std::move(start.error()));
        auto end = step_vertex_point(ctx, onto_sphere_pole(surface, last, tol));
        if (!end) return tl::unexpected(std::move(end.error()));
        const bool same = along;
        Part21Attributes a;
        a.emplace_back("name", p21_string(""));
        a.emplace_back("edge_start", p21_ref(*start));
        a.emplace_back("edge_end", p21_ref(*end));
        a.emplace_back("edge_geometry", p21_ref(curve_id));
        a.emplace_back("same_sense", p21_enum(step_bool_text(same)));
        auto id = add_entity(ctx, "edge_curve", std::move(a));
        if (!id) return tl::unexpected(std::move(id.error()));
        edge_id = *id;
        sense = true;
        // The trim that writes the edge sets its direction, so its own sense is true and later
        // trims are measured against the ends kept here. The points are stored as the trim has
        // them, before onto_sphere_pole.
        if (trim.edge) ctx.edge_curves[*trim.edge] = EdgeCurveEntry{edge_id, first, last, same};
    }
    // Recorded for new and reused edges alike, so that colours given per trim can find their edge.
    // A trim that yields no edge has returned before this and keeps its empty slot.
    if (t < ctx.trim_edges.size()) ctx.trim_edges[t] = edge_id;
    Part21Attributes a;
    a.emplace_back("name", p21_string(""));
    // An oriented_edge derives its start and end from the edge element, so both are marked as
    // derived and not given a second time.
    a.emplace_back("edge_start", p21_derived());
    a.emplace_back("edge_end", p21_derived());
    a.emplace_back("edge_element", p21_ref(edge_id));
    // True when exactly one of sense and reversed holds. Sense true with a reversed trim gives F,
    // and sense false with a reversed trim gives T.
    a.emplace_back("orientation", p21_enum(step_bool_text(sense != (trim.reversed != 0))));
    auto id = add_entity(ctx, "oriented_edge", std::move(a));
    if (!id) return tl::unexpected(std::move(id.error()));
    return std::optional<std::uint64_t>{*id};
}

// Starts inside out, so the first point sets both corners. A box that got no point has a span of
// minus infinity and loses to one that has points when the widest is chosen.
struct ShellBox {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    // With room for rounding: a sphere's seam lies in a plane, so its box is flat there, and the
    // flat sides of two spheres' boxes lie the rounding of cos(pi/2) apart either way.
    bool inside(const ShellBox& o) const {
        // The margin grows with the coordinates: boxes reaching out to 1000 are allowed 1e-9.
        const double e = 1e-12 * std::fmax(reach(), o.reach());
        return lo.x >= o.lo.x - e && lo.y >= o.lo.y - e && lo.z >= o.lo.z - e &&
               hi.x <= o.hi.x + e && hi.y <= o.hi.y + e && hi.z <= o.hi.z + e;
    }
    // The largest absolute coordinate, not the size of the box, because the rounding of a
    // coordinate grows with its distance from zero.
    double reach() const {
        return std::fmax(std::fmax(std::fmax(std::abs(lo.x), std::abs(hi.x)),
                                   std::fmax(std::abs(lo.y), std::abs(hi.y))),
                         std::fmax(std::abs(lo.z), std::abs(hi.z)));
    }
    // The sum of the sides, which a flat box has too.
    double span() const { return (hi.x - lo.x) + (hi.y - lo.y) + (hi.z - lo.z); }
};

// Bounds the points of the trims, not the surfaces between them, so a bulging face may reach
// outside the box. Loops, trims and point lists that cannot be found are passed over.
ShellBox shell_box(const TrimmedBrep& body, const std::vector<std::uint64_t>& faces) {
    ShellBox b;
    for (std::uint64_t f : faces)
        for (std::uint64_t l : body.faces[f].loops)
            if (const BrepLoop* loop = brep_loop(body, l))
                for (std::uint64_t t : loop->trims)
                    if (const BrepTrim* trim = brep_trim(body, t))
                        if (const auto* points = brep_point_list(body, trim->point_list))
                            for (const Vec3& p : *points) {
                                // fmin and fmax return the other operand when one is NaN, so a NaN
                                // coordinate does not spoil the box.
                                b.lo = {std::fmin(b.lo.x, p.x), std::fmin(b.lo.y, p.y),
                                        std::fmin(b.lo.z, p.z)};
                                b.hi = {std::fmax(b.hi.x, p.x), std::fmax(b.hi.y, p.y),
                                        std::fmax(b.hi.z, p.z)};
                            }
    return b;
}

// Expects the entity ids of faces already written, not indexes into the body.
StepWriteResult<std::uint64_t> closed_shell_of(StepWriteContext& ctx,
                                               std::span<const std::uint64_t> faces) {
    Part21Attributes shell;
    shell.emplace_back("name", p21_string(""));
    shell.emplace_back("cfs_faces", step_reference_list(faces));
    return add_entity(ctx, "closed_shell", std::move(shell));
}

// The solid of an outer shell and its voids: a manifold_solid_brep, or a brep_with_voids.
StepWriteResult<std::uint64_t> solid_of_shells(
    StepWriteContext& ctx, std::span<const std::uint64_t> outer_faces,
    const std::vector<std::vector<std::uint64_t>>& voids) {
    auto closed = closed_shell_of(ctx, outer_faces);
    if (!closed) return closed;
    Part21Attributes solid;
    solid.emplace_back("name", p21_string(""));
    solid.emplace_back("outer", p21_ref(*closed));
    // Without voids the name and the outer shell are all the entity needs. Otherwise the same
    // attributes go on to gain the list of voids.
    if (voids.empty()) return add_entity(ctx, "manifold_solid_brep", std::move(solid));
    std::vector<std::uint64_t> oriented_voids;
    for (const auto& faces : voids) {
        auto inner = closed_shell_of(ctx, faces);
        if (!inner) return inner;
        // The void's faces already face into the void, away from the material.
        Part21Attributes o;
        o.emplace_back("name", p21_string(""));
        o.emplace_back("cfs_faces", p21_derived());
        o.emplace_back("closed_shell_element", p21_ref(*inner));
        o.emplace_back("orientation", p21_enum("T"));
        auto oriented = add_entity(ctx, "oriented_closed_shell", std::move(o));
        if (!oriented) return oriented;
        oriented_voids.push_back(*oriented);
    }
    solid.emplace_back("voids", step_reference_list(oriented_voids));
    return add_entity(ctx, "brep_with_voids", std::move(solid));
}

// The solids of the body's faces: one per shell that lies inside no other (or in the void of
// another solid), holding as voids the shells that lie inside it alone. Where the body's mesh
// cannot tell, one solid: the widest shell holding the others as voids when they all lie in its
// box, or else one shell of all the faces.
StepWriteResult<std::vector<std::uint64_t>> write_solid_shells(
    StepWriteContext& ctx, const TrimmedBrep& body, const std::vector<std::uint64_t>& face_ids,
    double tolerance) {
    const auto shells = brep_face_shells(body);
    // Shells hold indexes into body.faces, entities need ids. face_ids must hold one id per face
    // in the body's order.
    auto ids_of = [&](const std::vector<std::uint64_t>& faces) {
        std::vector<std::uint64_t> out;
        out.reserve(faces.size());
        for (std::uint64_t f : faces) out.push_back(face_ids[f]);
        return out;
    };
    std::vector<std::uint64_t> solids;
    // A single shell has nothing to nest and goes straight to the last step. With several, each
    // must be closed before its inside can hold another; that test uses a thousandth of the
    // tolerance, such as 1e-4 for 0.1.
    bool closed = shells.size() > 1;
    for (std::size_t s = 0; closed && s < shells.size(); ++s)
        closed = brep_faces_closed(body, shells[s], tolerance * 1e-3);
    if (closed) {
        // When no holders can be told, control falls through to the comparison of boxes.
        if (const auto holders = brep_shell_holders(body, shells, tolerance)) {
            for (std::size_t s = 0; s < shells.size(); ++s) {
                // A shell with a holder is written as a void of that holder and starts no solid.
                // With holders none, 0, none, shell 0 is written with shell 1 as its void, and
                // shell 2 becomes a second solid.
                if ((*holders)[s] != kNoHolder) continue;
                std::vector<std::vector<std::uint64_t>> voids;
                for (std::size_t k = 0; k < shells.size(); ++k)
                    if ((*holders)[k] == s) voids.push_back(ids_of(shells[k]));
                auto solid = solid_of_shells(ctx, ids_of(shells[s]), voids);
                if (!solid) return tl::unexpected(std::move(solid.error()));
                solids.push_back(*solid);
            }
            return solids;
        }
    }
    std::size_t outer = 0;
    std::vector<ShellBox> boxes;
    if (shells.size() > 1) {
        for (const auto& shell : shells) boxes.push_back(shell_box(body, shell));
        // The comparison is strict, so of equally wide shells the first stays the outer one.
        for (std::size_t k = 1; k < shells.size(); ++k)
            if (boxes[k].span() > boxes[outer].span()) outer = k;
    }
    bool nested = shells.size() > 1;
    // One shell outside the widest box is enough to give up the nesting.
    for (std::size_t k = 0; nested && k < shells.size(); ++k)
        if (k != outer && !boxes[k].inside(boxes[outer])) nested = false;
    std::vector<std::vector<std::uint64_t>> voids;
    if (nested)
        for (std::size_t k = 0; k < shells.size(); ++k)
            if (k != outer) voids.push_back(ids_of(shells[k]));
    // Also the path of a body with one shell, whose faces all go into one closed_shell.
    auto solid = nested ? solid_of_shells(ctx, ids_of(shells[outer]), voids)
                        : solid_of_shells(ctx, face_ids, {});
    if (!solid) return tl::unexpected(std::move(solid.error()));
    solids.push_back(*solid);
    return solids;
}

}  // namespace

// Poles are stored row by row with v running fastest: with count_v 4, the pole at i = 2, j = 1 is
// number 9. Weights of exactly 1 throughout give a plain b_spline_surface_with_knots, anything
// else a complex entity that carries the weights too.
StepWriteResult<std::uint64_t> step_b_spline_surface(StepWriteContext& ctx, const NurbsSurface& s) {
    Part21List rows;
    rows.reserve(s.count_u);
    for (std::uint64_t i = 0; i < s.count_u; ++i) {
        std::vector<std::uint64_t> row;
        row.reserve(s.count_v);
        for (std::uint64_t j = 0; j < s.count_v; ++j) {
            auto id = step_cartesian_point(ctx, s.poles[i * s.count_v + j]);
            if (!id) return id;
            row.push_back(*id);
        }
        rows.push_back(step_reference_list(row));
    }
    // Pairs, not structured bindings: the lambdas below capture them.
    auto u_runs = step_knot_attributes(s.knots_u);
    auto v_runs = step_knot_attributes(s.knots_v);
    // shape and knots hold the attributes that both forms share. They move the rows and knot lists
    // out, so each may run once; the two forms are separate branches, and each calls them once.
    auto shape = [&](Part21Attributes& a) {
        a.emplace_back("u_degree", p21_integer(static_cast<std::int64_t>(s.degree_u)));
        a.emplace_back("v_degree", p21_integer(static_cast<std::int64_t>(s.degree_v)));
        a.emplace_back("control_points_list", p21_list(std::move(rows)));
        a.emplace_back("surface_form", p21_enum("UNSPECIFIED"));
        // U stands for unknown, so the file makes no claim about closure in either direction.
        a.emplace_back("u_closed", p21_enum("U"));
        a.emplace_back("v_closed", p21_enum("U"));
        a.emplace_back("self_intersect", p21_enum("F"));
    };
    auto knots = [&](Part21Attributes& a) {
        a.emplace_back("u_multiplicities", std::move(u_runs.first));
        a.emplace_back("v_multiplicities", std::move(v_runs.first));
        a.emplace_back("u_knots", std::move(u_runs.second));
        a.emplace_back("v_knots", std::move(v_runs.second));
        a.emplace_back("knot_spec", p21_enum("UNSPECIFIED"));
    };
    // The comparison is exact, and a NaN weight also counts as rational.
    bool rational = false;
    for (double w : s.weights)
        if (!(w == 1.0)) rational = true;
    if (!rational) {
        Part21Attributes a;
        a.emplace_back("name", p21_string(""));
        shape(a);
        knots(a);
        return add_entity(ctx, "b_spline_surface_with_knots", std::move(a));
    }
    Part21List weight_rows;
    weight_rows.reserve(s.count_u);
    // Cuts the flat weights into rows of count_v, in the same order as the poles, so that each
    // weight stays with its point.
    for (std::uint64_t i = 0; i < s.count_u; ++i)
        weight_rows.push_back(
            step_real_list(std::span<const double>(s.weights.data() + i * s.count_v, s.count_v)));
    // The parts of a complex entity stand in alphabetical order of their upper case names, where O
    // sorts before the underscore, so bounded_surface leads. Types that add no attributes still
    // appear, with an empty list, and the name sits in representation_item.
    std::vector<Part21Part> parts;
    parts.emplace_back("bounded_surface", Part21Attributes{});
    Part21Attributes bs;
    shape(bs);
    parts.emplace_back("b_spline_surface", std::move(bs));
    Part21Attributes bk;
    knots(bk);
    parts.emplace_back("b_spline_surface_with_knots", std::move(bk));
    parts.emplace_back("geometric_representation_item", Part21Attributes{});
    Part21Attributes rw;
    rw.emplace_back("weights_data", p21_list(std::move(weight_rows)));
    parts.emplace_back("rational_b_spline_surface", std::move(rw));
    Part21Attributes ri;
    ri.emplace_back("name", p21_string(""));
    parts.emplace_back("representation_item", std::move(ri));
    parts.emplace_back("surface", Part21Attributes{});
    return add_complex(ctx, std::move(parts));
}

StepWriteResult<std::uint64_t> step_face_surface(StepWriteContext& ctx, const TrimmedBrep& body,
                                                 std::uint64_t f, const BrepFace& face) {
    const Surface* surface = brep_surface(body, face.surface);
    if (surface == nullptr)
        return tl::unexpected(StepWriteError{StepWriteError::FaceWithoutSurface{f}});
    // Faces on the same surface share one entity. The surface was found just above, so the index
    // is known to be set before it is read.
    if (auto it = ctx.surfaces.find(*face.surface); it != ctx.surfaces.end()) return it->second;
    // The second way of turning a sphere is tried when the first gives none. If neither applies,
    // the surface is written as the body has it.
    auto turned = sphere_about_its_circles(body, *face.surface);
    if (!turned) turned = sphere_off_its_poles(body, *face.surface);
    if (turned) {
        auto id = write_surface(ctx, *turned, f);
        if (id) {
            ctx.surfaces.emplace(*face.surface, *id);
            // step_write_face reads this mark to leave out loops that merely follow the sphere's
            // seam.
            ctx.turned_spheres.insert(*face.surface);
        }
        return id;
    }
    auto id = write_surface(ctx, *surface, f);
    if (id) ctx.surfaces.emplace(*face.surface, *id);
    return id;
}

StepWriteResult<std::uint64_t> step_write_face(StepWriteContext& ctx, const TrimmedBrep& body,
                                               std::uint64_t f, const BrepFace& face) {
    // Must come before the look into turned_spheres, which this call fills when it writes the
    // surface.
    auto surface = step_face_surface(ctx, body, f, face);
    if (!surface) return surface;
    const bool turned = face.surface && ctx.turned_spheres.contains(*face.surface);
    std::vector<std::uint64_t> bounds;
    for (std::uint64_t l : face.loops) {
        if (l >= body.loops.size())
            return tl::unexpected(StepWriteError{StepWriteError::DanglingIndex{"loop", l}});
        const BrepLoop& loop = body.loops[l];
        // A turned sphere has its seam elsewhere, so a loop made of the old seam alone bounds
        // nothing.
        if (turned && seam_only_loop(body, loop)) continue;
        std::vector<std::uint64_t> edges;
        for (std::uint64_t t : loop.trims) {
            auto edge = write_trim(ctx, body, t, brep_face_surface(body, face));
            if (!edge) return tl::unexpected(std::move(edge.error()));
            // Trims that shrink to a point give no edge and drop out of the loop here. A loop with
            // no edge left is an error.
            if (*edge) edges.push_back(**edge);
        }
        if (edges.empty()) return tl::unexpected(StepWriteError{StepWriteError::EmptyLoop{l, f}});
        Part21Attributes el;
        el.emplace_back("name", p21_string(""));
        el.emplace_back("edge_list", step_reference_list(edges));
        auto edge_loop = add_entity(ctx, "edge_loop", std::move(el));
        if (!edge_loop) return edge_loop;
        // When the body declares its loops oriented, the orientation in the parameter plane is not
        // worked out.
        const bool oriented = body.loops_oriented != 0 || uv_loop_orientation(body, f, l) != 0;
        // Where the kind is unknown, the first loop written counts as the outer one: three unknown
        // loops give one face_outer_bound and two face_bounds. A skipped seam loop adds no bound
        // and so does not take that place.
        const bool outer =
            loop.kind == LoopKind::Outer || (loop.kind == LoopKind::Unknown && bounds.empty());
        Part21Attributes b;
        b.emplace_back("name", p21_string(""));
        b.emplace_back("bound", p21_ref(*edge_loop));
        b.emplace_back("orientation", p21_enum(step_bool_text(oriented)));
        auto bound = add_entity(ctx, outer ? "face_outer_bound" : "face_bound", std::move(b));
        if (!bound) return bound;
        bounds.push_back(*bound);
    }
    if (bounds.empty()) return tl::unexpected(StepWriteError{StepWriteError::FaceWithoutBound{f}});
    Part21Attributes a;
    a.emplace_back("name", p21_string(""));
    a.emplace_back("bounds", step_reference_list(bounds));
    a.emplace_back("face_geometry", p21_ref(*surface));
    // True when the face points the way its surface does, which is when reversed is 0.
    a.emplace_back("same_sense", p21_enum(step_bool_text(face.reversed == 0)));
    return add_entity(ctx, "advanced_face", std::move(a));
}

StepWriteResult<std::optional<SolidStepIds>> step_closed_shell(StepWriteContext& ctx,
                                                               const TrimmedBrep& given) {
    // A body without faces yields no ids and no error, and returns before the context is touched.
    if (given.faces.empty()) return std::optional<SolidStepIds>{};
    // body refers into edged, which must live to the end of the function. From here on the indexes
    // are those of body, not of given.
    const SpaceEdgeBody edged = brep_with_space_edges(given);
    const TrimmedBrep& body = edged.get();
    bool any = false;
    Vec3 lo{}, hi{};
    for (const auto& list : body.point_lists)
        for (const Vec3& p : list) {
            // The first point sets both corners. Starting from zero would draw the origin in, and
            // a body from x = 100 to 110 would get the extent 110 where it is 10.
            if (!any) {
                lo = hi = p;
                any = true;
                continue;
            }
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
    double extent = 0.0;
    if (any) extent = std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), std::fmax(hi.z - lo.z, 0.0));
    // A billionth of the longest side, 2e-7 for a body 200 long. With no points, no size or an
    // infinite one it falls back to 1e-9. write_trim reads the value back from the vertex pool.
    const double tolerance = extent > 0.0 && std::isfinite(extent) ? extent * 1e-9 : 1e-9;
    // Everything indexed by the body starts afresh. The colour and style maps are left alone,
    // because their keys are colours and hold for further solids too.
    ctx.vertex_pool = vertex_pool_new(tolerance);
    ctx.vertex_ids.clear();
    ctx.edge_curves.clear();
    ctx.curves.clear();
    ctx.surfaces.clear();
    ctx.turned_spheres.clear();
    // One empty slot per trim, for write_trim to fill by trim index.
    ctx.trim_edges.assign(body.trims.size(), std::nullopt);

    SolidStepIds ids;
    ids.faces.reserve(body.faces.size());
    for (std::uint64_t f = 0; f < body.faces.size(); ++f) {
        auto face = step_write_face(ctx, body, f, body.faces[f]);
        if (!face) return tl::unexpected(std::move(face.error()));
        // Kept in the order of the body's faces, since both the shells and the face colours find
        // their ids by that index.
        ids.faces.push_back(*face);
    }
    // The meshing tolerance that tells the shells' nesting.
    auto solids = write_solid_shells(ctx, body, ids.faces, extent > 0.0 ? extent * 1e-3 : 1e-3);
    if (!solids) return tl::unexpected(std::move(solids.error()));
    // Hands the list over and leaves the context with an empty one. step_solid_styles later
    // matches it by index with the edge colours.
    ids.trim_edges = std::exchange(ctx.trim_edges, {});
    ids.solids = std::move(*solids);
    return std::optional<SolidStepIds>{std::move(ids)};
}

}  // namespace quillmont::step

// Seams along the line where a spline surface closes in one direction.

#include "quillmont-brep-file/seam_stages.hpp"

namespace quillmont::brep_file::seams {

// Accepts a surface only if it closes in exactly one direction and its period is positive and
// finite. The result keeps pointers into s, so s must outlive it and stay where it is.
std::optional<SplineClosure> spline_closure(const Surface& s, double reach) {
    const auto* n = std::get_if<Surface::Nurbs>(&s.kind);
    // An extrusion of a closed curve closes along u as a spline does, with the line along the
    // direction through the curve's start as its closing line.
    if (n == nullptr && !std::holds_alternative<Surface::Extrusion>(s.kind)) return std::nullopt;
    const ClosedDirections closed = surface_closed_directions(s);
    // Equal flags mean closed both ways or neither way, and both cases are turned down.
    if (closed.u == closed.v) return std::nullopt;
    const SurfaceDomain d = surface_domain(s);
    SplineClosure out;
    out.surface = &s;
    out.nurbs = n != nullptr ? &n->surface : nullptr;
    out.along_u = closed.u;
    out.c0 = closed.u ? d.u0 : d.v0;
    out.c1 = closed.u ? d.u1 : d.v1;
    out.reach = reach;
    // Written as a negation so that a NaN period is refused too.
    if (!(out.period() > 0.0) || !std::isfinite(out.period())) return std::nullopt;
    return out;
}

// Adds up the steps of the closed parameter from point to point round the loop, the last back to
// the first, and counts whole periods. The sign gives the direction of travel, 0 means the loop
// does not go round, and none means it could not be settled.
std::optional<int> loop_spline_winding(const TrimmedBrep& body, const BrepLoop& loop,
                                       const SplineClosure& sc) {
    std::vector<double> cs;
    // Each point from its neighbour's (u, v): only the whole turns count, and a point that
    // Newton brings onto the surface from there needs no search of the other basins.
    std::optional<Point2> hint;
    for (const std::uint64_t t : loop.trims) {
        const std::vector<Vec3> part = trim_points_in_order(body, t);
        if (part.empty()) return std::nullopt;
        for (const Vec3& p : part) {
            const Point2 q =
                hint && is_finite(*hint)
                    ? surface_uv_of_point_near_hint(*sc.surface, p, *hint, (length(p) + 1.0) * 1e-5)
                    : sc.uv(p);
            hint = q;
            cs.push_back(sc.along_u ? q.x : q.y);
        }
    }
    if (cs.size() < 3) return std::nullopt;
    const double T = sc.period();
    double sum = 0.0;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        // Takes the short way across the closing line, into (-T/2, T/2]. With T = 10, going from
        // 9.8 to 0.1 gives -9.7, which becomes 0.3. Neighbouring points must therefore lie less
        // than half a period apart.
        double step = std::fmod(cs[(i + 1) % cs.size()] - cs[i], T);
        if (!std::isfinite(step)) return std::nullopt;
        if (step > T / 2) step -= T;
        if (step <= -T / 2) step += T;
        sum += step;
    }
    const double turns = std::round(sum / T);
    // Round a closed ring the raw differences cancel, so only whole periods and rounding can
    // remain.
    if (!std::isfinite(turns) || std::fabs(sum - turns * T) > 1e-3 * T) return std::nullopt;
    return static_cast<int>(turns);
}

// Tests only where trims start, because the seam is joined there; a loop that crosses the line
// inside a trim gives none.
std::optional<std::size_t> start_on_closure(const TrimmedBrep& body, const BrepLoop& loop,
                                            const SplineClosure& sc) {
    for (std::size_t i = 0; i < loop.trims.size(); ++i) {
        const std::vector<Vec3> pts = trim_points_in_order(body, loop.trims[i]);
        if (!pts.empty() && sc.on_closure(pts.front())) return i;
    }
    return std::nullopt;
}

// Lets a loop of one full circle start on the closing line, so that a seam can join it there. The
// body is changed only once every check has passed.
bool turn_circle_to_closure(TrimmedBrep& body, std::uint64_t l, const SplineClosure& sc) {
    const BrepLoop& loop = body.loops[l];
    if (loop.trims.size() != 1) return false;
    const BrepTrim* t = brep_trim(body, loop.trims[0]);
    if (t == nullptr) return false;
    const Curve* c = brep_space_curve(body, t->space_curve);
    if (c == nullptr) return false;
    const auto* circle = std::get_if<Curve::Circle>(&curve_basis(*c).kind);
    const std::vector<Vec3> pts = trim_points_in_order(body, loop.trims[0]);
    if (circle == nullptr || pts.size() < 3 || !(distance(pts.front(), pts.back()) <= sc.reach))
        return false;
    // The circle's point on the closing line, found on the line at the circle's running
    // parameter; it must lie on the circle.
    const Vec3 target = sc.at(sc.c0, sc.running(pts.front()));
    const Vec3 q = target - circle->frame.origin;
    // The target must lie at the radius and in the circle's plane. With radius 5 and reach 0.001,
    // distances from 4.99 to 5.01 pass.
    if (!(std::fabs(length(q) - circle->radius) <= sc.reach * 10.0) ||
        !(std::fabs(dot(q, circle->frame.z_axis)) <= sc.reach * 10.0)) {
        return false;
    }
    // The pointer leads into the body's own curves, and the call below may change the body, so it
    // is given a copy.
    const Curve::Circle copy = *circle;
    turn_circle_start(body, body.loops[l], copy, target);
    return true;
}

bool add_spline_seam(TrimmedBrep& body, BrepFace& face, const SplineClosure& sc,
                     std::uint64_t& next_key,
                     const std::unordered_map<std::uint64_t, std::optional<int>>* windings) {
    const auto pair = opposite_pair(body, face, [&](const BrepLoop& loop) {
        if (windings != nullptr) {
            // The index comes from the loop's address, so the reference must be to an element of
            // body.loops, not to a copy.
            const auto l = static_cast<std::uint64_t>(&loop - body.loops.data());
            if (const auto known = windings->find(l); known != windings->end()) return known->second;
        }
        return loop_spline_winding(body, loop, sc);
    });
    if (!pair) return false;
    const auto [ka, wa, kb] = *pair;
    const std::uint64_t la = face.loops[ka];
    const std::uint64_t lb = face.loops[kb];
    std::optional<std::size_t> ia = start_on_closure(body, body.loops[la], sc);
    std::optional<std::size_t> ib = start_on_closure(body, body.loops[lb], sc);
    // A turned loop has a single trim, hence index 0.
    if (!ia && turn_circle_to_closure(body, la, sc)) ia = 0;
    if (!ib && turn_circle_to_closure(body, lb, sc)) ib = 0;
    if (!ia || !ib) return false;
    // Read after the turning above, which moves a circle's start.
    const Vec3 a = seam_loop_start(body, body.loops[la], *ia);
    const Vec3 b = seam_loop_start(body, body.loops[lb], *ib);
    const double ra = sc.running(a);
    const double rb = sc.running(b);
    if (!std::isfinite(ra) || !std::isfinite(rb) || std::fabs(ra - rb) <= 0.0) return false;
    SeamCurve seam;
    if (sc.nurbs != nullptr) {
        const std::optional<NurbsCurve> iso =
            sc.along_u ? nurbs_surface_isocurve(*sc.nurbs, sc.c0, std::nullopt)
                       : nurbs_surface_isocurve(*sc.nurbs, std::nullopt, sc.c0);
        if (!iso) return false;
        seam.curve.kind = Curve::Nurbs{*iso};
    } else {
        // An extrusion's closing line is straight.
        const Vec3 lo = ra < rb ? a : b;
        const Vec3 hi = ra < rb ? b : a;
        seam.curve.kind = Curve::Line{lo, hi};
    }
    for (int i = 0; i <= 16; ++i) seam.points.push_back(sc.at(sc.c0, ra + (rb - ra) * i / 16.0));
    // The sampled ends give way to the loops' own start points, so that the seam meets them
    // exactly.
    seam.points.front() = a;
    seam.points.back() = b;
    // The edge's points run with its curve.
    const bool against = rb < ra;
    // With ra = 8 and rb = 2 the samples run from 8 down to 2, while the curve runs upwards, so
    // they are reversed.
    if (against) std::reverse(seam.points.begin(), seam.points.end());
    auto [there, back] = add_seam_trims(body, std::move(seam), next_key++);
    // The reversed edge runs from b to a, so the two trims exchange roles before joining.
    if (against) std::swap(there, back);
    join_loops_by_seam(body, face, ka, *ia, kb, *ib, there, back);
    return true;
}

}  // namespace quillmont::brep_file::seams

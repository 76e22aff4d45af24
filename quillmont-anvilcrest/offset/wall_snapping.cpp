/*
 * Finds a curve for each edge of the offset walls, so that neighbouring walls can share exact
 * edges instead of chords. For every edge, Snapper works out which wall lies across it and then
 * tries ways of making a curve, from reusing an earlier one to fitting a cubic through sampled
 * points. A candidate counts only if it passes both moved end points within the tolerance. New
 * curves go into the builder, and caches keyed by wall pair let later edges find them. An edge for
 * which nothing works keeps an empty slot.
 */
#include "quillmont-anvilcrest/offset/wall_snapping.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"
#include "quillmont-anvilcrest/intersect/surface_intersection.hpp"
#include "quillmont-anvilcrest/offset/offset_walls.hpp"
#include "quillmont-anvilcrest/spline_fits/point_rows_fit.hpp"
#include "quillmont-anvilcrest/spline_fits/wall_curve_offset.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::anvilcrest {
namespace {

// Compares the sine of the angle with 1e-9, so lengths do not matter and opposite directions count
// as parallel. A zero vector passes as parallel to everything.
bool parallel(const Vec3& d, const Vec3& a) {
    return length(cross(d, a)) <= 1e-9 * std::max(length(a), 1e-300) * std::max(length(d), 1e-300);
}

// True when o lies on the line through c along n, judged by the angle between n and the way from c
// to o. A point within 1e-9 of c has no usable direction and is accepted at once.
bool on_axis(const Vec3& c, const Vec3& n, const Vec3& o) {
    const Vec3 oc = o - c;
    return distance(o, c) <= 1e-9 || length(cross(n, oc)) <= 1e-9 * std::max(length(n), 1e-300) *
                                                                 std::max(length(oc), 1e-300);
}

// Offsetting the surface keeps a circle about the axis (c, n) a circle about the same axis.
bool coaxial_with_circle(const Vec3& c, const Vec3& n, const Vec3& p, double tolerance,
                         const Surface& s) {
    // For a plane only the direction matters: a circle lying in it keeps its axis wherever the
    // plane is shifted along its normal.
    if (const auto* pl = std::get_if<Surface::Plane>(&s.kind)) return parallel(pl->frame.z_axis, n);
    if (const auto* cy = std::get_if<Surface::Cylinder>(&s.kind)) {
        return parallel(cy->frame.z_axis, n) && on_axis(c, n, cy->frame.origin);
    }
    if (const auto* co = std::get_if<Surface::Cone>(&s.kind)) {
        return parallel(co->frame.z_axis, n) && on_axis(c, n, co->frame.origin);
    }
    if (const auto* sp = std::get_if<Surface::Sphere>(&s.kind))
        return on_axis(c, n, sp->frame.origin);
    if (const auto* to = std::get_if<Surface::Torus>(&s.kind)) {
        const Frame& f = to->frame;
        if (parallel(f.z_axis, n) && on_axis(c, n, f.origin)) return true;
        const double R = to->major_radius;
        // The other circle on a torus runs around the tube. Its centre must lie on the ring,
        // meaning no height h above the torus's plane and a distance R from the axis, and its own
        // axis must be square to the torus's axis. The moved start p must also stay in the
        // circle's plane, since the offset only changes the tube's radius.
        const double h = dot(f.z_axis, c - f.origin);
        const double ring = length(c - f.origin - f.z_axis * h);
        return std::abs(h) <= R * 1e-9 && std::abs(ring - R) <= R * 1e-9 &&
               std::abs(dot(f.z_axis, n)) <= 1e-9 && std::abs(dot(n, p - c)) <= tolerance;
    }
    if (const auto* rv = std::get_if<Surface::Revolution>(&s.kind)) {
        return parallel(rv->axis_direction, n) && on_axis(c, n, rv->axis_origin);
    }
    return false;
}

// Expects d to be a unit vector, because the plane test compares the bare dot product with 1e-9. A
// line along such a surface keeps its direction when the surface is offset.
bool line_runs_along(const Vec3& d, const Surface& s) {
    if (const auto* pl = std::get_if<Surface::Plane>(&s.kind)) {
        return std::abs(dot(d, pl->frame.z_axis)) <= 1e-9;
    }
    if (const auto* cy = std::get_if<Surface::Cylinder>(&s.kind))
        return parallel(d, cy->frame.z_axis);
    if (const auto* ex = std::get_if<Surface::Extrusion>(&s.kind))
        return parallel(d, ex->direction);
    return false;
}

bool through_apex(const Vec3& a, const Vec3& d, const Surface& s) {
    const auto* co = std::get_if<Surface::Cone>(&s.kind);
    if (co == nullptr) return false;
    // The apex lies behind the frame's origin by radius / tan(half_angle): a radius of 1 and a
    // half angle of 45 degrees put it 1 back along the axis.
    const Vec3 apex = co->frame.origin - co->frame.z_axis * (co->radius / std::tan(co->half_angle));
    const Vec3 aa = a - apex;
    return length(aa) <= 1e-9 || length(cross(d, aa)) <= 1e-9 * std::max(length(d), 1e-300) *
                                                             std::max(length(aa), 1e-300);
}

// The hint is read and then overwritten with the parameters found, so a series of nearby calls
// each starts from the last result.
std::optional<Vec3> point_on(const Surface& s, const Vec3& x, std::optional<Point2>& hint) {
    const auto uv = surface_params(s, x, hint);
    if (!uv) return std::nullopt;
    hint = *uv;
    return surface_point(s, uv->x, uv->y);
}

// Rounds of mapping x onto a and then b until a round moves it by at most `still`.
std::optional<Vec3> settle_on(const Surface& a, std::optional<Point2>& ha, const Surface& b,
                              std::optional<Point2>& hb, Vec3 x, double still) {
    // Each round ends on b, so the result lies on b and only approaches a. After 40 rounds the
    // last point is returned even if it was still moving, so a caller that needs it on both
    // surfaces must check.
    for (int round = 0; round < 40; ++round) {
        const auto on_a = point_on(a, x, ha);
        if (!on_a) return std::nullopt;
        const auto on_b = point_on(b, *on_a, hb);
        if (!on_b) return std::nullopt;
        const double moved = distance(*on_b, x);
        x = *on_b;
        if (moved <= still) break;
    }
    return x;
}

class Snapper {
public:
    Snapper(SolidBuilder& builder, const SnapInput& in) : b_(builder), in_(in) {
        // Finds how far the moved points reach from the origin, at least 1, and doubles it as the
        // extent given to the surface intersection. A farthest point at 30 gives 60; points that
        // are not finite are ignored.
        double far = 1.0;
        for (const auto& wall : in.moved) {
            for (const auto& loop : wall) {
                for (const Vec3& p : loop) {
                    if (std::isfinite(length(p))) far = std::max(far, length(p));
                }
            }
        }
        size_ = 2.0 * far;
    }

    std::vector<std::vector<CurveSlots>> run() {
        const std::size_t walls = in_.loops.size();
        if (in_.input_surfaces.size() != walls || in_.wall_surfaces.size() != walls ||
            in_.distances.size() != walls || in_.has_wall.size() != walls ||
            in_.moved.size() != walls) {
            throw InternalFault("snap_offset_walls: the per-wall lists differ in length");
        }
        std::vector<std::vector<CurveSlots>> out(walls);
        for (std::size_t w = 0; w < walls; ++w) {
            // A face without a wall keeps an empty list, so the outer index still matches the wall
            // number.
            if (!in_.has_wall[w]) continue;
            for (std::size_t li = 0; li < in_.loops[w].size(); ++li) {
                const WallLoop& loop = in_.loops[w][li];
                const std::vector<Vec3>& moved = in_.moved[w][li];
                if (moved.size() != loop.points.size()) {
                    throw InternalFault("snap_offset_walls: a moved loop differs from its loop");
                }
                CurveSlots slots(loop.points.size());
                for (std::size_t k = 0; k < loop.points.size(); ++k)
                    slots[k] = edge(w, loop, moved, k);
                out[w].push_back(std::move(slots));
            }
        }
        return out;
    }

private:
    const Curve& built(std::uint64_t i) const { return b_.body().space_curves[i]; }

    // Tests the two ends only; what the curve does between them is for the caller to ensure by how
    // it was made.
    bool passes(const Curve& c, const Vec3& p, const Vec3& q) const {
        const auto dp = distance_to_curve(c, p);
        const auto dq = distance_to_curve(c, q);
        return dp && dq && *dp <= in_.tolerance && *dq <= in_.tolerance;
    }

    const std::vector<std::uint64_t>& faces_at(std::uint64_t id) const {
        if (id >= in_.faces_at_vertex.size()) {
            throw InternalFault("snap_offset_walls: a vertex id beyond the faces-at-vertex list");
        }
        return in_.faces_at_vertex[id];
    }

    // Accepts a curve only if it passes both ends, and adds it to the builder only then. The cache
    // entry is what lets the wall on the other side of the edge take the same curve.
    std::optional<std::uint64_t> keep(Curve c, std::uint64_t w, std::uint64_t g, std::uint64_t ci,
                                      const Vec3& p, const Vec3& q) {
        if (!passes(c, p, q)) return std::nullopt;
        const std::uint64_t idx = b_.add_curve(std::move(c));
        edge_cache_[{std::min(w, g), std::max(w, g), ci}] = idx;
        return idx;
    }

    // The middle of the input edge Ok-Ok1, on its curve where the curve is a line, circle or
    // spline; elsewhere the chord's middle with its sag off the wall's input surface.
    struct EdgeMiddle {
        Vec3 point;
        double sag = 0.0;
    };

    EdgeMiddle edge_middle(std::uint64_t w, const Curve* curve, const Vec3& Ok,
                           const Vec3& Ok1) const {
        Vec3 M = midpoint(Ok, Ok1);
        bool usable = false;
        if (curve != nullptr) {
            if (std::holds_alternative<Curve::Line>(curve->kind)) {
                usable = true;
            } else if (const auto* circle = std::get_if<Curve::Circle>(&curve->kind)) {
                const Vec3 C = circle->frame.origin;
                const Vec3 X = circle->frame.x_axis;
                const Vec3 Y = circle->frame.y_axis;
                // The chord's middle is projected into the circle's plane and pushed out to the
                // radius. For ends (1, 0) and (0, 1) on a unit circle, (0.5, 0.5) becomes about
                // (0.707, 0.707). If the middle falls on the centre there is no direction to push,
                // and the sag is used instead.
                const Vec3 v = X * dot(M - C, X) + Y * dot(M - C, Y);
                if (length(v) > 1e-30) {
                    M = C + v * (circle->radius / length(v));
                    usable = true;
                }
            } else if (const auto* nurbs = std::get_if<Curve::Nurbs>(&curve->kind)) {
                M = nurbs_curve_point(nurbs->curve, nurbs_curve_closest_param(nurbs->curve, M));
                usable = true;
            }
        }
        double sag = 0.0;
        if (!usable) {
            // With no usable curve, the distance from the chord's middle to the wall's own input
            // surface measures how far the true edge may bow away. The search for neighbours
            // widens by it.
            if (const auto on = project_to_surface_point(in_.input_surfaces[w], M)) {
                sag = distance(*on, M);
            }
        }
        return {M, sag};
    }

    // The walls the edge k of wall w may border: others at both its ends whose input surfaces
    // pass the edge's middle within twice its sag and the tolerance; w itself when none.
    std::vector<std::uint64_t> bordering_walls(std::uint64_t w, const WallLoop& loop, std::size_t k,
                                               std::size_t k1, const EdgeMiddle& middle) const {
        std::vector<std::uint64_t> candidates;
        const auto& at_k1 = faces_at(loop.ids[k1]);
        for (const std::uint64_t g : faces_at(loop.ids[k])) {
            if (g == w || g >= in_.has_wall.size() || !in_.has_wall[g]) continue;
            // A neighbour must touch both ends, but that is not enough: two faces can share both
            // vertices without sharing this edge, which is what the test at the middle sorts out.
            if (std::find(at_k1.begin(), at_k1.end(), g) == at_k1.end()) continue;
            const auto on = project_to_surface_point(in_.input_surfaces[g], middle.point);
            // With a sag of 0.02 and a tolerance of 0.01, a surface up to 0.05 from the middle is
            // accepted. When the middle lies on a known curve the sag is 0 and only the tolerance
            // remains.
            if (!on || !(distance(*on, middle.point) <= 2.0 * middle.sag + in_.tolerance)) continue;
            candidates.push_back(g);
        }
        // The list is therefore never empty, and w can appear only as its sole entry. The steps in
        // edge() read g == w as an edge with no other wall across it.
        if (candidates.empty()) candidates.push_back(w);
        return candidates;
    }

    // The input line or circle rebuilt through the moved start P, where it runs along (or is
    // coaxial with) both walls' input surfaces, or is a seam line through an apex of wall w.
    std::optional<std::uint64_t> rebuilt_input_curve(std::uint64_t w, std::uint64_t g,
                                                     const Curve& curve, std::uint64_t c,
                                                     const Vec3& P, const Vec3& Q) {
        if (const auto* circle = std::get_if<Curve::Circle>(&curve.kind)) {
            const Vec3 C = circle->frame.origin;
            const Vec3 N = circle->frame.z_axis;
            if (coaxial_with_circle(C, N, P, in_.tolerance, in_.input_surfaces[w]) &&
                coaxial_with_circle(C, N, P, in_.tolerance, in_.input_surfaces[g])) {
                // The centre slides along the axis to the height of P, and the radius becomes the
                // distance of P from the axis. A circle at (0, 0, 10) about z with P = (6, 0, 11)
                // becomes one of radius 6 at (0, 0, 11).
                const Vec3 C2 = C + N * dot(P - C, N);
                const double r2 = distance(P, C2);
                // A start that has moved onto the axis would leave a circle of no size, so it is
                // not built.
                if (r2 > 1e-9) {
                    Curve::Circle rebuilt = *circle;
                    rebuilt.radius = r2;
                    rebuilt.frame.origin = C2;
                    if (auto kept = keep(Curve{rebuilt}, w, g, c, P, Q)) return kept;
                }
            }
        } else if (const auto* line = std::get_if<Curve::Line>(&curve.kind)) {
            const double L = distance(line->start, line->end);
            if (L > 1e-30) {
                const Vec3 d = (line->end - line->start) / L;
                const bool along = line_runs_along(d, in_.input_surfaces[w]) &&
                                   line_runs_along(d, in_.input_surfaces[g]);
                // Offsetting a cone shifts its apex along the axis but keeps the direction of its
                // straight lines, so a seam can be redrawn through P with its old direction and
                // length.
                const bool seam = g == w && through_apex(line->start, d, in_.input_surfaces[w]);
                if (along || seam) {
                    if (auto kept = keep(Curve{Curve::Line{P, P + d * L}}, w, g, c, P, Q)) {
                        return kept;
                    }
                }
            }
        }
        return std::nullopt;
    }

    // Between tangent faces offset alike at both ends of the input edge: the input curve offset
    // by wall w's distance along the nearer surface normal.
    std::optional<std::uint64_t> offset_input_curve(std::uint64_t w, std::uint64_t g,
                                                    const Curve& curve, std::uint64_t c,
                                                    const Vec3& Ok, const Vec3& Ok1, const Vec3& P,
                                                    const Vec3& Q) {
        const auto uv = surface_params(in_.input_surfaces[w], Ok, std::nullopt);
        // Checking both ends guards against faces that are tangent at one end but part along the
        // edge. The offset then serves both walls, although only wall w's distance is used.
        if (!uv || !offsets_agree_at(w, g, Ok) || !offsets_agree_at(w, g, Ok1)) return std::nullopt;
        // The normal at the edge's start gives NearerSurfaceNormal its first direction.
        const Vec3 nk = surface_normal(in_.input_surfaces[w], uv->x, uv->y);
        NearerSurfaceNormal normal(curve, in_.input_surfaces[w], in_.tolerance,
                                   in_.input_surfaces[g], nk);
        auto offset = offset_wall_curve(
            curve, in_.distances[w], [&](double t) { return normal(t); }, in_.tolerance);
        if (!offset) return std::nullopt;
        return keep(std::move(*offset), w, g, c, P, Q);
    }

    // Of the two walls' intersection curves (made once per pair), the one nearest the moved
    // edge's middle that passes both its ends.
    std::optional<std::uint64_t> intersection_curve(std::uint64_t w, std::uint64_t g, const Vec3& P,
                                                    const Vec3& Q) {
        const std::pair pair{std::min(w, g), std::max(w, g)};
        // The whole set is computed and added to the builder once per pair, and an empty result is
        // remembered as well, so a pair without curves is not intersected again.
        auto found = pair_cache_.find(pair);
        if (found == pair_cache_.end()) {
            std::vector<std::uint64_t> made;
            for (Curve& x : intersect_surfaces(*in_.wall_surfaces[w], *in_.wall_surfaces[g],
                                               AxialRanges{}, size_, in_.tolerance * 0.1)) {
                made.push_back(b_.add_curve(std::move(x)));
            }
            found = pair_cache_.emplace(pair, std::move(made)).first;
        }
        std::optional<std::uint64_t> choice;
        double best = std::numeric_limits<double>::infinity();
        const Vec3 mid = midpoint(P, Q);
        for (const std::uint64_t i : found->second) {
            // Walls may meet in several curves, such as the two circles where a cylinder crosses a
            // sphere. Those missing either end are dropped, and the distance to the chord's middle
            // decides among the rest.
            if (!passes(built(i), P, Q)) continue;
            const double dm =
                distance_to_curve(built(i), mid).value_or(std::numeric_limits<double>::infinity());
            if (!choice || dm < best) {
                choice = i;
                best = dm;
            }
        }
        return choice;
    }

    std::optional<std::uint64_t> edge(std::uint64_t w, const WallLoop& loop,
                                      const std::vector<Vec3>& moved, std::size_t k) {
        const std::size_t n = loop.points.size();
        const std::size_t k1 = (k + 1) % n;
        const Vec3 P = moved[k];
        const Vec3 Q = moved[k1];
        const Vec3 Ok = loop.points[k];
        const Vec3 Ok1 = loop.points[k1];
        // An edge this short is left without a curve before any search.
        if (distance(P, Q) <= in_.short_length) return std::nullopt;

        std::optional<std::uint64_t> c = loop.tags[k];
        if (c && *c >= in_.input_curves.size()) {
            throw InternalFault("snap_offset_walls: an edge names a curve the body lacks");
        }
        const Curve* curve = c ? &in_.input_curves[*c] : nullptr;
        const std::vector<std::uint64_t> candidates =
            bordering_walls(w, loop, k, k1, edge_middle(w, curve, Ok, Ok1));
        // The steps go from cheap and exact to costly and approximate, and the first success for
        // any neighbour ends the search.
        for (const std::uint64_t g : candidates) {
            const std::tuple key{std::min(w, g), std::max(w, g), c.value_or(0)};
            // a. a curve made for the same input edge between the same walls
            if (c) {
                // The key alone is not proof, because one input curve can carry several edges
                // between the same walls. The ends are tested again before reuse.
                if (const auto it = edge_cache_.find(key);
                    it != edge_cache_.end() && passes(built(it->second), P, Q)) {
                    return it->second;
                }
            }
            // b. the input line or circle rebuilt through the moved start
            if (curve != nullptr) {
                if (auto kept = rebuilt_input_curve(w, g, *curve, *c, P, Q)) return kept;
            }
            // c. an edge between tangent faces offset alike: the input curve offset itself
            if (c && g != w && in_.distances[w] != 0.0) {
                if (auto kept = offset_input_curve(w, g, *curve, *c, Ok, Ok1, P, Q)) return kept;
            }
            // d. an open edge of a sheet borders no other wall
            if (g == w && in_.open_edge && in_.open_edge(loop.ids[k], loop.ids[k1])) break;
            // e. the two walls' intersection curves
            if (auto choice = intersection_curve(w, g, P, Q)) return choice;
        }
        if (candidates.size() == 1 && candidates.front() == w) {
            if (auto seam = sphere_seam(w, P, Q)) return seam;
        }
        return fitted(w, candidates, Ok, Ok1, P, Q);
    }

    // An edge of a sphere's wall with only that wall beside it, a piece of its seam, that the
    // input meridian rebuilt does not pass: the seam's end at the outline moved along the walls
    // that meet there and off the input meridian's plane, so the seam runs along the meridian
    // through both moved ends, which a chord would leave by the bow of the whole seam.
    std::optional<std::uint64_t> sphere_seam(std::uint64_t w, const Vec3& P, const Vec3& Q) {
        const auto* sphere = std::get_if<Surface::Sphere>(&in_.wall_surfaces[w]->kind);
        if (sphere == nullptr) return std::nullopt;
        // The seam's pieces share one meridian, so that they merge into the seam's edges.
        for (const std::uint64_t made : seams_[w]) {
            if (passes(built(made), P, Q)) return made;
        }
        const Vec3& C = sphere->frame.origin;
        const auto x = try_normalize(P - C);
        // Both directions exist only if P and Q lie off the centre and not in line with it;
        // otherwise no single meridian plane is defined and the edge gets no curve here.
        const auto z = x ? try_normalize(cross(P - C, Q - C)) : std::nullopt;
        if (!x || !z) return std::nullopt;
        const Vec3 y = cross(*z, *x);
        // With x towards P, the sweep is the angle from P to Q, and the choice of z makes it
        // positive and less than half a turn. P = (5, 0, 0) and Q = (0, 5, 0) about the origin
        // give z = (0, 0, 1) and a sweep of a quarter turn.
        const double sweep = std::atan2(dot(Q - C, y), dot(Q - C, *x));
        Curve meridian{Curve::Circle{sphere->radius, 0.0, sweep, Frame{C, *x, y, *z}}};
        // The circle has the wall's radius, so this fails when either end does not lie on the
        // sphere.
        if (!passes(meridian, P, Q)) return std::nullopt;
        seams_[w].push_back(b_.add_curve(std::move(meridian)));
        return seams_[w].back();
    }

    bool offsets_agree_at(std::uint64_t w, std::uint64_t g, const Vec3& x) const {
        const auto uw = surface_params(in_.input_surfaces[w], x, std::nullopt);
        const auto ug = surface_params(in_.input_surfaces[g], x, std::nullopt);
        if (!uw || !ug) return false;
        const Vec3 nw = surface_normal(in_.input_surfaces[w], uw->x, uw->y);
        const Vec3 ng = surface_normal(in_.input_surfaces[g], ug->x, ug->y);
        const double dw = in_.distances[w];
        const double dg = in_.distances[g];
        // The first test wants the normals in line, whichever way they point; the second wants the
        // actual offset vectors equal. Normals +z and -z with distances 2 and -2 agree, while 2
        // and 2 would move the point to opposite sides and fail.
        return length(cross(nw, ng)) <= 0.001 &&
               length(nw * dw - ng * dg) <= 0.001 * std::max(std::abs(dw), std::abs(dg));
    }

    std::optional<Vec3> project_to_surface_point(const Surface& s, const Vec3& x) const {
        const auto uv = surface_params(s, x, std::nullopt);
        if (!uv) return std::nullopt;
        return surface_point(s, uv->x, uv->y);
    }

    // For a free-form face the point is offset from the input surface along its normal, without
    // inverting the wall's surface. For other kinds the answer is the point found on the wall
    // itself.
    std::optional<Vec3> offset_onto(std::uint64_t wall, const Vec3& x) const {
        const Surface& face = in_.input_surfaces[wall];
        if (const auto* nurbs = std::get_if<Surface::Nurbs>(&face.kind)) {
            const auto uv = surface_params(face, x, std::nullopt);
            if (!uv) return std::nullopt;
            return nurbs_surface_point(nurbs->surface, uv->x, uv->y) +
                   nurbs_surface_normal(nurbs->surface, uv->x, uv->y) * in_.distances[wall];
        }
        const auto hit = invert_closure(*in_.wall_surfaces[wall], x, std::nullopt);
        if (!hit) return std::nullopt;
        return hit->point;
    }

    // A cubic through points settled on both walls, where a free-form wall is involved.
    std::optional<std::uint64_t> fitted(std::uint64_t w,
                                        const std::vector<std::uint64_t>& candidates,
                                        const Vec3& Ok, const Vec3& Ok1, const Vec3& P,
                                        const Vec3& Q) {
        const auto other = std::find_if(candidates.begin(), candidates.end(),
                                        [&](std::uint64_t g) { return g != w; });
        if (other == candidates.end()) return std::nullopt;
        const std::uint64_t g = *other;
        const Surface& ww = *in_.wall_surfaces[w];
        const Surface& wg = *in_.wall_surfaces[g];
        // Only pairs with at least one free-form wall get a fitted curve; for other pairs the edge
        // stays without one.
        if (!std::holds_alternative<Surface::Nurbs>(ww.kind) &&
            !std::holds_alternative<Surface::Nurbs>(wg.kind)) {
            return std::nullopt;
        }
        // Each surface keeps its own hint over the three samples, so each search starts where the
        // last sample ended.
        std::optional<Point2> h_iw, h_ig, h_ww, h_wg;
        const double still = in_.tolerance * 1e-4;
        std::vector<Vec3> points{P};
        for (int j = 1; j <= 3; ++j) {
            const double t = 0.25 * j;
            // Samples at a quarter, a half and three quarters of the input chord are first settled
            // on both input faces. They are then offset onto each wall, averaged, and settled on
            // the two walls.
            const auto x = settle_on(in_.input_surfaces[w], h_iw, in_.input_surfaces[g], h_ig,
                                     Ok + (Ok1 - Ok) * t, still);
            if (!x) return std::nullopt;
            const auto on_w = offset_onto(w, *x);
            const auto on_g = offset_onto(g, *x);
            if (!on_w || !on_g) return std::nullopt;
            const auto z = settle_on(ww, h_ww, wg, h_wg, midpoint(*on_w, *on_g), still);
            if (!z) return std::nullopt;
            for (const Surface* s : {&ww, &wg}) {
                // settle_on may stop before it has converged, so each point is checked against
                // both walls. One point out of tolerance rejects the whole fit.
                const auto hit = invert_closure(*s, *z, std::nullopt);
                if (!hit || !(distance(hit->point, *z) <= in_.tolerance)) return std::nullopt;
            }
            points.push_back(*z);
        }
        // The moved ends themselves close the list, so the fit goes through five points: P, the
        // three settled samples and Q.
        points.push_back(Q);
        std::vector<double> params{0.0};
        for (std::size_t i = 1; i < points.size(); ++i) {
            params.push_back(params.back() + distance(points[i], points[i - 1]));
        }
        const double total = params.back();
        // Parameters follow the chord lengths and are scaled to end at 1, so a total that is
        // almost zero must be refused before dividing.
        if (!(total > in_.tolerance * 1e-6)) return std::nullopt;
        for (double& p : params) p /= total;
        auto cubic = fit_cubic_through_points(points, params);
        if (!cubic) return std::nullopt;
        return b_.add_curve(Curve{Curve::Nurbs{std::move(*cubic)}});
    }

    SolidBuilder& b_;
    const SnapInput& in_;
    double size_ = 2.0;
    // From lower wall, higher wall and input curve to the builder's curve. Ordering the walls
    // makes both sides of an edge look up the same entry.
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, std::uint64_t> edge_cache_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::uint64_t>> pair_cache_;
    // The meridians made so far for each spherical wall.
    std::map<std::uint64_t, std::vector<std::uint64_t>> seams_;
};

}  // namespace

// The result is indexed by wall, loop and edge, with slot k belonging to the side from point k to
// the next. The caches live for this one call, so curves are shared only among the walls passed in
// together.
std::vector<std::vector<CurveSlots>> snap_offset_walls(SolidBuilder& builder, const SnapInput& in) {
    return Snapper(builder, in).run();
}

}  // namespace quillmont::anvilcrest

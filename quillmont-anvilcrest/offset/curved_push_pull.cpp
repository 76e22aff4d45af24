/*
 * Moves a cylinder or cone face by changing the radius of its wall and carrying the boundary
 * along. push_pull_curved_face checks the input, reads the outlines and sends codes 3 and 4 to the
 * round case; the others go to TurnedPush, whose constructor reduces both shapes to one radius
 * formula along the axis. Its run() turns down unsuitable neighbours, rewrites each loop's edges
 * from the old points, then moves those points and rebuilds the solid. New circles and ellipses
 * are cached, so that loops sharing a rim get the same curve. plane_loops_tangle is a separate
 * planar test for crossing or badly nested loops.
 */
#include "quillmont-anvilcrest/offset/curved_push_pull.hpp"

#include <numbers>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "quillmont-anvilcrest/offset/flush_merge.hpp"
#include "quillmont-anvilcrest/offset/pushed_group.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::anvilcrest::flush {
namespace {

constexpr double kFullTurn = 2.0 * std::numbers::pi;

// A neighbouring plane that is neither square to the axis nor parallel to it. Boundary points on
// it change height when the radius changes, and its cut through the wall is an ellipse.
struct SlantedPlane {
    std::uint64_t face = 0;
    Vec3 origin;
    Vec3 normal;
};

// The largest absolute coordinate, but at least 1: points within 0.5 of the origin give 1, a
// coordinate of -40 gives 40. NaN coordinates are passed over.
double scale_of(const std::vector<FaceOutline>& outlines) {
    double s = 1.0;
    for (const FaceOutline& o : outlines) {
        for (const OutlineLoop& l : o.loops) {
            for (const Vec3& p : l.points) {
                for (const double c : {p.x, p.y, p.z}) {
                    if (!std::isnan(c)) s = std::max(s, std::abs(c));
                }
            }
        }
    }
    return s;
}

std::string num(double x) {
    return plain_decimal_text(x);
}

// The wall is described by its radius k_ * t + r0_ at height t along the axis, and the push adds
// dr_ to it at every height. run() changes outlines_ in place, so an object serves for one call
// only.
class TurnedPush : offset_detail::PushedGroup {
public:
    TurnedPush(const TrimmedBrep& solid, std::uint64_t face, double distance,
               std::vector<FaceOutline> outlines, double scale, const FaceGeom& geom)
        : PushedGroup(solid, face, distance, std::move(outlines), scale, geom) {
        if (const auto* c = std::get_if<FaceGeom::Cylinder>(&geom.kind)) {
            O_ = c->axis_point;
            a_ = c->axis;
            r0_ = c->radius;
            dr_ = distance;
            reversed_ = c->reversed;
        } else {
            const auto& k = std::get<FaceGeom::Cone>(geom.kind);
            // Heights are measured from the apex, so r0_ stays 0 and the radius is slope times
            // height.
            O_ = k.apex;
            a_ = k.axis;
            k_ = k.slope;
            // The distance is measured along the wall's normal, which leans off the radial
            // direction, so the radius changes by more: with slope 0.75 a distance of 1 gives
            // 1.25.
            dr_ = distance * std::sqrt(1.0 + k_ * k_);
            reversed_ = k.reversed;
            cone_ = true;
        }
        // A reversed face has its material outside the wall, so a positive distance shrinks the
        // radius: a hole of radius 5 pushed by 1 becomes 4.
        if (reversed_) dr_ = -dr_;
    }

    KernelResult<TrimmedBrep> run() {
        collect_group();
        tmin_ = INFINITY;
        tmax_ = -INFINITY;
        for (const Vec3& p : group_points_) {
            tmin_ = std::fmin(tmin_, height(p));
            tmax_ = std::fmax(tmax_, height(p));
        }
        // The radius is linear in height, so its smallest value over the group lies at one of the
        // two ends.
        const double rmin = std::fmin(radius(tmin_), radius(tmax_));
        if (rmin <= tol_) return error("the face runs to its cone's apex");
        // The narrowest place decides: a cylinder of radius 5 moved by -5 would shrink to its axis
        // and is refused.
        if (rmin + dr_ <= fine_) {
            return error(fmt::format("a radius of {} moved by {} reaches the axis", num(rmin),
                                     num(distance_)));
        }
        // Neighbours are sorted out before any point moves, since touches() measures against the
        // old wall. rewrite_loop depends on slanted_ being complete.
        for (std::size_t f = 0; f < solid_.faces.size(); ++f) {
            if (in_group_[f] || !first_touching(f)) continue;
            if (face_geom_code(face_geom(solid_, f)) != 0) {
                return error("a face beside it is not a plane");
            }
            const Vec3 n = plane_normal(f);
            // The cosine between plane normal and axis: near 0 the plane holds the axis direction
            // and is refused, near 1 it is square to the axis and its points keep their height.
            // Planes in between are recorded as slanted.
            const double c = std::abs(dot(n, a_));
            if (c < 1e-6) return error("a plane beside it runs along its axis");
            if (c < 0.999999999) {
                slanted_.push_back(
                    {f, std::get<Surface::Plane>(outlines_[f].surface.kind).frame.origin, n});
            }
        }
        // New curves are appended to the copy, so the old curve indices keep their meaning and
        // solid_ can still be asked what an old edge looked like.
        copy_ = trimmed_brep_clone(solid_);
        for (std::size_t f = 0; f < outlines_.size(); ++f) {
            bool any_flag = false;
            for (OutlineLoop& loop : outlines_[f].loops) {
                auto flagged = rewrite_loop(f, loop);
                if (!flagged) return tl::unexpected(flagged.error());
                any_flag = any_flag || *flagged;
            }
            // The surface has to follow its points. Adding dr_ to the radius is enough for a cone
            // too, because the slope and the axis stay as they are.
            if (in_group_[f]) {
                if (auto* c = std::get_if<Surface::Cylinder>(&outlines_[f].surface.kind)) {
                    c->radius += dr_;
                } else if (auto* k = std::get_if<Surface::Cone>(&outlines_[f].surface.kind)) {
                    k->radius += dr_;
                }
            } else if (any_flag) {
                const auto* plane = std::get_if<Surface::Plane>(&outlines_[f].surface.kind);
                if (plane == nullptr) return error("a face beside it is not a plane");
                // Runs once all loops of the face have moved, so that a rim is compared with the
                // final place of the others.
                if (plane_face_tangles(f, plane->frame)) {
                    return error(fmt::format("moved by {}, the face runs a rim into another edge",
                                             num(distance_)));
                }
            }
        }
        return rebuild_from_outlines(copy_, outlines_);
    }

private:
    double height(const Vec3& p) const { return dot(p - O_, a_); }
    double radius(double t) const { return k_ * t + r0_; }
    double moved_radius(double t) const { return k_ * t + r0_ + dr_; }
    Vec3 radial(const Vec3& p) const { return p - O_ - a_ * height(p); }

    Vec3 plane_normal(std::uint64_t f) const {
        return std::get<Surface::Plane>(outlines_[f].surface.kind).frame.z_axis;
    }

    // True near a boundary point of the group, or anywhere on the old wall between its end
    // heights. The second case catches neighbour points that are no vertex of the group itself.
    bool touches(const Vec3& p) const {
        for (const Vec3& g : group_points_) {
            if (distance(p, g) <= tol_) return true;
        }
        const double t = height(p);
        return std::abs(length(radial(p)) - radius(t)) <= tol_ && t >= tmin_ - tol_ &&
               t <= tmax_ + tol_;
    }

    bool first_touching(std::uint64_t f) const {
        return face_touching(f, [&](const Vec3& p) { return touches(p); });
    }

    // The position in slanted_ of the first plane holding p, which is also the key into ellipses_.
    std::optional<std::size_t> plane_of(const Vec3& p) const {
        for (std::size_t i = 0; i < slanted_.size(); ++i) {
            if (std::abs(dot(slanted_[i].normal, p - slanted_[i].origin)) <= tol_) return i;
        }
        return std::nullopt;
    }

    // Adds a full circle of the moved radius at height t. Its x axis points at p, so its parameter
    // starts at p's angle, which the push leaves unchanged.
    std::uint64_t rim_circle(const Vec3& p, double t) {
        Frame f;
        f.origin = O_ + a_ * t;
        f.z_axis = a_;
        f.x_axis = normalize_or(radial(p));
        f.y_axis = cross(f.z_axis, f.x_axis);
        copy_.space_curves.push_back(Curve{Curve::Circle{moved_radius(t), 0.0, kFullTurn, f}});
        return copy_.space_curves.size() - 1;
    }

    // The moved wall's section by slanted plane i, made once and then served from ellipses_, so
    // that the wall and the plane face refer to one curve.
    KernelResult<std::uint64_t> plane_ellipse(std::size_t i) {
        if (const auto it = ellipses_.find(i); it != ellipses_.end()) return it->second;
        const Vec3 n = slanted_[i].normal;
        const Vec3 o = slanted_[i].origin;
        const double c = dot(n, a_);
        // The axis direction laid into the plane. The section is symmetric about it, so it carries
        // the longer half-axis, and w, square to it, the shorter.
        const Vec3 m = normalize_or(a_ - n * c);
        const Vec3 w = cross(n, m);
        Vec3 centre;
        double rx = 0.0, ry = 0.0;
        if (!cone_) {
            const double tc = dot(n, o - O_) / c;
            centre = O_ + a_ * tc;
            // A cylinder's section is stretched by the tilt: with moved radius 3 and c = 0.6 the
            // half-axes are 5 and 3.
            rx = (r0_ + dr_) / std::abs(c);
            ry = r0_ + dr_;
        } else {
            const double cos2 = 1.0 / (1.0 + k_ * k_);
            // The moved radius k_ * t + dr_ is zero at t = -dr_ / k_, so the apex slides along the
            // axis: slope 0.5 and dr_ = 1 put it 2 behind the old one.
            const Vec3 apex = O_ - a_ * (dr_ / k_);
            const Vec3 D = o - apex;
            const double s = dot(a_, D);
            const double q = dot(a_, m);
            // A point o + m*u + w*v lies on the cone where (s + q*u)^2 equals cos2 times its
            // squared distance from the apex; den is the factor of u^2 left over. At zero or above
            // the section is a parabola or hyperbola: slope 1 gives cos2 = 0.5, and a plane tilted
            // by 45 degrees gives den = 0.
            const double den = q * q - cos2;
            if (den >= 0.0)
                return error("a slanted plane beside it cuts the moved cone in no ellipse");
            // Completing the squares gives the centre (uc, vc) and den*(u-uc)^2 - cos2*(v-vc)^2 =
            // K, from which X and Y are the squared half-axes.
            const double uc = -(s * q - cos2 * dot(D, m)) / den;
            const double vc = -dot(D, w);
            const double K = den * uc * uc - cos2 * vc * vc - (s * s - cos2 * length_squared(D));
            const double X = K / den;
            const double Y = -K / cos2;
            if (!(X > 0.0) || !(Y > 0.0)) {
                return error("a slanted plane beside it cuts the moved cone in no ellipse");
            }
            centre = o + m * uc + w * vc;
            rx = std::sqrt(X);
            ry = std::sqrt(Y);
        }
        Curve::Ellipse e;
        e.a = rx;
        e.b = ry;
        e.t0 = 0.0;
        e.t1 = kFullTurn;
        e.frame = Frame{centre, m, cross(n, m), n};
        copy_.space_curves.push_back(Curve{e});
        ellipses_[i] = copy_.space_curves.size() - 1;
        return copy_.space_curves.size() - 1;
    }

    // Rewrites the edges of the loop that touch the group and moves its flagged points; whether
    // any point was flagged.
    KernelResult<bool> rewrite_loop(std::uint64_t f, OutlineLoop& loop) {
        const std::size_t n = loop.points.size();
        std::vector<bool> flag(n);
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            flag[i] = in_group_[f] || touches(loop.points[i]);
            any = any || flag[i];
        }
        if (!any) return false;
        // Changes go to a copy, because the tests below read the old edge kinds and must see them
        // unaltered.
        std::vector<EdgeCurve> edges = loop.edges;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = (i + 1) % n;
            if (!flag[i] && !flag[j]) continue;
            const Vec3& p = loop.points[i];
            const Vec3& q = loop.points[j];
            const auto* existing = std::get_if<EdgeCurve::Existing>(&loop.edges[i].kind);
            const bool missing = std::holds_alternative<EdgeCurve::Missing>(loop.edges[i].kind);
            // The range check comes first and guards the lookup; an index outside the old curve
            // list counts as curved.
            const bool curved =
                existing != nullptr &&
                (existing->index >= solid_.space_curves.size() ||
                 !offset_detail::straight_curve(solid_.space_curves[existing->index]));
            // One end moves and the other stays. A straight edge remains straight between the new
            // ends, but its stored curve still runs through the old place and is dropped; a curved
            // one could not be carried over.
            if (flag[i] != flag[j]) {
                if (existing == nullptr) continue;
                if (curved) return error("an edge running onto the face is not straight");
                edges[i] = EdgeCurve{EdgeCurve::Straight{}};
                continue;
            }
            if (std::holds_alternative<EdgeCurve::Straight>(loop.edges[i].kind)) continue;
            if (existing != nullptr && !curved) {
                edges[i] = EdgeCurve{EdgeCurve::Straight{}};
                continue;
            }
            const auto pi = plane_of(p);
            // Comes before the height tests, as two points of an ellipse may lie at equal heights
            // and would otherwise be joined by a circle.
            if (pi && pi == plane_of(q)) {
                auto e = plane_ellipse(*pi);
                if (!e) return tl::unexpected(e.error());
                edges[i] = EdgeCurve{EdgeCurve::Existing{*e}};
                continue;
            }
            const double t = height(p);
            const bool same_height = std::abs(t - height(q)) <= fine_;
            // There is no old curve index to key on here, so circles are shared by height within
            // fine_. This branch must also end the pass, since existing is null below it.
            if (missing) {
                if (!same_height) continue;
                const auto found =
                    std::find_if(heights_.begin(), heights_.end(),
                                 [&](const auto& h) { return std::abs(h.first - t) <= fine_; });
                std::uint64_t c = 0;
                if (found != heights_.end()) {
                    c = found->second;
                } else {
                    c = rim_circle(p, t);
                    heights_.emplace_back(t, c);
                }
                edges[i] = EdgeCurve{EdgeCurve::Existing{c}};
                continue;
            }
            if (same_height) {
                // Keyed by the old curve, so that each loop that used it gets the same new circle.
                // One old curve met at two heights cannot map to a single circle.
                const auto found = old_curves_.find(existing->index);
                std::uint64_t c = 0;
                if (found != old_curves_.end()) {
                    if (std::abs(found->second.second - t) > fine_) {
                        return error("an edge of the face runs round it at two heights");
                    }
                    c = found->second.first;
                } else {
                    c = rim_circle(p, t);
                    old_curves_[existing->index] = {c, t};
                }
                edges[i] = EdgeCurve{EdgeCurve::Existing{c}};
                continue;
            }
            const Vec3 r1 = radial(p);
            const Vec3 r2 = radial(q);
            // Both ends lie at the same angle round the axis, so the edge is a straight line up
            // the wall and stays one. The positive dot product rules out points on opposite sides.
            if (dot(r1, r2) > 0.0 &&
                length(cross(r1, r2)) <= fine_ * std::max(length(r1), length(r2))) {
                edges[i] = EdgeCurve{EdgeCurve::Straight{}};
                continue;
            }
            return error("an edge of the face runs neither round it nor along it");
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!flag[i]) continue;
            const Vec3 p = loop.points[i];
            const Vec3 u = normalize_or(radial(p));
            if (const auto pi = plane_of(p)) {
                const Vec3 nn = slanted_[*pi].normal;
                const Vec3 o = slanted_[*pi].origin;
                // Puts the wall line O_ + a_*t + u*moved_radius(t) into the plane's equation and
                // solves for t; D is the factor of t, near zero when that line runs parallel to
                // the plane. With a cylinder moved from radius 3 to 4, a plane through O_ with
                // normal 0.6*u + 0.8*a_ gives t2 = -2.4 / 0.8 = -3, where the old height was
                // -2.25.
                const double D = k_ * dot(nn, u) + dot(nn, a_);
                if (std::abs(D) < 1e-9)
                    return error("a plane beside it runs along the wall's side");
                const double t2 = -(dot(nn, u) * (r0_ + dr_) + dot(nn, O_ - o)) / D;
                loop.points[i] = O_ + a_ * t2 + u * moved_radius(t2);
            } else {
                // Off the slanted planes a point moves straight out from the axis at its old
                // height.
                const double t = height(p);
                loop.points[i] = O_ + a_ * t + u * moved_radius(t);
            }
        }
        loop.edges = std::move(edges);
        return true;
    }

    // A point on the cylinder's axis or the cone's apex, and the axis direction; heights are
    // counted from O_ along a_.
    Vec3 O_, a_;
    double k_ = 0.0, r0_ = 0.0, dr_ = 0.0;
    bool reversed_ = false;
    bool cone_ = false;
    // The height range of the group before the push.
    double tmin_ = 0.0, tmax_ = 0.0;
    std::vector<SlantedPlane> slanted_;
    // Old curve index to the new circle's index and the height it was made for.
    std::map<std::uint64_t, std::pair<std::uint64_t, double>> old_curves_;
    std::vector<std::pair<double, std::uint64_t>> heights_;
    std::map<std::size_t, std::uint64_t> ellipses_;
};

}  // namespace

KernelError push_pull_error(std::string message) {
    return KernelError{KernelError::PushPull{"push_pull: " + message}};
}

bool plane_loops_tangle(const std::vector<std::vector<Vec3>>& loops, const Vec3& origin,
                        const Vec3& x_axis, const Vec3& y_axis, double tolerance) {
    std::vector<std::vector<Point2>> flat;
    for (const auto& l : loops) {
        std::vector<Point2> f;
        for (const Vec3& p : l) f.push_back({dot(p - origin, x_axis), dot(p - origin, y_axis)});
        flat.push_back(std::move(f));
    }
    struct Seg {
        Point2 a, b;
    };
    std::vector<Seg> segs;
    for (const auto& l : flat) {
        for (std::size_t i = 0; i < l.size(); ++i) segs.push_back({l[i], l[(i + 1) % l.size()]});
    }
    for (std::size_t i = 0; i < segs.size(); ++i) {
        for (std::size_t j = i + 1; j < segs.size(); ++j) {
            const Seg& s = segs[i];
            const Seg& t = segs[j];
            // Segments with a common end, such as neighbours in a loop, meet there without
            // crossing and are left out.
            if (!(distance(s.a, t.a) > tolerance && distance(s.a, t.b) > tolerance &&
                  distance(s.b, t.a) > tolerance && distance(s.b, t.b) > tolerance)) {
                continue;
            }
            const Point2 ds = s.b - s.a;
            const Point2 dt = t.b - t.a;
            const double d1 = cross(ds, t.a - s.a);
            const double d2 = cross(ds, t.b - s.a);
            const double d3 = cross(dt, s.a - t.a);
            const double d4 = cross(dt, s.b - t.a);
            // Each segment's ends must lie on opposite sides of the other, and touching counts.
            // For (0,0)-(2,2) and (0,2)-(2,0) both products are -16, a crossing. Segments on one
            // line are not reported.
            if (d1 * d2 <= 0.0 && d3 * d4 <= 0.0 && !(d1 == 0.0 && d2 == 0.0)) return true;
        }
    }
    auto inside = [](const std::vector<Point2>& poly, const Point2& p) {
        bool in = false;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Point2& a = poly[i];
            const Point2& b = poly[(i + 1) % poly.size()];
            // Counts crossings of a ray towards +x. The half-open test counts a vertex at the
            // ray's height once and skips level edges, so the division is never by zero.
            if ((a.y < p.y) != (b.y < p.y) && a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y) > p.x) {
                in = !in;
            }
        }
        return in;
    };
    // The first loop is the outer boundary. One point per loop is enough to place it, since
    // crossings have been ruled out above.
    for (std::size_t i = 1; i < flat.size(); ++i) {
        if (flat[i].empty() || flat[0].empty()) continue;
        if (!inside(flat[0], flat[i][0])) return true;
        if (inside(flat[i], flat[0][0])) return true;
    }
    return false;
}

KernelResult<TrimmedBrep> push_pull_curved_face(const TrimmedBrep& solid, std::uint64_t face,
                                                double distance) {
    // The index is checked before the lookup; a face out of range goes on with a default FaceGeom
    // to the code test.
    const FaceGeom geom = face < solid.faces.size() ? face_geom(solid, face) : FaceGeom{};
    const std::uint8_t code = face_geom_code(geom);
    if (code < 1 || code > 4) {
        return tl::unexpected(push_pull_error(
            fmt::format("face {} is not on a cylinder, a cone, a sphere or a torus", face)));
    }
    if (distance == 0.0 || !std::isfinite(distance)) {
        return tl::unexpected(push_pull_error(
            fmt::format("the distance must be finite and not zero, not {}", num(distance))));
    }
    auto outlines = face_outlines(solid);
    if (!outlines) {
        return tl::unexpected(push_pull_error("the solid's faces are not given as space edges"));
    }
    // Must be taken before the outlines are moved into either case below.
    const double scale = scale_of(*outlines);
    if (code >= 3) {
        return offset_detail::push_pull_round_face(solid, face, distance, std::move(*outlines),
                                                   scale, geom);
    }
    return TurnedPush(solid, face, distance, std::move(*outlines), scale, geom).run();
}

}  // namespace quillmont::anvilcrest::flush

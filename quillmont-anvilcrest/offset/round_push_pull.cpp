/*
 * Pushes a sphere or torus face by changing the radius of the sphere or tube and solving its
 * outline again against the neighbouring planes, which stay where they are. The constructor
 * derives the new radius; run() refuses impossible ones, gathers the flush group, sorts the
 * touching planes and rewrites the loops through move_point and find_or_add_circle before
 * rebuilding the solid. Contact is tested against the old radius, so each loop is judged on its
 * unmoved points. New circles go into copy_, and circles_ lets loops with a common rim share one
 * curve.
 */
#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "quillmont-anvilcrest/offset/curved_push_pull.hpp"
#include "quillmont-anvilcrest/offset/flush_merge.hpp"
#include "quillmont-anvilcrest/offset/pushed_group.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::anvilcrest::flush::offset_detail {
namespace {

constexpr double kRoundTwoPi = 6.283185307179586;

// A plane face touching the group. Its corners are copied because run() rewrites outlines_ loop by
// loop while planes_at still compares against unmoved points.
struct NeighbourPlane {
    Frame frame;
    std::uint64_t face = 0;
    std::uint8_t kind = 0;      // 0 beside a sphere, 1 square to the torus axis, 2 through it
    std::vector<Vec3> corners;  // the face's outline points before any moved
};

struct CircleEntry {
    Vec3 centre;
    Vec3 axis;
    double radius = 0.0;
    std::uint64_t curve = 0;
};

// Zero counts as positive, so a point midway between two solutions still gets one of them; NaN
// passes through to the result.
double sign_of(double x) {
    if (std::isnan(x)) return x;
    return x < 0.0 ? -1.0 : 1.0;
}

class RoundPush : PushedGroup {
public:
    RoundPush(const TrimmedBrep& solid, std::uint64_t face, double distance,
              std::vector<FaceOutline> outlines, double scale, const FaceGeom& geom)
        : PushedGroup(solid, face, distance, std::move(outlines), scale, geom) {
        bool reversed = false;
        if (const auto* s = std::get_if<FaceGeom::Sphere>(&geom.kind)) {
            c_ = s->centre;
            r_ = s->radius;
            reversed = s->reversed;
        } else {
            const auto& t = std::get<FaceGeom::Torus>(geom.kind);
            c_ = t.centre;
            a_ = t.axis;
            R_ = t.major_radius;
            r_ = t.minor_radius;
            reversed = t.reversed;
            torus_ = true;
        }
        // A radius of 5 pushed by 1 becomes 6, or 4 on a reversed face.
        const double d = reversed ? -distance : distance;
        r2_ = r_ + d;
    }

    KernelResult<TrimmedBrep> run() {
        const std::string dist = plain_decimal_text(distance_);
        if (r2_ <= fine_) {
            return error(fmt::format("a radius of {} moved by {} reaches the centre",
                                     plain_decimal_text(r_), dist));
        }
        // Both tests are negated so that NaN fails them too. The moved tube must stay strictly
        // below the ring: with R_ 10 and r_ 8, a push of 1 passes and a push of 2 is refused.
        if (torus_) {
            // A tube wider than its ring passes through the axis: no solid has such a face.
            if (!(r_ <= R_)) {
                return error(fmt::format("a torus whose tube of {} is wider than its ring of {}",
                                         plain_decimal_text(r_), plain_decimal_text(R_)));
            }
            if (!(r2_ < R_)) {
                return error(fmt::format("a tube of {} moved by {} reaches the ring's axis",
                                         plain_decimal_text(r_), dist));
            }
        }
        // Comes before the search for neighbours, which reads in_group_ and, through touches,
        // group_points_.
        collect_group();
        for (std::size_t f = 0; f < solid_.faces.size(); ++f) {
            if (in_group_[f] || !touching_face(f)) continue;
            const auto* plane = std::get_if<Surface::Plane>(&outlines_[f].surface.kind);
            if (plane == nullptr || face_geom_code(face_geom(solid_, f)) != 0) {
                return error("a face beside it is not a plane");
            }
            std::uint8_t kind = 0;
            if (torus_) {
                const Vec3 n = plane->frame.z_axis;
                // The absolute cosine between normal and axis, so either facing of the plane will
                // do. Both accepted kinds cut the torus in circles: a square plane in circles
                // about the axis, a plane through the axis in circles of the tube's own radius. A
                // plane parallel to the axis but off the centre by more than tol_ would cut other
                // curves and is refused.
                const double na = std::abs(dot(n, a_));
                if (na > 0.999999999) {
                    kind = 1;
                } else if (na < 1e-9 && std::abs(dot(n, c_ - plane->frame.origin)) <= tol_) {
                    kind = 2;
                } else {
                    return error(
                        "a plane beside it is neither square to the ring's axis nor through it");
                }
            }
            std::vector<Vec3> corners;
            for (const OutlineLoop& l : outlines_[f].loops)
                corners.insert(corners.end(), l.points.begin(), l.points.end());
            planes_.push_back({plane->frame, f, kind, std::move(corners)});
        }
        // The clone keeps the solid's curves and new circles are appended behind them, so the
        // curve indices already in the outlines stay valid.
        copy_ = trimmed_brep_clone(solid_);
        for (std::size_t f = 0; f < outlines_.size(); ++f) {
            for (OutlineLoop& loop : outlines_[f].loops) {
                if (auto done = rewrite_loop(f, loop); !done) return tl::unexpected(done.error());
            }
            // The centre and the axis stay put, so the group's faces remain flush with one another
            // after the push.
            if (in_group_[f]) {
                if (auto* s = std::get_if<Surface::Sphere>(&outlines_[f].surface.kind)) {
                    s->radius = r2_;
                } else if (auto* t = std::get_if<Surface::Torus>(&outlines_[f].surface.kind)) {
                    t->minor_radius = r2_;
                }
            }
        }
        // Waits until the loops are all rewritten, since a plane face may have several: a growing
        // rim that is a hole of the plane can run into its outer boundary.
        for (const NeighbourPlane& p : planes_) {
            if (plane_face_tangles(p.face, p.frame)) {
                return error(
                    fmt::format("moved by {}, the face runs a rim into another edge", dist));
            }
        }
        return rebuild_from_outlines(copy_, outlines_);
    }

private:
    // The centre the surface bends around at p: the sphere's own, or the nearest point of the
    // ring. With c_ at the origin, a_ along z and R_ 10, p (13, 0, 4) gives (10, 0, 0), at
    // distance 5.
    Vec3 tube_centre(const Vec3& p) const {
        if (!torus_) return c_;
        const Vec3 d = p - c_;
        return c_ + normalize_or(d - a_ * dot(d, a_)) * R_;
    }

    // Expects an unmoved point, as it measures against r_ and not r2_. Being near an outline point
    // of the group is enough; otherwise p must lie on the whole sphere or torus, beyond the face's
    // borders too.
    bool touches(const Vec3& p) const {
        for (const Vec3& g : group_points_) {
            if (distance(p, g) <= tol_) return true;
        }
        return std::abs(distance(p, tube_centre(p)) - r_) <= tol_;
    }

    bool touching_face(std::uint64_t f) const {
        return face_touching(f, [&](const Vec3& p) { return touches(p); });
    }

    static bool on_plane(const Frame& f, const Vec3& p, double tol) {
        return std::abs(dot(f.z_axis, p - f.origin)) <= tol;
    }

    bool corner_of(const NeighbourPlane& np, const Vec3& p) const {
        return std::any_of(np.corners.begin(), np.corners.end(),
                           [&](const Vec3& q) { return distance(p, q) <= tol_; });
    }

    // The cross product ignores sign, so two faces looking opposite ways on one plane also match.
    static bool same_plane(const NeighbourPlane& a, const NeighbourPlane& b, double tol) {
        return length(cross(a.frame.z_axis, b.frame.z_axis)) < 1e-9 &&
               on_plane(a.frame, b.frame.origin, tol);
    }

    // The planes p lies on. Separate faces on one plane (the two ends of a half ring) constrain p
    // once; they count apart only where p is a corner of each, as on a split between them.
    std::vector<const NeighbourPlane*> planes_at(const Vec3& p) const {
        std::vector<const NeighbourPlane*> at;
        for (const NeighbourPlane& np : planes_) {
            if (on_plane(np.frame, p, tol_)) at.push_back(&np);
        }
        std::vector<const NeighbourPlane*> kept;
        for (const NeighbourPlane* np : at) {
            const bool corner = corner_of(*np, p);
            // The pointers lead into one vector, so comparing them gives the order in planes_. If
            // p is a corner of just one end of a half ring, that end is kept and the other
            // dropped; if of neither, the earlier one is kept.
            const bool shadowed = std::any_of(at.begin(), at.end(), [&](const NeighbourPlane* o) {
                if (o == np || !same_plane(*np, *o, tol_)) return false;
                if (corner) return false;
                // Another record of the plane has p as a corner, or comes first.
                return corner_of(*o, p) || o < np;
            });
            if (!shadowed) kept.push_back(np);
        }
        return kept;
    }

    // Puts an unmoved point on the surface of radius r2_ while keeping it on the planes it lies
    // on. With no plane it slides along the ray from its tube centre; each plane takes away
    // freedom, and a radius too small to reach the planes is an error.
    KernelResult<Vec3> move_point(const Vec3& p) const {
        const std::vector<const NeighbourPlane*> at = planes_at(p);
        const Vec3 cp = tube_centre(p);
        if (at.empty()) return cp + normalize_or(p - cp) * r2_;
        if (torus_) {
            // A plane through the axis holds both the tube centre and the ray to p, so the radial
            // move stays in it.
            if (at.size() == 1 && at[0]->kind == 2) return cp + normalize_or(p - cp) * r2_;
            const auto square = std::find_if(
                at.begin(), at.end(), [](const NeighbourPlane* np) { return np->kind == 1; });
            if (square == at.end()) {
                return error("more planes meet at a point of it than it can follow");
            }
            // The plane's height above the ring, measured along the axis. The moved tube must pass
            // it by more than tol_, which also keeps the square root below positive.
            const double h = dot(a_, (*square)->frame.origin - cp);
            if (r2_ <= std::abs(h) + tol_) {
                return error(fmt::format("a tube of {} no longer meets a plane across it",
                                         plain_decimal_text(r2_)));
            }
            const Vec3 w = normalize_or(cp - c_);
            // The plane cuts the tube on an inner and an outer side, and sigma keeps p on its own:
            // r2_ 5 and h 3 put it 4 inside or outside the ring. A plane through the axis at the
            // same corner still holds, since the step along w stays within it.
            const double sigma = sign_of(dot(p - cp, w));
            return cp + a_ * h + w * (sigma * std::sqrt(r2_ * r2_ - h * h));
        }
        if (at.size() == 1) {
            const Vec3 n = at[0]->frame.z_axis;
            // F is the centre's foot on the plane and the middle of the circle cut there. The
            // point keeps its direction from F: with r2_ 13 and h 5 it lands 12 away.
            const Vec3 F = c_ - n * dot(n, c_ - at[0]->frame.origin);
            const double h = distance(c_, F);
            if (r2_ <= h + tol_) {
                return error(fmt::format("a radius of {} no longer meets a plane beside it",
                                         plain_decimal_text(r2_)));
            }
            return F + normalize_or(p - F) * std::sqrt(r2_ * r2_ - h * h);
        }
        if (at.size() == 2) {
            Vec3 e = cross(at[0]->frame.z_axis, at[1]->frame.z_axis);
            if (length(e) < 1e-9) return error("two planes beside it lie along each other");
            e = normalize_or(e);
            // The point may only slide along the line the two planes share, and P is the centre's
            // foot on that line. With r2_ 5 and L 4 the sphere meets it 3 either side of P, and
            // sigma picks the side p was on.
            const Vec3 P = p + e * dot(c_ - p, e);
            const double L = distance(P, c_);
            if (r2_ <= L + tol_) {
                return error(fmt::format("a radius of {} no longer meets a corner beside it",
                                         plain_decimal_text(r2_)));
            }
            const double sigma = sign_of(dot(p - P, e));
            return P + e * (sigma * std::sqrt(r2_ * r2_ - L * L));
        }
        return error("more planes meet at a point of it than it can follow");
    }

    // Returns the index in copy_ of the circle about axis through point, so that the two faces
    // along a rim end up naming the same curve. Axes match in either direction. A new circle is
    // stored whole and starts at point; axis must be of unit length and square to the radius.
    std::uint64_t find_or_add_circle(const Vec3& centre, const Vec3& axis, const Vec3& point) {
        const double radius = distance(centre, point);
        for (const CircleEntry& e : circles_) {
            if (distance(e.centre, centre) <= tol_ && length(cross(e.axis, axis)) <= 1e-9 &&
                std::abs(e.radius - radius) <= tol_) {
                return e.curve;
            }
        }
        Frame f;
        f.origin = centre;
        f.x_axis = normalize_or(point - centre);
        f.y_axis = cross(axis, f.x_axis);
        f.z_axis = axis;
        copy_.space_curves.push_back(Curve{Curve::Circle{radius, 0.0, kRoundTwoPi, f}});
        circles_.push_back({centre, axis, radius, copy_.space_curves.size() - 1});
        return copy_.space_curves.size() - 1;
    }

    // Moves the touched points of one loop and replaces the curves that no longer fit; edge i runs
    // from point i to the next, wrapping at the end. The work is done on copies, because the edge
    // tests need the old points beside the new ones, and a failure leaves the loop as it was.
    KernelResult<void> rewrite_loop(std::uint64_t f, OutlineLoop& loop) {
        const std::size_t n = loop.points.size();
        std::vector<bool> flag(n);
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            flag[i] = in_group_[f] || touches(loop.points[i]);
            any = any || flag[i];
        }
        if (!any) return {};
        std::vector<Vec3> moved = loop.points;
        for (std::size_t i = 0; i < n; ++i) {
            if (!flag[i]) continue;
            auto m = move_point(loop.points[i]);
            if (!m) return tl::unexpected(m.error());
            moved[i] = *m;
        }
        std::vector<EdgeCurve> edges = loop.edges;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = (i + 1) % n;
            if (!flag[i] && !flag[j]) continue;
            const auto* existing = std::get_if<EdgeCurve::Existing>(&loop.edges[i].kind);
            const bool missing = std::holds_alternative<EdgeCurve::Missing>(loop.edges[i].kind);
            // A straight edge carries no curve and simply follows its ends.
            if (std::holds_alternative<EdgeCurve::Straight>(loop.edges[i].kind)) continue;
            // An index beyond the solid's curves leaves curve null; such an edge is refused unless
            // both its ends move and lie on one neighbouring plane.
            const Curve* curve = existing != nullptr && existing->index < solid_.space_curves.size()
                                     ? &solid_.space_curves[existing->index]
                                     : nullptr;
            // The stored line still ends at the old points, so the edge becomes a plain straight
            // one between the moved ends.
            if (existing != nullptr && curve != nullptr && straight_curve(*curve)) {
                edges[i] = EdgeCurve{EdgeCurve::Straight{}};
                continue;
            }
            // With one end fixed and one moved, a curved edge cannot be carried over by a change
            // of radius.
            if (flag[i] != flag[j]) {
                if (missing) continue;
                return error("an edge running onto the face is not straight");
            }
            const Vec3& p = loop.points[i];
            const Vec3& q = loop.points[j];
            const Vec3& p2 = moved[i];
            const NeighbourPlane* shared = nullptr;
            // Tested on the old points, which lie on the unmoved plane. Edges without a curve come
            // through here too and gain a circle.
            for (const NeighbourPlane& np : planes_) {
                if (on_plane(np.frame, p, tol_) && on_plane(np.frame, q, tol_)) {
                    shared = &np;
                    break;
                }
            }
            if (shared != nullptr) {
                const Vec3 nn = shared->frame.z_axis;
                const Vec3 o = shared->frame.origin;
                Vec3 centre;
                // The centre depends on how the plane cuts. For a torus with R_ 10, r2_ 5 and a
                // square plane at height 3, it is the axis point at that height and the rims have
                // radii 14 and 6; p2 decides which one this edge gets.
                if (!torus_) {
                    centre = c_ - nn * dot(nn, c_ - o);
                } else if (shared->kind == 1) {
                    centre = c_ + a_ * dot(a_, o - c_);
                } else {
                    centre = tube_centre(p2);
                }
                edges[i] = EdgeCurve{EdgeCurve::Existing{find_or_add_circle(centre, nn, p2)}};
                continue;
            }
            if (missing) continue;
            const auto* circle =
                curve != nullptr ? std::get_if<Curve::Circle>(&curve->kind) : nullptr;
            if (circle == nullptr)
                return error("an edge of the face is neither a line nor a circle");
            const Vec3 x = circle->frame.origin;
            const Vec3 m = circle->frame.z_axis;
            if (!torus_) {
                // A circle around the sphere's own centre grows with it about the same axis.
                // Smaller circles that lie on no neighbouring plane are refused.
                if (!(distance(x, c_) <= tol_)) {
                    return error("an edge of the face is a circle it does not know");
                }
                edges[i] = EdgeCurve{EdgeCurve::Existing{find_or_add_circle(x, m, p2)}};
                continue;
            }
            // Centred on the ring, the circle goes once around the tube and keeps its centre and
            // plane.
            if (distance(x, tube_centre(x)) <= tol_) {
                edges[i] = EdgeCurve{EdgeCurve::Existing{find_or_add_circle(x, m, p2)}};
                continue;
            }
            // A circle around the ring's axis changes height as well as radius, so its centre is
            // taken level with the moved point. With R_ 10 and the tube going from 5 to 7.5, the
            // circle through (13, 0, 4) goes from radius 13 at height 4 to radius 14.5 at height
            // 6.
            const Vec3 xc = x - c_;
            if (length(cross(m, a_)) <= 1e-9 && length(xc - a_ * dot(xc, a_)) <= tol_) {
                const Vec3 centre = c_ + a_ * dot(a_, p2 - c_);
                edges[i] = EdgeCurve{EdgeCurve::Existing{find_or_add_circle(centre, a_, p2)}};
                continue;
            }
            return error("an edge of the face is a circle it does not know");
        }
        loop.points = std::move(moved);
        loop.edges = std::move(edges);
        return {};
    }

    // The axis is set for a torus alone and must be read only when torus_ is true. Both radii are
    // kept: r_ to recognise old points, r2_ to place new ones.
    Vec3 c_, a_;
    double R_ = 0.0, r_ = 0.0, r2_ = 0.0;
    bool torus_ = false;
    std::vector<NeighbourPlane> planes_;
    std::vector<CircleEntry> circles_;
};

}  // namespace

// The geometry must hold a sphere or a torus, as std::get throws on another kind. The outlines are
// taken by value because the push rewrites them.
KernelResult<TrimmedBrep> push_pull_round_face(const TrimmedBrep& solid, std::uint64_t face,
                                               double distance, std::vector<FaceOutline> outlines,
                                               double scale, const FaceGeom& geom) {
    return RoundPush(solid, face, distance, std::move(outlines), scale, geom).run();
}

}  // namespace quillmont::anvilcrest::flush::offset_detail

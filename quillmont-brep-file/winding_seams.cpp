// Seam edges for faces whose loops go round a closed analytic surface.
//
// A band of a cylinder, cone, sphere or torus bounded by two loops that each go once round the
// axis (or a cap of a sphere or cone bounded by one such loop) has no edge along the surface's
// seam, and so no wire that closes in (u, v): each loop ends a whole turn from its start. The
// format's wires must close in (u, v), so such a face is written as one loop: the first loop,
// an edge along a line of constant u to the second loop (or to the pole), the second loop (or
// the pole), and the same edge back. The seam runs through a vertex of each loop at the same u;
// a loop that is one full circle round the axis can start anywhere, so it is turned to start
// where the other loop has its vertex. A band of a torus's tube, between two loops that go once
// round the tube (circles at u = a and u = b), is joined the same way by a seam along constant v.

#include "quillmont-brep-file/winding_seams.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::brep_file {

namespace {

constexpr double kSeamTwoPi = 2.0 * kPi;

double seam_wrap_angle(double a) {
    a = std::fmod(a, kSeamTwoPi);
    if (a > kPi) a -= kSeamTwoPi;
    if (a <= -kPi) a += kSeamTwoPi;
    return a;
}

// The surfaces that close round an axis with u the angle about it, and their frames.
const Frame* seam_axial_frame(const Surface& s) {
    if (const auto* c = std::get_if<Surface::Cylinder>(&s.kind)) return &c->frame;
    if (const auto* c = std::get_if<Surface::Cone>(&s.kind)) return &c->frame;
    if (const auto* c = std::get_if<Surface::Sphere>(&s.kind)) return &c->frame;
    if (const auto* c = std::get_if<Surface::Torus>(&s.kind)) return &c->frame;
    return nullptr;
}

struct SeamAxis {
    Frame frame;
    double reach = 0.0;  // below this distance from the axis, a point's angle means nothing

    double angle(const Vec3& p) const {
        const Vec3 q = p - frame.origin;
        return std::atan2(dot(q, frame.y_axis), dot(q, frame.x_axis));
    }
    double radial(const Vec3& p) const {
        const Vec3 q = p - frame.origin;
        return length(q - frame.z_axis * dot(q, frame.z_axis));
    }
    Vec3 direction(double a) const {
        return frame.x_axis * std::cos(a) + frame.y_axis * std::sin(a);
    }
};

// How often the closed polyline of a loop's points turns by `angle`, each step taken the short
// way round; none when a point is not `usable`, where the angle is undefined.
template <class Angle, class Usable>
std::optional<int> loop_turns(const TrimmedBrep& body, const BrepLoop& loop, Angle&& angle,
                              Usable&& usable) {
    std::vector<Vec3> points;
    for (const std::uint64_t t : loop.trims) {
        const std::vector<Vec3> part = trim_points_in_order(body, t);
        if (part.empty()) return std::nullopt;
        points.insert(points.end(), part.begin(), part.end());
    }
    if (points.size() < 3) return std::nullopt;
    double sum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3& p = points[i];
        const Vec3& q = points[(i + 1) % points.size()];
        if (!usable(p) || !usable(q)) return std::nullopt;
        sum += seam_wrap_angle(angle(q) - angle(p));
    }
    const double turns = std::round(sum / kSeamTwoPi);
    if (!std::isfinite(turns) || std::fabs(sum - turns * kSeamTwoPi) > 1e-3) return std::nullopt;
    return static_cast<int>(turns);
}

// How often a loop goes round the axis (its points' turning angle in whole turns); none when a
// point of it lies on the axis, where the angle is undefined.
std::optional<int> loop_winding(const TrimmedBrep& body, const BrepLoop& loop,
                                const SeamAxis& axis) {
    return loop_turns(
        body, loop, [&](const Vec3& p) { return axis.angle(p); },
        [&](const Vec3& p) { return axis.radial(p) > axis.reach; });
}

// Whether every step of the face's loops, between their points too, passes farther than reach
// from the axis: a step over the axis turns half a turn either way, so a loop's winding there
// depends on which way round it is walked.
bool loops_clear_of_axis(const TrimmedBrep& body, const BrepFace& face, const SeamAxis& axis) {
    const auto flat = [&](const Vec3& p) {
        const Vec3 q = p - axis.frame.origin;
        return q - axis.frame.z_axis * dot(q, axis.frame.z_axis);
    };
    for (const std::uint64_t l : face.loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (loop == nullptr) return false;
        std::vector<Vec3> points;
        for (const std::uint64_t t : loop->trims) {
            const std::vector<Vec3> part = trim_points_in_order(body, t);
            points.insert(points.end(), part.begin(), part.end());
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Vec3 p = flat(points[i]);
            const Vec3 q = flat(points[(i + 1) % points.size()]);
            if (!(distance_to_segment(Vec3{0, 0, 0}, p, q) > axis.reach)) return false;
        }
    }
    return true;
}

// The loops of a face that wind round (their place in face.loops, and turns), or none when a
// loop is missing or its winding cannot be told.
template <class Winding>
std::optional<std::vector<std::pair<std::size_t, int>>> face_windings(const TrimmedBrep& body,
                                                                      const BrepFace& face,
                                                                      Winding&& winding) {
    std::vector<std::pair<std::size_t, int>> out;
    for (std::size_t k = 0; k < face.loops.size(); ++k) {
        const BrepLoop* loop = brep_loop(body, face.loops[k]);
        if (loop == nullptr) return std::nullopt;
        const std::optional<int> w = winding(*loop);
        if (!w) return std::nullopt;
        if (*w != 0) out.emplace_back(k, *w);
    }
    return out;
}

// The two loops of a face that go round once in opposite ways: (place of the first, its turns,
// place of the second); none for any other face.
template <class Winding>
std::optional<std::tuple<std::size_t, int, std::size_t>> opposite_pair(const TrimmedBrep& body,
                                                                       const BrepFace& face,
                                                                       Winding&& winding) {
    const auto w = face_windings(body, face, winding);
    if (!w || w->size() != 2) return std::nullopt;
    const auto [ka, wa] = (*w)[0];
    const auto [kb, wb] = (*w)[1];
    if (std::abs(wa) != 1 || wb != -wa) return std::nullopt;
    return std::tuple{ka, wa, kb};
}

// The circle of a loop made of one trim on a circle whose points close within reach.
const Curve::Circle* lone_circle(const TrimmedBrep& body, const BrepLoop& loop, double reach) {
    if (loop.trims.size() != 1) return nullptr;
    const BrepTrim* t = brep_trim(body, loop.trims[0]);
    if (t == nullptr) return nullptr;
    const Curve* c = brep_space_curve(body, t->space_curve);
    if (c == nullptr) return nullptr;
    const auto* circle = std::get_if<Curve::Circle>(&curve_basis(*c).kind);
    if (circle == nullptr) return nullptr;
    const std::vector<Vec3>* list = brep_point_list(body, t->point_list);
    if (list == nullptr || list->size() < 3 || !(distance(list->front(), list->back()) <= reach)) {
        return nullptr;
    }
    return circle;
}

// The circle of a loop made of one closed trim on a circle about the axis; such a loop can start
// anywhere on it.
const Curve::Circle* lone_axial_circle(const TrimmedBrep& body, const BrepLoop& loop,
                                       const SeamAxis& axis) {
    const Curve::Circle* circle = lone_circle(body, loop, axis.reach);
    if (circle == nullptr) return nullptr;
    if (!(length(cross(circle->frame.z_axis, axis.frame.z_axis)) <= 1e-9) ||
        !(axis.radial(circle->frame.origin) <= axis.reach)) {
        return nullptr;
    }
    return circle;
}

double seam_circle_parameter(const Curve::Circle& c, const Vec3& p) {
    const Vec3 q = p - c.frame.origin;
    return std::atan2(dot(q, c.frame.y_axis), dot(q, c.frame.x_axis));
}

Vec3 seam_circle_at(const Curve::Circle& c, double t) {
    return c.frame.origin + c.frame.x_axis * (c.radius * std::cos(t)) +
           c.frame.y_axis * (c.radius * std::sin(t));
}

// Every trim on the edge of a lone circle loop starts anew at the point of the circle toward
// `toward` from its centre, each in its own direction.
void turn_circle_start(TrimmedBrep& body, const BrepLoop& loop, const Curve::Circle& circle,
                       const Vec3& toward) {
    const std::uint64_t first = loop.trims[0];
    const std::optional<std::uint64_t> edge = body.trims[first].edge;
    const double tb = seam_circle_parameter(circle, toward);
    for (std::uint64_t k = 0; k < body.trims.size(); ++k) {
        BrepTrim& t = body.trims[k];
        if (k != first && (!edge || t.edge != edge)) continue;
        const std::vector<Vec3>* list = brep_point_list(body, t.point_list);
        if (list == nullptr || list->size() < 3) continue;
        const double step = seam_wrap_angle(seam_circle_parameter(circle, (*list)[1]) -
                                            seam_circle_parameter(circle, (*list)[0]));
        const double s = step < 0.0 ? -1.0 : 1.0;
        const std::size_t n = std::max<std::size_t>(list->size(), 33);
        std::vector<Vec3> turned;
        turned.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            turned.push_back(seam_circle_at(
                circle, tb + s * kSeamTwoPi * static_cast<double>(i) / static_cast<double>(n - 1)));
        }
        turned.back() = turned.front();
        body.point_lists.push_back(std::move(turned));
        t.point_list = body.point_lists.size() - 1;
    }
}

// Whether a loop of the face other than the two at places ka and kb spans the axis angle a:
// its points lie on both sides of it within half a turn, so a seam at a would cut through it.
bool hole_spans_angle(const TrimmedBrep& body, const BrepFace& face, std::size_t ka, std::size_t kb,
                      const SeamAxis& axis, double a) {
    for (std::size_t k = 0; k < face.loops.size(); ++k) {
        if (k == ka || k == kb) continue;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (const std::uint64_t t : body.loops[face.loops[k]].trims) {
            for (const Vec3& p : trim_points_in_order(body, t)) {
                const double w = seam_wrap_angle(axis.angle(p) - a);
                lo = std::fmin(lo, w);
                hi = std::fmax(hi, w);
            }
        }
        if (lo < 0.0 && hi > 0.0 && hi - lo < kPi) return true;
    }
    return false;
}

// The trims of a loop in order from position i.
std::vector<std::uint64_t> seam_from_position(const BrepLoop& loop, std::size_t i) {
    std::vector<std::uint64_t> out;
    for (std::size_t k = 0; k < loop.trims.size(); ++k) {
        out.push_back(loop.trims[(i + k) % loop.trims.size()]);
    }
    return out;
}

Vec3 seam_loop_start(const TrimmedBrep& body, const BrepLoop& loop, std::size_t i) {
    return trim_points_in_order(body, loop.trims[i]).front();
}

// The seam's space curve from a to b along constant u, with its points from a to b. On a sphere
// and a torus it is an arc of the circle about c in the plane of the axis and a; up_v tells which
// way round (a torus's tube can be gone round either way).
struct SeamCurve {
    Curve curve;
    std::vector<Vec3> points;
};

std::optional<SeamCurve> seam_curve(const Surface& s, const SeamAxis& axis, const Vec3& a,
                                    const Vec3& b, bool up_v) {
    if (std::holds_alternative<Surface::Cylinder>(s.kind) ||
        std::holds_alternative<Surface::Cone>(s.kind)) {
        Curve c;
        c.kind = Curve::Line{a, b};
        return SeamCurve{c, {a, b}};
    }
    const Vec3 d = axis.direction(axis.angle(a));
    Vec3 centre = axis.frame.origin;
    double r = 0.0;
    if (const auto* sp = std::get_if<Surface::Sphere>(&s.kind)) {
        r = sp->radius;
    } else if (const auto* t = std::get_if<Surface::Torus>(&s.kind)) {
        centre = axis.frame.origin + d * t->major_radius;
        r = t->minor_radius;
    } else {
        return std::nullopt;
    }
    const Vec3 z = axis.frame.z_axis;
    const auto v_of = [&](const Vec3& p) {
        return std::atan2(dot(p - centre, z), dot(p - centre, d));
    };
    const double va = v_of(a);
    double vb = v_of(b);
    const bool sphere = std::holds_alternative<Surface::Sphere>(s.kind);
    if (!sphere) {
        if (up_v && vb < va) vb += kSeamTwoPi;
        if (!up_v && vb > va) vb -= kSeamTwoPi;
    }
    const bool rising = vb >= va;
    Curve::Circle circle;
    circle.radius = std::fabs(r);
    circle.frame.origin = centre;
    circle.frame.x_axis = d;
    circle.frame.y_axis = rising ? z : -z;
    circle.frame.z_axis = cross(circle.frame.x_axis, circle.frame.y_axis);
    circle.t0 = rising ? va : -va;
    circle.t1 = rising ? vb : -vb;
    Curve c;
    c.kind = circle;
    SeamCurve out{c, {}};
    for (int i = 0; i <= 16; ++i)
        out.points.push_back(
            seam_circle_at(circle, circle.t0 + (circle.t1 - circle.t0) * i / 16.0));
    out.points.front() = a;
    out.points.back() = b;
    if (!(distance(seam_circle_at(circle, circle.t1), b) <= axis.reach * 10.0)) return std::nullopt;
    return out;
}

// Whether p lies on the seam's curve, short of both its ends.
bool inside_seam(const SeamCurve& seam, const Vec3& p, double reach) {
    if (seam.points.size() < 2 || !(distance(p, seam.points.front()) > reach) ||
        !(distance(p, seam.points.back()) > reach)) {
        return false;
    }
    if (const auto* line = std::get_if<Curve::Line>(&seam.curve.kind))
        return distance_to_segment(p, line->start, line->end) <= reach;
    const auto* c = std::get_if<Curve::Circle>(&seam.curve.kind);
    if (c == nullptr) return false;
    const Vec3 q = p - c->frame.origin;
    const double off = dot(q, c->frame.z_axis);
    if (!(std::hypot(off, length(q - c->frame.z_axis * off) - c->radius) <= reach)) return false;
    double t = c->t0 + std::fmod(seam_circle_parameter(*c, p) - c->t0, kSeamTwoPi);
    if (t < c->t0) t += kSeamTwoPi;
    return t <= c->t1;
}

// A loop that runs out along the seam's line from its vertex at position `at` and straight
// back over the same edge (a crack into the face, as a file's piece of seam that stops short of
// the other loop): the seam leaves from the crack's tip, so that the crack is a part of it and
// not a spike beside it. The position of the trim that starts at the tip, or `at`.
std::size_t past_seam_crack(const TrimmedBrep& body, const BrepLoop& loop, std::size_t at,
                            const SeamCurve& seam, double reach) {
    const std::size_t n = loop.trims.size();
    if (at >= n || n < 3) return at;
    const Vec3 v = seam_loop_start(body, loop, at);
    for (std::size_t q = 0; q < n; ++q) {
        const BrepTrim& out = body.trims[loop.trims[q]];
        const BrepTrim& back = body.trims[loop.trims[(q + 1) % n]];
        if (!out.edge || out.edge != back.edge) continue;
        const std::vector<Vec3> there = trim_points_in_order(body, loop.trims[q]);
        const std::vector<Vec3> again = trim_points_in_order(body, loop.trims[(q + 1) % n]);
        if (there.size() < 2 || again.size() < 2 || !(distance(there.front(), v) <= reach) ||
            !(distance(again.back(), v) <= reach) ||
            !(distance(again.front(), there.back()) <= reach)) {
            continue;
        }
        const bool along = std::all_of(there.begin() + 1, there.end(),
                                       [&](const Vec3& p) { return inside_seam(seam, p, reach); });
        if (along) return (q + 1) % n;
    }
    return at;
}

// Appends the seam's two trims (a to b, then b to a) on one new edge; their indices.
std::pair<std::uint64_t, std::uint64_t> add_seam_trims(TrimmedBrep& body, SeamCurve seam,
                                                       std::uint64_t key) {
    body.space_curves.push_back(std::move(seam.curve));
    const std::uint64_t curve = body.space_curves.size() - 1;
    body.point_lists.push_back(std::move(seam.points));
    const std::uint64_t list = body.point_lists.size() - 1;
    const auto [t0, t1] = curve_domain(body.space_curves[curve]);
    BrepTrim there;
    there.point_list = list;
    there.edge = key;
    there.space_curve = curve;
    there.t0 = t0;
    there.t1 = t1;
    BrepTrim back = there;
    back.reversed = 1;
    body.trims.push_back(there);
    body.trims.push_back(back);
    return {body.trims.size() - 2, body.trims.size() - 1};
}

// Where the line of constant angle through a vertex of one loop, followed along the axis, first
// meets a loop of the face: that loop's place in face.loops, the trim's position in it, and the
// point on the trim's polyline.
struct AxialHit {
    std::size_t loop = 0;
    std::size_t position = 0;
    Vec3 point;
};

// The first loop the line at p's angle meets going from p the way of `sign` along the axis;
// none when it meets nothing, runs along an edge there or meets two loops at one point. Only
// for surfaces whose lines of constant angle climb the axis (not a torus's).
std::optional<AxialHit> first_axial_hit(const std::vector<std::vector<std::vector<Vec3>>>& loops,
                                        const SeamAxis& axis, const Vec3& p, double sign) {
    const double theta = axis.angle(p);
    const auto rise = [&](const Vec3& x) { return sign * dot(x - p, axis.frame.z_axis); };
    const double gap = axis.reach * 10.0;
    constexpr double kOnLine = 1e-9;
    std::optional<AxialHit> best;
    double best_rise = HUGE_VAL;
    bool tied = false;
    const auto consider = [&](double r, std::optional<AxialHit> hit) {
        if (std::fabs(r - best_rise) <= gap)
            tied = tied || !hit || !best || hit->loop != best->loop;
        if (r < best_rise - gap) {
            best_rise = r;
            best = hit;
            tied = false;
        }
    };
    for (std::size_t k = 0; k < loops.size(); ++k) {
        for (std::size_t i = 0; i < loops[k].size(); ++i) {
            const std::vector<Vec3>& pts = loops[k][i];
            for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
                const Vec3& P = pts[j];
                const Vec3& Q = pts[j + 1];
                if (!(axis.radial(P) > axis.reach) || !(axis.radial(Q) > axis.reach)) continue;
                const double dp = seam_wrap_angle(axis.angle(P) - theta);
                const double dq = seam_wrap_angle(axis.angle(Q) - theta);
                if (std::fabs(dq - dp) > kPi) continue;
                const double rp = rise(P);
                const double rq = rise(Q);
                if (std::fabs(dp) <= kOnLine && std::fabs(dq) <= kOnLine) {
                    // Along the line: it blocks from its lower end on, or at p itself.
                    if (std::fmax(rp, rq) > gap) consider(std::fmax(std::fmin(rp, rq), 0.0), {});
                    continue;
                }
                if ((dp > kOnLine && dq > kOnLine) || (dp < -kOnLine && dq < -kOnLine)) continue;
                const double s = std::clamp(dp / (dp - dq), 0.0, 1.0);
                const Vec3 X = P + (Q - P) * s;
                const double r = rise(X);
                if (r > gap) consider(r, AxialHit{k, i, X});
            }
        }
    }
    if (tied || !best) return std::nullopt;
    return best;
}

// The point of a trim's curve at the axis angle theta, between the curve points nearest to a
// and b (a polyline segment that crosses theta); none when the curve does not cross there.
std::optional<Vec3> curve_point_at_angle(const TrimmedBrep& body, const BrepTrim& trim,
                                         const SeamAxis& axis, double theta, const Vec3& a,
                                         const Vec3& b, std::uint64_t index) {
    if (!trim.space_curve || *trim.space_curve >= body.space_curves.size()) return std::nullopt;
    const Curve& K = curve_basis(body.space_curves[*trim.space_curve]);
    const auto ta = written_curve_parameter(K, a, index);
    const auto tb = written_curve_parameter(K, b, index);
    if (!ta || !tb) return std::nullopt;
    double lo = *ta;
    double hi = *tb;
    if (std::holds_alternative<Curve::Circle>(K.kind) ||
        std::holds_alternative<Curve::Ellipse>(K.kind)) {
        hi = lo + seam_wrap_angle(hi - lo);
    }
    const auto off = [&](double t) {
        return seam_wrap_angle(axis.angle(written_curve_point(K, t)) - theta);
    };
    double flo = off(lo);
    if (!std::isfinite(flo) || !std::isfinite(off(hi)) || (flo > 0.0) == (off(hi) > 0.0)) {
        return std::nullopt;
    }
    for (int i = 0; i < 80 && lo != hi; ++i) {
        const double mid = (lo + hi) / 2.0;
        const double fm = off(mid);
        if ((fm > 0.0) == (flo > 0.0)) {
            lo = mid;
            flo = fm;
        } else {
            hi = mid;
        }
    }
    const Vec3 x = written_curve_point(K, (lo + hi) / 2.0);
    if (!is_finite(x) || !(distance(x, a) <= distance(a, b) + axis.reach * 10.0)) {
        return std::nullopt;
    }
    return x;
}

// The halves of a trim's point list cut at x, a point on its curve: the part from its first
// point to x and the part from x to its last; none when the polyline does not pass near x or x
// lies at an end. The polyline only approximates the curve: x may stand off a coarse segment
// by up to a quarter of its length.
std::optional<std::pair<std::vector<Vec3>, std::vector<Vec3>>> point_list_halves(
    const std::vector<Vec3>& list, const Vec3& x, double reach) {
    if (list.size() < 2) return std::nullopt;
    std::size_t best = 0;
    double best_d = HUGE_VAL;
    for (std::size_t j = 0; j + 1 < list.size(); ++j) {
        const double e = distance_to_segment(x, list[j], list[j + 1]);
        if (e < best_d) {
            best_d = e;
            best = j;
        }
    }
    const double near = std::fmax(reach * 1e3, 0.25 * distance(list[best], list[best + 1]) + reach);
    if (!(best_d <= near) || !(distance(x, list.front()) > reach) ||
        !(distance(x, list.back()) > reach)) {
        return std::nullopt;
    }
    std::vector<Vec3> first(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    if (distance(first.back(), x) <= reach) first.pop_back();
    first.push_back(x);
    std::vector<Vec3> second{x};
    for (std::size_t j = best + 1; j < list.size(); ++j) {
        if (j == best + 1 && distance(list[j], x) <= reach) continue;
        second.push_back(list[j]);
    }
    if (first.size() < 2 || second.size() < 2) return std::nullopt;
    return std::pair{std::move(first), std::move(second)};
}

double distance_to_polyline(const Vec3& p, const std::vector<Vec3>& pts) {
    double d = HUGE_VAL;
    for (std::size_t j = 0; j + 1 < pts.size(); ++j)
        d = std::fmin(d, distance_to_segment(p, pts[j], pts[j + 1]));
    return d;
}

// Splits the edge of trim `index` at x, a point on its curve: every trim on that edge becomes
// two, the part that lies where the start of index's points does keeping the edge key and the
// other on a new one (with the edge's tolerance), and each loop that walks one walks both parts
// in its own direction. False, with the body unchanged, when a trim's polyline does not pass
// near x.
bool split_edge_at(TrimmedBrep& body, std::uint64_t index, const Vec3& x, double reach,
                   std::uint64_t& next_key) {
    const std::optional<std::uint64_t> key = body.trims[index].edge;
    std::vector<std::uint64_t> on_edge;
    for (std::uint64_t k = 0; k < body.trims.size(); ++k) {
        if (k == index || (key && body.trims[k].edge == key)) on_edge.push_back(k);
    }
    const std::vector<Vec3>* own_list = brep_point_list(body, body.trims[index].point_list);
    if (own_list == nullptr) return false;
    const auto own = point_list_halves(*own_list, x, reach);
    if (!own) return false;
    std::vector<std::pair<std::vector<Vec3>, std::vector<Vec3>>> halves;
    // Partners may hold their points the other way, and a closed edge starts and ends at one
    // point: a part takes its key by where its middle lies, not by its place in its own list.
    std::vector<bool> same_way;
    for (const std::uint64_t k : on_edge) {
        const std::vector<Vec3>* list = brep_point_list(body, body.trims[k].point_list);
        if (list == nullptr) return false;
        auto h = point_list_halves(*list, x, reach);
        if (!h) return false;
        const std::vector<Vec3>& first = h->first;
        const Vec3 middle =
            first.size() > 2 ? first[first.size() / 2] : first[0] + (first[1] - first[0]) * 0.5;
        same_way.push_back(distance_to_polyline(middle, own->first) <=
                           distance_to_polyline(middle, own->second));
        halves.push_back(std::move(*h));
    }
    const std::optional<std::uint64_t> second_key =
        key ? std::optional<std::uint64_t>(next_key++) : std::nullopt;
    if (key) {
        if (const auto tol = body.edge_tolerances.find(*key); tol != body.edge_tolerances.end())
            body.edge_tolerances.try_emplace(*second_key, tol->second);
    }
    for (std::size_t n = 0; n < on_edge.size(); ++n) {
        const std::uint64_t k = on_edge[n];
        body.point_lists.push_back(std::move(halves[n].first));
        body.trims[k].point_list = body.point_lists.size() - 1;
        BrepTrim rest = body.trims[k];
        body.point_lists.push_back(std::move(halves[n].second));
        rest.point_list = body.point_lists.size() - 1;
        if (same_way[n]) {
            rest.edge = second_key;
        } else {
            body.trims[k].edge = second_key;
        }
        body.trims.push_back(rest);
        const std::uint64_t added = body.trims.size() - 1;
        // A reversed trim walks its list backwards: its second part comes first.
        const bool against = body.trims[k].reversed != 0;
        for (BrepLoop& loop : body.loops) {
            for (std::size_t i = 0; i < loop.trims.size(); ++i) {
                if (loop.trims[i] != k) continue;
                loop.trims.insert(
                    loop.trims.begin() + static_cast<std::ptrdiff_t>(against ? i : i + 1), added);
                ++i;
            }
        }
    }
    return true;
}

// A seam for a band whose two loops have no vertex at one angle: the line of constant angle
// from a vertex of one loop (from the `candidates` of loop `from`, positions in it) that meets
// the other loop first, whose edge there is split to give it a vertex. The positions of the
// seam's ends in the two loops (la's first), or none.
std::optional<std::pair<std::size_t, std::size_t>> split_anchor(
    TrimmedBrep& body, const BrepFace& face, const SeamAxis& axis, std::size_t ka, std::size_t kb,
    bool from_b, const std::vector<std::size_t>& candidates, std::uint64_t& next_key) {
    std::vector<std::vector<std::vector<Vec3>>> loops;
    for (const std::uint64_t l : face.loops) {
        std::vector<std::vector<Vec3>> trims;
        for (const std::uint64_t t : body.loops[l].trims)
            trims.push_back(trim_points_in_order(body, t));
        loops.push_back(std::move(trims));
    }
    const std::size_t kf = from_b ? kb : ka;
    const std::size_t kt = from_b ? ka : kb;
    const std::uint64_t lt = face.loops[kt];
    for (const std::size_t i : candidates) {
        if (i >= loops[kf].size() || loops[kf][i].empty()) continue;
        const Vec3 p = loops[kf][i].front();
        for (const double sign : {1.0, -1.0}) {
            const std::optional<AxialHit> hit = first_axial_hit(loops, axis, p, sign);
            if (!hit || hit->loop != kt) continue;
            const std::vector<Vec3>& pts = loops[kt][hit->position];
            // The polyline segment the hit lies on, for the curve's crossing between its ends.
            std::size_t j = 0;
            double best = HUGE_VAL;
            for (std::size_t q = 0; q + 1 < pts.size(); ++q) {
                const double d = distance(pts[q], hit->point) + distance(hit->point, pts[q + 1]) -
                                 distance(pts[q], pts[q + 1]);
                if (d < best) {
                    best = d;
                    j = q;
                }
            }
            if (pts.size() < 2) continue;
            const std::uint64_t t = body.loops[lt].trims[hit->position];
            const double theta = axis.angle(p);
            std::optional<Vec3> x;
            if (std::fabs(seam_wrap_angle(axis.angle(pts[j]) - theta)) <= 1e-12) {
                x = pts[j];
            } else if (std::fabs(seam_wrap_angle(axis.angle(pts[j + 1]) - theta)) <= 1e-12) {
                x = pts[j + 1];
            } else {
                x = curve_point_at_angle(body, body.trims[t], axis, theta, pts[j], pts[j + 1], t);
            }
            if (!x) continue;
            const double reach = axis.reach;
            std::optional<std::size_t> at;
            if (distance(*x, pts.front()) <= reach) {
                at = hit->position;
            } else if (distance(*x, pts.back()) <= reach) {
                at = (hit->position + 1) % loops[kt].size();
            } else if (split_edge_at(body, t, *x, reach, next_key)) {
                const BrepLoop& L = body.loops[lt];
                for (std::size_t q = 0; q < L.trims.size() && !at; ++q) {
                    if (distance(seam_loop_start(body, L, q), *x) <= reach) at = q;
                }
            }
            // A split of an edge the first loop walks too moves its vertex along.
            if (!at ||
                !(distance(seam_loop_start(body, body.loops[face.loops[kf]], i), p) <= reach))
                continue;
            return from_b ? std::pair{*at, i} : std::pair{i, *at};
        }
    }
    return std::nullopt;
}

// A ring torus's tube angle v about its centre circle, for loops that go round the tube rather
// than round the axis (a band between two circles of the tube at u = a and u = b).
struct TubeAxis {
    SeamAxis axis;
    double major = 0.0;
    double minor = 0.0;

    Vec3 tube_centre(const Vec3& p) const {
        return axis.frame.origin + axis.direction(axis.angle(p)) * major;
    }
    double angle(const Vec3& p) const {
        const Vec3 q = p - tube_centre(p);
        return std::atan2(dot(q, axis.frame.z_axis), dot(q, axis.direction(axis.angle(p))));
    }
};

// How often a loop goes round the tube; none when a point of it lies on the tube's centre
// circle or on the axis.
std::optional<int> loop_tube_winding(const TrimmedBrep& body, const BrepLoop& loop,
                                     const TubeAxis& tube) {
    return loop_turns(
        body, loop, [&](const Vec3& p) { return tube.angle(p); },
        [&](const Vec3& p) {
            return tube.axis.radial(p) > tube.axis.reach &&
                   distance(p, tube.tube_centre(p)) > tube.axis.reach;
        });
}

// The circle of a loop made of one closed trim on a circle of the tube (centred on the tube's
// centre circle, in a plane through the axis); such a loop can start anywhere on it.
const Curve::Circle* lone_tube_circle(const TrimmedBrep& body, const BrepLoop& loop,
                                      const TubeAxis& tube) {
    const Curve::Circle* circle = lone_circle(body, loop, tube.axis.reach);
    if (circle == nullptr) return nullptr;
    const Vec3& o = circle->frame.origin;
    const Vec3 n = circle->frame.z_axis;
    if (!(distance(o, tube.tube_centre(o)) <= tube.axis.reach) ||
        !(std::fabs(dot(n, tube.axis.frame.z_axis)) <= 1e-9) ||
        !(std::fabs(dot(n, tube.axis.direction(tube.axis.angle(o)))) <= 1e-9)) {
        return nullptr;
    }
    return circle;
}

// The seam from a to b along constant v: an arc of the circle about the axis through a, the way
// of growing u when up_u.
std::optional<SeamCurve> tube_seam_curve(const SeamAxis& axis, const Vec3& a, const Vec3& b,
                                         bool up_u) {
    const Vec3 z = axis.frame.z_axis;
    const double ua = axis.angle(a);
    double sweep = up_u ? axis.angle(b) - ua : ua - axis.angle(b);
    sweep = std::fmod(sweep, kSeamTwoPi);
    if (sweep <= 0.0) sweep += kSeamTwoPi;
    Curve::Circle circle;
    circle.radius = axis.radial(a);
    circle.frame.origin = axis.frame.origin + z * dot(a - axis.frame.origin, z);
    circle.frame.x_axis = axis.direction(ua);
    circle.frame.y_axis = up_u ? cross(z, circle.frame.x_axis) : cross(circle.frame.x_axis, z);
    circle.frame.z_axis = cross(circle.frame.x_axis, circle.frame.y_axis);
    circle.t0 = 0.0;
    circle.t1 = sweep;
    if (!(distance(seam_circle_at(circle, sweep), b) <= axis.reach * 10.0)) return std::nullopt;
    Curve c;
    c.kind = circle;
    SeamCurve out{c, {}};
    for (int i = 0; i <= 16; ++i) out.points.push_back(seam_circle_at(circle, sweep * i / 16.0));
    out.points.front() = a;
    out.points.back() = b;
    return out;
}

// A face of a ring torus whose two loops go round the tube in opposite ways becomes one loop
// joined by a seam along constant v; false when it is no such face or the loops meet at no v.
bool add_tube_seam(TrimmedBrep& body, BrepFace& face, const TubeAxis& tube,
                   std::uint64_t& next_key) {
    const auto pair = opposite_pair(
        body, face, [&](const BrepLoop& loop) { return loop_tube_winding(body, loop, tube); });
    if (!pair) return false;
    const auto [ka, wa, kb] = *pair;
    // Going round the tube the way of growing v, the face lies at falling u.
    const bool turned = face.reversed != 0 && body.loops_oriented == 1;
    const bool up_u = (wa < 0) != turned;
    const std::uint64_t la = face.loops[ka];
    const std::uint64_t lb = face.loops[kb];
    std::optional<std::pair<std::size_t, std::size_t>> anchor;
    {
        const BrepLoop& A = body.loops[la];
        const BrepLoop& B = body.loops[lb];
        for (std::size_t i = 0; i < A.trims.size() && !anchor; ++i) {
            const Vec3 pa = seam_loop_start(body, A, i);
            for (std::size_t j = 0; j < B.trims.size(); ++j) {
                const Vec3 pb = seam_loop_start(body, B, j);
                if (std::fabs(seam_wrap_angle(tube.angle(pb) - tube.angle(pa))) <= 1e-9 &&
                    std::fabs(tube.axis.radial(pb) - tube.axis.radial(pa)) <= tube.axis.reach) {
                    anchor = {i, j};
                    break;
                }
            }
        }
    }
    // A lone circle is turned to start at the other loop's first vertex's v.
    const auto toward = [&](const Curve::Circle& c, const Vec3& other) {
        const double v = tube.angle(other);
        return c.frame.origin + tube.axis.direction(tube.axis.angle(c.frame.origin)) * std::cos(v) +
               tube.axis.frame.z_axis * std::sin(v);
    };
    if (!anchor) {
        if (const auto* cb = lone_tube_circle(body, body.loops[lb], tube)) {
            const Vec3 pa = seam_loop_start(body, body.loops[la], 0);
            turn_circle_start(body, body.loops[lb], *cb, toward(*cb, pa));
            anchor = {0, 0};
        } else if (const auto* ca = lone_tube_circle(body, body.loops[la], tube)) {
            const Vec3 pb = seam_loop_start(body, body.loops[lb], 0);
            turn_circle_start(body, body.loops[la], *ca, toward(*ca, pb));
            anchor = {0, 0};
        }
    }
    if (!anchor) return false;
    const Vec3 a = seam_loop_start(body, body.loops[la], anchor->first);
    const Vec3 b = seam_loop_start(body, body.loops[lb], anchor->second);
    auto seam = tube_seam_curve(tube.axis, a, b, up_u);
    if (!seam) return false;
    const auto [there, back] = add_seam_trims(body, std::move(*seam), next_key++);
    std::vector<std::uint64_t> trims = seam_from_position(body.loops[la], anchor->first);
    trims.push_back(there);
    const std::vector<std::uint64_t> rest = seam_from_position(body.loops[lb], anchor->second);
    trims.insert(trims.end(), rest.begin(), rest.end());
    trims.push_back(back);
    body.loops[la].trims = std::move(trims);
    body.loops[la].kind = LoopKind::Outer;
    face.loops.erase(face.loops.begin() + static_cast<std::ptrdiff_t>(kb));
    return true;
}

// A spline surface closed in one direction: the parameter that closes (u or v), its domain, and
// the other parameter of a point.
struct SplineClosure {
    const Surface* surface = nullptr;
    const NurbsSurface* nurbs = nullptr;
    bool along_u = true;  // u is the parameter that closes
    double c0 = 0.0, c1 = 0.0;
    double reach = 0.0;

    double period() const { return c1 - c0; }
    Point2 uv(const Vec3& p) const { return surface_uv_of_point_unhinted(*surface, p); }
    double closing(const Vec3& p) const {
        const Point2 q = uv(p);
        return along_u ? q.x : q.y;
    }
    double running(const Vec3& p) const {
        const Point2 q = uv(p);
        return along_u ? q.y : q.x;
    }
    Vec3 at(double c, double r) const {
        return along_u ? surface_point(*surface, c, r) : surface_point(*surface, r, c);
    }
    // Whether p lies on the boundary where the surface closes.
    bool on_closure(const Vec3& p) const {
        const double r = running(p);
        return std::isfinite(r) && distance(at(c0, r), p) <= reach * 10.0;
    }
};

std::optional<SplineClosure> spline_closure(const Surface& s, double reach) {
    const auto* n = std::get_if<Surface::Nurbs>(&s.kind);
    // An extrusion of a closed curve closes along u as a spline does, with the line along the
    // direction through the curve's start as its closing line.
    if (n == nullptr && !std::holds_alternative<Surface::Extrusion>(s.kind)) return std::nullopt;
    const ClosedDirections closed = surface_closed_directions(s);
    if (closed.u == closed.v) return std::nullopt;
    const SurfaceDomain d = surface_domain(s);
    SplineClosure out;
    out.surface = &s;
    out.nurbs = n != nullptr ? &n->surface : nullptr;
    out.along_u = closed.u;
    out.c0 = closed.u ? d.u0 : d.v0;
    out.c1 = closed.u ? d.u1 : d.v1;
    out.reach = reach;
    if (!(out.period() > 0.0) || !std::isfinite(out.period())) return std::nullopt;
    return out;
}

// How often a loop goes round the spline where it closes: its points' closing parameter, each
// step taken the short way round.
std::optional<int> loop_spline_winding(const TrimmedBrep& body, const BrepLoop& loop,
                                       const SplineClosure& sc) {
    std::vector<double> cs;
    for (const std::uint64_t t : loop.trims) {
        const std::vector<Vec3> part = trim_points_in_order(body, t);
        if (part.empty()) return std::nullopt;
        for (const Vec3& p : part) cs.push_back(sc.closing(p));
    }
    if (cs.size() < 3) return std::nullopt;
    const double T = sc.period();
    double sum = 0.0;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        double step = std::fmod(cs[(i + 1) % cs.size()] - cs[i], T);
        if (!std::isfinite(step)) return std::nullopt;
        if (step > T / 2) step -= T;
        if (step <= -T / 2) step += T;
        sum += step;
    }
    const double turns = std::round(sum / T);
    if (!std::isfinite(turns) || std::fabs(sum - turns * T) > 1e-3 * T) return std::nullopt;
    return static_cast<int>(turns);
}

// The position in a loop of a trim that starts where the spline closes.
std::optional<std::size_t> start_on_closure(const TrimmedBrep& body, const BrepLoop& loop,
                                            const SplineClosure& sc) {
    for (std::size_t i = 0; i < loop.trims.size(); ++i) {
        const std::vector<Vec3> pts = trim_points_in_order(body, loop.trims[i]);
        if (!pts.empty() && sc.on_closure(pts.front())) return i;
    }
    return std::nullopt;
}

// A lone circle loop turned to start where the spline closes, if the circle meets that line.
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
    if (!(std::fabs(length(q) - circle->radius) <= sc.reach * 10.0) ||
        !(std::fabs(dot(q, circle->frame.z_axis)) <= sc.reach * 10.0)) {
        return false;
    }
    const Curve::Circle copy = *circle;
    turn_circle_start(body, body.loops[l], copy, target);
    return true;
}

// A face of a spline surface closed in one direction, between two loops that go round it in
// opposite ways, becomes one loop joined by a seam along the line where the surface closes (a
// spline's parameter lines stay within its domain, so the seam can be nowhere else).
bool add_spline_seam(TrimmedBrep& body, BrepFace& face, const SplineClosure& sc,
                     std::uint64_t& next_key) {
    const auto pair = opposite_pair(
        body, face, [&](const BrepLoop& loop) { return loop_spline_winding(body, loop, sc); });
    if (!pair) return false;
    const auto [ka, wa, kb] = *pair;
    const std::uint64_t la = face.loops[ka];
    const std::uint64_t lb = face.loops[kb];
    std::optional<std::size_t> ia = start_on_closure(body, body.loops[la], sc);
    std::optional<std::size_t> ib = start_on_closure(body, body.loops[lb], sc);
    if (!ia && turn_circle_to_closure(body, la, sc)) ia = 0;
    if (!ib && turn_circle_to_closure(body, lb, sc)) ib = 0;
    if (!ia || !ib) return false;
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
    seam.points.front() = a;
    seam.points.back() = b;
    // The edge's points run with its curve.
    const bool against = rb < ra;
    if (against) std::reverse(seam.points.begin(), seam.points.end());
    auto [there, back] = add_seam_trims(body, std::move(seam), next_key++);
    if (against) std::swap(there, back);
    std::vector<std::uint64_t> trims = seam_from_position(body.loops[la], *ia);
    trims.push_back(there);
    const std::vector<std::uint64_t> rest = seam_from_position(body.loops[lb], *ib);
    trims.insert(trims.end(), rest.begin(), rest.end());
    trims.push_back(back);
    body.loops[la].trims = std::move(trims);
    body.loops[la].kind = LoopKind::Outer;
    face.loops.erase(face.loops.begin() + static_cast<std::ptrdiff_t>(kb));
    return true;
}

// A face of a sphere whose loops go round no point of the axis and all leave the face outside
// them (holes, by the way each runs) covers both poles: no loop of its own bounds it in (u, v).
// It gets a loop round the whole domain: a seam from pole to pole at the angle farthest from
// every loop, the north pole, the seam back and the south pole. False for any other face.
bool add_sphere_domain_loop(TrimmedBrep& body, BrepFace& face, const SeamAxis& axis, double radius,
                            std::uint64_t& next_key) {
    const bool turned = face.reversed != 0 && body.loops_oriented == 1;
    const Vec3 z = axis.frame.z_axis;
    const double r = std::fabs(radius);
    if (face.loops.empty() || !(r > 0.0)) return false;
    std::vector<double> taken;
    for (const std::uint64_t l : face.loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (loop == nullptr) return false;
        std::vector<Vec3> points;
        for (const std::uint64_t t : loop->trims) {
            const std::vector<Vec3> part = trim_points_in_order(body, t);
            points.insert(points.end(), part.begin(), part.end());
        }
        if (points.size() < 3) return false;
        // The loop's signed area in (u, v), u followed round without jumps.
        const auto v_of = [&](const Vec3& p) {
            return std::asin(std::clamp(dot(p - axis.frame.origin, z) / r, -1.0, 1.0));
        };
        double u = axis.angle(points[0]);
        double area = 0.0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Vec3& p = points[i];
            const Vec3& q = points[(i + 1) % points.size()];
            const double un = u + seam_wrap_angle(axis.angle(q) - axis.angle(p));
            area += u * v_of(q) - un * v_of(p);
            u = un;
            taken.push_back(axis.angle(p));
        }
        if (!(area != 0.0) || (area < 0.0) == turned) return false;
    }
    std::sort(taken.begin(), taken.end());
    double best = taken.back() - kSeamTwoPi, width = taken.front() - best;
    for (std::size_t i = 1; i < taken.size(); ++i) {
        if (taken[i] - taken[i - 1] > width) {
            width = taken[i] - taken[i - 1];
            best = taken[i - 1];
        }
    }
    if (!(width > 1e-6)) return false;
    const Vec3 north = axis.frame.origin + z * r;
    const Vec3 south = axis.frame.origin - z * r;
    Curve::Circle circle;
    circle.radius = r;
    circle.frame.origin = axis.frame.origin;
    circle.frame.x_axis = axis.direction(best + width / 2.0);
    circle.frame.y_axis = z;
    circle.frame.z_axis = cross(circle.frame.x_axis, z);
    circle.t0 = -kPi / 2.0;
    circle.t1 = kPi / 2.0;
    SeamCurve seam{Curve{circle}, {}};
    for (int i = 0; i <= 16; ++i)
        seam.points.push_back(seam_circle_at(circle, kPi * (i / 16.0 - 0.5)));
    seam.points.front() = south;
    seam.points.back() = north;
    const auto [there, back] = add_seam_trims(body, std::move(seam), next_key++);
    const auto pole = [&](const Vec3& p) {
        body.point_lists.push_back({p, p});
        BrepTrim singular;
        singular.point_list = body.point_lists.size() - 1;
        body.trims.push_back(singular);
        return body.trims.size() - 1;
    };
    const std::uint64_t at_north = pole(north);
    const std::uint64_t at_south = pole(south);
    for (const std::uint64_t l : face.loops) body.loops[l].kind = LoopKind::Inner;
    body.loops.push_back(BrepLoop{{there, at_north, back, at_south}, LoopKind::Outer});
    face.loops.push_back(body.loops.size() - 1);
    return true;
}

// Where a trim's curve runs through the point p strictly inside the trim: the segment of its
// point list (from index i to i + 1) that p lies on; none when it does not.
std::optional<std::size_t> crossing_segment(const TrimmedBrep& body, const BrepTrim& t,
                                            const Vec3& p, double reach) {
    const std::vector<Vec3>* list = brep_point_list(body, t.point_list);
    const Curve* c = brep_space_curve(body, t.space_curve);
    if (list == nullptr || c == nullptr || list->size() < 2) return std::nullopt;
    const Curve& k = curve_basis(*c);
    if (!std::holds_alternative<Curve::Line>(k.kind) &&
        !std::holds_alternative<Curve::Circle>(k.kind) &&
        !std::holds_alternative<Curve::Ellipse>(k.kind) &&
        !std::holds_alternative<Curve::Nurbs>(k.kind)) {
        return std::nullopt;
    }
    if (!(distance(p, list->front()) > 10.0 * reach) || !(distance(p, list->back()) > 10.0 * reach))
        return std::nullopt;
    const auto s = written_curve_parameter(k, p, 0);
    if (!s || !(distance(written_curve_point(k, *s), p) <= reach)) return std::nullopt;
    // On a conic the way between two points of the list is the shorter arc, which holds p or
    // not: a coarse list (a seam arc of three points) passes near points of the circle that
    // lie beyond its ends.
    if (!std::holds_alternative<Curve::Line>(k.kind) &&
        !std::holds_alternative<Curve::Nurbs>(k.kind)) {
        for (std::size_t i = 0; i + 1 < list->size(); ++i) {
            const auto ta = written_curve_parameter(k, (*list)[i], 0);
            const auto tb = written_curve_parameter(k, (*list)[i + 1], 0);
            if (!ta || !tb) return std::nullopt;
            const double span = std::remainder(*tb - *ta, kSeamTwoPi);
            const double at = std::remainder(*s - *ta, kSeamTwoPi);
            const double slack = 1e-12 * kSeamTwoPi;
            if (span >= 0.0 ? (at >= -slack && at <= span + slack)
                            : (at <= slack && at >= span - slack))
                return i;
        }
        return std::nullopt;
    }
    std::optional<std::size_t> best;
    double best_d = HUGE_VAL;
    for (std::size_t i = 0; i + 1 < list->size(); ++i) {
        const double d = distance_to_segment(p, (*list)[i], (*list)[i + 1]);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    // The polyline only approximates the curve: p must lie well within its segment's reach.
    if (!best || !(best_d <= 0.25 * distance((*list)[*best], (*list)[*best + 1]) + reach))
        return std::nullopt;
    return best;
}

// The point of a loop that is one point only (a vertex bounding nothing, as STEP's vertex
// loops): trims without a curve whose points all lie within reach of the first; none for any
// other loop.
std::optional<Vec3> point_loop(const TrimmedBrep& body, const BrepLoop& loop, double reach) {
    std::optional<Vec3> first;
    for (const std::uint64_t k : loop.trims) {
        const BrepTrim* t = brep_trim(body, k);
        if (t == nullptr || t->space_curve) return std::nullopt;
        const std::vector<Vec3>* list = brep_point_list(body, t->point_list);
        if (list == nullptr) return std::nullopt;
        for (const Vec3& p : *list) {
            if (!first) first = p;
            if (!(distance(p, *first) <= reach)) return std::nullopt;
        }
    }
    return first;
}

// The pole that point p names on a surface a cap may close over: a sphere's pole, a cone's
// apex, or a point of a closed spline's collapsed row.
std::optional<Vec3> pole_at(const Surface& s, const Vec3& p, double reach) {
    if (const auto* sp = std::get_if<Surface::Sphere>(&s.kind)) {
        for (const double side : {1.0, -1.0}) {
            const Vec3 pole = sp->frame.origin + sp->frame.z_axis * (side * sp->radius);
            if (distance(pole, p) <= reach) return pole;
        }
        return std::nullopt;
    }
    if (const auto* cone = std::get_if<Surface::Cone>(&s.kind)) {
        const double tn = std::tan(cone->half_angle);
        if (!(std::fabs(tn) > 1e-12)) return std::nullopt;
        const Vec3 apex = cone->frame.origin + cone->frame.z_axis * (-cone->radius / tn);
        if (distance(apex, p) <= reach) return apex;
        return std::nullopt;
    }
    const auto sc = spline_closure(s, reach);
    if (!sc) return std::nullopt;
    const double r = sc->running(p);
    if (!std::isfinite(r)) return std::nullopt;
    const Vec3 q = sc->at(sc->c0, r);
    if (!(distance(q, p) <= reach)) return std::nullopt;
    for (int i = 1; i < 4; ++i) {
        if (!(distance(sc->at(sc->c0 + sc->period() * i / 4.0, r), q) <= reach))
            return std::nullopt;
    }
    return q;
}

// A face's loops that are one point at a pole leave it; the pole is the face's, for its cap to
// close over (its other loop may run the way that would cap the other side). Faces without such
// a loop, or with more than one pole, give none.
std::vector<std::optional<Vec3>> take_pole_points(TrimmedBrep& body, double reach) {
    std::vector<std::optional<Vec3>> poles(body.faces.size());
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        BrepFace& face = body.faces[f];
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr) continue;
        std::vector<std::uint64_t> kept;
        std::optional<Vec3> pole;
        bool several = false;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            const auto p = loop != nullptr ? point_loop(body, *loop, reach) : std::nullopt;
            const auto at = p ? pole_at(*s, *p, reach) : std::nullopt;
            if (!at) {
                kept.push_back(l);
                continue;
            }
            if (pole && !(distance(*pole, *at) <= reach)) several = true;
            pole = at;
        }
        // A face of points alone keeps them: it has no cap to close.
        if (!pole || kept.empty()) continue;
        face.loops = std::move(kept);
        if (!several) poles[f] = pole;
    }
    return poles;
}

// A cap of a spline closed in one direction, bounded by one loop round it: the loop, a seam
// along the closing line to the collapsed row at the pole, the pole, and the seam back.
bool add_spline_cap(TrimmedBrep& body, BrepFace& face, const SplineClosure& sc, const Vec3& pole,
                    std::uint64_t& next_key) {
    const auto w = face_windings(
        body, face, [&](const BrepLoop& loop) { return loop_spline_winding(body, loop, sc); });
    if (!w || w->size() != 1 || std::abs((*w)[0].second) != 1) return false;
    const std::uint64_t la = face.loops[(*w)[0].first];
    std::optional<std::size_t> ia = start_on_closure(body, body.loops[la], sc);
    if (!ia && turn_circle_to_closure(body, la, sc)) ia = 0;
    if (!ia) return false;
    const Vec3 a = seam_loop_start(body, body.loops[la], *ia);
    const double ra = sc.running(a);
    const double rb = sc.running(pole);
    const std::optional<NurbsCurve> iso =
        sc.along_u ? nurbs_surface_isocurve(*sc.nurbs, sc.c0, std::nullopt)
                   : nurbs_surface_isocurve(*sc.nurbs, std::nullopt, sc.c0);
    if (!iso || !std::isfinite(ra) || !std::isfinite(rb) || std::fabs(ra - rb) <= 0.0) return false;
    const Vec3 b = sc.at(sc.c0, rb);
    SeamCurve seam;
    seam.curve.kind = Curve::Nurbs{*iso};
    for (int i = 0; i <= 16; ++i) seam.points.push_back(sc.at(sc.c0, ra + (rb - ra) * i / 16.0));
    seam.points.front() = a;
    seam.points.back() = b;
    const bool against = rb < ra;
    if (against) std::reverse(seam.points.begin(), seam.points.end());
    auto [there, back] = add_seam_trims(body, std::move(seam), next_key++);
    if (against) std::swap(there, back);
    body.point_lists.push_back({b, b});
    BrepTrim singular;
    singular.point_list = body.point_lists.size() - 1;
    body.trims.push_back(singular);
    std::vector<std::uint64_t> trims = seam_from_position(body.loops[la], *ia);
    trims.push_back(there);
    trims.push_back(body.trims.size() - 1);
    trims.push_back(back);
    body.loops[la].trims = std::move(trims);
    body.loops[la].kind = LoopKind::Outer;
    return true;
}

std::uint64_t first_free_edge_key(const TrimmedBrep& body) {
    std::uint64_t next_key = 0;
    for (const BrepTrim& t : body.trims) {
        if (t.edge) next_key = std::max(next_key, *t.edge + 1);
    }
    // Keys past every trim index as well, so that they meet no key the writer makes of an index.
    return std::max<std::uint64_t>(next_key, body.trims.size() * 4 + 1);
}

// A closed trim on a new edge of its own: the circle from t0 to t1, with its points.
std::uint64_t add_circle_edge_trim(TrimmedBrep& body, const Curve::Circle& circle,
                                   std::uint64_t key, std::uint8_t reversed) {
    body.space_curves.push_back(Curve{circle});
    std::vector<Vec3> points;
    for (int i = 0; i <= 32; ++i)
        points.push_back(seam_circle_at(circle, circle.t0 + (circle.t1 - circle.t0) * i / 32.0));
    body.point_lists.push_back(std::move(points));
    BrepTrim t;
    t.point_list = body.point_lists.size() - 1;
    t.space_curve = body.space_curves.size() - 1;
    t.edge = key;
    t.t0 = circle.t0;
    t.t1 = circle.t1;
    t.reversed = reversed;
    body.trims.push_back(t);
    return body.trims.size() - 1;
}

}  // namespace

void split_trims_at_poles(TrimmedBrep& body, double size) {
    const double reach = std::fmax(size * 1e-7, 1e-9);
    std::uint64_t next_key = first_free_edge_key(body);
    // A trim through both poles is cut at one per round.
    for (int round = 0; round < 4; ++round) {
        std::vector<std::pair<std::uint64_t, Vec3>> found;
        for (const BrepFace& face : body.faces) {
            const Surface* s = brep_face_surface(body, face);
            const auto* sp = s != nullptr ? std::get_if<Surface::Sphere>(&s->kind) : nullptr;
            if (sp == nullptr) continue;
            const Vec3 poles[2] = {sp->frame.origin + sp->frame.z_axis * sp->radius,
                                   sp->frame.origin - sp->frame.z_axis * sp->radius};
            for (const std::uint64_t l : face.loops) {
                const BrepLoop* loop = brep_loop(body, l);
                if (loop == nullptr) continue;
                for (const std::uint64_t k : loop->trims) {
                    const BrepTrim* t = brep_trim(body, k);
                    if (t == nullptr) continue;
                    for (const Vec3& p : poles) {
                        if (crossing_segment(body, *t, p, reach)) found.emplace_back(k, p);
                    }
                }
            }
        }
        if (found.empty()) return;
        std::unordered_set<std::uint64_t> done_edges;
        std::unordered_set<std::uint64_t> done_trims;
        for (const auto& [k, p] : found) {
            const std::optional<std::uint64_t> edge = body.trims[k].edge;
            if (edge ? !done_edges.insert(*edge).second : !done_trims.insert(k).second) continue;
            split_edge_at(body, k, p, reach, next_key);
        }
    }
}

void add_natural_bounds(TrimmedBrep& body) {
    std::uint64_t next_key = first_free_edge_key(body);
    for (BrepFace& face : body.faces) {
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr) continue;
        const auto* sphere = std::get_if<Surface::Sphere>(&s->kind);
        const auto* torus = std::get_if<Surface::Torus>(&s->kind);
        if (sphere == nullptr && torus == nullptr) continue;
        const Frame& f = sphere != nullptr ? sphere->frame : torus->frame;
        const double scale = sphere != nullptr
                                 ? std::fabs(sphere->radius)
                                 : std::fabs(torus->major_radius) + std::fabs(torus->minor_radius);
        if (!(scale > 0.0) || !std::isfinite(scale)) continue;
        if (torus != nullptr &&
            !(torus->major_radius > std::fabs(torus->minor_radius) && torus->minor_radius != 0.0))
            continue;
        const double reach = scale * 1e-9;
        bool points_only = true;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr || !point_loop(body, *loop, reach)) points_only = false;
        }
        if (!points_only) continue;
        BrepLoop natural;
        natural.kind = LoopKind::Outer;
        if (sphere != nullptr) {
            // The meridian through the frame's x axis from the south pole to the north, there
            // and back, and the two poles.
            const double r = std::fabs(sphere->radius);
            Curve::Circle meridian;
            meridian.radius = r;
            meridian.frame = Frame{f.origin, f.x_axis, f.z_axis, cross(f.x_axis, f.z_axis)};
            meridian.t0 = -kPi / 2.0;
            meridian.t1 = kPi / 2.0;
            SeamCurve seam{Curve{meridian}, {}};
            for (int i = 0; i <= 16; ++i)
                seam.points.push_back(seam_circle_at(meridian, -kPi / 2.0 + kPi * i / 16.0));
            const Vec3 south = f.origin - f.z_axis * r;
            const Vec3 north = f.origin + f.z_axis * r;
            seam.points.front() = south;
            seam.points.back() = north;
            const auto [up, down] = add_seam_trims(body, std::move(seam), next_key++);
            std::uint64_t pole_trims[2] = {0, 0};
            for (int i = 0; i < 2; ++i) {
                const Vec3 pole = i == 0 ? north : south;
                body.point_lists.push_back({pole, pole});
                BrepTrim singular;
                singular.point_list = body.point_lists.size() - 1;
                body.trims.push_back(singular);
                pole_trims[i] = body.trims.size() - 1;
            }
            natural.trims = {up, pole_trims[0], down, pole_trims[1]};
        } else {
            // The circle round the axis at v = 0 and the tube's circle at u = 0, each there and
            // back, meeting at one vertex.
            const double R = torus->major_radius;
            const double r = torus->minor_radius;
            const double side = r < 0.0 ? -1.0 : 1.0;
            Curve::Circle round;
            round.radius = R + r;
            round.frame = f;
            round.t0 = 0.0;
            round.t1 = 2.0 * kPi;
            Curve::Circle tube;
            tube.radius = std::fabs(r);
            tube.frame = Frame{f.origin + f.x_axis * R, f.x_axis * side, f.z_axis * side,
                               cross(f.x_axis, f.z_axis)};
            tube.t0 = 0.0;
            tube.t1 = 2.0 * kPi;
            const std::uint64_t round_key = next_key++;
            const std::uint64_t tube_key = next_key++;
            natural.trims = {add_circle_edge_trim(body, round, round_key, 0),
                             add_circle_edge_trim(body, tube, tube_key, 0),
                             add_circle_edge_trim(body, round, round_key, 1),
                             add_circle_edge_trim(body, tube, tube_key, 1)};
        }
        face.loops = {body.loops.size()};
        body.loops.push_back(std::move(natural));
    }
}

void add_winding_seams(TrimmedBrep& body, double size) {
    std::uint64_t next_key = first_free_edge_key(body);
    const double reach = std::fmax(size * 1e-9, 1e-9);
    const std::vector<std::optional<Vec3>> named_poles =
        take_pole_points(body, std::fmax(reach, size * 1e-6));
    // A lone circle shared by a spline band and a band round an axis can start at one point
    // only: where the spline closes, since the spline's seam can be nowhere else. Such circles
    // start there first, and the bands round an axis turn their other loop instead.
    std::unordered_set<std::uint64_t> fixed_starts;
    const auto edge_of = [&](std::uint64_t l) -> std::optional<std::uint64_t> {
        const BrepLoop& loop = body.loops[l];
        if (loop.trims.size() != 1 || loop.trims[0] >= body.trims.size()) return std::nullopt;
        return body.trims[loop.trims[0]].edge;
    };
    for (BrepFace& face : body.faces) {
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr || seam_axial_frame(*s) != nullptr) continue;
        const auto sc = spline_closure(*s, std::fmax(reach, size * 1e-7));
        if (!sc) continue;
        const auto pair = opposite_pair(
            body, face, [&](const BrepLoop& loop) { return loop_spline_winding(body, loop, *sc); });
        if (!pair) continue;
        for (const std::size_t k : {std::get<0>(*pair), std::get<2>(*pair)}) {
            const std::uint64_t l = face.loops[k];
            if (!start_on_closure(body, body.loops[l], *sc) &&
                !turn_circle_to_closure(body, l, *sc))
                continue;
            if (const auto e = edge_of(l)) fixed_starts.insert(*e);
        }
    }
    const auto is_fixed = [&](std::uint64_t l) {
        const auto e = edge_of(l);
        return e && fixed_starts.count(*e) != 0;
    };
    // A cap keeps its face, not a pointer to its surface: a later face written about another
    // axis adds a surface, which may move them all.
    struct CapJob {
        std::size_t face;
        Frame frame;
        std::uint64_t loop;
        bool up_v;
        std::optional<Vec3> pole;
    };
    std::vector<CapJob> caps;
    for (BrepFace& face : body.faces) {
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr) continue;
        const std::optional<Vec3>& named_pole =
            named_poles[static_cast<std::size_t>(&face - body.faces.data())];
        const Frame* frame = seam_axial_frame(*s);
        if (frame == nullptr) {
            if (const auto sc = spline_closure(*s, std::fmax(reach, size * 1e-7))) {
                if (!add_spline_seam(body, face, *sc, next_key) && named_pole)
                    add_spline_cap(body, face, *sc, *named_pole, next_key);
            }
            continue;
        }
        SeamAxis axis{*frame, std::fmax(reach, size * 1e-7)};
        auto windings = face_windings(
            body, face, [&](const BrepLoop& loop) { return loop_winding(body, loop, axis); });
        // The face goes on a copy of its sphere in another frame, its axis and windings with it.
        const auto write_about = [&](const Surface::Sphere& about) {
            Surface turned = *s;
            turned.kind = about;
            body.surfaces.push_back(std::move(turned));
            face.surface = body.surfaces.size() - 1;
            s = brep_face_surface(body, face);
            frame = seam_axial_frame(*s);
            axis = SeamAxis{*frame, axis.reach};
            windings = face_windings(
                body, face, [&](const BrepLoop& loop) { return loop_winding(body, loop, axis); });
        };
        // A sphere's face bounded by one circle through a pole (a hemisphere cut along a
        // meridian) has no winding about the axis that tells its side; the same sphere about
        // the circle's axis has, and takes the cap's seam to a pole off the circle.
        const auto* sphere = std::get_if<Surface::Sphere>(&s->kind);
        const BrepLoop* only =
            sphere != nullptr && face.loops.size() == 1 ? brep_loop(body, face.loops[0]) : nullptr;
        const Curve::Circle* circle =
            only != nullptr ? lone_circle(body, *only, axis.reach) : nullptr;
        // How near the circle passes a point.
        const auto gap = [&](const Vec3& p) {
            const Vec3 q = p - circle->frame.origin;
            const double h = dot(q, circle->frame.z_axis);
            return std::hypot(h, length(q - circle->frame.z_axis * h) - circle->radius);
        };
        if (circle != nullptr) {
            const Vec3 pole = frame->z_axis * sphere->radius;
            const double near_pole =
                std::fmin(gap(frame->origin + pole), gap(frame->origin - pole));
            if (length(cross(circle->frame.z_axis, frame->z_axis)) > 1e-9 &&
                near_pole <= axis.reach * 10.0) {
                Surface::Sphere about = *sphere;
                const bool right = dot(cross(frame->x_axis, frame->y_axis), frame->z_axis) > 0.0;
                about.frame.z_axis = circle->frame.z_axis;
                about.frame.x_axis = circle->frame.x_axis;
                about.frame.y_axis = right ? cross(about.frame.z_axis, about.frame.x_axis)
                                           : cross(about.frame.x_axis, about.frame.z_axis);
                write_about(about);
            }
        }
        // Any other sphere's face whose loops run through a pole is taken about another of its
        // frame's axes, where none does: the same points, with windings that tell its side.
        // A face that already runs a seam or meets a pole by a trim of its own is left as it
        // is.
        const auto plain = [&] {
            std::unordered_set<std::uint64_t> seen;
            for (const std::uint64_t l : face.loops) {
                const BrepLoop* loop = brep_loop(body, l);
                if (loop == nullptr) return false;
                for (const std::uint64_t t : loop->trims) {
                    const BrepTrim* trim = brep_trim(body, t);
                    if (trim == nullptr || !trim->space_curve) return false;
                    if (trim->edge && !seen.insert(*trim->edge).second) return false;
                }
            }
            return true;
        };
        if (!windings && sphere != nullptr && plain()) {
            const Surface::Sphere held = std::get<Surface::Sphere>(s->kind);
            const Frame& f = held.frame;
            for (const auto& [x, y, z] : {std::tuple{f.y_axis, f.z_axis, f.x_axis},
                                          std::tuple{f.z_axis, f.x_axis, f.y_axis}}) {
                Surface::Sphere about = held;
                about.frame.x_axis = x;
                about.frame.y_axis = y;
                about.frame.z_axis = z;
                // Well off the new poles, so that no loop's angle there is in doubt.
                const SeamAxis other{about.frame, std::fmax(axis.reach, held.radius * 1e-3)};
                if (!loops_clear_of_axis(body, face, other)) continue;
                const auto w = face_windings(body, face, [&](const BrepLoop& loop) {
                    return loop_winding(body, loop, other);
                });
                if (!w) continue;
                write_about(about);
                break;
            }
        }
        if (windings && windings->empty()) {
            if (const auto* sphere = std::get_if<Surface::Sphere>(&s->kind)) {
                add_sphere_domain_loop(body, face, axis, sphere->radius, next_key);
                continue;
            }
            const auto* torus = std::get_if<Surface::Torus>(&s->kind);
            if (torus != nullptr && torus->major_radius > std::fabs(torus->minor_radius)) {
                add_tube_seam(body, face, TubeAxis{axis, torus->major_radius, torus->minor_radius},
                              next_key);
            }
            continue;
        }
        if (!windings || windings->size() > 2) continue;
        const std::vector<std::pair<std::size_t, int>>& winding = *windings;
        // Loops run counter-clockwise round their face in (u, v) unless the body says they
        // follow the face's side: the face lies left of a loop's way, at growing v where u grows.
        const bool turned = face.reversed != 0 && body.loops_oriented == 1;
        const auto [ka, wa] = winding[0];
        if (std::abs(wa) != 1) continue;
        const bool up_v = (wa > 0) != turned;
        const std::uint64_t la = face.loops[ka];
        if (winding.size() == 2) {
            const auto [kb, wb] = winding[1];
            if (wb != -wa) continue;
            const std::uint64_t lb = face.loops[kb];
            // A vertex of each loop at the same angle, or a lone circle turned to meet one.
            std::optional<std::pair<std::size_t, std::size_t>> anchor;
            const BrepLoop& A = body.loops[la];
            const BrepLoop& B = body.loops[lb];
            // Two lone circles can meet the seam at any angle: one that a hole of the face
            // spans would cut the hole, so both are turned to the middle of the widest angle
            // that no other loop spans.
            if (face.loops.size() > 2) {
                const auto* ca = lone_axial_circle(body, A, axis);
                const auto* cb = lone_axial_circle(body, B, axis);
                if (ca != nullptr && cb != nullptr) {
                    const double a0 = axis.angle(seam_loop_start(body, A, 0));
                    std::vector<double> taken;
                    const bool cut = hole_spans_angle(body, face, ka, kb, axis, a0);
                    for (std::size_t k = 0; k < face.loops.size(); ++k) {
                        if (k == ka || k == kb) continue;
                        for (const std::uint64_t t : body.loops[face.loops[k]].trims) {
                            for (const Vec3& p : trim_points_in_order(body, t))
                                taken.push_back(axis.angle(p));
                        }
                    }
                    std::sort(taken.begin(), taken.end());
                    if (cut && !taken.empty()) {
                        double best = taken.back() - kSeamTwoPi, width = taken.front() - best;
                        for (std::size_t i = 1; i < taken.size(); ++i) {
                            if (taken[i] - taken[i - 1] > width) {
                                width = taken[i] - taken[i - 1];
                                best = taken[i - 1];
                            }
                        }
                        const double free = best + width / 2.0;
                        turn_circle_start(body, body.loops[la], *ca,
                                          ca->frame.origin + axis.direction(free));
                        turn_circle_start(body, body.loops[lb], *cb,
                                          cb->frame.origin + axis.direction(free));
                        anchor = {0, 0};
                    }
                }
            }
            // A vertex pair at an angle a hole spans would cut the hole: where a loop is a lone
            // circle free to turn, turning it to a free vertex below does better.
            const bool circle_free =
                face.loops.size() > 2 &&
                ((lone_axial_circle(body, A, axis) != nullptr && !is_fixed(la)) ||
                 (lone_axial_circle(body, B, axis) != nullptr && !is_fixed(lb)));
            for (std::size_t i = 0; i < A.trims.size() && !anchor; ++i) {
                const double ai = axis.angle(seam_loop_start(body, A, i));
                if (circle_free && hole_spans_angle(body, face, ka, kb, axis, ai)) continue;
                for (std::size_t j = 0; j < B.trims.size(); ++j) {
                    if (std::fabs(seam_wrap_angle(axis.angle(seam_loop_start(body, B, j)) - ai)) <=
                        1e-9) {
                        anchor = {i, j};
                        break;
                    }
                }
            }
            // The seam to a lone circle leaves the other loop at its first vertex whose angle
            // no hole of the face spans (a seam there would cut the hole), or at the vertex of
            // the same angle nearest the circle where the loop runs along the axis there (a
            // crenellated rim): from the farther one it would run over that edge.
            const bool along_axis = !std::holds_alternative<Surface::Torus>(s->kind);
            const std::size_t pa = ka, pb = kb;
            const auto nearest_at_angle = [&](const BrepLoop& L, const Vec3& circle_point) {
                std::size_t first = 0;
                for (std::size_t i = 0; i < L.trims.size() && face.loops.size() > 2; ++i) {
                    if (!hole_spans_angle(body, face, pa, pb, axis,
                                          axis.angle(seam_loop_start(body, L, i)))) {
                        first = i;
                        break;
                    }
                }
                std::size_t best = first;
                const double a0 = axis.angle(seam_loop_start(body, L, first));
                const auto height = [&](const Vec3& p) {
                    return dot(p - frame->origin, frame->z_axis);
                };
                const double hc = height(circle_point);
                double best_gap = height(seam_loop_start(body, L, first)) - hc;
                if (!along_axis) return best;
                for (std::size_t i = 0; i < L.trims.size(); ++i) {
                    if (i == first) continue;
                    const Vec3 p = seam_loop_start(body, L, i);
                    if (!(std::fabs(seam_wrap_angle(axis.angle(p) - a0)) <= 1e-9)) continue;
                    const double gap = height(p) - hc;
                    if ((gap > 0.0) == (best_gap > 0.0) && std::fabs(gap) < std::fabs(best_gap)) {
                        best = i;
                        best_gap = gap;
                    }
                }
                return best;
            };
            if (!anchor) {
                const auto* cb = lone_axial_circle(body, B, axis);
                const auto* ca = lone_axial_circle(body, A, axis);
                // A circle whose start a spline's seam fixes, with no free circle opposite:
                // the seam runs from that start to the other loop, split where it lands.
                if (along_axis && cb != nullptr && is_fixed(lb) &&
                    (ca == nullptr || is_fixed(la))) {
                    anchor = split_anchor(body, face, axis, ka, kb, true, {0}, next_key);
                } else if (along_axis && ca != nullptr && is_fixed(la) && cb == nullptr) {
                    anchor = split_anchor(body, face, axis, ka, kb, false, {0}, next_key);
                }
                // Loops with no vertex at one angle: a seam from a vertex of either loop to the
                // first edge of the other that its line of constant angle meets.
                if (!anchor && along_axis && ca == nullptr && cb == nullptr) {
                    std::vector<std::size_t> all(A.trims.size());
                    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
                    anchor = split_anchor(body, face, axis, ka, kb, false, all, next_key);
                    if (!anchor) {
                        all.resize(B.trims.size());
                        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
                        anchor = split_anchor(body, face, axis, ka, kb, true, all, next_key);
                    }
                }
            }
            if (!anchor) {
                const auto* cb = lone_axial_circle(body, B, axis);
                const auto* ca = lone_axial_circle(body, A, axis);
                // Two circles whose starts the seams of other faces fix, at other angles:
                // turning either would take it off its other seam, so the seam leaves the first
                // from its start and meets the second where that is split in two.
                if (ca != nullptr && cb != nullptr && is_fixed(la) && is_fixed(lb)) {
                    const double at = axis.angle(seam_loop_start(body, A, 0));
                    const Vec3 x = seam_circle_at(
                        *cb, seam_circle_parameter(*cb, cb->frame.origin + axis.direction(at)));
                    // The circle's polyline may lie a chord's sag off x: a hundredth of its
                    // radius allows eight points round.
                    const double near = std::fmax(axis.reach, cb->radius * 1e-5);
                    if (split_edge_at(body, B.trims[0], x, near, next_key)) {
                        for (std::size_t q = 0; q < B.trims.size() && !anchor; ++q) {
                            if (distance(seam_loop_start(body, B, q), x) <= near) anchor = {0, q};
                        }
                    }
                }
            }
            if (!anchor) {
                const auto* cb = lone_axial_circle(body, B, axis);
                const auto* ca = lone_axial_circle(body, A, axis);
                if (cb != nullptr && (!is_fixed(lb) || ca == nullptr || is_fixed(la))) {
                    const std::size_t i = nearest_at_angle(A, cb->frame.origin);
                    turn_circle_start(body, body.loops[lb], *cb,
                                      cb->frame.origin + axis.direction(axis.angle(seam_loop_start(
                                                             body, body.loops[la], i))));
                    anchor = {i, 0};
                } else if (ca != nullptr) {
                    const std::size_t j = nearest_at_angle(B, ca->frame.origin);
                    turn_circle_start(body, body.loops[la], *ca,
                                      ca->frame.origin + axis.direction(axis.angle(seam_loop_start(
                                                             body, body.loops[lb], j))));
                    anchor = {0, j};
                }
            }
            if (!anchor) continue;
            auto seam = seam_curve(*s, axis, seam_loop_start(body, body.loops[la], anchor->first),
                                   seam_loop_start(body, body.loops[lb], anchor->second), up_v);
            if (!seam) continue;
            const double on_seam = axis.reach * 10.0;
            const std::size_t from_a =
                past_seam_crack(body, body.loops[la], anchor->first, *seam, on_seam);
            const std::size_t from_b =
                past_seam_crack(body, body.loops[lb], anchor->second, *seam, on_seam);
            const Vec3 a = seam_loop_start(body, body.loops[la], from_a);
            const Vec3 b = seam_loop_start(body, body.loops[lb], from_b);
            if (from_a != anchor->first || from_b != anchor->second) {
                seam = seam_curve(*s, axis, a, b, up_v);
                if (!seam) continue;
                anchor = {from_a, from_b};
            }
            // The seam now meets its lone circles where they start: a later band that shares
            // one turns its other loop instead.
            for (const std::uint64_t l : {la, lb}) {
                if (lone_axial_circle(body, body.loops[l], axis) == nullptr) continue;
                if (const auto e = edge_of(l)) fixed_starts.insert(*e);
            }
            const auto [there, back] = add_seam_trims(body, std::move(*seam), next_key++);
            std::vector<std::uint64_t> trims = seam_from_position(body.loops[la], anchor->first);
            trims.push_back(there);
            const std::vector<std::uint64_t> rest =
                seam_from_position(body.loops[lb], anchor->second);
            trims.insert(trims.end(), rest.begin(), rest.end());
            trims.push_back(back);
            body.loops[la].trims = std::move(trims);
            body.loops[la].kind = LoopKind::Outer;
            face.loops.erase(face.loops.begin() + static_cast<std::ptrdiff_t>(kb));
            continue;
        }
        caps.push_back(CapJob{static_cast<std::size_t>(&face - body.faces.data()), *frame, la, up_v,
                              named_pole});
    }
    // Caps close once every band is joined: a band may turn a circle it shares with a cap to
    // start elsewhere, and the cap's seam leaves the circle where it starts then.
    for (const CapJob& job : caps) {
        const Surface* s = brep_face_surface(body, body.faces[job.face]);
        if (s == nullptr) continue;
        const Frame* frame = &job.frame;
        const SeamAxis axis{*frame, std::fmax(reach, size * 1e-7)};
        const std::uint64_t la = job.loop;
        const bool up_v = job.up_v;
        // One loop round the axis: a cap, closed by the pole on its side, or by the pole a
        // point loop of the face names.
        std::optional<Vec3> pole = job.pole;
        const Vec3 a = seam_loop_start(body, body.loops[la], 0);
        const double va = dot(a - frame->origin, frame->z_axis);
        if (pole) {
        } else if (const auto* sp = std::get_if<Surface::Sphere>(&s->kind)) {
            pole = frame->origin + frame->z_axis * (up_v ? sp->radius : -sp->radius);
        } else if (const auto* cone = std::get_if<Surface::Cone>(&s->kind)) {
            const double tn = std::tan(cone->half_angle);
            if (!(std::fabs(tn) > 1e-12)) continue;
            const double v_apex = -cone->radius / tn;
            if ((v_apex > va) != up_v) continue;
            pole = frame->origin + frame->z_axis * v_apex;
        }
        if (!pole) continue;
        auto seam = seam_curve(*s, axis, a, *pole, up_v);
        if (!seam) continue;
        if (lone_axial_circle(body, body.loops[la], axis) != nullptr) {
            if (const auto e = edge_of(la)) fixed_starts.insert(*e);
        }
        const auto [there, back] = add_seam_trims(body, std::move(*seam), next_key++);
        body.point_lists.push_back({*pole, *pole});
        BrepTrim singular;
        singular.point_list = body.point_lists.size() - 1;
        body.trims.push_back(singular);
        std::vector<std::uint64_t> trims = body.loops[la].trims;
        trims.push_back(there);
        trims.push_back(body.trims.size() - 1);
        trims.push_back(back);
        body.loops[la].trims = std::move(trims);
        body.loops[la].kind = LoopKind::Outer;
    }
}

}  // namespace quillmont::brep_file